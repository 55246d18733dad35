"""Sequence arguments, result lists, name buffers, sparse vectors and enumeration members."""
import enum
import gc
import sys

import numpy as np
import pytest

import quelvo

st = quelvo._selftest
IE = quelvo.InterfaceError


def gen(values, fail_after=None):
    for i, v in enumerate(values):
        if i == fail_after:
            raise ValueError("generator failed")
        yield v


@pytest.mark.parametrize("kind, obj, expected", [
    ("double", [], []),
    ("double", (), []),
    ("char", "", []),
    ("char", "LGE", ["L", "G", "E"]),
    ("char", [76, 71, 69], ["L", "G", "E"]),
    ("char", np.array(["L", "G", "E"]), ["L", "G", "E"]),
    ("double", gen([1.5, 2, np.float32(0.5)]), [1.5, 2.0, 0.5]),
    ("int", np.array([1, -2147483647, 2147483647], dtype=np.int64), [1, -2147483647, 2147483647]),
    ("int64", [2**63 - 1, -2**63, np.int32(4)], [2**63 - 1, -2**63, 4]),
    ("int", range(3), [0, 1, 2]),
])
def test_sequences_convert(kind, obj, expected):
    assert st("seq", kind, obj, "val") == expected


@pytest.mark.parametrize("kind, obj, text", [
    ("double", None, "Argument 'val' must be iterable"),
    ("double", 5, "Argument 'val' must be iterable"),
    ("double", [1.0, 2.0, "x"], "Error in element 2 of argument 'val': Value is not a number"),
    ("int", np.array([7], dtype=np.uint32), "Error in element 0 of argument 'val': Value is not an integer"),
    ("int", [0, 2**31], "Error in element 1 of argument 'val': int too big to convert"),
    ("int64", [0, 1.0], "Error in element 1 of argument 'val': Value is not an integer"),
    ("char", ["LG"], "Error in element 0 of argument 'val': Value is not a single character"),
    ("char", np.array(["L", "G", "\u00e9"]), "Error in element 2 of argument 'val': int too big to convert"),
    ("char", np.array(["L", "", "E"]), "Error in element 1 of argument 'val': Value is not a single character"),
    ("poolcut", [object()], "Error in element 0 of argument 'val': Value is not a poolcut object"),
])
def test_sequence_errors(kind, obj, text):
    with pytest.raises(IE) as e:
        st("seq", kind, obj, "val")
    assert str(e.value) == text


def test_iterator_errors_are_not_wrapped():
    with pytest.raises(ValueError, match="^generator failed$"):
        st("seq", "double", gen([1.0, 2.0, 3.0], fail_after=2), "val")


def test_a_lying_length_is_harmless():
    class Liar:
        def __len__(self):
            return sys.maxsize

        def __iter__(self):
            return iter([1.0])

    assert st("seq", "double", Liar(), "val") == [1.0]


def test_index_sequences():
    p = quelvo.problem()
    v = st("addcols", p, None, None, 0, 3, False)
    assert st("seq", "col", [2, v[1], -1], "colind", p) == [2, 1, -1]
    with pytest.raises(IE) as e:
        st("seq", "row", [0, v[0]], "rowind", p)
    assert str(e.value) == ("Error in element 1 of argument 'rowind': "
                            "Value is not a constraint or constraint index")
    with pytest.raises(IE) as e:
        st("seq", "col", [v[0]], "colind", p, True)
    assert str(e.value) == ("Error in element 0 of argument 'colind': Cannot pass variable objects when "
                            "problem is presolved or in a callback: use indices instead")


def test_poolcut_sequences():
    cuts = [st("handle", "poolcut", 16), st("handle", "poolcut", 32)]
    round_trip = st("seq", "poolcut", cuts, "cuts")
    assert [type(c) for c in round_trip] == [quelvo.poolcut] * 2 and round_trip[0] is not cuts[0]
    assert st("tolist", "poolcut", [16, 16])[0] is not st("tolist", "poolcut", [16, 16])[1]


@pytest.mark.parametrize("kind, values, expected", [
    ("byte", [65, 0], ["A", ""]),
    ("sbyte", [-3, 5], [-3, 5]),
    ("int", [], []),
    ("int64", [2**40], [2**40]),
    ("double", [0.5], [0.5]),
])
def test_result_lists(kind, values, expected):
    assert st("tolist", kind, values) == expected


def test_result_list_of_a_non_ascii_byte_fails():
    with pytest.raises(UnicodeDecodeError):
        st("tolist", "byte", [200])


# ---- name buffers ----

def test_name_buffer_round_trip():
    assert st("names", ["a", "b", ""]) == (b"a\0b\0\0", 3)
    assert st("namebuf", b"a\0b\0\0") == ["a", "b", ""]
    assert st("names", []) == (b"", 0) and st("namebuf", b"") == []
    assert st("names", ("é",)) == ("é".encode() + b"\0", 1)


@pytest.mark.parametrize("obj, exc, text", [
    (["a", 1], IE, "Value is not a string"),
    (["a\0b", "c"], ValueError, "embedded null character"),
    (5, TypeError, None),
])
def test_name_buffer_errors(obj, exc, text):
    with pytest.raises(exc) as e:
        st("names", obj)
    assert text is None or str(e.value) == text


def test_name_buffer_without_final_nul_stops_at_its_end():
    assert st("namebuf", b"a\0bc") == ["a", "bc"]


# ---- sparse vectors and list trimming ----

def test_sparse_vectors():
    assert st("expand", [3, 4], [5.0, 7.0, 0.0, 0.0, 0.0, 0.0], 2) == [5.0, 7.0, 0.0, 5.0, 7.0, 0.0]
    assert st("compress", [3, 4], [5.0, 7.0, 0.0, 5.0, 7.0, 0.0], 2) == ([3, 4], [5.0, 7.0])
    assert st("compress", [2, 0], [1.0, 2.0, 3.0], 2) == ([2, 0], [3.0, 1.0])  # any order
    assert st("expand", [], [1.0], 0) == [1.0]


@pytest.mark.parametrize("op", ["expand", "compress"])
@pytest.mark.parametrize("indices", [[0, 6], [-1, 0]])
def test_sparse_indices_are_checked(op, indices):
    with pytest.raises(IE, match="out of range for a vector of length 6"):
        st(op, indices, [0.0] * 6, 2)


@pytest.mark.parametrize("n, expected", [(0, [1, 2, 3]), (1, [1, 2]), (3, []), (-1, [1, 2, 3])])
def test_shrink_list(n, expected):
    lst = [1, 2, 3]
    st("shrink", lst, n)
    assert lst == expected


# ---- enumeration members ----

@pytest.fixture
def scratch_enums(monkeypatch):
    def install(name, members):
        cls = enum.IntEnum(name, members)
        monkeypatch.setattr(quelvo.enums, name, cls, raising=False)
        return cls
    return install


def test_codes_to_members(scratch_enums):
    cls = scratch_enums("Scratch", [("A", 0), ("B", 1)])
    out = st("enums", "Scratch", [0, 1, 99, 1])
    assert out == [cls.A, cls.B, 99, cls.B] and out[1] is out[3] is cls.B
    assert type(out[2]) is int
    replaced = scratch_enums("Scratch", [("C", 0)])
    assert st("enums", "Scratch", [0])[0] is replaced.C  # nothing is cached


def test_later_member_wins(monkeypatch):
    class Two:
        def __iter__(self):
            return iter([3, 3.0])

    monkeypatch.setattr(quelvo.enums, "Two", Two(), raising=False)
    assert type(st("enums", "Two", [3])[0]) is float


@pytest.mark.parametrize("setup, codes, exc, text", [
    (None, [], AttributeError, None),
    ([("BIG", 2**31)], [0], IndexError, "Conversion of nanobind::int_ failed"),
    ([("NEG", -2**31)], [-2**31], None, None),
])
def test_enum_failures(scratch_enums, setup, codes, exc, text):
    if setup:
        cls = scratch_enums("Scratch2", setup)
    if exc is None:
        assert st("enums", "Scratch2", codes) == list(cls)
        return
    with pytest.raises(exc) as e:
        st("enums", "Scratch2" if setup else "NoSuchClass", codes)
    assert text is None or str(e.value) == text


def test_gencons_types():
    assert st("enums", "GenConsType", [0, 4]) == [quelvo.enums.GenConsType(0), quelvo.enums.GenConsType(4)]


# ---- failed conversions release what they took ----

def blocks_kept_per_run(fn, warmup=3, runs=8, batch=40):
    """Blocks kept after each of `runs` batches of `batch` calls: a leak of one
    block per call shows as at least `batch` in every batch, while the
    interpreter's own caches move the count by a few blocks at most."""
    for _ in range(warmup):
        fn()
    deltas = []
    for _ in range(runs):
        gc.collect()
        before = sys.getallocatedblocks()
        for _ in range(batch):
            fn()
        gc.collect()
        deltas.append(sys.getallocatedblocks() - before)
    return deltas


# Each case builds its arguments anew: iterators are used up by a run.
@pytest.mark.parametrize("make_args", [
    lambda: ("seq", "double", [1.0, 2.0, "x"], "val"),
    lambda: ("seq", "double", gen([1.0, 2.0], fail_after=1), "val"),
    lambda: ("enums", "NoSuchClass", [1]),
    lambda: ("names", ["a", 1]),
    lambda: ("legacy_in", 8, ["a", "b", 5]),
    lambda: ("legacy_in", 3, iter([1, 2, 1.5] * 100)),
    lambda: ("legacy_names", ["a", 1], 2),
])
def test_failed_conversions_keep_nothing(make_args):
    def run():
        with pytest.raises(Exception):
            st(*make_args())
    deltas = blocks_kept_per_run(run)
    assert not all(d >= 40 for d in deltas), f"blocks kept per batch: {deltas}"

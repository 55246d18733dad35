"""The legacy argument layer: old keyword names, missing arguments, raw-array conversions by element kind,
the unlinked-mode column objects, and the string utilities."""
import warnings

import numpy as np
import pytest

import quelvo

st = quelvo._selftest
IE, ME = quelvo.InterfaceError, quelvo.ModelError
DW = quelvo.DeprecationWarning


@pytest.fixture
def prob():
    return quelvo.problem()


def handle(kind, value):
    return st("handle", kind, value)


# ---- keyword names ----

def test_current_names_do_not_warn():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert st("legacy_parse", (1.0,), {"start": 2}) == {"objcoef": 1.0, "start": 2}


def test_old_names_warn_and_parse():
    with pytest.warns(DW, match="^Deprecated in Quelvo 9.5: function called with old argument names: check the "
                                "documentation for the new argument names$"):
        assert st("legacy_parse", (), {"objx": 1, "bdu": 2}) == {"objcoef": 1, "ub": 2}


def test_old_names_with_warnings_as_errors():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(DW):
            st("legacy_parse", (), {"objx": 1})


def test_mixed_names_report_the_current_parse():
    with pytest.raises(TypeError, match="'objx'"):
        st("legacy_parse", (), {"objx": 1, "start": 2})


@pytest.mark.parametrize("names, text", [
    (("x",), "Must provide argument x"),
    (("a", "b", "c"), "Must provide arguments a, b, c"),
])
def test_missing_arguments(names, text):
    with pytest.raises(IE, match=f"^{text}$"):
        st("legacy_missing", *names)


@pytest.mark.parametrize("first, last, text", [
    (1, 3, "Must provide arguments b, c"),
    (2, 2, "Must provide arguments"),
    (0, 1, "Must provide argument a"),
])
def test_missing_argument_range(first, last, text):
    with pytest.raises(IE, match=f"^{text}$"):
        st("legacy_missing_range", ["a", "b", "c"], first, last)


def test_missing_argument_text_is_cut_at_255():
    names = ["n%02d_" % i + "x" * 40 for i in range(8)]
    with pytest.raises(IE) as e:
        st("legacy_missing_range", names, 0, 8)
    assert len(str(e.value)) == 255 and str(e.value).startswith("Must provide arguments n00_")


# ---- indices, names and objects ----

def test_object_or_index(prob):
    v = st("addcols", prob, None, None, 0, 2, False)
    assert st("objint", prob, -1, 1) == -1
    assert st("objint", prob, np.int16(7), 0) == 7
    assert st("objint", prob, v[1], 1) == 1
    assert st("objint", prob, "nosuchrow", 0) == -1  # the library's answer for an unknown name
    with pytest.raises(IE, match="^Index out of range: 2147483648$"):
        st("objint", prob, 2**31, 1)
    with pytest.raises(ME, match="^Variable is from a different problem$"):
        st("objint", quelvo.problem(), v[0], 1)
    for code, word in [(0, "constraint"), (1, "variable"), (2, "SOS")]:
        with pytest.raises(ME, match=rf"^Invalid {word} object \[1\.5\]$"):
            st("objint", prob, [1.5], code)
    with pytest.raises(ValueError, match="embedded null character"):
        st("objint", prob, "a\0b", 0)


# ---- sequences into raw arrays ----

cut, obj = handle("poolcut", 16), handle("qlvoobject", 24)

# (kind, input, expected values or (exception, text))
LEGACY_IN = [
    (3, [1, 2**31 - 1, -2**31, True, np.int32(5)], [1, 2**31 - 1, -2**31, 1, 5]),
    (3, [0, 2**32 + 5], (OverflowError, "Element 1 of the sequence is out of range")),
    (3, [1.5], (IE, "Element 0 of the sequence is not an integer")),
    (3, ["1"], (IE, "Element 0 of the sequence is not an integer")),
    (4, [2**63 - 1, -2**63], [2**63 - 1, -2**63]),
    (4, [2**63], (OverflowError, "Element 0 of the sequence is out of range")),
    (4, [np.uint64(1)], (IE, "Element 0 of the sequence is not an integer")),
    (5, [1, 2.5, np.float32(0.5)], [1.0, 2.5, 0.5]),
    (6, "CIB", ["C", "I", "B"]),
    (6, ["C", "IB"], (IE, "Value is not a single character")),
    (6, ["é"], (IE, "Value is not a single character")),
    (7, [1, -128, 127], [1, -128, 127]),
    (7, [300], (OverflowError, "Element 0 of the sequence is out of range")),
    (8, ["ab", "é", b"c"], ["ab", "é", "c"]),
    (8, ["ok", "a\0b"], (ValueError, "embedded null character")),
    (8, ["ok", 5], (TypeError, None)),
    (9, [cut], [16]),
    (9, [obj], (IE, "Value is not a poolcut object")),
    (9, [object()], (IE, "Value is not a poolcut object")),
    (10, [obj], [24]),
    (10, [cut], (IE, "Value is not a solver object")),
    (11, [1], (IE, "Invalid sequence of objects")),
    (12, [1], (IE, "Invalid sequence of objects")),
    (5, {1: 2}, (IE, "Invalid sequence of objects")),
    (5, 3.0, (IE, "Invalid sequence of objects")),
    (5, np.array([1.0, 2.0]), [1.0, 2.0]),
]


# Sequences are given again as iterators, which take the growing-array path.
@pytest.mark.parametrize("code, value, expected, as_iterator",
                         [(*case, False) for case in LEGACY_IN] +
                         [(*case, True) for case in LEGACY_IN if isinstance(case[1], (list, str))])
def test_legacy_input_conversion(code, value, expected, as_iterator):
    if as_iterator:
        value = iter(value)
    if isinstance(expected, tuple):
        exc, text = expected
        with pytest.raises(exc) as e:
            st("legacy_in", code, value)
        assert text is None or str(e.value) == text
    else:
        assert st("legacy_in", code, value) == (expected, len(expected))


@pytest.mark.parametrize("value", [[1, 2, 3], (1, 2, 3), iter([1, 2, 3]), np.array([1, 2, 3])])
def test_shared_count(value):
    with pytest.raises(IE, match="^Mismatched lengths in arguments: expected 4, found 3$"):
        st("legacy_in", 3, value, 4)


@pytest.mark.parametrize("claimed, items, count, expected", [
    (10, [1.0, 2.0], -1, ([1.0, 2.0], 2)),
    (1, [1.0, 2.0, 3.0], -1, ([1.0, 2.0, 3.0], 3)),
    (10, [1.0, 2.0], 10, (IE, "Mismatched lengths in arguments: expected 10, found 2")),
])
def test_count_is_the_items_read(lying, claimed, items, count, expected):
    if expected[0] is IE:
        with pytest.raises(IE, match=expected[1]):
            st("legacy_in", 5, lying(claimed, items), count)
    else:
        assert st("legacy_in", 5, lying(claimed, items), count) == expected


def test_name_count_is_the_names_read(lying):
    with pytest.raises(IE, match="^Expected 2 strings but found 1$"):
        st("legacy_names", lying(5, ["a"]), 2)


def test_absent_and_empty_arrays():
    assert st("legacy_in", 5, None, 7) == (None, 7)
    assert st("legacy_in", 5, iter([]), -1) == (None, 0)
    assert st("legacy_in", 5, [], -1) == ([], 0)


@pytest.mark.parametrize("n", [300, 1000, 256, 257])
def test_iterator_growth(n):
    values, count = st("legacy_in", 4, (i for i in range(n)))
    assert count == n and values == list(range(n))


def test_iterator_error_is_raised():
    def broken():
        yield 1.0
        raise KeyError("stop")
    with pytest.raises(KeyError):
        st("legacy_in", 5, broken())


def test_index_elements(prob):
    v = st("addcols", prob, None, None, 0, 3, False)
    assert st("legacy_in", 1, [v[2], 0, -1], -1, prob) == ([2, 0, -1], 3)
    with pytest.raises(ME, match=r"^Invalid variable object 1\.5$"):
        st("legacy_in", 1, [0, 1.5], -1, prob)


# ---- names ----

@pytest.mark.parametrize("obj, n, expected", [
    (["a", "bc"], 2, b"a\0bc\0"),
    (["a", "b", "c"], 2, b"a\0b\0c\0"),
    (iter(["a", "b", "c"]), 2, b"a\0b\0"),
    (None, 0, b""),
    (None, 2, (IE, "Invalid sequence of strings")),
    (5, 2, (IE, "Invalid sequence of strings")),
    (["a"], 2, (IE, "Expected 2 strings but found 1")),
    (iter(["a"]), 2, (IE, "Expected 2 strings but found 1")),
    (["a", 1], 2, (TypeError, None)),
    (["a\0b", "c"], 2, (ValueError, "embedded null character")),
])
def test_name_buffers(obj, n, expected):
    if isinstance(expected, tuple):
        exc, text = expected
        with pytest.raises(exc) as e:
            st("legacy_names", obj, n)
        assert text is None or str(e.value) == text
    else:
        assert st("legacy_names", obj, n) == expected


# ---- raw arrays into the caller's list ----

@pytest.mark.parametrize("code, values, expected", [
    (3, [1, -2], [1, -2]),
    (4, [2**40], [2**40]),
    (5, [0.5], [0.5]),
    (6, [ord("L")], ["L"]),
    (7, [-5], ["-5"]),
    (8, ["name"], ["name"]),
    (0, [-1, 0], [None, 0]),  # no constraint in the problem: the index itself
    (11, [-1], [-1]),
])
def test_legacy_output(prob, code, values, expected):
    out = ["x"] * 5
    st("legacy_out", prob, code, values, out)
    assert out == expected
    out = []
    st("legacy_out", prob, code, values, out)
    assert out == expected


def test_legacy_output_objects(prob):
    v = st("addcols", prob, None, None, 0, 2, False)
    out = []
    st("legacy_out", prob, 1, [1, -1, 0], out)
    assert out[0] is v[1] and out[1] is None and out[2] is v[0]
    st("legacy_out", prob, 11, [1], out)  # no rows: position 1 is column 1
    assert out == [v[1]]
    st("legacy_out", prob, 9, [16, 16], out)
    assert [type(c) for c in out] == [quelvo.poolcut] * 2 and out[0] is not out[1]
    st("legacy_out", prob, 10, [8], out)
    assert type(out[0]).__name__ == "qlvoobject"
    with pytest.raises(IndexError):
        st("legacy_out", prob, 1, [5], out)
    with pytest.raises(IndexError):
        st("rowcol", prob, 5)


@pytest.mark.parametrize("out, code, exc, text", [
    ((), 3, ME, "Unexpected argument to conv_arr2obj"),
    ([], 2, IE, "Wrong item returned from API call, type 2"),
    ([], 12, IE, "Wrong item returned from API call, type 12"),
])
def test_legacy_output_refusals(prob, out, code, exc, text):
    with pytest.raises(exc, match=f"^{text}$"):
        st("legacy_out", prob, code, [1], out)


def test_legacy_output_n_zero_empties_the_list(prob):
    out = [1, 2]
    st("legacy_out", prob, 3, [], out)
    assert out == []


# ---- unlinked mode ----

@pytest.mark.parametrize("value, text", [
    (1, "The unlinked argument must be a Boolean value"),
    (np.bool_(True), "The unlinked argument must be a Boolean value"),
])
def test_unlinked_argument_type(prob, value, text):
    with pytest.raises(ME, match=f"^{text}$"):
        st("unlinked", prob, value)


def test_unlinked_argument_follows_the_problem(prob):
    assert st("unlinked", prob, None) == 0 and st("unlinked", prob, False) == 0
    st("addcols", prob, None, None, 0, 1, False)
    with pytest.raises(ME, match="^Argument unlinked=True not permitted: the problem already contains linked "
                                 "objects$"):
        st("unlinked", prob, True)
    fresh = quelvo.problem()
    with pytest.warns(DW, match="unlinked variables and constraints are deprecated"):
        assert st("unlinked", fresh, True) == 1
    st("addcols", fresh, None, None, 0, 1, True)
    assert st("unlinked", fresh, None) == 1
    with pytest.raises(ME, match="^Argument unlinked=False not permitted: the problem already contains unlinked "
                                 "objects$"):
        st("unlinked", fresh, False)


def test_unlinked_columns(prob):
    v = st("addcols", prob, ["a", "b", "c"], ["I", "C", "B"], 4, 3, True)
    assert [(x.name, x.vartype) for x in v] == [("a", 2), ("b", 0), ("c", 1)]
    assert [st("resolve", prob, x) for x in v] == [4, 5, 6]


def test_unlinked_columns_from_entities(prob):
    v = st("addcols", prob, None, None, 0, 3, True, [0, 2], "IS", [5.0, -1e20])
    assert [x.vartype for x in v] == [2, 0, 3]
    assert v[0].threshold == 5.0 and v[2].threshold == -1e20


def test_linked_columns_ignore_names_and_types(prob):
    v = st("addcols", prob, ["a", "b", "c"], ["I", "C", "B"], 2, 3, False)
    assert [st("resolve", prob, x) for x in v] == [2, 3, 4]


@pytest.mark.parametrize("args, exc, text", [
    ((["a", "b"], None, 0, 3, True), ME, "Incorrect length of variable name list"),
    ((None, ["C"], 0, 3, True), ME, "Incorrect length of variable type list"),
    ((None, ["X"], 0, 1, True), ME, "Incorrect variable type"),
    ((None, ["CI"], 0, 1, True), ME, "Incorrect variable type"),
    ((None, None, 0, 3, True, [3], "I"), IE, "Index out of range: 3"),
    ((None, None, 0, 3, True, [-1], "I"), IE, "Index out of range: -1"),
])
def test_column_refusals(prob, args, exc, text):
    with pytest.raises(exc, match=f"^{text}$"):
        st("addcols", prob, *args)
    if "length" in text or "range" in text:
        assert st("addcols", prob, None, None, 0, 0, True) == []  # nothing was created


# ---- string utilities ----

@pytest.mark.parametrize("value, expected", [
    ("abc", b"abc"), (b"raw", b"raw"), ("é", "é".encode()), ("", b""),
])
@pytest.mark.parametrize("copy", [False, True])
def test_text_of_strings(value, expected, copy):
    assert st("pystr", value, copy) == expected
    assert st("pystrlen", value) == len(expected)


@pytest.mark.parametrize("value, exc", [(5, TypeError), ("a\0b", ValueError), (b"a\0b", ValueError)])
def test_text_refusals(value, exc):
    with pytest.raises(exc):
        st("pystr", value, True)

"""The data types _npvar, _npexpr and _npconstraint: registration, cells, casts and
truth values; and the module's comparison ufuncs."""
import gc
import operator
import sys
import warnings

import numpy as np
import pytest

import quelvo
from test_arrays_ufuncs import terms

V, E, C = quelvo._npvar, quelvo._npexpr, quelvo._npconstraint


@pytest.fixture(scope="module")
def xs():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return [quelvo.var(name=f"x{i}") for i in range(4)]


@pytest.mark.parametrize("dt,char,field,scalar", [(C, "c", "constraint", quelvo.constraint),
                                                  (V, "v", "variable", quelvo.var),
                                                  (E, "e", "expression", quelvo.expression)])
def test_registered_types(dt, char, field, scalar):
    assert isinstance(dt, np.dtype)
    assert dt.char == char and dt.type is scalar and dt.itemsize == 8 and dt.alignment == 8
    assert dt.names == (field,) and dt.fields[field] == (np.dtype(object), 0)
    assert dt.hasobject and dt.num > 20


def test_registration_order():
    assert C.num < V.num < E.num


def test_cells_hold_the_very_objects(xs):
    a = np.array(xs, dtype=V)
    assert all(a[i] is xs[i] for i in range(4))
    a[1] = 7  # no type test: a number is stored unchanged
    assert a[1] == 7 and type(a[1]) is int
    b = np.copy(a)
    assert all(b[i] is a[i] for i in range(4))


def test_copies_hold_references(xs):
    x = xs[0]
    before = sys.getrefcount(x)
    a = np.array([x] * 10, dtype=V)
    b = a.copy()
    assert sys.getrefcount(x) == before + 20
    del a
    gc.collect()
    assert sys.getrefcount(x) == before + 10 and b[3] is x
    del b
    assert sys.getrefcount(x) == before


@pytest.mark.parametrize("src,dst", [(V, E), (V, object), (E, V), (E, object), (object, V), (object, E)])
def test_casts_keep_objects(xs, src, dst):
    a = np.array(xs, dtype=src)
    b = a.astype(dst)
    assert b.dtype == np.dtype(dst) and all(b[i] is xs[i] for i in range(4))
    assert np.can_cast(src, dst) == (src is not object)


def test_cast_into_existing_cells_releases_them(xs):
    out = np.array([object() for _ in range(4)], dtype=object)
    held = list(out)
    counts = [sys.getrefcount(o) for o in held]
    np.copyto(out, np.array(xs, dtype=V), casting="unsafe")
    assert [sys.getrefcount(o) for o in held] == [c - 1 for c in counts]
    assert all(out[i] is xs[i] for i in range(4))


def test_constraint_type_has_no_cast(xs):
    with pytest.raises(TypeError):
        np.array([xs[0] <= 1], dtype=C).astype(V)


def test_truth_values(xs):
    x = xs[0]
    e0 = quelvo.Sum()
    e1 = 2 * x + 1 - 2 * x - 1      # a linear part that became empty still counts
    cells = np.array([e0, x + 1, quelvo.Sum(3), e1, 0.0, 2.0, None], dtype=E)
    assert np.nonzero(cells)[0].tolist() == [1, 2, 3, 5]
    assert np.count_nonzero(np.array(xs, dtype=V)) == 4
    assert np.count_nonzero(np.array([x <= 1, x >= 0], dtype=C)) == 2


def test_empty_cells_read_as_none_and_test_false(fresh):
    r = fresh("""
import ctypes, numpy as np, quelvo
for dt in (quelvo._npvar, quelvo._npexpr, quelvo._npconstraint):
    a = np.empty(3, dtype=dt)
    ctypes.memset(a.ctypes.data, 0, a.nbytes)      # NULL cells, as C code makes them
    print(repr(a[0]), str(a), a.tolist(), np.count_nonzero(a), a.copy().tolist())
""")
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0] == "None [None None None] [None, None, None] 3 [None, None, None]"
    assert lines[1] == "None [None None None] [None, None, None] 0 [None, None, None]"
    assert lines[2] == lines[0]


# ---- the comparison ufuncs ----

UFUNCS = [("less_equal_obj", operator.le), ("greater_equal_obj", operator.ge), ("less_obj", operator.lt),
          ("greater_obj", operator.gt), ("equal_obj", operator.eq), ("not_equal_obj", operator.ne)]


@pytest.mark.parametrize("name,fn", UFUNCS)
def test_compare_ufuncs_on_numbers(name, fn):
    u = getattr(quelvo, name)
    assert (u.nin, u.nout, u.identity) == (2, 1, None)
    a = np.array([1, 2.5, 3, -1], dtype=object)
    b = np.array([1.0, 2.0, 4.0, -1.0])
    for p, q in ((a, b), (b, a), (a, a[::-1]), (a, 2.5), (2.5, a)):
        r = u(p, q)
        expected = [fn(s, t) for s, t in zip(*np.broadcast_arrays(np.asarray(p, object), np.asarray(q, object)))]
        assert r.dtype == object and r.tolist() == expected and all(type(c) is bool for c in r)


@pytest.mark.parametrize("name,fn", [("less_equal_obj", operator.le), ("greater_equal_obj", operator.ge),
                                     ("equal_obj", operator.eq)])
@pytest.mark.parametrize("dt", [V, E, object])
def test_compare_ufuncs_build_constraints(xs, name, fn, dt):
    u = getattr(quelvo, name)
    a = np.array(xs, dtype=dt)
    for r, expected in ((u(a, 3.0), [fn(x, 3.0) for x in xs]), (u(3.0, a), [fn(3.0, x) for x in xs]),
                        (u(a, a[::-1]), [fn(x, y) for x, y in zip(xs, xs[::-1])])):
        assert r.dtype == object and all(type(c) is quelvo.constraint for c in r)
        assert [terms(c) for c in r] == [terms(c) for c in expected]


def test_compare_ufunc_stops_at_first_failure(xs):
    class Probe:
        seen = 0

        def __lt__(self, other):
            Probe.seen += 1
            return True
    a = np.array([xs[0], Probe(), Probe()], dtype=object)
    with pytest.raises(quelvo.ModelError, match="cannot enforce"):
        quelvo.less_obj(a, 1.0)
    assert Probe.seen == 0
    out = np.array(["a", "b", "c"], dtype=object)
    with pytest.raises(quelvo.ModelError):
        quelvo.less_obj(np.array([1.0, xs[0], 2.0], dtype=object), 1.5, out=out)
    assert out.tolist() == [True, None, "c"]


def test_compare_ufunc_output_releases_previous_cells():
    held = [object() for _ in range(3)]
    out = np.array(held, dtype=object)
    counts = [sys.getrefcount(o) for o in held]
    quelvo.equal_obj(np.array([1, 2, 3], dtype=object), 2.0, out=out)
    assert out.tolist() == [False, True, False]
    assert [sys.getrefcount(o) for o in held] == [c - 1 for c in counts]

"""Lockstep walks of addConstraint's arguments given with name=: constraints paired
with a prefix or with a parallel collection of names (lists, generators, dicts, arrays),
keys of each walk, shape checks, and whole-call rollback when a walk fails."""
import numpy as np
import pytest

import quelvo


@pytest.fixture
def pxyz():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p, *(p.addVariable(lb=0, ub=10) for _ in range(3))


def zero_dim(obj):
    a = np.empty((), dtype=object)
    a[()] = obj
    return a


def grid(items, shape):
    a = np.empty(len(items), dtype=object)
    a[:] = items
    return a.reshape(shape)


def gen(items):
    return (c for c in items)


def table(rows):
    return [pytest.param(*r[1:], id=r[0]) for r in rows]


# (constraints, name) built from six constraints c; expected: constraint positions in
# row order with their row names.
WALKS = [
    ("list, prefix", lambda c: ([c[0], c[1], c[2]], "cap"), [(0, "cap(0)"), (1, "cap(1)"), (2, "cap(2)")]),
    ("tuple, names", lambda c: ((c[0], c[1]), ("r1", "r2")), [(0, "r1"), (1, "r2")]),
    ("generator, names", lambda c: (gen(c[:2]), ["g1", "g2"]), [(0, "g1"), (1, "g2")]),
    ("list, generator of names", lambda c: (c[:2], gen(["h1", "h2"])), [(0, "h1"), (1, "h2")]),
    ("generator, prefix", lambda c: (gen(c[3:5]), "g"), [(3, "g(0)"), (4, "g(1)")]),
    ("dict, prefix", lambda c: ({"a": c[0], 7: c[1]}, "d"), [(0, "d(a)"), (1, "d(7)")]),
    ("dict, dict in another order", lambda c: ({"b": c[1], "a": c[0]}, {"a": "na", "b": "nb"}),
     [(1, "nb"), (0, "na")]),
    ("2-D array, prefix", lambda c: (grid(c, (2, 3)), "m"),
     [(0, "m(0,0)"), (1, "m(0,1)"), (2, "m(0,2)"), (3, "m(1,0)"), (4, "m(1,1)"), (5, "m(1,2)")]),
    ("2-D arrays", lambda c: (grid(c[:4], (2, 2)), np.array([["p", "q"], ["r", "s"]])),
     [(0, "p"), (1, "q"), (2, "r"), (3, "s")]),
    ("1-D array, list of names", lambda c: (grid(c[:2], (2,)), ["e1", "e2"]), [(0, "e1"), (1, "e2")]),
    ("0-d array, prefix", lambda c: (zero_dim(c[5]), "solo"), [(5, "solo")]),
    ("list, 0-d array prefix", lambda c: (c[:2], np.array("z")), [(0, "z(0)"), (1, "z(1)")]),
    ("str is a prefix, not names", lambda c: (c[:3], "abc"), [(0, "abc(0)"), (1, "abc(1)"), (2, "abc(2)")]),
]


@pytest.mark.parametrize("make, expected", table(WALKS))
def test_walks(pxyz, make, expected):
    p, x, y, z = pxyz
    cons = [x <= 1, y <= 2, z <= 3, x + y <= 4, y + z <= 5, x + z <= 6]
    arg, name = make(cons)
    p.addConstraint(arg, name=name)
    added = p.getConstraint()
    assert [cons.index(c) for c in added] == [i for i, _ in expected]
    assert [c.name for c in added] == [n for _, n in expected]


def test_quelvo_arrays_walk_by_index(pxyz):
    p = pxyz[0]
    X = p.addVariables(2, 2, ub=1)
    p.addConstraint(X <= 0.5, name="c")
    p.addConstraint(X >= 0.25, name=np.array([["a", "b"], ["c", "d"]]))
    names = [c.name for c in p.getConstraint()]
    assert names == ["c(0,0)", "c(0,1)", "c(1,0)", "c(1,1)", "a", "b", "c", "d"]


def raising():
    yield "a"
    raise ZeroDivisionError("from the generator")


# (constraints, name) from three constraints c; the exception and its text.
FAILURES = [
    ("lists of 3 and 2", lambda c: (c, ["a", "b"]), quelvo.InterfaceError, "Arguments have different shapes"),
    ("generator outruns names", lambda c: (gen(c), ["a", "b"]), quelvo.InterfaceError,
     "Arguments have different shapes"),
    ("names outrun generator", lambda c: (gen(c[:2]), ["a", "b", "c"]), quelvo.InterfaceError,
     "Arguments have different shapes"),
    ("dict with list", lambda c: ({"a": c[0]}, ["a"]), quelvo.InterfaceError,
     "Dictionary arguments are not compatible with other argument types"),
    ("list with dict", lambda c: ([c[0]], {"a": "n"}), quelvo.InterfaceError,
     "Dictionary arguments are not compatible with other argument types"),
    ("key missing", lambda c: ({"a": c[0], "b": c[1]}, {"a": "n", "c": "m"}), quelvo.InterfaceError,
     "No entry in dictionary arg for key b"),
    ("dicts of other lengths", lambda c: ({"a": c[0]}, {"a": "n", "b": "m"}), quelvo.InterfaceError,
     "Arguments have different shapes"),
    ("arrays (2, 3) and (3, 2)", lambda c: (grid(c * 2, (2, 3)), np.full((3, 2), "n")), quelvo.InterfaceError,
     "Arguments have different shapes"),
    ("array (2, 3) and six names", lambda c: (grid(c * 2, (2, 3)), list("abcdef")), quelvo.InterfaceError,
     "Arguments have different shapes"),
    ("array (2, 3) and nested lists", lambda c: (grid(c * 2, (2, 3)), [list("abc"), list("def")]),
     quelvo.InterfaceError, "Arguments have different shapes"),
    ("generator raises", lambda c: (c[:2], raising()), ZeroDivisionError, "from the generator"),
    ("bytes are iterated", lambda c: (c[:2], b"ab"), TypeError, None),
]


@pytest.mark.parametrize("make, exc, text", table(FAILURES))
def test_failed_walks_add_nothing(pxyz, make, exc, text):
    p, x, y, z = pxyz
    p.addConstraint(x + y + z <= 9)
    cons = [x <= 1, y <= 2, z <= 3]
    arg, name = make(cons)
    with pytest.raises(exc, match=text):
        p.addConstraint(arg, name=name)
    assert p.attributes.rows == 1 and len(p.getConstraint()) == 1
    p.addConstraint(cons)  # the constraints of the failed call are still free-standing
    assert p.attributes.rows == 4


# The same three rows named through each kind of walk; maximize x + y + z.
# x + y <= 4, y + z <= 3, x + z <= 5 are all tight at x = 3, y = 1, z = 2: objective 6,
# each dual 1/2.
SOLVES = [
    ("list, prefix", lambda r: (r, "k"), ["k(0)", "k(1)", "k(2)"]),
    ("dict, prefix", lambda r: (dict(zip("abc", r)), "k"), ["k(a)", "k(b)", "k(c)"]),
    ("generator, names", lambda r: (gen(r), ["u", "v", "w"]), ["u", "v", "w"]),
    ("array (1, 3), prefix", lambda r: (grid(r, (1, 3)), "k"), ["k(0,0)", "k(0,1)", "k(0,2)"]),
]


@pytest.mark.parametrize("make, names", table(SOLVES))
def test_named_rows_solve(pxyz, make, names):
    p, x, y, z = pxyz
    arg, name = make([x + y <= 4, y + z <= 3, x + z <= 5])
    p.addConstraint(arg, name=name)
    p.setObjective(x + y + z, sense=quelvo.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(6.0)
    assert p.getSolution([x, y, z]) == pytest.approx([3.0, 1.0, 2.0])
    assert p.getSlacks(names) == pytest.approx([0.0, 0.0, 0.0])
    assert p.getDuals(names) == pytest.approx([0.5, 0.5, 0.5])

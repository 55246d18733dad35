"""Cell by cell results of arithmetic and comparisons on arrays of a problem's variables:
the terms of every cell checked by hand, the rows they make once added, and the references
the cells hold."""
import gc
import sys

import numpy as np
import pytest

import quelvo


def problem_vars(n=4):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p, p.addVariables(n, lb=-10, ub=10)


def lin(o):
    """{column: coefficient} of a variable, linear term or expression; 'term' marks a single
    term that is no expression."""
    if type(o).__name__ == "var":
        return ("term", {o.index: 1.0})
    vs, cs = o.extractLinear()
    return ("term" if type(o).__name__ == "linterm" else "expr", {v.index: c for v, c in zip(vs, cs)})


# a and b built from x (4 variables) and the float arrays; the expected terms of cell i, by hand
PAIRS = [
    ("x - 2x'", lambda x: x, lambda x: 2.0 * x[::-1], "-", lambda i: {i: 1.0, 3 - i: -2.0}),
    ("2x' - x", lambda x: 2.0 * x[::-1], lambda x: x, "-", lambda i: {3 - i: 2.0, i: -1.0}),
    ("3x + 0.5x'", lambda x: 3.0 * x, lambda x: 0.5 * x[::-1], "+", lambda i: {i: 3.0, 3 - i: 0.5}),
    ("-x - x'/4", lambda x: -1.0 * x, lambda x: x[::-1] / 4.0, "-", lambda i: {i: -1.0, 3 - i: -0.25}),
]


@pytest.mark.parametrize("name,left,right,op,want", PAIRS, ids=[p[0] for p in PAIRS])
def test_sums_of_two_terms(name, left, right, op, want):
    p, x = problem_vars()
    a, b = left(x), right(x)
    r = a + b if op == "+" else a - b
    assert [lin(c) for c in r] == [("expr", want(i)) for i in range(4)]


@pytest.mark.parametrize("build,coef", [(lambda x: x - 2.0 * x, -1.0), (lambda x: 3.0 * x + 0.5 * x, 3.5),
                                        (lambda x: x / 4.0 - x, -0.75), (lambda x: x + x, 2.0)])
def test_like_terms_merge_into_one_term(build, coef):
    p, x = problem_vars()
    assert [lin(c) for c in build(x)] == [("term", {i: coef}) for i in range(4)]


def test_like_terms_that_cancel_give_zero():
    p, x = problem_vars()
    assert (2.0 * x - 2.0 * x).tolist() == [0.0] * 4
    assert (x - 1.0 * x).tolist() == [0.0] * 4


def test_rows_of_two_term_sums():
    p, x = problem_vars()
    p.addConstraint(x - 2.0 * x[::-1] <= np.arange(4.0))
    start, col, coef = p.getRows(0, 3)
    rows = [sorted(zip(col[start[i]:start[i + 1]], coef[start[i]:start[i + 1]])) for i in range(4)]
    assert rows == [[(0, 1.0), (3, -2.0)], [(1, 1.0), (2, -2.0)], [(1, -2.0), (2, 1.0)], [(0, -2.0), (3, 1.0)]]
    assert list(p.getRHS(0, 3)) == [0.0, 1.0, 2.0, 3.0]


def test_comparisons_outlive_their_arrays():
    p, x = problem_vars()
    cons = list(x + x[::-1] / 2.0 == 1.0)
    gc.collect()
    bodies = [{0: 1.0, 3: 0.5}, {1: 1.0, 2: 0.5}, {2: 1.0, 1: 0.5}, {3: 1.0, 0: 0.5}]
    for c, body in zip(cons, bodies):
        assert (c.lb, c.ub) == (1.0, 1.0)
        assert lin(c.getBody()) == ("expr", body)
    p.addConstraint(cons)
    assert p.attributes.rows == 4 and list(p.getRHS(0, 3)) == [1.0] * 4


def test_cells_keep_references_balanced():
    p, x = problem_vars()
    xs = list(x)
    counts = [sys.getrefcount(v) for v in xs]
    for _ in range(5):
        r = [x - 2.0 * x[::-1], 2.0 * x + 3.0 * x, 2.0 * x - 2.0 * x, (x - x[::-1]) == 0.0, x + x[::-1] <= 1.0]
        del r
    assert [sys.getrefcount(v) for v in xs] == counts


def test_arrays_built_again_after_a_solve():
    # min sum x, x_i + x_(3-i) / 2 >= 1: x = 2/3 each (two pairs of rows x + y/2 >= 1, y + x/2 >= 1)
    p, x = problem_vars()
    p.setObjective(quelvo.Sum(x))
    for k in range(3):
        p.addConstraint(x + x[::-1] / 2.0 >= 1.0 - 0.5 * k)  # the first rows bind, the later ones are slack
        p.optimize()
        assert p.attributes.objval == pytest.approx(8.0 / 3.0)
        assert p.getSolution(list(x)) == pytest.approx([2.0 / 3.0] * 4)
        cells = x - 2.0 * x[::-1]
        assert lin(cells[0]) == ("expr", {0: 1.0, 3: -2.0})
    assert p.attributes.rows == 12


@pytest.mark.parametrize("side,value,want", [("lb", 1.5, (1.5, 2.5)), ("ub", 3.0, (2.5, 3.0)),
                                             ("lb", 0.0, (0.0, 2.5)), ("ub", 1e20, (2.5, 1e20)),
                                             ("lb", 2.5, (2.5, 2.5)), ("ub", -4.0, (2.5, -4.0))])
def test_rows_equal_to_a_number_set_one_side(side, value, want):
    # x + 2x' == 2.5 holds 2.5 as both bounds; changing one leaves the other
    p, x = problem_vars()
    cons = x + 2.0 * x[::-1] == 2.5
    for c in cons:
        assert (c.lb, c.ub) == (2.5, 2.5)
        setattr(c, side, value)
        assert (c.lb, c.ub) == want
        other, far = ("ub", 9.0) if side == "lb" else ("lb", -7.0)
        setattr(c, other, far)
        assert (getattr(c, side), getattr(c, other)) == (value, far)


def test_constraints_of_comparisons_take_names_and_bounds_then_join():
    p, x = problem_vars()
    cons = x - 2.0 * x[::-1] <= 0.0
    for i, c in enumerate(cons):
        c.name = f"r{i}"
        c.lb = -1.5 - i            # a second bound and the name: more slots than the comparison made
        assert (c.name, c.lb, c.ub) == (f"r{i}", -1.5 - i, 0.0)
        assert lin(c.getBody()) == ("expr", {i: 1.0, 3 - i: -2.0})
    p.addConstraint(cons)
    assert [c.name for c in cons] == ["r0", "r1", "r2", "r3"]
    assert p.getRowType(0, 3) == ["R"] * 4
    assert list(p.getRHS(0, 3)) == [0.0] * 4 and list(p.getRHSRange(0, 3)) == [1.5, 2.5, 3.5, 4.5]

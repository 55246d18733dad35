"""Piecewise-linear constraints y = f(x) over a continuous x, solved to optima found by enumeration:
a linear objective in x and y meets its best on the graph of f at one of the graph's corners (a
breakpoint inside x's bounds, either value at a jump, or f continued along its end segments to a
bound of x), so the optimum is the best corner. Convex, concave and saw-toothed f, jumps, bounds
beyond the breakpoints, minimised and maximised, by HiGHS's search and the library's own, and the
LP relaxation (it spans the corners' convex hull, so a linear objective has the same optimum)."""
import random

import pytest

import quelvo as q
from quelvo import enums

INF = 1e20


def values(px, py, x):
    """Every value f takes at x: both at a jump (within 1e-7 of a breakpoint); beyond the ends, f goes
    on along its first and last segments (the first and last pairs of breakpoints of distinct x)."""
    pairs = [i for i in range(len(px) - 1) if px[i + 1] > px[i]]

    def on(i, v):  # the line through breakpoints i, i + 1 at v
        return py[i] + (py[i + 1] - py[i]) * (v - px[i]) / (px[i + 1] - px[i])
    if x < px[0]:
        return [on(pairs[0], x) - py[pairs[0]] + py[0] if pairs else py[0]]
    if x > px[-1]:
        return [on(pairs[-1], x) - py[pairs[-1] + 1] + py[-1] if pairs else py[-1]]
    return [b for a, b in zip(px, py) if abs(a - x) < 1e-7] + [on(i, x) for i in pairs if px[i] < x < px[i + 1]]


def corners(px, py, lo, up):
    """The corners (x, y) of the graph of f over [lo, up]: its breakpoints there and its values at the bounds."""
    return [(x, y) for x, y in zip(px, py) if lo <= x <= up] + [(b, v) for b in (lo, up) for v in values(px, py, b)]


def solve(px, py, lo, up, cx, sense, search, how):
    p = q.problem()
    p.setOutputEnabled(False)
    p.addCols(objcoef=[cx, 1.0], lb=[lo, -INF], ub=[up, INF])
    p.addPwlCons([0], [1], [0], px, py)
    p.chgObjSense(sense)
    p.setControl("mipsearch", search)
    getattr(p, how)()
    return p


def best(px, py, lo, up, cx, sense):
    return (min if sense == 1 else max)(cx * x + y for x, y in corners(px, py, lo, up))


def saw(n, seed, jumps):
    """n breakpoints of a seeded saw with steps of 0.5 to 2 in x; with jumps, some x taken twice."""
    r = random.Random(seed)
    px, py, x = [], [], 0.0
    while len(px) < n:
        px.append(x)
        py.append(float(r.randint(-50, 50)))
        if jumps and r.random() < 0.2 and len(px) < n - 1:
            px.append(x)
            py.append(float(r.randint(-50, 50)))
        x += r.choice([0.5, 1.0, 2.0])
    return px, py


SMALL = {
    # name: px, py, lo, up
    "convex": ([0, 1, 3, 6, 8], [5, 2, 0, 1, 6], 0, 8),
    "convex beyond both ends": ([0, 1, 3, 6, 8], [5, 2, 0, 1, 6], -3, 12),
    "concave": ([-2, 0, 2, 5], [-4, 1, 3, 2], -2, 5),
    "concave beyond both ends": ([-2, 0, 2, 5], [-4, 1, 3, 2], -5, 9),
    "saw": ([0, 2, 4, 6, 9], [0, 4, -1, 6, 2], 0, 9),
    "jump up": ([0, 2, 2, 4], [0, 2, 5, 5], 0, 4),
    "jump down, beyond both ends": ([0, 3, 3, 5], [6, 3, 0, 2], -2, 7),
    "jumps at both ends": ([1, 1, 3, 5, 5], [4, 0, 2, -1, 3], -1, 7),
    "inside the breakpoints": ([0, 1, 1, 3, 4, 6, 6, 8], [2, 0, 3, 1, 5, 2, -1, 4], 0.5, 6.5),
    "a single point": ([2], [3], 2, 2),
    "a jump of no height at the start, beyond it": ([0, 0, 1, 3, 4], [5, 5, 3, 4, 2], -1, 4),
}


@pytest.mark.parametrize("how", ["optimize", "mipOptimize", "lpOptimize"])
@pytest.mark.parametrize("search", [0, 1])
@pytest.mark.parametrize("sense,cx", [(1, 0.0), (1, 0.7), (1, -1.3), (-1, 0.0), (-1, 0.4), (-1, -2.1)])
@pytest.mark.parametrize("name", SMALL)
def test_small_functions(name, sense, cx, search, how):
    px, py, lo, up = SMALL[name]
    p = solve(px, py, lo, up, cx, sense, search, how)
    assert p.attributes.objval == pytest.approx(best(px, py, lo, up, cx, sense), abs=1e-6)


def pinned(px, py, lo, up, at, sense):
    """y's least (sense 1) or greatest (-1) value with x pinned at `at` by a row (x's bounds stay)."""
    p = q.problem()
    p.setOutputEnabled(False)
    p.addCols(objcoef=[0.0, 1.0], lb=[lo, -INF], ub=[up, INF])
    p.addPwlCons([0], [1], [0], px, py)
    p.addRows("E", [at], start=[0], colind=[0], rowcoef=[1.0])
    p.chgObjSense(sense)
    p.optimize()
    return p.attributes.objval


@pytest.mark.parametrize("sense", [1, -1])
@pytest.mark.parametrize("name", SMALL)
def test_values_at_points_inside(name, sense):
    # a row pins x: y takes f's values there only (both at a jump), wherever the bounds are
    px, py, lo, up = SMALL[name]
    for at in sorted({lo, up, *[v for v in px if lo <= v <= up], *[lo + (up - lo) * t for t in (0.13, 0.5, 0.77)]}):
        want = (min if sense == 1 else max)(values(px, py, at))
        assert pinned(px, py, lo, up, at, sense) == pytest.approx(want, abs=1e-6), at


# Enough pieces that they go in several groups (more than 256), with and without jumps.
@pytest.mark.parametrize("n,seed,jumps,lo_off,up_off", [
    (300, 1, False, 0, 0),
    (700, 2, True, -3, 5),
    (2000, 3, True, 0, 0),
    (5000, 4, False, -1, 2),
])
@pytest.mark.parametrize("sense,cx", [(1, 0.05), (-1, -0.02), (-1, 0.3)])
@pytest.mark.parametrize("search", [0, 1])
def test_many_pieces(n, seed, jumps, lo_off, up_off, sense, cx, search):
    px, py = saw(n, seed, jumps)
    lo, up = px[0] + lo_off, px[-1] + up_off
    p = solve(px, py, lo, up, cx, sense, search, "optimize")
    assert p.attributes.objval == pytest.approx(best(px, py, lo, up, cx, sense), abs=1e-6)
    x, y = p.getSolution()[:2]
    assert lo - 1e-9 <= x <= up + 1e-9
    assert min(abs(y - v) for v in values(px, py, x)) < 1e-5



def test_many_pieces_values_at_points_inside():
    px, py = saw(600, 7, True)  # three groups of pieces
    r = random.Random(8)
    for at in [r.uniform(px[0] - 2, px[-1] + 3) for _ in range(3)] + r.sample(px, 3):
        for sense in (1, -1):
            want = (min if sense == 1 else max)(values(px, py, at))
            assert pinned(px, py, px[0] - 2, px[-1] + 3, at, sense) == pytest.approx(want, abs=1e-6), at


def test_two_functions_of_one_column():
    # y1 = f(x), y2 = g(x): the corners of their sum lie at the breakpoints of either
    f = saw(400, 5, True)
    g = saw(300, 6, False)
    lo, up = 0.0, min(f[0][-1], g[0][-1])
    p = q.problem()
    p.setOutputEnabled(False)
    p.addCols(objcoef=[0.01, 1.0, 1.0], lb=[lo, -INF, -INF], ub=[up, INF, INF])
    p.addPwlCons([0, 0], [1, 2], [0, len(f[0])], f[0] + g[0], f[1] + g[1])
    p.optimize()
    xs = {x for x in f[0] + g[0] if lo <= x <= up}
    want = min(0.01 * x + a + b for x in xs for a in values(*f, x) for b in values(*g, x))
    assert p.attributes.objval == pytest.approx(want, abs=1e-6)


@pytest.mark.parametrize("lo,up", [(-3.0, 12.0), (2.0, 5.0), (0.5, 0.5)])
def test_bounds_changed_after_a_solve(lo, up):
    # the pieces follow x's bounds at each solve
    px, py, lo0, up0 = SMALL["convex"]
    p = solve(px, py, lo0, up0, 0.7, 1, 0, "optimize")
    assert p.attributes.objval == pytest.approx(best(px, py, lo0, up0, 0.7, 1), abs=1e-6)
    p.chgBounds([0, 0], "LU", [lo, up])
    p.optimize()
    assert p.attributes.objval == pytest.approx(best(px, py, lo, up, 0.7, 1), abs=1e-6)


def jumpy_saw(n, seed):
    """n breakpoints of a seeded saw with jumps at its first and last breakpoints and some between."""
    r = random.Random(seed)
    px, py, x = [], [], 0.0
    while len(px) < n:
        k = len(px)
        twice = k == 0 or k == n - 2 or (k < n - 3 and r.random() < 0.2)
        for _ in range(2 if twice else 1):
            px.append(x)
            py.append(float(r.randint(-50, 50)))
        x += r.choice([0.5, 1.0, 2.0])
    return px, py


def bound_choices(px):
    """x's bounds inside the breakpoints, at their ends and beyond them."""
    inner = (px[len(px) // 3], px[2 * len(px) // 3])
    return [(lo, up) for lo in (px[0] - 3.5, px[0], inner[0] + 0.25) for up in (px[-1] + 2.5, px[-1], inner[1] - 0.25)]


# The encoding's relaxation spans the convex hull of f's graph over x's bounds: a linear objective
# meets its best there at a corner. Few points and more than one group of pieces (256).
@pytest.mark.parametrize("n,seed", [(4, 11), (9, 12), (40, 13), (700, 14), (3000, 15)])
def test_relaxation_is_the_hull_of_saws_with_jumps(n, seed):
    px, py = jumpy_saw(n, seed)
    r = random.Random(seed)
    for lo, up in bound_choices(px):
        for sense in (1, -1):
            cx = r.uniform(-3, 3)
            p = solve(px, py, lo, up, cx, sense, 0, "lpOptimize")
            assert p.attributes.objval == pytest.approx(best(px, py, lo, up, cx, sense), abs=1e-6), (lo, up, sense)


def test_relaxation_is_the_hull_of_a_saw_of_groups_of_512():
    # more than 65,536 pieces: the groups grow to 512 pieces
    px, py = jumpy_saw(81000, 16)
    for lo, up, cx, sense in [(px[0] - 3.5, px[-1] + 2.5, 0.3, 1), (px[0], px[-1], -0.2, -1)]:
        p = solve(px, py, lo, up, cx, sense, 0, "lpOptimize")
        assert p.attributes.objval == pytest.approx(best(px, py, lo, up, cx, sense), abs=1e-6), (lo, up, sense)


# x pinned by a row at the first breakpoint (both values of its jump), at a jump between and at the
# last breakpoint, with x's bounds beyond the ends: y takes exactly f's values there.
@pytest.mark.parametrize("n,seed", [(6, 21), (700, 22), (3000, 23)])
def test_values_at_jumps_of_saws(n, seed):
    px, py = jumpy_saw(n, seed)
    middle = next(px[i] for i in range(len(px) // 2, len(px) - 1) if px[i] == px[i + 1])
    for at in (px[0], middle, px[-1]):
        for sense in (1, -1):
            want = (min if sense == 1 else max)(values(px, py, at))
            assert pinned(px, py, px[0] - 20, px[-1] + 20, at, sense) == pytest.approx(want, abs=1e-6), at


@pytest.mark.parametrize("search", [0, 1])
def test_jump_at_the_first_of_60000_points(search):
    # A feasible model read as infeasible when the groups' rows measured x from 0: (0, 23) and
    # (0, -21) both lie on the graph.
    r = random.Random(33)
    px, py, x = [], [], 0.0
    while len(px) < 60000:
        px.append(x)
        py.append(float(r.randint(-50, 50)))
        if r.random() < 0.3 and len(px) < 59999:
            px.append(x)
            py.append(float(r.randint(-50, 50)))
        x += r.choice([0.5, 1.0, 2.0])
    px, py = px[:60000], py[:60000]
    p = q.problem()
    p.setOutputEnabled(False)
    p.addCols(objcoef=[0.0, 0.0], lb=[-20.0, -INF], ub=[px[-1] + 20, INF])
    p.addPwlCons([0], [1], [0], px, py)
    p.addRows("E", [0.0], start=[0], colind=[0], rowcoef=[1.0])
    p.setControl("mipsearch", search)
    assert (px[:2], py[:2]) == ([0.0, 0.0], [23.0, -21.0])
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    x, y = p.getSolution()[:2]
    assert x == pytest.approx(0.0, abs=1e-9)
    assert min(abs(y - 23.0), abs(y + 21.0)) < 1e-6

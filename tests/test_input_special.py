"""Indicators, piecewise-linear and general constraints solved to optima found by brute force, the cut
pool's poolcut handles, directives with their files, row marks, and the refusal of changes on the
problem a callback is given."""
import itertools
import threading
import time

import pytest

import quelvo as q

INF = 1e20


def prob(lb, ub, integer=True, ylo=-INF, yup=INF):
    """Columns x0.. with the given bounds (integer), then a continuous resultant y (last column)."""
    p = q.problem()
    p.setControl("outputlog", 0)
    n = len(lb)
    p.addCols(objcoef=[0] * (n + 1), lb=list(lb) + [ylo], ub=list(ub) + [yup])
    if integer:
        p.chgColType(list(range(n)), "I" * n)
    return p


def pwl_values(px, py, x):
    """Values of the piecewise-linear function at x, worked out here: both at a jump; the end pieces go on."""
    k = len(px)

    def slope(pairs):
        for a, b in pairs:
            if px[b] > px[a]:
                return (py[b] - py[a]) / (px[b] - px[a])
        return 0.0
    if x < px[0]:
        return [py[0] + slope([(i, i + 1) for i in range(k - 1)]) * (x - px[0])]
    if x > px[-1]:
        return [py[-1] + slope([(i, i + 1) for i in reversed(range(k - 1))]) * (x - px[-1])]
    out = [py[i] for i in range(k) if px[i] == x]
    out += [py[i] + (py[i + 1] - py[i]) * (x - px[i]) / (px[i + 1] - px[i]) for i in range(k - 1) if px[i] < x < px[i + 1]]
    return out


@pytest.mark.parametrize("px,py,lo,up,sense,cx", [
    ([0, 2, 4, 6], [0, 4, 0, 6], 0, 6, 1, 0.3),
    ([0, 2, 4, 6], [0, 4, 0, 6], 0, 6, -1, -1.1),
    ([0, 2, 2, 4], [0, 2, 5, 5], 0, 4, -1, -1),     # a jump up at 2
    ([0, 3, 3, 5], [6, 3, 0, 2], -2, 7, 1, 0.2),    # a jump down, and x beyond both ends
    # more pieces than a pair: the encoding's sums go up a tree (odd and even counts of pieces)
    ([0, 1, 1, 3, 4, 6, 6, 8], [2, 0, 3, 1, 5, 2, -1, 4], -1, 9, 1, 0.4),
    ([0, 1, 1, 3, 4, 6, 6, 8], [2, 0, 3, 1, 5, 2, -1, 4], -1, 9, -1, -0.3),
    ([0, 2, 5, 7, 9], [1, 3, 0, 4, 2], 0, 9, -1, 0.1),
    ([0, 2, 5, 7, 9], [1, 3, 0, 4, 2], 0, 9, 1, 0.1),
])
def test_pwl_against_brute_force(px, py, lo, up, sense, cx):
    p = prob([lo], [up])
    x, y = p.getVariable()
    p.addPwlCons([x], [y], [0], px, py)
    p.chgObj([0, 1], [cx, 1])
    p.chgObjSense(sense)
    p.optimize()
    best = (min if sense == 1 else max)(cx * v + w for v in range(lo, up + 1) for w in pwl_values(px, py, v))
    assert p.getAttrib("objval") == pytest.approx(best, abs=1e-6)


GEN = {0: lambda xs, vs: max(xs + vs), 1: lambda xs, vs: min(xs + vs), 2: lambda xs, vs: float(all(xs) and all(vs)),
       3: lambda xs, vs: float(any(xs) or any(vs)), 4: lambda xs, vs: abs(xs[0])}


@pytest.mark.parametrize("kind,lb,ub,vals,sense,cx", [
    (0, [-2, -3], [3, 1], [], 1, [-1, 0.5]),
    (0, [-2, -3], [3, 1], [1.5], -1, [-1, -1]),
    (1, [-2, 0, -1], [2, 3, 4], [], -1, [0.2, -0.3, 0.1]),
    (4, [-3], [2], [], -1, [0.5]),
    (4, [-3], [2], [], 1, [-0.5]),
    (2, [0, 0, 0], [1, 1, 1], [], -1, [-0.5, -0.4, -0.3]),
    (3, [0, 0], [1, 1], [], 1, [-0.5, -0.7]),
    # five to seven operands: pairs up a tree, one carried at odd levels
    (0, [-2, -3, 0, -1, 1], [3, 1, 2, 4, 2], [], 1, [0.3, -0.2, 0.1, -0.4, 0.2]),
    (0, [-2, -3, 0, -1, 1], [3, 1, 2, 4, 2], [2.5, -1], -1, [-0.3, 0.2, -0.1, -0.4, 0.5]),
    (1, [-2, 0, -1, -3, 1, 0], [2, 3, 4, 1, 2, 2], [0.5], -1, [0.2, -0.3, 0.1, 0.4, -0.2, 0.1]),
    (1, [-2, 0, -1, -3, 1, 0], [2, 3, 4, 1, 2, 2], [], 1, [0.2, -0.3, 0.1, 0.4, -0.2, 0.1]),
    (2, [0] * 5, [1] * 5, [], -1, [-0.5, -0.4, -0.3, -0.2, 0.1]),
    (2, [0] * 5, [1] * 5, [1], -1, [-0.2, -0.2, -0.2, -0.2, -0.2]),
    (3, [0] * 7, [1] * 7, [], 1, [0.5, 0.7, -0.1, 0.3, 0.2, 0.4, 0.6]),
    (3, [0] * 7, [1] * 7, [0, 0], -1, [-0.5, -0.7, -0.1, -0.3, -0.2, -0.4, -0.6]),
    # values only: the resultant is their and / or
    (2, [], [], [1, 2], -1, []),
    (2, [], [], [1, 0], -1, []),
    (3, [], [], [0, 0], 1, []),
    (3, [], [], [0, 3], 1, []),
    (0, [], [], [1.5, -2], -1, []),
])
def test_general_constraints_against_brute_force(kind, lb, ub, vals, sense, cx):
    binary = kind in (2, 3)
    p = prob(lb, ub, ylo=0 if binary else -INF, yup=1 if binary else INF)
    if binary:
        p.chgColType([len(lb)], "B")
    n = len(lb)
    p.addGenCons([kind], [n], [0], list(range(n)), [0], vals)
    p.chgObj(list(range(n + 1)), cx + [1])
    p.chgObjSense(sense)
    p.optimize()
    pts = itertools.product(*[range(a, b + 1) for a, b in zip(lb, ub)])
    best = (min if sense == 1 else max)(sum(c * v for c, v in zip(cx, x)) + GEN[kind](list(x), vals) for x in pts)
    assert p.getAttrib("objval") == pytest.approx(best, abs=1e-6)


def large_special(kind):
    """A max over 64,000 integer columns or a piecewise-linear function of 200,000 points: solves of
    seconds (their former encodings kept HiGHS's presolve, which looks at no limit, for minutes)."""
    n = 64000 if kind == "max" else 200000
    if kind == "max":
        p = prob([0] * n, [i % 97 for i in range(n)])
        p.addGenCons([0], [n], [0], list(range(n)), [0], [])
        p.chgObj(list(range(n + 1)), [-0.001 * (i % 7) for i in range(n)] + [1])
    else:
        p = prob([0], [n - 1], integer=False)
        p.addPwlCons([0], [1], [0], [float(i) for i in range(n)], [float(i * 7919 % 101) for i in range(n)])
        p.chgObj([0, 1], [0.3, 1])
    return p


@pytest.mark.parametrize("kind", ["max", "pwl"])
@pytest.mark.parametrize("how", ["timelimit", "interrupt"])
@pytest.mark.parametrize("search", [0, 1])  # HiGHS's search, the library's own
def test_large_special_constraints_stop_in_time(kind, how, search):
    p = large_special(kind)
    p.setControl("mipsearch", search)
    if how == "timelimit":
        p.controls.timelimit = 0.3
    else:
        threading.Timer(0.3, p.interrupt).start()
    began = time.monotonic()
    p.optimize()
    assert time.monotonic() - began < 10  # no timing beyond a generous bound (bench/ measures it)
    assert p.attributes.solvestatus == q.enums.SolveStatus.STOPPED
    assert p.attributes.stopstatus == (q.enums.StopType.TIMELIMIT if how == "timelimit" else 9)


def test_another_thread_count_after_a_stopped_large_solve():
    # the stopped solve's HiGHS run is left to end alone (its presolve pass): a solve with another
    # thread count waits for it instead of being refused
    p = large_special("max")
    p.controls.timelimit = 0.3
    p.optimize()
    assert p.attributes.solvestatus == q.enums.SolveStatus.STOPPED
    r = prob([0], [3])
    r.chgObj([0, 1], [-1, 0])
    r.controls.threads = 1 if p.controls.threads != 1 else 2
    r.optimize()
    assert r.attributes.objval == pytest.approx(-3)


def test_special_constraint_errors_name_the_item():
    p = prob([0, 0], [INF, 3])
    p.addGenCons([0], [2], [0], [0, 1], [0], [])
    with pytest.raises(q.SolverError, match="general constraint 0"):
        p.optimize()
    with pytest.raises(q.SolverError):  # a column a constraint uses cannot go
        p.delCols([0])
    assert p.getAttrib("cols") == 3 and len(p.getVariable()) == 3
    with pytest.raises(q.InterfaceError, match="'contype', 'resultant', 'colstart' and 'valstart'"):
        p.addGenCons([0], [2], [0], [0], [], [])
    with pytest.raises(q.InterfaceError, match="Arguments 'xval' and 'yval' must have the same length"):
        p.addPwlCons([0], [2], [0], [0, 1, 2], [0, 1])
    p.delGenCons([0])
    p.addPwlCons([0], [2], [0], [0, 1], [0, 1])
    with pytest.raises(q.SolverError, match="piecewise-linear constraint 0"):
        p.optimize()


def test_indicators():
    # min -x - y, x + y <= 1 enforced only when b = 1, b = 1 forced: x, y in [0, 5] -> -1.
    p = q.problem()
    p.setControl("outputlog", 0)
    p.addCols(objcoef=[-1, -1, 0], lb=[0, 0, 1], ub=[5, 5, 1])
    p.chgColType([2], "B")
    p.addRows("L", [1], start=[0], colind=[0, 1], rowcoef=[1, 1])
    p.setIndicators([0], [2], [1])
    p.optimize()
    assert p.getAttrib("objval") == pytest.approx(-1)
    p.setIndicators([0], [2], [-1])  # now enforced when b = 0: free up to the bounds
    p.optimize()
    assert p.getAttrib("objval") == pytest.approx(-10)
    with pytest.raises(q.InterfaceError, match="'rowind', 'colind' and 'complement'"):
        p.setIndicators([0, 0], [2], [1, 1])


def test_cut_pool_handles():
    # min x + y, x + y >= 1.5, x, y integer: the managed cut x + y >= 2 keeps the optimum 2.
    p = prob([0, 0], [10, 10])
    p.chgObj([0, 1], [1, 1])
    p.addRows("G", [1.5], start=[0], colind=[0, 1], rowcoef=[1, 1])
    p.addManagedCuts(1, "G", [2.0], [0, 2], [0, 1], [1.0, 1.0])
    p.optimize()
    assert p.getAttrib("objval") == pytest.approx(2)
    cuts = p.storeCuts(2, [1, 2], "LL", [20, 20], [0, 2, 4], [0, 1, 0, 1], [1, 1, 1, 1])
    assert len(cuts) == 2 and all(type(c) is q.poolcut for c in cuts)
    handles, viol = p.getCPCutList(1, 1)
    assert len(handles) == 1 and viol == pytest.approx([-18])
    assert p.getCutSlack(cuts[0]) == pytest.approx(18)
    types, rowtype, start, colind, coef, rhs = p.getCPCuts([cuts[0]])
    assert (types, rowtype, start, colind, coef, rhs) == ([1], ["L"], [0, 2], [0, 1], [1.0, 1.0], [20.0])
    assert p.getCutMap([cuts[0]]) == [-1]
    assert p.getCutList() == []
    p.delCPCuts(cutind=[cuts[0]])
    with pytest.raises(q.SolverError, match="names no cut"):  # stale: an error, never a crash
        p.getCutSlack(cuts[0])
    with pytest.raises(q.SolverError):
        p.loadCuts([cuts[1]])
    with pytest.raises(q.InterfaceError, match="Value is not a poolcut object"):
        p.getCutSlack(5)
    p.delCuts(1)


def test_directives_reach_sets_and_files(tmp_path):
    p = prob([0, 0, 0], [1, 1, 1])
    p.addSets("11", [0, 2], [0, 1, 1, 2], [1, 2, 1, 2])
    s0, s1 = p.getSOS()
    x = p.getVariable()
    p.loadDirs([x[0], s1, -1], [5, 7, 9], ["U", "D", "N"])   # column 0, set 1 (object), set 0 (-1)
    with pytest.raises(q.InterfaceError, match="'colind', 'priority', 'dir', 'uppseudo' and 'downpseudo'"):
        p.loadDirs([x[0], x[1]], priority=[1])
    p.loadDirs([x[0], x[1]], dir=None, priority=[1, 2])
    p.addRows("LL", [1, 1], start=[0, 1], colind=[0, 1], rowcoef=[1, 1])
    c = p.getConstraint()
    p.loadModelCuts([c[0]])
    p.loadDelayedRows([1])
    p.writeDirs(str(tmp_path / "d.dir"))
    text = (tmp_path / "d.dir").read_text()
    assert "M R0\nL R1\n" in text
    assert "S S1 7 D" in text and "S S0 9 N" in text and "C C0 1 U" in text
    p.loadDirs([x[0]], [0])
    p.clearRowFlags([6, 6])
    p.readDirs(str(tmp_path / "d.dir"))
    p.writeDirs(str(tmp_path / "e.dir"))
    assert (tmp_path / "e.dir").read_text() == text
    with pytest.raises(q.SolverError):
        p.readDirs(str(tmp_path / "missing.dir"))
    p.clearRowFlags([6, 6])
    p.writeDirs(str(tmp_path / "f.dir"))
    assert "M R0" not in (tmp_path / "f.dir").read_text()
    p.readDirs(str(tmp_path / "d.dir"))  # the marks come back from the file
    p.writeDirs(str(tmp_path / "g.dir"))
    assert (tmp_path / "g.dir").read_text() == text


def test_changes_refused_on_a_callback_view():
    p = prob([0, 0], [3, 3])
    p.chgObj([0, 1], [-1, -1])
    seen = []

    def cb(view, data, *args):
        for call in (lambda: view.addCols(objcoef=[1]), lambda: view.delRows([0]), lambda: view.chgBounds([0], "U", [1])):
            try:
                call()
                seen.append("accepted")
            except q.InterfaceError as e:
                seen.append("not allowed during a solve" in str(e))
        return 0
    p.addIntsolCallback(cb) if hasattr(p, "addIntsolCallback") else pytest.skip("no solution callback")
    p.optimize()
    assert seen and all(s is True for s in seen)
    assert p.getAttrib("cols") == 3


def test_cut_violations_inside_a_node_are_at_the_node_point():
    # max x0 + x1, 2 x0 + 2 x1 <= 3, integer; the pool cut x0 + x1 <= 1 is violated by x0 + x1 - 1
    # at each node's LP point (0.5 at the root), also with the default delta.
    p = prob([0, 0], [5, 5])
    p.chgObj([0, 1], [1, 1])
    p.chgObjSense(q.maximize)
    p.addRows("L", [3], start=[0], colind=[0, 1], rowcoef=[2, 2])
    p.storeCuts(2, [1], "L", [1.0], [0, 2], [0, 1], [1.0, 1.0])
    seen = []
    p.addOptnodeCallback(lambda prob, data: seen.append((prob.getCPCutList()[1], prob.getCallbackSolution())))
    p.optimize()
    assert p.getAttrib("objval") == pytest.approx(1)
    assert seen and sum(seen[0][1][:2]) == pytest.approx(1.5)  # the root LP's optimum
    for viol, x in seen:
        assert viol == pytest.approx([x[0] + x[1] - 1])

"""LP analyses on a textbook LP solved by hand: duals, ranging, bases, BTran/FTran against NumPy
solves with the basis matrix, pivots, rays, evaluation of given vectors and the identity presolve.

    max 3x + 5y  s.t.  x <= 4,  2y <= 12,  3x + 2y <= 18,  x, y >= 0
    optimum x = 2, y = 6 (objective 36); duals 0, 1.5, 1; basic: x, y and the slack of row 0.
    Cost ranges: x in [0, 7.5], y in [2, inf); rhs ranges: row 0 [2, inf), row 1 [6, 18], row 2 [12, 24].
"""
import numpy as np
import pytest

import quelvo as qv

A = np.array([[1.0, 0.0], [0.0, 2.0], [3.0, 2.0]])


@pytest.fixture
def lp():
    p = qv.problem()
    p.setControl('outputlog', 0)
    x = p.addVariable(name='x')
    y = p.addVariable(name='y')
    rows = [x <= 4, 2 * y <= 12, 3 * x + 2 * y <= 18]
    p.addConstraint(*rows)
    p.setObjective(3 * x + 5 * y, sense=qv.maximize)
    p.lpOptimize()
    return p, x, y, rows


def basis_matrix(p):
    """B from the pivot order: e_i for a basic row, the matrix column for a basic column."""
    m = 3
    cols = []
    for k in p.getPivotOrder():
        cols.append(np.eye(m)[k] if k < m else A[:, k - m])
    return np.column_stack(cols)


def test_duals_basis_and_pivot_order(lp):
    p, x, y, _ = lp
    xs, slack, duals, djs = p.getLpSol()
    assert xs == pytest.approx([2, 6]) and slack == pytest.approx([2, 0, 0])
    assert duals == pytest.approx([0, 1.5, 1]) and djs == pytest.approx([0, 0], abs=1e-12)
    assert p.getBasis() == ([1, 2, 2], [1, 1])
    assert sorted(p.getPivotOrder()) == [0, 3, 4]
    assert all(type(s) is int for s in p.getBasis()[0])
    assert p.getPresolveBasis() == p.getBasis()


@pytest.mark.parametrize('form', ['L', 'G'])
def test_btran_ftran_agree_with_numpy(form):
    # the same LP with its rows as stated, or negated into >= rows (then the matrix columns change sign
    # and a basic slack is still the column e_i)
    p = qv.problem()
    p.setControl('outputlog', 0)
    x, y = p.addVariable(), p.addVariable()
    s = 1 if form == 'L' else -1
    if form == 'L':
        p.addConstraint(x <= 4, 2 * y <= 12, 3 * x + 2 * y <= 18)
    else:
        p.addConstraint(-x >= -4, -2 * y >= -12, -3 * x - 2 * y >= -18)
    p.setObjective(3 * x + 5 * y, sense=qv.maximize)
    p.lpOptimize()
    assert p.getSolution() == pytest.approx([2, 6])
    order = p.getPivotOrder()
    B = np.column_stack([np.eye(3)[k] if k < 3 else s * A[:, k - 3] for k in order])
    v = np.array([1.0, -2.0, 5.0])
    assert p.FTran(list(v)) == pytest.approx(np.linalg.solve(B, v))
    assert p.BTran(list(v)) == pytest.approx(np.linalg.solve(B.T, v))
    # shorter vectors are padded, longer ones cut
    assert p.FTran([1.0]) == pytest.approx(np.linalg.solve(B, [1, 0, 0]))
    assert p.BTran([1.0, 0, 0, 9.0]) == pytest.approx(np.linalg.solve(B.T, [1, 0, 0]))
    # the duals are c_B B^-1
    cb = [0 if k < 3 else [3, 5][k - 3] for k in order]
    assert p.BTran(cb) == pytest.approx(p.getDuals())
    assert p.getDuals() == pytest.approx([0, 1.5 * s, 1 * s])


@pytest.mark.parametrize('name', ['sparseBTran', 'sparseFTran'])
def test_sparse_forms_match_the_dense_ones(lp, name):
    p = lp[0]
    dense = getattr(p, name[6:])([0.0, 2.0, -1.0])
    val, ind = getattr(p, name)([2.0, -1.0], [1, 2])
    assert len(val) == len(ind)
    full = np.zeros(3)
    full[ind] = val
    assert full == pytest.approx(dense)


@pytest.mark.parametrize('val, ind, text', [
    ([1.0], [7], "row index 7 out of range"),
    ([1.0], [-1], "row index -1 out of range"),
    ([1.0, 2.0], [0], "must have the same length"),
    ([1.0] * 4, [0, 1, 2, 0], "more than the 3 rows"),
])
def test_sparse_forms_refuse_bad_indices(lp, val, ind, text):
    p = lp[0]
    with pytest.raises(qv.InterfaceError, match=text):
        p.sparseBTran(val, ind)


def test_ranging_by_hand(lp):
    p, x, y, rows = lp
    lo, up = p.objSA([x, y])
    assert lo == pytest.approx([0, 2], abs=1e-9) and up[0] == pytest.approx(7.5) and up[1] >= 1e20
    lo, up = p.rhsSA(rows)
    assert lo == pytest.approx([2, 6, 12]) and up[1:] == pytest.approx([18, 24]) and up[0] >= 1e20
    ll, lu, ul, uu = p.bndSA([x, y])  # both basic: the bounds may move up to the values
    assert lu == pytest.approx([2, 6]) and ul == pytest.approx([2, 6])
    mn, mx = p.estimateRowDualRanges(rows, 100)
    # below row 0's range (x <= 2 - e) row 0 binds and x is worth 3 there; beyond row 1's range its
    # dual is 2.5 (below 6) and 0 (above 18); row 2's 2.5 and 0
    assert mn == pytest.approx([0, 0, 0]) and mx == pytest.approx([3, 2.5, 2.5])
    assert p.basisStability(0, 1, 0) == pytest.approx(np.linalg.norm(basis_matrix(p), 1) *
                                                      np.linalg.norm(np.linalg.inv(basis_matrix(p)), 1))


def test_ranging_refused_for_a_mip_and_before_a_solve():
    p = qv.problem()
    p.setControl('outputlog', 0)
    x = p.addVariable(vartype=qv.integer, ub=3.5)
    p.setObjective(x, sense=qv.maximize)
    with pytest.raises(qv.SolverError, match="optimal LP"):
        p.objSA([0])
    p.mipOptimize()
    with pytest.raises(qv.SolverError, match="MIP"):
        p.objSA([0])
    with pytest.raises(qv.SolverError, match="MIP"):
        p.BTran([])


def test_pivot_and_ratio_test_by_hand(lp):
    p, x, y, rows = lp
    # entering row 2's slack: x falls to 0 first (step 6), the objective drops by 6 to 30
    out, values, obj = p.getPivots(rows[2])
    assert out == [3] and obj == pytest.approx(30)
    assert values == pytest.approx([4, 0, 6, 0, 6])
    p.pivot(rows[2], x)
    assert p.getSolution() == pytest.approx([0, 6])
    assert p.getBasis() == ([1, 2, 1], [0, 1])
    with pytest.raises(qv.SolverError, match="basic"):
        p.pivot(y, 0)


# Random LPs with bounded columns and ranged rows, so that many a step of the ratio test is a bound flip:
# the entering variable reaches its other bound before any basic one is blocked. getPivots then names the
# entering variable itself as the one leaving, and pivot(e, e) makes that flip: the basis stays, e moves to
# its other bound and the basic variables follow (A x = activity checked with NumPy).
def random_bounded_lp(seed):
    rng = np.random.default_rng(seed)
    m, n = 4, 6
    p = qv.problem()
    p.setControl('outputlog', 0)
    ub = rng.uniform(0.2, 2.0, n)
    x = np.array([p.addVariable(lb=0, ub=float(u)) for u in ub], dtype=object)
    a = rng.uniform(0.0, 1.0, (m, n))
    lo = rng.uniform(0.2, 1.0, m)
    hi = lo + rng.uniform(0.2, 2.0, m)
    for i in range(m):
        p.addConstraint(qv.constraint(body=qv.Dot(a[i], x), lb=float(lo[i]), ub=float(hi[i])))
    c = rng.uniform(-1.0, 1.0, n)
    p.setObjective(qv.Dot(c, x), sense=qv.maximize)
    p.lpOptimize()
    return p, a, lo, hi, ub, c


@pytest.mark.parametrize("seed", [0, 2, 3, 4, 6, 8, 9, 11])  # the seeds below 12 with a flip
def test_pivot_makes_the_bound_flips_of_get_pivots(seed):
    p, a, lo, hi, ub, c = random_bounded_lp(seed)
    m, n = a.shape
    rs, cs = p.getBasis()
    flips = 0
    for e in range(m + n):
        code = rs[e] if e < m else cs[e - m]
        if code == 1:
            continue
        p.loadBasis(rs, cs)
        out, values, obj = p.getPivots(e)
        if out != [e]:
            continue
        flips += 1
        p.pivot(e, e)
        slack, xs = np.array(values[:m]), np.array(values[m:])
        assert p.getSolution() == pytest.approx(xs, abs=1e-9)
        assert p.getSlacks() == pytest.approx(slack, abs=1e-9)
        assert a @ xs == pytest.approx(hi - slack, abs=1e-9)
        assert c @ xs == pytest.approx(obj, abs=1e-9)
        nrs, ncs = p.getBasis()
        assert (nrs[e] if e < m else ncs[e - m]) == 2 - code          # at the other bound, the basis kept
        assert [k for k in range(m) if nrs[k] == 1] == [k for k in range(m) if rs[k] == 1]
        if e < m:
            assert hi[e] - slack[e] == pytest.approx(lo[e] if code == 2 else hi[e])
        else:
            assert xs[e - m] == pytest.approx(0.0 if code == 2 else ub[e - m])
    assert flips


# pivot(e, leave) against the ratio test: the leaving variable stops at the bound the step reaches (not the
# one nearer its old value), and the new basis's values are the step's point that getPivots announces. Checked
# on the random bounded LPs against a NumPy ratio test and a NumPy solve with the new basis (z = (s, x),
# [I A] z = hi; a slack s = hi - a x lies in [0, hi - lo], a column in [0, ub]).
def numpy_ratio_test(a, lo, hi, ub, codes, e):
    m, n = a.shape
    M = np.hstack([np.eye(m), a])
    zlo, zup = np.zeros(m + n), np.concatenate([hi - lo, ub])
    z = np.where(np.array(codes) == 2, zup, zlo).astype(float)
    for k in range(m):  # a row's code is its activity's: at its lower end its slack is at the upper one
        z[k] = zup[k] if codes[k] == 0 else zlo[k]
    basic = [k for k in range(m + n) if codes[k] == 1]
    nonb = [k for k in range(m + n) if codes[k] != 1]
    z[basic] = np.linalg.solve(M[:, basic], hi - M[:, nonb] @ z[nonb])
    sigma = (-1 if codes[e] == 0 else 1) if e < m else (1 if codes[e] == 0 else -1)
    dz = -sigma * np.linalg.solve(M[:, basic], M[:, e])
    steps = {}
    for pos, k in enumerate(basic):
        if dz[pos] < -1e-9:
            steps[k] = ((z[k] - zlo[k]) / -dz[pos], 'lower')
        elif dz[pos] > 1e-9:
            steps[k] = ((zup[k] - z[k]) / dz[pos], 'upper')
    t = min(s for s, _ in steps.values())
    if zup[e] - zlo[e] < t:
        return None
    point = z.copy()
    point[basic] += t * dz
    point[e] += sigma * t
    leaving = {k: side for k, (s, side) in steps.items() if s <= t + 1e-9 * max(1.0, t)}
    nearer = {k: 'lower' if z[k] - zlo[k] <= zup[k] - z[k] else 'upper' for k in leaving}
    return leaving, point, nearer


def numpy_basic_solution(a, lo, hi, ub, rs, cs):
    m, n = a.shape
    M = np.hstack([np.eye(m), a])
    codes = list(rs) + list(cs)
    z = np.zeros(m + n)
    for k in range(m):
        z[k] = (hi - lo)[k] if codes[k] == 0 else 0.0
    for j in range(n):
        z[m + j] = ub[j] if codes[m + j] == 2 else 0.0
    basic = [k for k in range(m + n) if codes[k] == 1]
    nonb = [k for k in range(m + n) if codes[k] != 1]
    z[basic] = np.linalg.solve(M[:, basic], hi - M[:, nonb] @ z[nonb])
    return z


@pytest.mark.parametrize("seed", range(8))
def test_pivot_leaves_at_the_bound_the_ratio_test_reaches(seed):
    p, a, lo, hi, ub, c = random_bounded_lp(seed)
    m, n = a.shape
    assert p.attributes.sparerows == 0
    rs, cs = p.getBasis()
    codes = rs + cs
    pivots = 0
    for e in range(m + n):
        if codes[e] == 1:
            continue
        p.loadBasis(rs, cs)
        out, values, obj = p.getPivots(e)
        expected = numpy_ratio_test(a, lo, hi, ub, codes, e)
        if expected is None:  # a bound flip (the test above)
            assert out == [e]
            continue
        leaving, point, nearer = expected
        assert set(out) == set(leaving)
        assert values == pytest.approx(point, abs=1e-9)
        for leave in out:
            p.loadBasis(rs, cs)
            p.pivot(e, leave)
            pivots += 1
            nrs, ncs = p.getBasis()
            code = nrs[leave] if leave < m else ncs[leave - m]
            reached = 'lower' if code == (2 if leave < m else 0) else 'upper'
            assert reached == leaving[leave], (e, leave, nearer[leave])
            z = numpy_basic_solution(a, lo, hi, ub, nrs, ncs)
            assert z == pytest.approx(point, abs=1e-9)
            assert p.getSlacks() == pytest.approx(values[:m], abs=1e-9)
            assert p.getSolution() == pytest.approx(values[m:], abs=1e-9)
            assert c @ np.array(p.getSolution()) == pytest.approx(obj, abs=1e-9)
    assert pivots


def test_pivot_of_a_variable_leaving_at_its_far_bound():
    # x = y, x + y <= 100, x in [0, 2], y in [0, 5]; x basic at 0, y entering from 0: x reaches its upper
    # bound 2 after a step of 2 (y = 2, row 1's slack 96), though its old value 0 is its lower bound
    p = qv.problem()
    p.setControl('outputlog', 0)
    p.setControl('presolve', 0)
    x = p.addVariable(ub=2)
    y = p.addVariable(ub=5)
    p.addConstraint(x - y == 0)
    p.addConstraint(x + y <= 100)
    p.setObjective(x + y)
    p.lpOptimize()
    p.loadBasis([0, 1], [1, 0])
    e = p.attributes.rows + p.attributes.sparerows + 1
    out, values, obj = p.getPivots(e)
    assert (out, obj) == ([2], pytest.approx(4.0)) and values == pytest.approx([0, 96, 2, 2])
    p.pivot(e, 2)
    assert p.getBasis() == ([0, 1], [2, 1])
    assert p.getSolution() == pytest.approx([2, 2]) and p.getSlacks() == pytest.approx([0, 96])


# A loaded basis that no longer fits after a change of the problem's size is given up at the change; the next
# solve's own basis is then the current one. Base: min -x0 - 2 x1, x0 + x1 <= 4, 0 <= x <= 3 (optimum x = (1, 3)).
# Each change's optimum by hand; the basis returned must give it as its basic solution (NumPy solve with B).
def change_add_rows(p):
    p.addRows(["G"], [0.0], None, [0, 2], [0, 1], [1.0, -1.0])  # x0 >= x1: x = (2, 2)


def change_add_cols(p):
    p.addCols([-3.0], [0, 1], [0], [1.0], [0.0], [1.0])  # x2 in [0, 1] at cost -3 in row 0: x = (0, 3, 1)


BASIS_CHANGES = [
    (change_add_rows, (2, 2), "LG"),
    (change_add_cols, (0, 3, 1), "L"),
    (lambda p: p.delRows([0]), (3, 3), ""),
    (lambda p: p.delCols([0]), (3,), "L"),
]


def basic_solution_of(p):
    """The columns' values of the basis of p: nonbasic columns at their bounds, one-sided rows nonbasic at
    their side (slack 0), the basic ones from B z_B = rhs - N z_N over [I A]."""
    rs, cs = p.getBasis()
    m, n = len(rs), len(cs)
    a = np.zeros((m, n))
    for i in range(m):
        for j in range(n):
            a[i, j] = p.getCoef(i, j)
    rhs = np.array(p.getRHS(0, m - 1) if m else [])
    lb, ub = np.array(p.getLB(0, n - 1)), np.array(p.getUB(0, n - 1))
    M = np.hstack([np.eye(m), a])
    codes = list(rs) + list(cs)
    z = np.zeros(m + n)
    for j in range(n):
        if codes[m + j] != 1:
            z[m + j] = ub[j] if codes[m + j] == 2 else lb[j]
    basic = [k for k in range(m + n) if codes[k] == 1]
    nonb = [k for k in range(m + n) if codes[k] != 1]
    if basic:
        z[basic] = np.linalg.solve(M[:, basic], rhs - M[:, nonb] @ z[nonb])
    return z[m:]


@pytest.mark.parametrize("change, optimum, kinds", BASIS_CHANGES)
def test_a_loaded_basis_that_no_longer_fits_gives_way_to_the_solve(change, optimum, kinds):
    p = qv.problem()
    p.setOutputEnabled(False)
    p.loadLP("b", ["L"], [4.0], None, [-1.0, -2.0], [0, 1, 2], None, [0, 0], [1.0, 1.0], [0.0, 0.0], [3.0, 3.0])
    p.optimize()
    p.loadBasis(*p.getBasis())
    change(p)
    p.optimize()
    assert p.getSolution() == pytest.approx(optimum)
    rs, cs = p.getBasis()
    assert (len(rs), len(cs)) == (len(kinds), len(optimum))
    assert basic_solution_of(p) == pytest.approx(optimum)
    # a basis loaded for the new size is kept: it is the current one until the next solve
    p.loadBasis(rs, cs)
    assert p.getBasis() == (rs, cs)


def test_loaded_basis_is_the_current_one(lp):
    p = lp[0]
    p.loadBasis([1, 1, 1], [0, 0])  # the slack basis
    assert sorted(p.getPivotOrder()) == [0, 1, 2]
    B = basis_matrix(p)
    assert p.FTran([1, 2, 3]) == pytest.approx(np.linalg.solve(B, [1, 2, 3]))
    p.lpOptimize()  # starts from the loaded basis and still finds the optimum
    assert p.getSolution() == pytest.approx([2, 6])


@pytest.mark.parametrize('rowstat, colstat, text', [
    ([1, 1], [0, 0], "3 rows"),
    ([1, 1, 1], [1, 0], "basic variables"),
    ([1, 1, 7], [0, 0], "no basis code"),
])
def test_bad_bases_are_refused(lp, rowstat, colstat, text):
    p = lp[0]
    with pytest.raises(qv.SolverError, match=text):
        p.loadBasis(rowstat, colstat)
    assert p.getSolution() == pytest.approx([2, 6])


def test_rays():
    p = qv.problem()
    p.setControl('outputlog', 0)
    x = p.addVariable(ub=3)
    y = p.addVariable(ub=4)
    p.addConstraint(x + y >= 10)
    p.lpOptimize()
    ray = p.getDualRay()
    assert ray is not None and len(ray) == 1 and ray[0] != 0
    assert p.getPrimalRay() is None
    # an unbounded LP: max x + y with x - y <= 1
    q = qv.problem()
    q.setControl('outputlog', 0)
    a, b = q.addVariable(), q.addVariable()
    q.addConstraint(a - b <= 1)
    q.setObjective(a + b, sense=qv.maximize)
    q.lpOptimize()
    d = q.getPrimalRay()
    assert d is not None and d[0] - d[1] <= 1e-9 and d[0] + d[1] > 0
    assert q.getUnbVec() in (1, 2)
    assert q.getDualRay() is None


def test_evaluation_of_given_vectors(lp):
    p = lp[0]
    assert p.calcSlacks([1, 1]) == pytest.approx([3, 10, 13])
    assert p.calcObjective([1, 1]) == pytest.approx(8)
    assert p.calcObjN(0) == pytest.approx(36)
    assert p.calcReducedCosts([0, 1.5, 1]) == pytest.approx([0, 0], abs=1e-12)
    assert p.calcReducedCosts([0, 0, 0], [1, 1]) == pytest.approx([3, 5])
    assert p.calcSolInfo(0, [5, 7]) == pytest.approx(11)         # 3*5 + 2*7 = 29 > 18
    assert p.calcSolInfo(1, [5, 7]) == pytest.approx(1 + 2 + 11)
    assert p.calcSolInfo(2) == pytest.approx(0, abs=1e-9)
    assert p.getInfeas() == ([], [], [], [])
    assert p.getScaledInfeas() == ([], [], [], [])
    with pytest.raises(qv.SolverError, match="property"):
        p.calcSolInfo(9)
    with pytest.raises(qv.InterfaceError, match="objidx"):
        p.calcObjN(1.5, [1, 1])


def test_identity_presolve(lp):
    p, x, y, _ = lp
    assert p.getPresolveMap() == ([0, 1, 2], [0, 1])
    assert p.presolveSol([1, 2]) == [1.0, 2.0] and p.postSolveSol([3, 4]) == [3.0, 4.0]
    assert p.presolveRow('L', [y, 0, 1], [1.0, 2.0, 3.0], 4.0) == ([0, 1], [2.0, 4.0], 4.0, 0)
    with pytest.raises(qv.InterfaceError, match="same length"):
        p.presolveRow('L', [0], [1.0, 2.0], 1.0)
    with pytest.raises(qv.InterfaceError, match="single character"):
        p.presolveRow('LE', [0], [1.0], 1.0)
    assert p.getScale() == ([0, 0, 0], [0, 0])
    assert p.getLastBarSol()[4] == 0
    p.setControl('presolve', 0)
    p.lpOptimize('b')
    x_, s_, d_, dj_, st = p.getLastBarSol()
    assert st == 1 and x_ == pytest.approx([2, 6])


def test_load_lp_sol(lp):
    p = lp[0]
    assert p.loadLPSol([1, 1]) == 0
    assert p.getSolution() == pytest.approx([1, 1]) and p.getSlacks() == pytest.approx([3, 10, 13])
    for call in (lambda: p.loadLPSol(), lambda: p.loadLPSol(x=[])):
        with pytest.raises(qv.SolverError, match="column values"):
            call()


def test_vectors_before_a_solve_and_after_a_change(lp):
    p, x, _, _ = lp
    p.setObjective(4 * x, sense=qv.maximize)
    for call in (lambda: p.getBasis(), lambda: p.BTran([1]), lambda: p.objSA([0])):
        with pytest.raises(qv.SolverError):
            call()


@pytest.mark.parametrize('call, text', [
    (lambda p: p.estimateRowDualRanges([0], 2.5), "Error in argument 'iterlim'"),
    (lambda p: p.estimateRowDualRanges([0], -2**31), "int too big to convert"),
    (lambda p: p.basisStability(0, "a", 1), "Error in argument 'norm'"),
    (lambda p: p.pivot(2.5, 0), "Error in argument 'enter'"),
    (lambda p: p.getPivots("nosuch"), "Error in argument 'enter'"),
    (lambda p: p.objSA(5), "must be iterable"),
    (lambda p: p.loadBasis([1, 1, "x"], [0, 0]), "Error in element 2 of argument 'rowstat'"),
])
def test_argument_errors_before_the_library(lp, call, text):
    p = lp[0]
    with pytest.raises(qv.InterfaceError, match=text):
        call(p)
    assert p.getBasis() == ([1, 2, 2], [1, 1])


def test_integer_arguments_accept_bools(lp):
    p = lp[0]
    assert len(p.estimateRowDualRanges([1], True)[0]) == 1
    assert p.getCallbackPresolveSolution() is None  # outside a callback: nothing available
    with pytest.raises(qv.SolverError, match="out of range"):
        p.getCallbackPresolveSolution(-1, 2**31 - 1)


# A problem with columns and no rows: the basis, its order and the vectors over the rows are empty.
EMPTY_ROWS = [
    (lambda p: p.getPivotOrder(), []),
    (lambda p: p.loadBasis([], [0, 2]), None),
    (lambda p: p.loadPresolveBasis([], [0, 2]), None),
    (lambda p: p.sparseBTran([], []), ([], [])),
    (lambda p: p.sparseFTran([], []), ([], [])),
    (lambda p: p.BTran([]), []),
    (lambda p: p.calcSlacks([1.0, 2.0]), []),
    (lambda p: p.getBasis(), ([], [0, 2])),
]


@pytest.mark.parametrize("call, result", EMPTY_ROWS)
def test_a_problem_without_rows(call, result):
    p = qv.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(2, ub=3)
    p.setObjective(x[0] - x[1])
    p.lpOptimize()
    assert p.getSolution() == [0.0, 3.0]
    assert call(p) == result


# Without rows the order and the transforms are empty whether or not a basis exists (never solved, or an empty
# problem whose solve leaves HiGHS no basis); an empty problem's basis is empty.
@pytest.mark.parametrize("cols", [0, 2])
@pytest.mark.parametrize("solved", [False, True])
@pytest.mark.parametrize("call, result", [
    (lambda p: p.getPivotOrder(), []),
    (lambda p: p.BTran([]), []),
    (lambda p: p.FTran([]), []),
    (lambda p: p.sparseBTran([], []), ([], [])),
    (lambda p: p.sparseFTran([], []), ([], [])),
])
def test_no_rows_needs_no_basis(cols, solved, call, result):
    p = qv.problem()
    p.setOutputEnabled(False)
    for _ in range(cols):
        p.addVariable(ub=3)
    if solved:
        p.lpOptimize()
    assert call(p) == result
    if cols == 0:
        assert p.getBasis() == ([], [])


def small_lp(seed, m=4, n=5):
    """min c.x, rows of types L/G/E with small integer data, 0 <= x <= 10."""
    rng = np.random.default_rng(seed)
    A = rng.integers(-3, 6, (m, n)).astype(float)
    b = rng.integers(1, 10, m).astype(float)
    c = rng.integers(-5, 3, n).astype(float)
    types = "".join(rng.choice(list("LGE"), m, p=[0.6, 0.3, 0.1]))
    return A, b, c, types


def solved(A, b, c, types):
    p = qv.problem()
    p.setOutputEnabled(False)
    m, n = A.shape
    cols = [np.flatnonzero(A[:, j]) for j in range(n)]
    start = np.cumsum([0] + [len(k) for k in cols])
    p.loadLP("lp", list(types), list(b), None, list(c), list(start), None,
             [int(i) for k in cols for i in k], [A[i, j] for j, k in enumerate(cols) for i in k], [0] * n, [10] * n)
    p.lpOptimize()
    return p


def dual_beyond(A, b, c, types, i, end, side):
    """The dual of row i from a fresh solve with its rhs moved past an end of its range (None when
    that LP has no optimum, or when the dual differs between two steps: a further break point)."""
    got = set()
    for step in (1e-4, 1e-3):
        bb = b.copy()
        bb[i] = end + side * step * max(1.0, abs(end))
        p = solved(A, bb, c, types)
        if p.attributes.lpstatus != qv.enums.LPStatus.OPTIMAL:
            return None
        got.add(round(p.getDuals()[i], 9))
    return got.pop() if len(got) == 1 else None


@pytest.mark.parametrize("seed", range(12))
def test_row_dual_ranges_agree_with_solves_beyond_the_rhs_ranges(seed):
    A, b, c, types = small_lp(seed)
    p = solved(A, b, c, types)
    if p.attributes.lpstatus != qv.enums.LPStatus.OPTIMAL:
        pytest.skip("no optimum")
    rows = list(range(len(b)))
    lo, up = p.rhsSA(rows)
    mn, mx = p.estimateRowDualRanges(rows, 1000)
    y = p.getDuals()
    for i in rows:
        seen = [y[i]]
        for end, side in ((lo[i], -1), (up[i], 1)):
            if abs(end) < 1e20:
                d = dual_beyond(A, b, c, types, i, end, side)
                if d is not None:
                    seen.append(d)
        assert (mn[i], mx[i]) == pytest.approx((min(seen), max(seen)), abs=1e-7), (i, types[i], seen)

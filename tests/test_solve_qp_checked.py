"""Convex QPs answered by HiGHS's QP solver or the library's interior point method, every answer
checked: problems of the Maros-Meszaros set (../shared/instances/qp, skipped when absent) reach their
published optima, with duals and reduced costs that satisfy the first-order conditions (checked here
in NumPy); a QP where HiGHS's QP solver stops at a wrong point (shown with highspy; the torsion
problem) is never reported optimal there, also when HiGHS's QP solver is asked for first; the algorithm flags choose the first method and every limit stops either; boundary-control QPs on grids reach the solution of their KKT
system (SciPy) or a point certified by the first-order conditions."""
import math
import os
import warnings

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus, StopType

QP_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "instances", "qp")

# Reference objectives: the published optima of the set.
REFERENCE = {
    "QSHARE1B": 720078.318154418,
    "QBORE3D": 3100.200801756616,
    "AUG2D": 1687411.7528967373,
    "LISWET7": 498.84089078613556,
    "QFFFFF80": 873147.4662026007,
    "LISWET10": 49.485784677735865,
    # the interior point method's first run ends off the rows, and it starts again from a point of them
    "QSCFXM2": 27776161.739269797,
    "QPCSTAIR": 6204387.494477383,
}


def read(name):
    """P, q, r, A (rows only), row sides, column sides of a problem of the set (the last n rows of
    the file's A are the column bounds)."""
    scipy_io = pytest.importorskip("scipy.io")
    import scipy.sparse as sp
    path = os.path.join(QP_DIR, name + ".mat")
    if not os.path.exists(path):
        pytest.skip(f"{path} is not there")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        d = scipy_io.loadmat(path)
    n = int(d["n"][0, 0])
    A = sp.csr_matrix(d["A"])
    lo, up = d["l"].ravel().astype(float), d["u"].ravel().astype(float)
    lo[lo <= -9e19], up[up >= 9e19] = -np.inf, np.inf
    m = A.shape[0] - n
    return (sp.csc_matrix(d["P"]), d["q"].ravel().astype(float), float(d["r"].ravel()[0]), sp.csc_matrix(A[:m]),
            lo[:m], up[:m], lo[m:], up[m:])


def row_sides(rlo, rup):
    """Row types, right-hand sides and ranges for rows rlo <= Ax <= rup (infinite sides as inf)."""
    types, rhs, rng = [], [], []
    for lo, up in zip(rlo, rup):
        if lo == up:
            types.append("E"), rhs.append(up), rng.append(0.0)
        elif math.isinf(lo) and math.isinf(up):
            types.append("N"), rhs.append(0.0), rng.append(0.0)
        elif math.isinf(lo):
            types.append("L"), rhs.append(up), rng.append(0.0)
        elif math.isinf(up):
            types.append("G"), rhs.append(lo), rng.append(0.0)
        else:
            types.append("R"), rhs.append(up), rng.append(up - lo)
    return types, rhs, rng


def load(P, q, A, rlo, rup, clo, cup):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    types, rhs, rng = row_sides(rlo, rup)
    Pu = P.tocoo()
    keep = Pu.row <= Pu.col
    inf = quelvo.infinity
    A = A.tocsc()
    p.loadQP("", types, rhs, rng, q, A.indptr[:-1].astype(np.int64), np.diff(A.indptr).astype(np.int64),
             A.indices.astype(np.int64), A.data, np.where(np.isinf(clo), -inf, clo), np.where(np.isinf(cup), inf, cup),
             Pu.row[keep].astype(np.int64), Pu.col[keep].astype(np.int64), Pu.data[keep])
    return p


def assert_first_order(p, P, q, A, rlo, rup, clo, cup, tol=1e-6):
    """The point feasible, and q + Px - A'y - d = 0 with y, d of the signs of the sides they hold."""
    x, y, d = (np.array(v) for v in (p.getSolution(), p.getDuals(), p.getRedCosts()))
    ax = A @ x
    side = lambda v: np.where(np.isfinite(v), np.abs(v), 0)  # noqa: E731
    assert (ax >= rlo - tol * (1 + side(rlo))).all() and (ax <= rup + tol * (1 + side(rup))).all()
    assert (x >= clo - tol * (1 + side(clo))).all() and (x <= cup + tol * (1 + side(cup))).all()
    g = q + P @ x
    terms = np.abs(q) + abs(P) @ np.abs(x) + abs(A.T) @ np.abs(y) + np.abs(d)
    assert (np.abs(g - A.T @ y - d) <= tol * (1 + terms)).all()
    for val, lo, up, w, scale in ((ax, rlo, rup, y, 1 + abs(A) @ (1 + terms)), (x, clo, cup, d, 1 + terms)):
        big = np.abs(w) > tol * scale
        at_lo = np.isclose(val, lo, rtol=1e-6, atol=1e-6)
        at_up = np.isclose(val, up, rtol=1e-6, atol=1e-6)
        assert (~big | (w > 0) & at_lo | (w < 0) & at_up).all()


def assert_at_built_optimum(x, P, q, A, rlo, rup, clo, cup, x0, tol=1e-7):
    """x within the rows and bounds (relative tol) and its objective that of the built optimum x0."""
    ax = A @ x
    assert (ax >= rlo - tol * (1 + np.abs(rlo))).all() and (ax <= rup + tol * (1 + np.abs(rup))).all()
    assert (x >= clo - tol * (1 + np.abs(clo))).all() and (x <= cup + tol * (1 + np.abs(cup))).all()
    optimum = 0.5 * x0 @ (P @ x0) + q @ x0
    assert 0.5 * x @ (P @ x) + q @ x == pytest.approx(optimum, rel=1e-7, abs=1e-7)


@pytest.mark.parametrize("name", sorted(REFERENCE))
def test_maros_meszaros_problem_reaches_its_optimum(name):
    P, q, r, A, rlo, rup, clo, cup = read(name)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    f = 0.5 * x @ (P @ x) + q @ x + r
    assert f == pytest.approx(REFERENCE[name], rel=1e-6)
    assert p.attributes.objval + r == pytest.approx(f, rel=1e-9)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)


def boundary_control(N, bounded):
    """Boundary control on an (N+1) x (N+1) grid without its corners (h = 1/N): the 5-point Laplace rows at
    the inner nodes equal 20 h^2; h^2/2 (y - target)^2 inside, h^2/4 y^2 on the boundary; bounded: 0 <= y <= 3.5
    inside and 10 on the boundary, else free."""
    import scipy.sparse as sp
    h = 1.0 / N
    cells = [(i, j) for i in range(N + 1) for j in range(N + 1) if not (i in (0, N) and j in (0, N))]
    at = {c: k for k, c in enumerate(cells)}
    rows, cols, vals = [], [], []
    for r, (i, j) in enumerate((i, j) for i in range(1, N) for j in range(1, N)):
        for c, v in (((i, j), 4.0), ((i - 1, j), -1.0), ((i + 1, j), -1.0), ((i, j - 1), -1.0), ((i, j + 1), -1.0)):
            rows.append(r), cols.append(at[c]), vals.append(v)
    m, n = (N - 1) ** 2, len(cells)
    A = sp.csc_matrix((vals, (rows, cols)), shape=(m, n))
    inner = np.array([0 < i < N and 0 < j < N for i, j in cells])
    x, y = (np.array([c[k] for c in cells]) * h for k in (0, 1))
    P = sp.diags(np.where(inner, h * h, h * h / 2)).tocsc()
    q = np.where(inner, -h * h * (3 + 5 * x * (x - 1) * y * (y - 1)), 0.0)
    b = np.full(m, 20 * h * h)
    clo = np.zeros(n) if bounded else np.full(n, -np.inf)
    cup = np.where(inner, 3.5, 10.0) if bounded else np.full(n, np.inf)
    return P, q, A, b, b, clo, cup


@pytest.mark.parametrize("N", [40, 64])
def test_a_boundary_control_qp_reaches_its_optimum(N):
    # grid-shaped KKT systems (the factor's order found by nested dissection); without bounds the
    # optimum solves the linear system [P A'; A 0] (x, -y) = (-q, b), here by SciPy
    import scipy.sparse as sp
    import scipy.sparse.linalg as spla
    P, q, A, rlo, rup, clo, cup = boundary_control(N, bounded=False)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    K = sp.bmat([[P, A.T], [A, None]]).tocsc()
    ref = spla.spsolve(K, np.concatenate([-q, rlo]))[: len(q)]
    assert np.array(p.getSolution()) == pytest.approx(ref, rel=1e-6, abs=1e-8)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)
    P, q, A, rlo, rup, clo, cup = boundary_control(N, bounded=True)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert np.isclose(p.getSolution(), cup).any()  # some upper bounds hold
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)


def chain(N, growth):
    """x_1..x_N in [a_i, a_{i+1}] (a_i = 1 + growth^(i-1)), y_i = x_{i+1} - x_i in [0.4, 0.6] (a_{i+2} - a_i),
    minimising the sum of (y_{i+1} - y_i)^2 / 2 (GOULDQP2's shape, longer: bounds up to 150)."""
    import scipy.sparse as sp
    a = 1 + growth ** np.arange(N + 2)
    m = N - 1
    k = np.arange(m)
    A = sp.csc_matrix((np.tile([1.0, -1.0, 1.0], m), (np.repeat(k, 3), np.stack([k, k + 1, N + k], axis=1).ravel())),
                      shape=(m, N + m))
    dy = np.full(m, 2.0)
    dy[[0, -1]] = 1.0
    P = sp.block_diag([sp.csc_matrix((N, N)), sp.diags([dy, -np.ones(m - 1), -np.ones(m - 1)], [0, 1, -1])]).tocsc()
    span = a[2:m + 2] - a[:m]
    return (P, np.zeros(N + m), A, np.zeros(m), np.zeros(m), np.concatenate([a[:N], 0.4 * span]),
            np.concatenate([a[1:N + 1], 0.6 * span]))


def test_a_chain_whose_columns_sit_a_rounding_below_their_bounds_reaches_its_optimum():
    # the interior point method's columns came within a rounding of their bounds, where the rounded
    # step put them on the bound: every step was refused at full length and halved, and the QP ended
    # without an answer; the answer is certified by the first-order conditions (NumPy)
    P, q, A, rlo, rup, clo, cup = chain(1000, 1.005)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)
    x = np.array(p.getSolution())
    assert p.attributes.objval == pytest.approx(0.5 * x @ (P @ x), rel=1e-9, abs=1e-15)


@pytest.mark.parametrize("N, top", [(1500, 149), (2000, 149), (3000, 149), (6000, 149), (5000, 1.001 ** 5000),
                                    (2500, 60), (4000, 20), (4000, 1000)])
def test_a_chain_whose_gradient_is_small_at_its_optimum_reaches_it(N, top):
    # bounds from 2 to 150: the gradient at the optimum is about 1e-5, and the interior point method's
    # barrier at its least left the columns inside their bounds multipliers of 1e-5 of it, which the
    # check refused at every point (the last one 17 % above the optimum, not reported optimal); at
    # 6,000 columns the method's scaled gradient stood at 1e-2 and its six finishes were spent within
    # 13 steps, the QP ending without a claim after 45 s; the answer is certified by the first-order
    # conditions (NumPy). Bounds from 2 to top: the primal-dual method's answers there lie inside a face of
    # optimal points, their columns near their bounds held by multipliers of the order of its gap
    P, q, A, rlo, rup, clo, cup = chain(N, top ** (1 / N))
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)
    x, y = np.array(p.getSolution()), np.array(p.getDuals())
    f = 0.5 * x @ (P @ x)
    assert p.attributes.objval == pytest.approx(f, rel=1e-9, abs=1e-15)
    # the multipliers' lower bound on the optimum (every row an equality, every column boxed: with
    # d = Px - A'y each bound multiplier at the side its sign holds, the Lagrangian's minimum, at x,
    # lies below every feasible objective): the answer within 1e-6 of the optimum, far tighter than
    # the first-order test's tolerance measures at a gradient of 1e-5
    d = P @ x - A.T @ y
    lower = f - y @ (A @ x - rlo) - d @ (x - np.where(d > 0, clo, cup))
    assert abs(f - lower) <= 1e-6 * f


def torsion(k, force=5.0):
    """Elastic-plastic torsion on a k x k grid (h = 1/(k+1)): min 1/2 v'Lv - force h^2 sum v, L the
    5-point Laplacian, |v| at most the distance to the boundary."""
    import scipy.sparse as sp
    h = 1.0 / (k + 1)
    T = sp.diags([-np.ones(k - 1), 2 * np.ones(k), -np.ones(k - 1)], [-1, 0, 1])
    L = (sp.kron(sp.identity(k), T) + sp.kron(T, sp.identity(k))).tocsc()
    i, j = np.meshgrid(np.arange(k), np.arange(k), indexing="ij")
    d = (np.minimum(np.minimum(i + 1, j + 1), np.minimum(k - i, k - j)) * h).ravel()
    return L, np.full(k * k, -force * h * h), -d, d


def projected_gradient(L, c, lo, up):
    """The optimum by projected gradient steps of 1/8 (L's eigenvalues are below 8), to convergence."""
    v = np.zeros(len(c))
    for _ in range(100000):
        w = np.clip(v - (L @ v + c) / 8, lo, up)
        if np.abs(w - v).max() < 1e-14:
            return w
        v = w
    raise AssertionError("no convergence")


def highspy_objective(L, c, lo, up):
    highspy = pytest.importorskip("highspy")
    import scipy.sparse as sp
    n = len(c)
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.addVars(n, lo, up)
    h.changeColsCost(n, np.arange(n, dtype=np.int32), c)
    T = sp.csc_matrix(sp.tril(L))
    T.sort_indices()
    h.passHessian(n, T.nnz, 1, T.indptr.astype(np.int32), T.indices.astype(np.int32), T.data)
    h.run()
    x = np.array(h.getSolution().col_value)
    return h.modelStatusToString(h.getModelStatus()), 0.5 * x @ (L @ x) + c @ x


@pytest.mark.parametrize("k", [5, 10, 20])
def test_highs_answers_that_fail_the_check_are_not_reported(k):
    # "d" asks for HiGHS's QP solver first: on the torsion problem (bounds, no rows) it reports an
    # optimum at a wrong point (highspy shows it); the check refuses it and the interior point
    # method answers.
    import scipy.sparse as sp
    L, c, lo, up = torsion(k)
    v = projected_gradient(L, c, lo, up)
    fstar = 0.5 * v @ (L @ v) + c @ v
    status, fh = highspy_objective(L, c, lo, up)
    assert status == "Optimal" and fh > fstar + 1e-3 * abs(fstar)  # the premise
    U = sp.triu(L).tocoo()
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadQP("", [], [], [], c, [0] * (k * k + 1), None, [], [], lo, up, U.row, U.col, U.data)
    for flags in ("d", ""):
        assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
        x = np.array(p.getSolution())
        assert 0.5 * x @ (L @ x) + c @ x == pytest.approx(fstar, rel=1e-8)
        assert np.allclose(x, v, atol=1e-6)
        assert p.attributes.objval == pytest.approx(fstar, rel=1e-8)


@pytest.mark.parametrize("flags", ["", "b", "d", "p"])
def test_each_method_answers_with_its_multipliers(flags):
    # min (x - 3)^2 + (y - 2)^2 + x y subject to x + y <= 3, x - y >= -1, 0 <= x <= 2.5, y free
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(ub=2.5), p.addVariable(lb=-quelvo.infinity)
    r1, r2 = p.addConstraint(x + y <= 3), p.addConstraint(x - y >= -1)
    p.setObjective((x - 3) ** 2 + (y - 2) ** 2 + x * y)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    # by hand: on x + y = 3, f(x) = (x - 3)^2 + (1 - x)^2 + x(3 - x) = x^2 - 5x + 10 is least at x = 2.5
    # (the upper bound), y = 0.5; gradient (2(x-3) + y, 2(y-2) + x) = (-0.5, -0.5) = y1 (1, 1) + d: y1 = -0.5,
    # d_x = 0
    assert p.getSolution() == pytest.approx([2.5, 0.5], abs=1e-7)
    assert p.attributes.objval == pytest.approx(3.75, abs=1e-7)
    duals, dj = p.getDuals(), p.getRedCosts()
    assert duals[0] == pytest.approx(-0.5, abs=1e-6) and duals[1] == pytest.approx(0, abs=1e-6)
    assert dj == pytest.approx([0, 0], abs=1e-6)


def test_limits_stop_the_interior_point_method():
    q, c = np.diag(np.arange(1.0, 201.0)), np.ones(200)
    iu = np.triu_indices(200)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadQP("", [], [], [], c, [0] * 201, None, [], [], [-quelvo.infinity] * 200, [10.0] * 200, iu[0], iu[1], q[iu])
    p.controls.bariterlimit = 1
    status, _ = p.optimize()
    assert (status, p.attributes.stopstatus) == (SolveStatus.STOPPED, StopType.ITERLIMIT)
    p.controls.bariterlimit = 100
    p.controls.lpiterlimit = 1
    status, _ = p.optimize()
    assert (status, p.attributes.stopstatus) == (SolveStatus.STOPPED, StopType.ITERLIMIT)
    p.controls.lpiterlimit = 1000
    p.controls.timelimit = 0
    status, _ = p.optimize()
    assert (status, p.attributes.stopstatus) == (SolveStatus.STOPPED, StopType.TIMELIMIT)
    p.controls.timelimit = 100
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.getSolution() == pytest.approx(-1 / np.arange(1.0, 201.0), rel=1e-7)


# The torsion problem on a 200 x 200 grid (40,000 columns, no rows): the interior point method takes
# seconds. A stop asked for after 0.5 s (interrupt() from another thread, or Ctrl-C) ends it soon.
STOPPED_QP = """
import os, signal, sys, threading, time
import scipy.sparse as sp
sys.path.insert(0, {tests!r})
import quelvo
from test_solve_qp_checked import torsion
signal.signal(signal.SIGINT, signal.default_int_handler)
L, c, lo, up = torsion(200)
U = sp.triu(L).tocoo()
p = quelvo.problem()
p.setOutputEnabled(False)
p.loadQP("", [], [], [], c, [0] * (len(c) + 1), None, [], [], lo, up, U.row, U.col, U.data)
stop = {stop!r}
threading.Timer(0.5, p.interrupt if stop == "interrupt" else lambda: os.kill(os.getpid(), signal.SIGINT)).start()
t0 = time.monotonic()
status, _ = p.optimize()
print(round(time.monotonic() - t0, 3), status.name, quelvo.enums.StopType(p.attributes.stopstatus).name, flush=True)
"""


@pytest.mark.parametrize("stop, reason", [("interrupt", "USER"), ("ctrl-c", "CTRLC")])
def test_a_stop_reaches_the_interior_point_method(stop, reason):
    from conftest import run_python
    r = run_python(STOPPED_QP.format(tests=os.path.dirname(os.path.abspath(__file__)), stop=stop), timeout=120)
    assert r.returncode == 0, r.stderr
    took, status, why = r.stdout.split()
    assert (status, why) == ("STOPPED", reason)
    assert float(took) < 2.0  # the solve alone takes several seconds


def test_a_kept_model_re_solved_after_changes_is_checked():
    # torsion on a 5 x 5 grid with a loose row, HiGHS's QP solver asked for ("d"): it goes first and
    # keeps the model (its wrong answers refused); after each bound change the warm re-solve's answer
    # is checked the same way (the model read back from HiGHS)
    import scipy.sparse as sp
    L, c, lo, up = torsion(5)
    n = len(c)
    U = sp.triu(L).tocoo()
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadQP("", ["L"], [100.0], [0.0], c, np.arange(n), np.ones(n, dtype=np.int64), np.zeros(n, dtype=np.int64),
             np.ones(n), lo, up, U.row, U.col, U.data)
    for change in (None, (12, 0.05), (6, 0.0), (12, 0.3)):
        if change:
            j, v = change
            up[j] = v
            p.chgBounds([j], ["U"], [v])
        v = projected_gradient(L, c, lo, up)
        assert p.optimize("d") == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
        assert p.attributes.objval == pytest.approx(0.5 * v @ (L @ v) + c @ v, rel=1e-8)
        assert np.allclose(p.getSolution(), v, atol=1e-6)


def test_both_methods_give_the_same_multipliers_of_a_maximisation():
    # the QP of test_each_method_answers_with_its_multipliers maximised in its negated form: the same
    # point, and the same duals and reduced costs from either method
    out = {}
    for flags in ("b", "d"):
        p = quelvo.problem()
        p.setOutputEnabled(False)
        x, y = p.addVariable(ub=2.5), p.addVariable(lb=-quelvo.infinity)
        p.addConstraint(x + y <= 3), p.addConstraint(x - y >= -1)
        p.setObjective(-((x - 3) ** 2 + (y - 2) ** 2 + x * y), sense=quelvo.maximize)
        assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
        assert p.getSolution() == pytest.approx([2.5, 0.5], abs=1e-7)
        assert p.attributes.objval == pytest.approx(-3.75, abs=1e-7)
        out[flags] = np.array(p.getDuals() + p.getRedCosts())
    assert np.allclose(out["b"], out["d"], atol=1e-6)
    assert abs(out["b"][0]) == pytest.approx(0.5, abs=1e-6)


@pytest.mark.parametrize("flags", ["", "b", "d"])
@pytest.mark.parametrize("sense", ["L", "G"])
def test_a_row_of_one_entry_holding_its_column_gets_the_multiplier(flags, sense):
    # min 1/2 (x1^2 + x2^2) - 3 x1 - 3 x2, a x1 <= 2 (a = 2, or -2 x1 >= -2), x1 + x2 <= 10: x = (1, 3)
    # (the row holds x1); the row's multiplier from x1 - 3 = a y: y = -1 for a = 2, 1 for a = -2
    import scipy.sparse as sp
    a = 2.0 if sense == "L" else -2.0
    A = sp.csc_matrix(np.array([[a, 0.0], [1.0, 1.0]]))
    rlo = np.array([-np.inf, -np.inf]) if sense == "L" else np.array([-2.0, -np.inf])
    rup = np.array([2.0, 10.0]) if sense == "L" else np.array([np.inf, 10.0])
    P, q = sp.csc_matrix(np.eye(2)), np.array([-3.0, -3.0])
    clo, cup = np.full(2, -np.inf), np.full(2, np.inf)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert np.allclose(p.getSolution(), [1.0, 3.0], atol=1e-7)
    assert np.allclose(p.getDuals(), [-2.0 / a, 0.0], atol=1e-7)
    assert np.allclose(p.getRedCosts(), [0.0, 0.0], atol=1e-7)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)


def unbounded_with_rows(seed):
    """Free columns, -1 <= Ax <= 1, Q = BB' of rank n/2 and c built with a direction d of Qd = 0, Ad = 0,
    c'd < 0 (the QP is unbounded along d by construction)."""
    import scipy.sparse as sp
    rng = np.random.default_rng(seed)
    n = int(rng.integers(5, 12))
    r = n // 2
    B = rng.standard_normal((n, r))
    N = np.linalg.svd(B.T)[2][r:].T
    d = N @ rng.standard_normal(N.shape[1])
    c = rng.standard_normal(n)
    c -= (c @ d) / (d @ d) * d + d
    A = rng.standard_normal((int(rng.integers(1, 4)), n))
    A -= np.outer(A @ d, d) / (d @ d)
    k = A.shape[0]
    assert c @ d < -0.1 and np.abs(A @ d).max() < 1e-12 and np.abs(B.T @ d).max() < 1e-12
    return (sp.csc_matrix(B @ B.T), c, sp.csc_matrix(A), np.full(k, -1.0), np.full(k, 1.0), np.full(n, -np.inf),
            np.full(n, np.inf))


@pytest.mark.parametrize("flags", ["", "d"])
@pytest.mark.parametrize("seed", [7020, 7021, 7022, 7023])
def test_a_qp_unbounded_along_a_ray_within_its_rows_is_unbounded(flags, seed):
    # the interior point method (first without flags) follows the ray only until its direction
    # shows: a few dozen of its 3,000 steps
    p = load(*unbounded_with_rows(seed))
    steps = []
    p.addBarlogCallback(lambda prob, data: steps.append(1))
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)
    assert len(steps) <= 100


def test_a_far_optimum_held_by_a_steep_row_is_not_taken_for_a_ray():
    # min -x1 + x2^2 / 2 over -1 <= x1 - 1e5 x2 <= 1, x2 <= 1 (a row): x = (1e5 + 1, 1), objective -1e5 - 1/2
    import scipy.sparse as sp
    A = sp.csc_matrix(np.array([[1.0, -1e5], [0.0, 1.0]]))
    P = sp.csc_matrix(np.array([[0.0, 0.0], [0.0, 1.0]]))
    p = load(P, np.array([-1.0, 0.0]), A, np.array([-1.0, -np.inf]), np.array([1.0, 1.0]), np.full(2, -np.inf),
             np.full(2, np.inf))
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert np.allclose(p.getSolution(), [1e5 + 1, 1.0], rtol=1e-9)


def portfolio(seed):
    """min gamma/2 x'Qx - mu'x (scaled by 1e-3) over sum x = 1 (and a return target for some), 0 <= x <= u."""
    import scipy.sparse as sp
    rng = np.random.default_rng(seed)
    n = int(rng.integers(3, 60))
    f = int(rng.integers(1, max(2, n // 3)))
    F = rng.standard_normal((n, f)) * 0.1
    Q = F @ F.T + np.diag(rng.uniform(0.001, 0.05, n))
    mu = rng.uniform(0, 0.1, n)
    gamma = rng.uniform(0.5, 5)
    A, rlo, rup = [np.ones(n)], [1.0], [1.0]
    if rng.random() < 0.5:
        A.append(mu), rlo.append(np.quantile(mu, 0.3)), rup.append(np.inf)
    lo, up = np.zeros(n), np.full(n, rng.uniform(max(1.0 / n, 0.1), 1.0))
    return (sp.csc_matrix(1e-3 * gamma * Q), -1e-3 * mu, sp.csc_matrix(np.array(A)), np.array(rlo), np.array(rup), lo,
            up)


@pytest.mark.parametrize("seed", [100003, 100000, 100005])
def test_a_qp_that_highs_cycles_on_is_handed_over(seed):
    # HiGHS's QP solver cycles on these (millions of iterations at 20-50 columns): asked first (flag d),
    # it hands over to the interior point method, whose answer meets the first-order conditions
    P, q, A, rlo, rup, clo, cup = data = portfolio(seed)
    p = load(*data)
    p.controls.timelimit = 30
    assert p.optimize("d") == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup, tol=1e-7)


def test_a_kept_qp_that_highs_cycles_on_is_handed_over_when_re_solved(capfd):
    # HiGHS's QP solver, asked first (flag d), keeps the model, cycles and hands over: the interior
    # point method answers. After a cost change the re-solve goes to that method first (HiGHS holds
    # nothing of its own to start from; with its output on, HiGHS's QP solver shows no iteration
    # log), on the model read back from HiGHS, with the first-order conditions met; asked for by d,
    # HiGHS's QP solver runs first again and hands over again.
    P, q, A, rlo, rup, clo, cup = data = portfolio(100003)
    p = load(*data)
    p.controls.timelimit = 30
    assert p.optimize("d") == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    for flags, highs_runs in (("", False), ("d", True)):
        q = 1.01 * q
        p.chgObj(list(range(len(q))), list(q))
        capfd.readouterr()
        p.setOutputEnabled(True)
        assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
        p.setOutputEnabled(False)
        assert ("Iteration        Objective     NullspaceDim" in capfd.readouterr().out) == highs_runs
        assert p.attributes.bariter > 0
        assert_first_order(p, P, q, A, rlo, rup, clo, cup, tol=1e-7)


# Bounded QPs with a free column of no cost and no curvature in rows whose multipliers are 0: the
# optimum is the one of the other columns at the bounds their gradients push them to (by hand), any
# value of the free column that the rows allow. HiGHS's QP solver calls these unbounded.
FREE_ZERO_COST = {
    # x >= 0, y free; x - 0.2 y <= 5; min x^2 + 3x: x = 0, objective 0
    "one row": ([2.0, 0.0], [3.0, 0.0], [[1.0, -0.2]], [-np.inf], [5.0], [0.0, -np.inf], [np.inf, np.inf],
                [0.0, None]),
    # the same mirrored: x <= 0, x - 0.2 y >= -5, min x^2 - 3x
    "one row mirrored": ([2.0, 0.0], [-3.0, 0.0], [[1.0, -0.2]], [-5.0], [np.inf], [-np.inf, -np.inf], [0.0, np.inf],
                         [0.0, None]),
    # x1, x2 at their lower bounds (gradients 8.87 - 6.4 * 1.08 and 4.27 - 2.77 * 1.03 positive), x3 free
    "three columns": ([6.4, 2.77, 0.0], [8.87, 4.27, 0.0], [[-1.27, 0.0, -0.21], [0.0413, 0.0, 0.0]],
                      [-np.inf, -1.55], [2.5, -0.04], [-1.08, -1.03, -np.inf], [2.63, 2.83, np.inf],
                      [-1.08, -1.03, None]),
}


@pytest.mark.parametrize("flags", ["", "b", "d", "p", "n"])
@pytest.mark.parametrize("case", sorted(FREE_ZERO_COST))
def test_a_free_column_of_no_cost_leaves_the_qp_bounded(case, flags):
    import scipy.sparse as sp
    q, c, A, rlo, rup, clo, cup, xstar = (np.array(v, dtype=float) for v in FREE_ZERO_COST[case])
    held = ~np.isnan(xstar)
    A = sp.csc_matrix(A)
    p = load(sp.csc_matrix(np.diag(q)), c, A, rlo, rup, clo, cup)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    assert np.allclose(x[held], xstar[held], atol=1e-7)
    fstar = c[held] @ xstar[held] + 0.5 * q[held] @ xstar[held] ** 2
    assert p.attributes.objval == pytest.approx(fstar, rel=1e-9, abs=1e-9)
    ax = A @ x
    assert (ax >= rlo - 1e-7).all() and (ax <= rup + 1e-7).all()


@pytest.mark.parametrize("flags", ["", "b", "d"])
def test_a_free_column_of_negative_cost_in_a_row_it_may_leave_is_unbounded(flags):
    # x >= 0, y free; x - 0.2 y <= 5; min x^2 + 3x - y: along (0, 1) the row falls and so does the objective
    import scipy.sparse as sp
    p = load(sp.csc_matrix(np.diag([2.0, 0.0])), np.array([3.0, -1.0]), sp.csc_matrix(np.array([[1.0, -0.2]])),
             np.array([-np.inf]), np.array([5.0]), np.array([0.0, -np.inf]), np.array([np.inf, np.inf]))
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)


# Directions of the recession cone with Qu = 0, whose columns the model's entries alone can pin at 0
# (Q a block on them, the rows' signs), or leave free: (Q, c, A, row sides, column sides, the answer:
# the optimum x* and its objective, or None for unbounded), each worked out by hand.
RAY_PATTERNS = {
    # x >= 0, x1 + x2 <= 4, min x1^2 - x1 - 2 x2: on the row f = x1^2 + x1 - 8, least at x1 = 0
    "signs leave no room": ([[2.0, 0.0], [0.0, 0.0]], [-1.0, -2.0], [[1.0, 1.0]], [-np.inf], [4.0],
                            [0.0, 0.0], [np.inf, np.inf], ([0.0, 4.0], -8.0)),
    # the same with x2 <= 0 and the row x1 - x2 <= 4, min x1^2 - x1 + 2 x2
    "signs leave no room, mirrored": ([[2.0, 0.0], [0.0, 0.0]], [-1.0, 2.0], [[1.0, -1.0]], [-np.inf], [4.0],
                                      [0.0, -np.inf], [np.inf, 0.0], ([0.0, -4.0], -8.0)),
    # x >= 0, x1 - x2 <= 1, min x1^2 - x2: x2 rises without end within the row
    "a row that leaves room": ([[2.0, 0.0], [0.0, 0.0]], [0.0, -1.0], [[1.0, -1.0]], [-np.inf], [1.0],
                               [0.0, 0.0], [np.inf, np.inf], None),
    # free x, Q = [[2, 1], [1, 2]] (dominant), min 1/2 x'Qx - x1 - x2: Qx = (1, 1) at x = (1/3, 1/3), -1/3
    "a definite block": ([[2.0, 1.0], [1.0, 2.0]], [-1.0, -1.0], [[1.0, 1.0]], [-10.0], [10.0],
                         [-np.inf, -np.inf], [np.inf, np.inf], ([1 / 3, 1 / 3], -1 / 3)),
    # free x, Q = [[1, 1], [1, 1]] (singular, not dominant), min 1/2 (x1 + x2)^2 - x1 + x2: along (1, -1)
    # no curvature, the row x1 + x2 in [-10, 10] unchanged, the objective falls by 2 per step
    "a singular block": ([[1.0, 1.0], [1.0, 1.0]], [-1.0, 1.0], [[1.0, 1.0]], [-10.0], [10.0],
                         [-np.inf, -np.inf], [np.inf, np.inf], None),
}


@pytest.mark.parametrize("flags", ["", "d"])
@pytest.mark.parametrize("case", sorted(RAY_PATTERNS))
def test_a_ray_is_found_exactly_where_the_cone_leaves_room_for_one(case, flags):
    import scipy.sparse as sp
    Q, c, A, rlo, rup, clo, cup, answer = RAY_PATTERNS[case]
    p = load(sp.csc_matrix(np.array(Q)), np.array(c), sp.csc_matrix(np.array(A)), np.array(rlo), np.array(rup),
             np.array(clo), np.array(cup))
    if answer is None:
        assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)
        return
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert np.allclose(p.getSolution(), answer[0], atol=1e-7)
    assert p.attributes.objval == pytest.approx(answer[1], rel=1e-9, abs=1e-9)


def low_rank_degenerate(seed, n, rank, m, nfree, one_sided=False):
    """min c'x + 1/2 x'BB'x with B n x rank: nfree free columns of no cost, the others boxed (a fifth
    of them wide), m sparse random rows (<=, >= or =) around a point within the boxes. The optimum
    is a face (every direction of B's null space within the rows and the free columns is flat).
    one_sided: that fifth with one side only (half of them a lower, half an upper): unbounded as a rule."""
    import scipy.sparse as sp
    rng = np.random.default_rng(seed)
    B = rng.standard_normal((n, rank))
    c = rng.standard_normal(n)
    free = rng.choice(n, nfree, replace=False)
    c[free] = 0.0
    x0 = rng.uniform(-1, 1, n)
    A = sp.random(m, n, density=0.05, random_state=rng, format="csc")
    ax = A @ x0
    kind = rng.integers(0, 3, m)
    rlo = np.where(kind == 0, ax - rng.uniform(0, 1, m), -np.inf)
    rup = np.where(kind == 1, ax + rng.uniform(0, 1, m), np.inf)
    rlo[kind == 2] = rup[kind == 2] = ax[kind == 2]
    clo, cup = np.full(n, -2.0), np.full(n, 2.0)
    clo[free], cup[free] = -np.inf, np.inf
    wide = rng.choice(np.setdiff1d(np.arange(n), free), n // 5, replace=False)
    if one_sided:
        cup[wide[: len(wide) // 2]], clo[wide[len(wide) // 2:]] = np.inf, -np.inf
    else:
        clo[wide], cup[wide] = -50.0, 30.0
    return sp.csc_matrix(B @ B.T), c, A, rlo, rup, clo, cup


UNBOUNDED_LOW_RANK = """
import sys
sys.path.insert(0, sys.argv[1])
from test_solve_qp_checked import low_rank_degenerate, load
p = load(*low_rank_degenerate(6, 200, 5, 50, 20, one_sided=True))
print(p.optimize(sys.argv[2])[1].name, file=sys.stderr)
"""


@pytest.mark.parametrize("flags", ["", "b"])
def test_the_unbounded_verdict_of_a_low_rank_qp_prints_nothing(flags):
    # the ray's LP (duplicate columns: the directions of free columns of no curvature) printed a
    # line of HiGHS's postsolve to standard output with output off (run in a child: standard output
    # as the process leaves it)
    import subprocess
    import sys
    r = subprocess.run([sys.executable, "-c", UNBOUNDED_LOW_RANK, os.path.dirname(os.path.abspath(__file__)), flags],
                       capture_output=True, text=True, timeout=120)
    assert r.stderr.strip().splitlines()[-1] == "UNBOUNDED"
    assert r.stdout == ""


@pytest.mark.parametrize("flags", ["", "b", "d"])
@pytest.mark.parametrize("seed, n, rank, m, nfree", [(37, 100, 3, 30, 10), (17, 200, 5, 50, 20), (7, 300, 8, 80, 40),
                                                     (23, 300, 8, 80, 40)])
def test_a_degenerate_low_rank_qp_has_no_reduced_cost_inside_the_bounds(seed, n, rank, m, nfree, flags):
    # The first-order conditions in NumPy, and the optimum's stationarity exactly: a column strictly
    # inside its bounds has a reduced cost of 0 (within rounding of its terms).
    P, c, A, rlo, rup, clo, cup = low_rank_degenerate(seed, n, rank, m, nfree)
    p = load(P, c, A, rlo, rup, clo, cup)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_first_order(p, P, c, A, rlo, rup, clo, cup)
    x, y, d = (np.array(v) for v in (p.getSolution(), p.getDuals(), p.getRedCosts()))
    terms = 1 + np.abs(c) + abs(P) @ np.abs(x) + abs(A.T) @ np.abs(y)
    assert np.abs(c + P @ x - A.T @ y - d).max() <= 1e-9 * terms.max()
    side = lambda v: np.where(np.isfinite(v), np.abs(v), 0)  # noqa: E731
    inside = (x > clo + 1e-7 * (1 + side(clo))) & (x < cup - 1e-7 * (1 + side(cup)))
    assert inside.sum() > nfree // 2  # the premise: the face's columns
    assert (np.abs(d[inside]) <= 1e-7 * terms[inside]).all()


def scaled_ray_family(seed, scale, kind):
    """The QPs of unbounded_with_rows with Q and c times scale: unbounded ("ray"), or a bounded twin with
    the ray removed: c taken onto the row space of [B'; A] (flat along every direction of the recession
    cone without curvature: "flat") or Q made definite by adding N N' of B's null space ("definite")."""
    import scipy.sparse as sp
    P, c, A, rlo, rup, clo, cup = unbounded_with_rows(seed)
    Q, Ad = P.toarray(), A.toarray()
    n, r = len(c), len(c) // 2
    if kind == "flat":
        w, V = np.linalg.eigh(Q)
        M = np.vstack([V[:, w > 1e-9 * w.max()].T, Ad])
        c = np.linalg.pinv(M) @ (M @ c)
    elif kind == "definite":
        w, V = np.linalg.eigh(Q)
        N = V[:, w <= 1e-9 * w.max()]
        assert N.shape[1] == n - r
        Q = Q + N @ N.T
    return sp.csc_matrix(scale * Q), scale * c, A, rlo, rup, clo, cup


@pytest.mark.parametrize("flags", ["", "b", "d"])
@pytest.mark.parametrize("kind", ["ray", "flat", "definite"])
@pytest.mark.parametrize("scale", [1e-4, 1e-2, 1.0, 1e2, 1e4])
@pytest.mark.parametrize("seed", [7025, 7037])
def test_a_ray_within_the_rows_is_found_at_every_scale_and_its_bounded_twin_solved(seed, scale, kind, flags):
    # built with a descent ray d (Qd = 0, Ad = 0, c'd < 0): unbounded; its twins have none (c orthogonal
    # to every direction of the cone without curvature, or Q definite): optimal, judged by the
    # first-order conditions in NumPy
    P, c, A, rlo, rup, clo, cup = scaled_ray_family(seed, scale, kind)
    p = load(P, c, A, rlo, rup, clo, cup)
    if kind == "ray":
        assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)
    else:
        assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
        assert_first_order(p, P, c, A, rlo, rup, clo, cup)


@pytest.mark.parametrize("scale", [1e-4, 1e-2])
def test_an_unbounded_verdict_of_highs_on_a_bounded_qp_is_not_taken(scale):
    # two columns (x2 <= 1.647), three rows; HiGHS's QP solver says unbounded here at small scales;
    # optimal, judged by the first-order conditions in NumPy
    import scipy.sparse as sp
    P = sp.csc_matrix(scale * np.array([[1.0732534, -0.5298395], [-0.5298395, 0.2615934]]))
    q = scale * np.array([0.0805407, -0.6692779])
    A = sp.csc_matrix(np.array([[-2.7019678, 0.4491697], [1.6580849, -0.8717973], [0.0898646, 1.5016744]]))
    rlo, rup = np.array([-np.inf, -1.0488816, -0.2756211]), np.array([0.1568971, np.inf, np.inf])
    clo, cup = np.full(2, -np.inf), np.array([np.inf, 1.6472611])
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize("d") == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)


def ranged_rows_around_a_point(A, rng):
    """Row sides around A x0 for a point x0 inside [-0.5, 0.5]^n, 30 % of them equalities."""
    m, n = A.shape
    x0 = rng.uniform(-0.5, 0.5, n)
    ax = A @ x0
    rlo, rup = ax - rng.uniform(0, 1, m), ax + rng.uniform(0, 1, m)
    eq = rng.random(m) < 0.3
    rlo[eq] = rup[eq] = ax[eq]
    return rlo, rup


def partly_curved(n, m, seed):
    """-1 <= x <= 1, ranged rows around a point inside (30 % equalities), a Hessian on 30 % of the
    columns' diagonal: HiGHS's QP solver takes a minute on it at 1,000 columns."""
    import scipy.sparse as sp
    rng = np.random.default_rng(seed)
    q = rng.uniform(0.1, 2, n)
    q[rng.random(n) < 0.7] = 0
    A = sp.random(m, n, density=5.0 / n, random_state=seed + 1, format="csc")
    rlo, rup = ranged_rows_around_a_point(A, rng)
    return sp.diags(q).tocsc(), rng.standard_normal(n) * 3, A, rlo, rup, -np.ones(n), np.ones(n)


@pytest.mark.parametrize("flags", ["d", "p"])
def test_a_qp_that_highs_crawls_on_is_handed_over(flags):
    # asked first, HiGHS's QP solver hands over at its time budget (about a second here) to the interior
    # point method, whose answer meets the first-order conditions
    P, q, A, rlo, rup, clo, cup = data = partly_curved(1000, 500, 1500)
    p = load(*data)
    p.controls.timelimit = 60
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.bariter > 0
    assert_first_order(p, P, q, A, rlo, rup, clo, cup, tol=1e-7)


def dense_equality_qp(n, m, rank, dep, seed):
    """Free columns, equality rows (dep of them consistent combinations of the others) and a dense
    Hessian B'B of low rank, built around a point x* with multipliers y* (q = -Px* + A'y*): x*
    meets the first-order conditions of the convex QP, so its objective is the optimum."""
    import scipy.sparse as sp
    rng = np.random.default_rng(seed)
    B = rng.standard_normal((rank, n))
    P = B.T @ B
    A = rng.standard_normal((m, n)) * (rng.random((m, n)) < 0.05)
    A = np.vstack([A, (rng.standard_normal((dep, m)) * (rng.random((dep, m)) < 0.3)) @ A])
    x, y = rng.standard_normal(n), np.concatenate([rng.standard_normal(m), np.zeros(dep)])
    b, q = A @ x, -(P @ x) + A.T @ y
    free = np.full(n, np.inf)
    return (sp.csc_matrix(P), q, sp.csc_matrix(A), b, b.copy(), -free, free), 0.5 * x @ (P @ x) + q @ x


def test_a_dense_equality_qp_under_a_short_time_limit_leaves_time_after_highs():
    # HiGHS's QP solver crawls on it (no answer in 5 s at 300 columns, 21 s at 600) where the interior
    # point method answers in a fraction of a second; asked first, its budget by the model's entries
    # (about 6 s) exceeds the time limit and must still leave the interior point method time
    data, optimum = dense_equality_qp(300, 200, 30, 10, 1)
    P, q, A, rlo, rup, clo, cup = data
    p = load(*data)
    p.controls.timelimit = 5
    assert p.optimize("d") == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    assert np.max(np.abs(A @ x - rlo)) <= 1e-8 * max(1.0, np.max(np.abs(rlo)))
    assert 0.5 * x @ (P @ x) + q @ x == pytest.approx(optimum, rel=1e-8, abs=1e-8)
    assert p.attributes.objval == pytest.approx(optimum, rel=1e-8, abs=1e-8)


def sparse_low_fill(n, m, seed):
    """-1 <= x <= 1, ranged rows around a point inside (30 % equalities), Q = R R' + 0.1 I with R
    random sparse (3 entries per column): the interior point method's factor holds about 40 times
    the model's entries, HiGHS's QP solver takes many minutes."""
    import scipy.sparse as sp
    rng = np.random.default_rng(seed)
    R = sp.random(n, n, density=3.0 / n, random_state=seed)
    Q = (R @ R.T + sp.diags(np.full(n, 0.1))).tocsc()
    A = sp.random(m, n, density=5.0 / n, random_state=seed + 1, format="csc")
    rlo, rup = ranged_rows_around_a_point(A, rng)
    return Q, rng.standard_normal(n) * 3, A, rlo, rup, -np.ones(n), np.ones(n)


def test_a_qp_whose_factor_fills_but_stays_small_is_answered_by_the_interior_point_method():
    P, q, A, rlo, rup, clo, cup = data = sparse_low_fill(2000, 1000, 3000)
    p = load(*data)
    p.controls.timelimit = 60
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.bariter > 0
    assert_first_order(p, P, q, A, rlo, rup, clo, cup, tol=1e-7)

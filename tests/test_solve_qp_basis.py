"""The basis after an optimal continuous QP solve, by either method: derived from the solution's active
set (0 at the lower side, 1 basic, 2 at the upper side, 3 superbasic), as many basic variables as rows
and a nonsingular basis matrix (checked in NumPy); none after a QP solve without an optimal solution."""
import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus


def qp_box_row(p, sense):
    # min (x0 - 1)^2 + (x1 - 2)^2 + x2^2 (x >= 0, x0 + x1 <= 10): x = (1, 2, 0) inside the row; one row,
    # two columns between their sides: the row basic, both columns superbasic, x2 at its lower bound
    x = [p.addVariable(lb=0) for _ in range(3)]
    p.addConstraint(x[0] + x[1] <= 10)
    f = (x[0] - 1) ** 2 + (x[1] - 2) ** 2 + x[2] ** 2
    p.setObjective(f if sense == "min" else -f, sense=quelvo.minimize if sense == "min" else quelvo.maximize)
    return [1], [3, 3, 0]


def qp_row_at_side(p, sense):
    # min x0^2 + x1^2 + x2^2 - 4 x2 (0 <= x <= 10, x0 + x1 + x2 >= 2, x0 - x1 <= 1): x = (0, 0, 2); the
    # first row at its lower side (multiplier 0 at x2 = 2, but the row's activity is at its side), the
    # second between its sides (basic), x2 basic, x0 and x1 at their lower bounds
    x = [p.addVariable(lb=0, ub=10) for _ in range(3)]
    p.addConstraint(x[0] + x[1] + x[2] >= 2)
    p.addConstraint(x[0] - x[1] <= 1)
    f = x[0] ** 2 + x[1] ** 2 + x[2] ** 2 - 4 * x[2]
    p.setObjective(f if sense == "min" else -f, sense=quelvo.minimize if sense == "min" else quelvo.maximize)
    return [0, 1], [0, 0, 1]


def qp_upper(p, sense):
    # min (x0 - 5)^2 + (x1 - 1)^2 (0 <= x0 <= 3, x1 free, x0 + x1 >= 1): x = (3, 1); x0 at its upper
    # bound, the row between its sides (basic), x1 superbasic
    x0, x1 = p.addVariable(lb=0, ub=3), p.addVariable(lb=-quelvo.infinity)
    p.addConstraint(x0 + x1 >= 1)
    f = (x0 - 5) ** 2 + (x1 - 1) ** 2
    p.setObjective(f if sense == "min" else -f, sense=quelvo.minimize if sense == "min" else quelvo.maximize)
    return [1], [2, 3]


@pytest.mark.parametrize("flags", ["", "b", "d"])
@pytest.mark.parametrize("sense", ["min", "max"])
@pytest.mark.parametrize("build", [qp_box_row, qp_row_at_side, qp_upper])
def test_the_basis_of_a_qp_solution_is_its_active_set(build, sense, flags):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    rows, cols = build(p, sense)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.getBasis() == (rows, cols)


def random_qp(seed):
    """A convex QP with bounded and free columns, ranged, one-sided and equality rows, feasible at a
    known point; several rows and bounds active at its optimum, among them duplicated rows."""
    rng = np.random.default_rng(seed)
    n, m = 12, 8
    B = rng.standard_normal((n, n // 2))
    Q = B @ B.T + 0.1 * np.eye(n)
    c = 3 * rng.standard_normal(n)
    A = rng.standard_normal((m, n))
    A[m - 1] = 2 * A[0]  # a dependent row
    x0 = rng.uniform(-1, 1, n)
    ax = A @ x0
    rlo, rup = ax - rng.uniform(0, 1, m), ax + rng.uniform(0, 1, m)
    rlo[2], rup[3] = -np.inf, np.inf
    rlo[4] = rup[4] = ax[4]
    rlo[m - 1], rup[m - 1] = 2 * rlo[0], 2 * rup[0]
    lo, up = np.full(n, -1.5), np.full(n, 1.5)
    lo[:2], up[:2] = -np.inf, np.inf
    return Q, c, A, rlo, rup, lo, up


def load(Q, c, A, rlo, rup, lo, up):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    inf = quelvo.infinity
    x = [p.addVariable(lb=-inf if np.isinf(a) else a, ub=inf if np.isinf(b) else b) for a, b in zip(lo, up)]
    for i in range(len(rlo)):
        body = quelvo.Sum(A[i, j] * x[j] for j in range(len(x)))
        p.addConstraint(quelvo.constraint(body=body, lb=-inf if np.isinf(rlo[i]) else rlo[i],
                                          ub=inf if np.isinf(rup[i]) else rup[i]))
    quad = quelvo.Sum(0.5 * Q[i, j] * x[i] * x[j] for i in range(len(x)) for j in range(len(x)))
    p.setObjective(quad + quelvo.Sum(c[j] * x[j] for j in range(len(x))))
    return p


@pytest.mark.parametrize("flags", ["", "d"])
@pytest.mark.parametrize("seed", [1, 2, 3, 4])
def test_the_basis_of_a_qp_solution_has_a_basic_variable_per_row_and_a_nonsingular_matrix(seed, flags):
    Q, c, A, rlo, rup, lo, up = random_qp(seed)
    p = load(Q, c, A, rlo, rup, lo, up)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    rows, cols = p.getBasis()
    m, n = A.shape
    rows, cols = np.array(rows), np.array(cols)
    x = np.array(p.getSolution())
    assert set(rows) | set(cols) <= {0, 1, 2, 3}
    assert (rows == 1).sum() + (cols == 1).sum() == m
    # the basis matrix: the basic columns of [A I]
    M = np.hstack([A[:, cols == 1], np.eye(m)[:, rows == 1]])
    assert np.linalg.matrix_rank(M) == m
    # nonbasic at a side: the value there; superbasic: between the sides
    for val, st, a, b in ((A @ x, rows, rlo, rup), (x, cols, lo, up)):
        tol = 1e-6 * (1 + np.abs(np.where(np.isfinite(a), a, 0)) + np.abs(np.where(np.isfinite(b), b, 0)))
        assert (np.abs(val - a)[st == 0] <= tol[st == 0]).all()
        assert (np.abs(val - b)[st == 2] <= tol[st == 2]).all()
        assert ((val > a + tol) & (val < b - tol))[st == 3].all()
    p.loadBasis(list(rows), list(cols))  # a basis that loads (one basic variable per row)


def test_no_basis_after_a_qp_solve_without_an_optimal_solution():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=0) for _ in range(2)]
    p.addConstraint(x[0] + x[1] <= -1)
    p.setObjective(x[0] ** 2 + x[1] ** 2)
    assert p.optimize()[1] == SolStatus.INFEASIBLE
    with pytest.raises(quelvo.SolverError, match="no basis is available"):
        p.getBasis()


def test_basis_solves_after_a_qp_solve_say_there_is_no_factorised_basis():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    qp_box_row(p, "min")
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    with pytest.raises(quelvo.SolverError, match="no factorised basis is available after a QP solve"):
        p.BTran([1.0])

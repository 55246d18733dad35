"""LPs whose columns are all free and whose rows are all equalities: optimal wherever the rows hold when the
costs are a combination of the rows (q = A'y*, the objective then y*'b at every feasible point), unbounded
when they are not and the rows can be met, infeasible when the rows contradict each other. With no algorithm
asked for, the larger ones go to HiGHS's interior point method (its dual simplex crawls on them as the rows
get dense); the basis its crossover leaves must be readable."""
import os
import sys

import numpy as np
import pytest
import scipy.sparse as sp

import quelvo
from quelvo.enums import SolStatus, SolveStatus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def free_system(n, m, density, seed, kind="optimal"):
    """(A dense, b, q, y*) with rows of the given density around a point x*; kind "unbounded" tilts the
    costs off the rows' span, "infeasible" appends the sum of the first two rows with its side off by 1."""
    rng = np.random.default_rng(seed)
    A = rng.standard_normal((m, n)) * (rng.random((m, n)) < density)
    x, y = rng.standard_normal(n), rng.standard_normal(m)
    b, q = A @ x, A.T @ y
    if kind == "unbounded":
        q = q + 1e-2 * rng.standard_normal(n)
    if kind == "infeasible":
        A = np.vstack([A, A[0] + A[1]])
        b = np.concatenate([b, [b[0] + b[1] + 1.0]])
    return A, b, q, y


def load(A, b, q):
    m, n = A.shape
    S = sp.csc_matrix(A)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadLP("", ["E"] * m, b, None, q, S.indptr, None, S.indices, S.data, [-quelvo.infinity] * n,
             [quelvo.infinity] * n)
    return p


# The basis of the answer, read in a child process (reading it crashed the interpreter after HiGHS's
# interior point method): as many basic variables as rows, the basic columns (a slack's column its unit
# vector) of full rank.
BASIS = """
import sys
sys.path.insert(0, {tests!r})
import numpy as np
from test_solve_lp_free_system import free_system, load
A, b, q, y = free_system({n}, {m}, {density}, 7)
p = load(A, b, q)
print(*(s.name for s in p.optimize({flags!r})), p.attributes.bariter)
rs, cs = p.getBasis()
B = np.hstack([A[:, [j for j, s in enumerate(cs) if s == 1]], np.eye({m})[:, [i for i, s in enumerate(rs) if s == 1]]])
print(B.shape[1], np.linalg.matrix_rank(B), p.attributes.objval, y @ b)
"""


@pytest.mark.parametrize("n, m, density, flags", [(400, 270, 0.1, "b"), (400, 270, 0.1, "")])
def test_the_basis_after_the_interior_point_method_is_readable(n, m, density, flags):
    from conftest import run_python
    r = run_python(BASIS.format(tests=os.path.dirname(os.path.abspath(__file__)), n=n, m=m, density=density,
                                flags=flags))
    assert r.returncode == 0, r.stderr
    first, second = r.stdout.splitlines()
    status, sol, bariter = first.split()
    assert (status, sol) == ("COMPLETED", "OPTIMAL") and int(bariter) > 0  # the interior point method ran
    basics, rank, objval, optimum = second.split()
    assert int(basics) == m and int(rank) == m
    assert float(objval) == pytest.approx(float(optimum), rel=1e-8)


def test_a_dense_free_system_is_answered_under_a_short_time_limit():
    # HiGHS's dual simplex takes about 10 s here (some two iterations per row on a basis whose factor
    # fills), its interior point method about 1 s
    A, b, q, y = free_system(1200, 800, 0.05, 11)
    p = load(A, b, q)
    p.controls.timelimit = 5
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x, duals = np.array(p.getSolution()), np.array(p.getDuals())
    assert np.max(np.abs(A @ x - b)) <= 1e-7 * max(1.0, np.max(np.abs(b)))
    assert np.max(np.abs(A.T @ duals - q)) <= 1e-7 * max(1.0, np.max(np.abs(q)))
    assert p.attributes.objval == pytest.approx(y @ b, rel=1e-8)


@pytest.mark.parametrize("kind, sol", [("unbounded", SolStatus.UNBOUNDED), ("infeasible", SolStatus.INFEASIBLE)])
def test_a_free_system_without_an_optimum_is_told(kind, sol):
    p = load(*free_system(400, 270, 0.1, 13, kind)[:3])
    assert p.optimize() == (SolveStatus.COMPLETED, sol)

"""Solves of one thread after a QP of one thread whose rows' LP ran on a spare HiGHS instance: the spare's
run takes the thread count of the solve, so the runs of that count after it on the same thread are
solved (HiGHS's scheduler had been made with its own count there, and each later run of one thread
was refused). Optima by hand: a box LP whose only row does not bind, max c'x at x_j = u_j where c_j > 0."""
import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_infeasible_shapes import family, load

OPTIMAL = (SolveStatus.COMPLETED, SolStatus.OPTIMAL)


def box_lp(rng, threads):
    """max c'x over 0 <= x <= u, sum x <= sum u + 1: (the problem, its optimum sum of c_j u_j over c_j > 0)"""
    n = int(rng.integers(2, 8))
    c, u = rng.uniform(-1, 2, n), rng.uniform(0.5, 3, n)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    if threads is not None:
        p.controls.threads = threads
    x = [p.addVariable(ub=float(v)) for v in u]
    p.addConstraint(quelvo.Sum(x) <= float(u.sum() + 1))
    p.setObjective(quelvo.Sum(float(cj) * xj for cj, xj in zip(c, x)), sense=quelvo.maximize)
    return p, float(np.sum(np.maximum(c, 0) * u))


@pytest.mark.parametrize("seed", range(4))
def test_runs_of_one_thread_after_a_qp_of_one_thread(seed):
    rng = np.random.default_rng(seed)
    first, best = box_lp(rng, 0)  # HiGHS's own count on this thread first: the QP's solve then changes it
    assert first.optimize() == OPTIMAL and first.attributes.objval == pytest.approx(best)
    qp = load(*family(seed)[0], 1)
    assert qp.optimize() == (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)
    for threads in (None, 1, None):  # (unset: the count of the solve before)
        p, best = box_lp(rng, threads)
        assert p.optimize() == OPTIMAL
        assert p.attributes.objval == pytest.approx(best, rel=1e-9)

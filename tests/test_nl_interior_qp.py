"""The interior point method of the nonlinear solver (qslp_hessian 3) on a convex QP: its answer goes
through the QP path's first-order check and exact finish before it is reported optimal. LISWET1 of
the Maros-Meszaros set (../shared/instances/qp, skipped when absent), whose rows are second
differences that a point can meet within the tolerance each while far from the optimum, ends at its
published optimum or not optimal."""
import numpy as np
import pytest

from quelvo.enums import SolStatus
from test_solve_qp_checked import assert_first_order, load, read

LISWET1 = 36.122402084975874  # the published optimum


def test_liswet1_by_the_interior_point_method_is_optimal_only_at_its_optimum():
    P, q, r, A, rlo, rup, clo, cup = read("LISWET1")
    p = load(P, q, A, rlo, rup, clo, cup)
    p.controls.qslp_hessian = 3
    p.nlpOptimize()
    if p.attributes.solstatus == SolStatus.OPTIMAL:
        x = np.array(p.getSolution())
        assert 0.5 * x @ (P @ x) + q @ x + r == pytest.approx(LISWET1, rel=1e-6)
        assert_first_order(p, P, q, A, rlo, rup, clo, cup)
    else:
        assert p.attributes.solstatus != SolStatus.OPTIMAL

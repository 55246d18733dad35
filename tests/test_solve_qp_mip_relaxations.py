"""LP relaxations of MIPs (../shared/instances/mip, skipped when absent) with a Hessian added over every column (a
diagonal, or first differences along the columns, of the costs' size) are answered by the primal-dual run in a few
dozen steps. Started from one solve of the costs and the sides' targets together, its x lay far beyond the
columns' boxes [0, 1] and the rows' sides (GESA2's: its slacks and mu at up to 1e13), and the runs stalled, their
QPs going to the filter method (105-260 steps in all); from x solved apart from the costs they answer in 14-37.
Optimality is checked by the first-order conditions at the answer."""
import os

import numpy as np
import pytest
import scipy.sparse as sp

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import QP_DIR, assert_first_order, load

MIP_DIR = os.path.join(os.path.dirname(QP_DIR), "mip")
STEPS = 40


def relaxation(name):
    """A, c, column sides, row sides of the MIP's LP relaxation (infinite sides as +-inf)"""
    highspy = pytest.importorskip("highspy")
    path = os.path.join(MIP_DIR, name + ".mps")
    if not os.path.exists(path):
        pytest.skip(f"{path} is not there")
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.readModel(path)
    lp = h.getLp()
    a = lp.a_matrix_
    A = sp.csc_matrix((np.array(a.value_), np.array(a.index_), np.array(a.start_)), shape=(lp.num_row_, lp.num_col_))
    sides = [np.array(v, dtype=float) for v in (lp.col_lower_, lp.col_upper_, lp.row_lower_, lp.row_upper_)]
    for v in sides:
        v[v <= -1e30], v[v >= 1e30] = -np.inf, np.inf
    return (A, np.array(lp.col_cost_), *sides)


def hessian(kind, c, n, seed):
    """a diagonal (10^-2..1 of the costs' median), or first differences weighted 10^-1..10 of it"""
    rng = np.random.default_rng(seed)
    size = float(np.median(np.abs(c[c != 0])))
    if kind == "diagonal":
        return sp.diags(size * 10 ** rng.uniform(-2, 0, n)).tocsc()
    D = sp.diags([np.ones(n - 1), -np.ones(n - 1)], [0, 1], shape=(n - 1, n))
    return sp.csc_matrix(D.T @ sp.diags(size * 10 ** rng.uniform(-1, 1, n - 1)) @ D)


@pytest.mark.parametrize("name,kind,seed", [(nm, k, s) for nm, k in (("gesa2", "differences"), ("10teams", "diagonal"),
                                                                      ("cap6000", "diagonal")) for s in (1, 2, 3)])
def test_mip_relaxation_with_a_hessian_is_answered_in_tens_of_steps(name, kind, seed):
    A, c, clo, cup, rlo, rup = relaxation(name)
    P = hessian(kind, c, A.shape[1], seed)
    p = load(P, c, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_first_order(p, P, c, A, rlo, rup, clo, cup)
    assert 0 < p.getAttrib("bariter") <= STEPS

"""A column whose lower bound lies above its upper one, loaded so or set by chgBounds, leaves no point at all:
the nonlinear solve says INFEASIBLE as the full optimisation does, on an LP, a QP and a QP with a row (it
reported COMPLETED/OPTIMAL at x = 0.5 outside [1, 0.5])."""
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus


def load(kind, lb0, ub0):
    """min x + y (LP) or x^2 + y^2 (QP; with the row x + y >= 1), x in [lb0, ub0], y in [0, 3]."""
    p = quelvo.problem()
    p.setOutputEnabled(False)
    row = kind == "QP with a row"
    rows, rhs, rng = (["G"], [1.0], [0.0]) if row else ([], [], [])
    start, ind, val = ([0, 1], [0, 0], [1.0, 1.0]) if row else ([0, 0], [], [])
    cnt = [1, 1] if row else [0, 0]
    if kind == "LP":
        p.loadLP("", rows, rhs, rng, [1.0, 1.0], start, cnt, ind, val, [lb0, 0.0], [ub0, 3.0])
    else:
        p.loadQP("", rows, rhs, rng, [0.0, 0.0], start, cnt, ind, val, [lb0, 0.0], [ub0, 3.0], [0, 1], [0, 1],
                 [2.0, 2.0])
    return p


@pytest.mark.parametrize("solve", ["nlpOptimize", "optimize"])
@pytest.mark.parametrize("how", ["loaded", "chgBounds"])
@pytest.mark.parametrize("kind", ["LP", "QP", "QP with a row"])
def test_crossing_bounds_are_infeasible(kind, how, solve):
    p = load(kind, 1.0, 0.5) if how == "loaded" else load(kind, 1.0, 2.0)
    if how == "chgBounds":
        p.chgBounds([0], ["U"], [0.5])
    getattr(p, solve)()
    assert p.attributes.solvestatus == SolveStatus.COMPLETED
    assert p.attributes.solstatus == SolStatus.INFEASIBLE


@pytest.mark.parametrize("solve", ["nlpOptimize", "optimize"])
def test_bounds_crossing_by_less_than_the_feasibility_tolerance_still_hold_a_point(solve):
    # [1, 1 - 1e-9]: within the tolerance of the point x = 1 (min x^2 + y^2: 1 at (1, 0))
    p = load("QP", 1.0, 1.0 - 1e-9)
    getattr(p, solve)()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(1.0, abs=1e-6)

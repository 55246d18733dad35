"""A start on a bound where a function is undefined (log x at x = 0): the nonlinear solver moves it
inside its bounds before evaluating, as interior point methods take their start, under every method;
an evaluation error that remains names the problem's own row or the objective. Optima by hand."""
import math

import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus

METHODS = [-1, 0, 1, 2, 3]  # automatic, linearisation (no model, quasi-Newton), Newton, interior point


@pytest.mark.parametrize("model", METHODS)
def test_log_at_a_bound_the_start_lies_on(model):
    # min x - log x + y^2, x >= 0, from (0, 0): 1 - 1/x = 0 at x = 1, the optimum 1 at (1, 0)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=0)
    y = p.addVariable(lb=-quelvo.infinity)
    p.setObjective(x - quelvo.log(x) + y ** 2)
    p.nlpSetInitVal([x, y], [0, 0])
    p.controls.qslp_hessian = model
    p.optimize()
    assert p.attributes.solvestatus == SolveStatus.COMPLETED
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(1.0, abs=1e-8)
    vx, vy = p.getSolution([x, y])
    assert vx == pytest.approx(1.0, abs=1e-4) and vy == pytest.approx(0.0, abs=1e-4)


@pytest.mark.parametrize("model", METHODS)
def test_log_in_a_row_at_the_bound_of_its_column(model):
    # min x + y with log(x) + y >= 0, 0 <= x <= 2, from (0, 0): y = -log x at the optimum, so
    # min x - log x: x = 1, y = 0, the optimum 1
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=0, ub=2)
    y = p.addVariable(lb=-quelvo.infinity)
    p.addConstraint(quelvo.log(x) + y >= 0)
    p.setObjective(x + y)
    p.nlpSetInitVal([x, y], [0, 0])
    p.controls.qslp_hessian = model
    p.optimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(1.0, abs=1e-6)
    vx, vy = p.getSolution([x, y])
    assert vx == pytest.approx(1.0, abs=1e-3) and vy == pytest.approx(0.0, abs=1e-3)


def remaining_error_in_objective(p, x, y):
    p.setObjective(x - quelvo.log(x - 2) + y ** 2)
    return "in the objective: log of -"


def remaining_error_in_row_before(p, x, y):
    p.addConstraint(quelvo.log(x - 2) >= -5)
    p.setObjective(x - quelvo.log(x) + y ** 2)
    return "in row 0: log of -"


def remaining_error_in_row_after(p, x, y):
    # the objective's own row comes first: the constraint is the problem's row 1
    p.setObjective(x - quelvo.log(x) + y ** 2)
    c = p.addConstraint(quelvo.log(x - 2) >= -5)
    assert c.index == 1
    return "in row 1: log of -"


@pytest.mark.parametrize("model", METHODS)
@pytest.mark.parametrize("build", [remaining_error_in_objective, remaining_error_in_row_before,
                                   remaining_error_in_row_after])
def test_an_error_that_remains_names_the_row_or_the_objective(build, model):
    # log(x - 2) is undefined on all of [0, 2]: moving the start inside does not help
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=0, ub=10)
    y = p.addVariable(lb=-quelvo.infinity)
    text = build(p, x, y)
    p.nlpSetInitVal([x, y], [0, 0])
    p.controls.qslp_hessian = model
    with pytest.raises(quelvo.SolverError, match="evaluation error at the starting point " + text):
        p.optimize()

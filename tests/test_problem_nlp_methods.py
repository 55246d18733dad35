"""The nonlinear solve methods: nlpOptimize with starting values, the validations, slacks and
infeasibility sums of points (values by hand), and the SLP row status bits."""
import math

import pytest

import quelvo


@pytest.fixture
def disc():
    # min (x - 2)^2 + (y - 1)^2 s.t. x^2 + y^2 <= 1: (2, 1) / sqrt(5)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-5, ub=5), p.addVariable(lb=-5, ub=5)
    c = p.addConstraint(quelvo.sqrt(x * x + y * y + 1e-12) <= 1)
    p.setObjective((x - 2) ** 2 + (y - 1) ** 2)
    return p, x, y, c


def test_nlp_optimize_reaches_the_nearest_point(disc):
    p, x, y, c = disc
    p.nlpSetInitVal([x, y], [0.5, -0.5])
    p.nlpOptimize()
    r5 = math.sqrt(5)
    assert p.getSolution(x) == pytest.approx(2 / r5, abs=1e-6)
    assert p.getSolution(y) == pytest.approx(1 / r5, abs=1e-6)
    assert p.attributes.objval == pytest.approx(6 - 2 * r5, abs=1e-7)
    p.nlpValidate()
    p.nlpValidateRow(c)
    p.nlpValidateKKT(0, 0, 0, 1)
    p.nlpPrintEvalInfo()
    p.nlpCurrentIV()
    p.nlpPostsolveProb()


@pytest.mark.parametrize("point, suminf, slack", [
    ((0.0, 0.0), 0.0, 1.0),
    ((3.0, 4.0), 4.0, -4.0),        # sqrt(25) = 5: 4 beyond the row's bound 1
])
def test_slacks_and_infeasibility_of_points(disc, point, suminf, slack):
    p, x, y, c = disc
    s = p.nlpCalcSlacks(list(point))
    assert len(s) == 1 and s[0] == pytest.approx(slack, abs=1e-5)  # sqrt(1e-12) at the origin
    inf, scaled, obj = p.nlpValidateVector(list(point))
    assert inf == pytest.approx(suminf, abs=1e-6)
    assert obj == pytest.approx((point[0] - 2) ** 2 + (point[1] - 1) ** 2, abs=1e-9)


def test_argument_rules(disc):
    p, x, y, c = disc
    with pytest.raises(quelvo.InterfaceError, match="must have the same length"):
        p.nlpSetInitVal([0, 1], [1.0])
    with pytest.raises(quelvo.InterfaceError, match="Error in argument 'flags'"):
        p.nlpOptimize(flags=1)
    with pytest.raises(quelvo.InterfaceError, match="Error in argument 'violtarget'"):
        p.nlpValidateKKT(0, 0, 0, "a")


def test_row_status_bits(disc):
    p, x, y, c = disc
    assert p.slpGetRowStatus(c) == 0
    p.slpChgRowStatus(c, 2048)
    assert p.slpGetRowStatus(0) == 2048

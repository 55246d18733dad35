"""User functions in formulas: the derivative mode given to quelvo.user decides how the function is
registered with the library."""
import math

import pytest

import quelvo


@pytest.fixture
def m():
    p = quelvo.problem()
    x, y, z = (p.addVariable(name=n) for n in "xyz")
    return p, x, y, z


@pytest.mark.parametrize("deriv, op", [(None, "never"), ("", "never"), (False, "never"), ("never", "never"),
                                       (1, "always"), ("always", "always"), ("ondemand", "ondemand")])
def test_user_derivative_modes(m, deriv, op):
    p, x, y, _ = m
    f = quelvo.user(math.hypot, x, y, derivatives=deriv)
    kind = {"never": 2, "always": 5, "ondemand": 5}[op]
    res = quelvo._nltest("fill", p, f)
    fid = int(res[3][0][2][-2][1])
    assert quelvo._nltest("registration", p, fid)[1:] == (kind, 2)

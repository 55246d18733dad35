"""evaluate(): values of model objects against a solution, compared with direct Python arithmetic."""
import math
import random
import re
import warnings

import numpy as np
import pytest

import quelvo


@pytest.fixture
def m():
    p = quelvo.problem()
    x, y, z = (p.addVariable(name=n, lb=-10) for n in "xyz")
    return p, x, y, z


Q = dict(sin=quelvo.sin, cos=quelvo.cos, tan=quelvo.tan, atan=quelvo.atan, exp=quelvo.exp, log=quelvo.log,
         log10=quelvo.log10, sqrt=quelvo.sqrt, erf=quelvo.erf, erfc=quelvo.erfc, sign=quelvo.sign,
         max=quelvo.max, min=quelvo.min)
M = dict(sin=math.sin, cos=math.cos, tan=math.tan, atan=math.atan, exp=math.exp, log=math.log,
         log10=math.log10, sqrt=math.sqrt, erf=math.erf, erfc=math.erfc,
         sign=lambda t: float(t > 0) - float(t < 0), max=max, min=min)

EXPRESSIONS = [
    "x", "2*x - 3*y + 1", "x*y + z*z - 4", "sin(x) + y", "x*x*y", "x/y", "x**3 - y**2", "abs(x - y)",
    "exp(x/4) * cos(y)", "log(x*x + 1) + log10(y*y + 2)", "sqrt(x*x + y*y)", "atan(x) - tan(y/10)",
    "erf(x) + erfc(y)", "sign(x - y) * z", "max(x, y, z) - min(x, y)", "-(sin(x) - 2*y) * 3 + z",
    "(x + 1) ** 2 / (y*y + 1)", "sin(x) + (y - z) + 2*(x*y) - cos(z)",
]


@pytest.mark.parametrize("text", EXPRESSIONS)
def test_matches_python(m, text):
    _, x, y, z = m
    node = eval(text, dict(Q, x=x, y=y, z=z))
    rng = random.Random(text)
    for _ in range(10):
        vx, vy, vz = (rng.uniform(-3, 3) for _ in range(3))
        want = eval(text, dict(M, x=vx, y=vy, z=vz))
        got = quelvo.evaluate(node, solution={x: vx, y: vy, z: vz})
        assert got == pytest.approx(want, rel=1e-12, abs=1e-12)


def test_solution_forms(m):
    p, x, y, z = m
    e = x + 2 * y + 3 * z
    assert quelvo.evaluate(e, solution=[1.0, 2.0, 3.0], problem=p) == 14.0
    assert quelvo.evaluate(e, solution=np.array([1.0, 2.0, 3.0]), problem=p) == 14.0
    assert quelvo.evaluate(e, solution={0: 1.0, 1: 2.0, 2: 3.0}, problem=p) == 14.0
    assert quelvo.evaluate(e, solution={x: 1.0, 1: 2.0, z: 3.0}) == 14.0
    assert quelvo.evaluate(x, y, solution={x: 2.0, y: 3.0}) == (2.0, 3.0)
    assert quelvo.evaluate([x, (y, {1: x})], solution={x: 1.0, y: 2.0}) == [1.0, (2.0, {1: 1.0})]
    arr = quelvo.evaluate(np.array([[x, quelvo.sin(y)], [x * y, 3]], dtype=object), solution={x: 1.0, y: 2.0})
    assert arr.dtype == np.float64 and arr.shape == (2, 2)
    np.testing.assert_allclose(arr, [[1.0, math.sin(2.0)], [2.0, 3.0]])
    p.optimize()
    assert quelvo.evaluate(x - y, problem=p) == pytest.approx(0.0, abs=1e-9)


@pytest.mark.parametrize("xv, want", [(-1.0, -1.0), (0.5, 0.5), (1.0, 1.0), (1.5, 2.0), (2.0, 3.0), (3.0, 5.0)])
def test_pwl_values(m, xv, want):
    _, x, _, _ = m
    f = quelvo.pwl({(0, 1): x, (1, 2): 2 * x - 1})
    assert quelvo.evaluate(f, solution={x: xv}) == pytest.approx(want)


def test_logical_tolerance(m):
    _, x, y, _ = m
    assert quelvo.evaluate(quelvo.And(x, y), solution={x: 1.0, y: 0.000001}) == 0.0
    assert quelvo.evaluate(quelvo.Or(x, y), solution={x: 0.9999999, y: 0.0}) == 1.0
    assert quelvo.evaluate(x & y, solution={x: 1.0, y: 1.0}) == 1.0


def test_user_function(m):
    _, x, y, _ = m
    assert quelvo.evaluate(quelvo.user(math.hypot, x, y), solution={x: 3.0, y: 4.0}) == 5.0
    assert quelvo.evaluate(quelvo.user(lambda a, b: (a - b, 1, -1), x, y), solution={x: 3.0, y: 4.0}) == -1.0


@pytest.mark.parametrize("call, exc, msg", [
    (lambda p, x, y: quelvo.evaluate(x), quelvo.InterfaceError, 'requires at least one of the two arguments "solution"'),
    (lambda p, x, y: quelvo.evaluate(x, problem=1), quelvo.InterfaceError, 'Argument "problem" must be an quelvo.problem'),
    (lambda p, x, y: quelvo.evaluate(x, solution=3), quelvo.InterfaceError, 'Argument "solution" must be a dictionary'),
    (lambda p, x, y: quelvo.evaluate(x, solution=[1.0, 2.0], problem=p), quelvo.InterfaceError,
     "Mismatched lengths in arguments: expected 3, found 2"),
    (lambda p, x, y: quelvo.evaluate(x / (y - 2), solution={x: 1.0, y: 2.0}), ZeroDivisionError,
     "Division by zero in evaluation of expression containing fraction"),
    (lambda p, x, y: quelvo.evaluate(x + y, solution={x: 1.0}), quelvo.ModelError, "Variable has no value"),
    (lambda p, x, y: quelvo.evaluate(x, problem=p), quelvo.ModelError, "Solution is not available"),
    (lambda p, x, y: quelvo.evaluate(np.array([1.0]), solution={x: 1.0}), quelvo.InterfaceError,
     "NumPy arrays must have object dtype"),
    (lambda p, x, y: quelvo.evaluate("x", solution={x: 1.0}), quelvo.InterfaceError,
     "Call to quelvo.evaluate cannot contain strings as arguments"),
    (lambda p, x, y: quelvo.evaluate(object(), solution={x: 1.0}), RuntimeError, "Cannot evaluate object"),
    (lambda p, x, y: quelvo.evaluate(quelvo.pwl({None: x}), solution={x: -1.0}), quelvo.InterfaceError,
     "Not enough points to extrapolate value of piecewise linear"),
    (lambda p, x, y: quelvo.evaluate(quelvo.pwl({(0, 0): 1, (0, 1): x}), solution={x: -1.0}), quelvo.InterfaceError,
     "Piecewise linear function has discontinuity at first breakpoint"),
])
def test_errors(m, call, exc, msg):
    p, x, y, _ = m
    with pytest.raises(exc, match=re.escape(msg)):
        call(p, x, y)


def test_depth_limit(m):
    _, x, _, _ = m
    node = x
    for _ in range(70):
        node = quelvo.sin(node)
    with pytest.raises(RuntimeError, match="Evaluation of expression exceeded recursion depth limit"):
        quelvo.evaluate(node, solution={x: 1.0})

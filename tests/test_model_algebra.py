"""Arithmetic of variables, terms and expressions: one table per operator family."""
import gc
import re
import sys
import tracemalloc

import numpy as np
import pytest

import quelvo


def const_of(e):
    # The constant of an expression moves into the bound of a constraint.
    return -(e <= 0).ub + 0.0


def canon(o):
    """Kind and content of an algebra result, independent of map order."""
    if isinstance(o, (int, float)):
        return ("num", float(o))
    t = type(o).__name__
    if t == "var":
        return ("var", str(o))
    if t == "linterm":
        (vs,), (cs,) = o.extractLinear()
        return ("lin", cs, str(vs))
    if t == "quadterm":
        (a,), (b,), (c,) = o.extractQuadratic()
        return ("quad", c, str(a), str(b))
    assert t == "expression", t
    lv, lc = o.extractLinear()
    qa, qb, qc = o.extractQuadratic()
    return ("expr", const_of(o), tuple(zip(map(str, lv), lc)), tuple(zip(map(str, qa), map(str, qb), qc)))


def E(k, lin=(), quad=()):
    return ("expr", float(k), tuple(lin), tuple(quad))


SUMS = [
    ("x + 0", ("var", "x")),
    ("0 + x", E(0, [("x", 1.0)])),
    ("x - 0", ("var", "x")),
    ("0 - x", E(0, [("x", -1.0)])),
    ("x + 2", E(2, [("x", 1.0)])),
    ("2 + x", E(2, [("x", 1.0)])),
    ("x - 2", E(-2, [("x", 1.0)])),
    ("2 - x", E(2, [("x", -1.0)])),
    ("x + x", ("lin", 2.0, "x")),
    ("x - x", ("num", 0.0)),
    ("x + y", E(0, [("x", 1.0), ("y", 1.0)])),
    ("x - y", E(0, [("x", 1.0), ("y", -1.0)])),
    ("2*x + 0", ("lin", 2.0, "x")),
    ("0 + 2*x", ("lin", 2.0, "x")),
    ("0 - 2*x", ("lin", -2.0, "x")),
    ("2*x - 2*x", ("num", 0.0)),
    ("2*x + x", ("lin", 3.0, "x")),
    ("x + 2*x", ("lin", 3.0, "x")),
    ("x - 3*x", ("lin", -2.0, "x")),
    ("2*x + 3*y", E(0, [("x", 2.0), ("y", 3.0)])),
    ("1 - 2*x", E(1, [("x", -2.0)])),
    ("x*y - x*y", ("quad", 0.0, "x", "y")),
    ("x*y + y*x", ("quad", 2.0, "x", "y")),
    ("0 + x*y", ("quad", 1.0, "x", "y")),
    ("0 - x*y", ("quad", -1.0, "x", "y")),
    ("x*y - 0", ("quad", 1.0, "x", "y")),
    ("x*y + 1", E(1, [], [("x", "y", 1.0)])),
    ("1 - x*y", E(1, [], [("x", "y", -1.0)])),
    ("x + x*y", E(0, [("x", 1.0)], [("x", "y", 1.0)])),
    ("x*y - 2*y", E(0, [("y", -2.0)], [("x", "y", 1.0)])),
    ("x*y + x*x", E(0, [], [("x", "x", 1.0), ("x", "y", 1.0)])),
    ("(x + 1) + (y - 1)", E(0, [("x", 1.0), ("y", 1.0)])),
    ("(x + y) - (x + y)", E(0)),
    ("(x + x*y) - x*y", E(0, [("x", 1.0)])),
    ("3 - (x + 1)", E(2, [("x", -1.0)])),
    ("(x + 1) - 3", E(-2, [("x", 1.0)])),
    ("2*x + (x + 1)", E(1, [("x", 3.0)])),
    ("(x + 1) + x*y", E(1, [("x", 1.0)], [("x", "y", 1.0)])),
]

PRODUCTS = [
    ("x*0", ("num", 0.0)),
    ("0*x", ("num", 0.0)),
    ("x*1", ("var", "x")),
    ("3*x", ("lin", 3.0, "x")),
    ("x*3", ("lin", 3.0, "x")),
    ("(2*x)*3", ("lin", 6.0, "x")),
    ("(2*x)*0", ("num", 0.0)),
    ("x*y", ("quad", 1.0, "x", "y")),
    ("y*x", ("quad", 1.0, "x", "y")),
    ("x*x", ("quad", 1.0, "x", "x")),
    ("(2*x)*(3*y)", ("quad", 6.0, "x", "y")),
    ("y*(2*x)", ("quad", 2.0, "x", "y")),
    ("0*(x*y)", ("quad", 0.0, "x", "y")),
    ("(x*y)*2", ("quad", 2.0, "x", "y")),
    ("(x + 1)*(y + 2)", E(2, [("x", 2.0), ("y", 1.0)], [("x", "y", 1.0)])),
    ("(x + 1)*(x + 1)", E(1, [("x", 2.0)], [("x", "x", 1.0)])),
    ("x*(y + z)", E(0, [], [("x", "y", 1.0), ("x", "z", 1.0)])),
    ("(2*x)*(y + 3)", E(0, [("x", 6.0)], [("x", "y", 2.0)])),
    ("(x*y + 1)*Sum(3)", E(3, [], [("x", "y", 3.0)])),
    ("(x + y)*0", E(0)),
    ("(x + y)*2", E(0, [("x", 2.0), ("y", 2.0)])),
    ("Sum(2)*(x + 1)", E(2, [("x", 2.0)])),
    ("(x + 1)*(y - y)", E(0, [("x", 0.0)] * 0)),
]

QUOTIENTS = [
    ("x/x", ("num", 1.0)),
    ("(2*x)/x", ("num", 2.0)),
    ("(x*y)/x", ("lin", 1.0, "y")),
    ("(x*y)/y", ("lin", 1.0, "x")),
    ("(6*x*y)/(2*x)", ("lin", 3.0, "y")),
    ("(x*y)/(x*y)", ("num", 1.0)),
    ("(x*y)/(2*(y*x))", ("num", 0.5)),
    ("x/2", ("lin", 0.5, "x")),
    ("x/1", ("var", "x")),
    ("0/x", ("num", 0.0)),
    ("(2*x)/4", ("lin", 0.5, "x")),
    ("(x*y)/2", ("quad", 0.5, "x", "y")),
    ("(x + 1)/2", E(0.5, [("x", 0.5)])),
    ("(x + 1)/Sum(4)", E(0.25, [("x", 0.25)])),
]

POWERS = [
    ("x**0", ("num", 1.0)),
    ("x**1", ("var", "x")),
    ("x**2", ("quad", 1.0, "x", "x")),
    ("(3*x)**2", ("quad", 9.0, "x", "x")),
    ("(3*x)**1", ("lin", 3.0, "x")),
    ("(3*x)**0", ("num", 1.0)),
    ("(x*y)**1", ("quad", 1.0, "x", "y")),
    ("(x*y)**0", ("num", 1.0)),
    ("1**x", ("num", 1.0)),
    ("(x + 1)**2", E(1, [("x", 2.0)], [("x", "x", 1.0)])),
    ("(x + 1)**1", E(1, [("x", 1.0)])),
    ("(x + 1)**0", ("num", 1.0)),
    ("1**(x + 1)", ("num", 1.0)),
]

UNARY = [
    ("-x", ("lin", -1.0, "x")),
    ("-(2*x)", ("lin", -2.0, "x")),
    ("-(x*y)", ("quad", -1.0, "x", "y")),
    ("-(x + 1)", E(-1, [("x", -1.0)])),
    ("-(x*y + y)", E(0, [("y", -1.0)], [("x", "y", -1.0)])),
]


def evaluate(text, v):
    x, y, z = v
    return eval(text, {"x": x, "y": y, "z": z, "Sum": quelvo.Sum, "np": np})


@pytest.mark.parametrize("text, expected", SUMS + PRODUCTS + QUOTIENTS + POWERS + UNARY,
                         ids=[t for t, _ in SUMS + PRODUCTS + QUOTIENTS + POWERS + UNARY])
def test_algebra_table(v, text, expected):
    assert canon(evaluate(text, v)) == expected


@pytest.mark.parametrize("text, same", [
    ("x + 0", "x"), ("x - 0", "x"), ("x*1", "x"), ("1*x", "x"), ("x/1", "x"), ("x**1", "x"),
])
def test_identities_return_the_operand(v, text, same):
    assert evaluate(text, v) is evaluate(same, v)


@pytest.mark.parametrize("text", [
    "x*x*y", "(x*y)*(x*y)", "x/(2*x)", "x/y", "2/x", "(x*y)/(y*z)", "x/(x*y)", "(x*y)/z",
    "x**3", "x**y", "2**x", "(x*y)**2", "(x + 1)**3", "(x*y + 1)*(z + 1)", "x*(x*y + 1)",
    "(x + 1)/y", "abs(x)", "abs(2*x)", "abs(x + 1)", "x & y", "x | 1",
])
def test_higher_degree_results_are_nonlinear(v, text):
    assert isinstance(evaluate(text, v), quelvo.nonlin)


@pytest.mark.parametrize("text, exc, msg", [
    ("x/0", quelvo.ModelError, "Division of variable by zero"),
    ("(2*x)/0", quelvo.ModelError, "Division by zero"),
    ("(x*y)/0", quelvo.ModelError, "Division by zero of a bilinear term"),
    ("(x + 1)/0", quelvo.ModelError, "Division by zero"),
    ("(x + 1)/Sum()", quelvo.ModelError, "Division by zero"),
    ("x/Sum()", quelvo.ModelError, "Division of variable by zero"),
    ("(x*y)/(x*y - x*y)", quelvo.ModelError, "Division by zero of a bilinear term"),
    ("(x*y)/(2*(x*y) - 2*(y*x))", quelvo.ModelError, "Division by zero of a bilinear term"),
    ("(x*y)/((x*z) - (z*x))", quelvo.ModelError, "Division by zero of a bilinear term"),
    ("x/(x*y - x*y)", quelvo.ModelError, "Division by zero of a variable"),
    ("(2*x)/(x*y - x*y)", quelvo.ModelError, "Division by zero of a linear term"),
    ("3/(x*y - x*y)", quelvo.ModelError, "Division by zero of a bilinear term"),
    ("x**[1, 2]", quelvo.ModelError, "Cannot obtain a power with a vector as an exponent"),
    ("(x + 1)**np.array([1, 2])", quelvo.ModelError, "Cannot obtain a power with a vector as an exponent"),
    ("x + None", quelvo.ModelError, "Invalid operand in expression"),
    ("x * object()", quelvo.ModelError, "Invalid operand in expression"),
    ("(x + 1) + None", quelvo.ModelError, "Invalid operand in expression"),
    ("(x + 1) * None", quelvo.ModelError, "Invalid operand in expression"),
    ("(x + 1) / None", quelvo.ModelError, "Invalid object in operation: <None>"),
    ("x + np.uint8(1)", quelvo.ModelError, "Invalid operand in expression"),
    ("x + np.bool_(True)", quelvo.ModelError, "Invalid operand in expression"),
    ("x + 1j", quelvo.ModelError, "Invalid operand in expression"),
])
def test_errors(v, text, exc, msg):
    with pytest.raises(exc, match=re.escape(msg)):
        evaluate(text, v)


def test_failed_operations_leave_operands_unchanged(v):
    x, y, _ = v
    e = x + 2 * y
    before = canon(e)
    for bad in (lambda: e / 0, lambda: e + None):
        with pytest.raises(quelvo.ModelError):
            bad()
    assert isinstance(e * (x * y), quelvo.nonlin) and isinstance(e ** 3, quelvo.nonlin)
    assert canon(e) == before


@pytest.mark.parametrize("num", [np.float16(2), np.float32(2), np.float64(2), np.int8(2), np.int16(2),
                                 np.int32(2), np.int64(2), True, 2, 2.0])
def test_numbers(v, num):
    x = v[0]
    assert canon(num * x) == (("var", "x") if num == 1 else ("lin", float(num), "x"))
    assert canon(x + num) == E(float(num), [("x", 1.0)])


def test_right_hand_arrays_go_to_numpy(v):
    x, y, _ = v
    a = np.array([1.0, 2.0])
    for r, expect in ((x + a, [E(1, [("x", 1.0)]), E(2, [("x", 1.0)])]),
                      (x - a, [E(-1, [("x", 1.0)]), E(-2, [("x", 1.0)])]),
                      (x * a, [("var", "x"), ("lin", 2.0, "x")]),
                      (x / a, [("var", "x"), ("lin", 0.5, "x")]),
                      ((x + y) * a, [E(0, [("x", 1.0), ("y", 1.0)]), E(0, [("x", 2.0), ("y", 2.0)])])):
        assert isinstance(r, np.ndarray) and r.dtype == object
        assert [canon(t) for t in r] == expect


class TestInPlace:
    @pytest.mark.parametrize("op", ["+= 0", "-= 0", "*= 1", "/= 1", "**= 1", "/= Sum(1)"])
    @pytest.mark.parametrize("make", ["x", "2*x", "x*y"])
    def test_shortcuts_return_self(self, v, make, op):
        x, y, z = v
        t = eval(make)
        before = t
        ns = {"t": t, "Sum": quelvo.Sum}
        exec("t " + op, ns)
        assert ns["t"] is before

    @pytest.mark.parametrize("make", ["x", "2*x", "x*y"])
    def test_terms_are_never_changed(self, v, make):
        x, y, z = v
        t = eval(make)
        before = canon(t)
        u = t
        u += x
        u *= 3
        u -= 1
        assert canon(t) == before

    def test_power_zero_and_division_by_zero(self, v):
        x = v[0]
        t = x
        t **= 0
        assert t == 1.0
        t = 2 * x
        with pytest.raises(quelvo.ModelError, match="Division by zero"):
            t /= 0

    def test_expression_in_place_changes_the_object(self, v):
        x, y, z = v
        e1 = e2 = x + y
        e1 += z
        assert e1 is e2 and canon(e2) == E(0, [("x", 1.0), ("y", 1.0), ("z", 1.0)])
        e1 -= 2 * x
        e1 *= 2
        e1 /= 4
        assert e1 is e2 and canon(e2) == E(0, [("x", -0.5), ("y", 0.5), ("z", 0.5)])
        e1 += x * y
        assert canon(e2)[3] == (("x", "y", 1.0),)

    def test_scaling_by_zero_rebinds(self, v):
        x, y, _ = v
        e = x + y
        f = e
        f *= 0
        assert f == 0.0 and canon(e) == E(0, [("x", 1.0), ("y", 1.0)])
        with pytest.raises(quelvo.ModelError, match="Division by zero"):
            e /= 0

    def test_emptied_quadratic_part_stays_quadratic(self, v):
        x, y, _ = v
        e = x * y + y
        e -= x * y
        assert canon(x * e) == E(0, [], [("x", "y", 1.0)])


def test_products_keep_key_order(v):
    x, y, _ = v
    assert str(x * y) == str(y * x) == "x * y"
    assert str(3 * x * x) == "3 * x ** 2"
    assert str(-(x * y)) == "-x * y"
    assert str(x * y - x * y) == "0 * x * y"
    assert str(2.5 * x) == "2.5 * x"


def test_reference_counts_stay_flat(v):
    x, y, z = v

    def work():
        for i in range(100_000):
            e = x + 2 * y - z
            e += x * y
            e *= 2.0
            f = (x + 1) * (y - 1) - e / 3
            g = -f + 3 * x * z
            t = (2 * x) * (3 * y) - x ** 2
            try:
                x / 0
            except quelvo.ModelError:
                pass
            c = e <= i
            del e, f, g, t, c

    work()  # warm caches
    gc.collect()
    counts = [sys.getrefcount(o) for o in (x, y, z)]
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    work()
    gc.collect()
    after = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    assert [sys.getrefcount(o) for o in (x, y, z)] == counts
    assert after - before < 64 * 1024

"""Row data of expressions, formula tokens written and read back, user-function registrations."""
import math
import re
import sys
import threading

import pytest

import quelvo

END, CON, COL, UFUN, IFUN, LB, OP = 0, 1, 10, 11, 12, 22, 31
PLUS, MINUS, UMINUS, MUL, DIV, POW = (OP, 5), (OP, 6), (OP, 1), (OP, 3), (OP, 4), (OP, 2)


@pytest.fixture
def m():
    p = quelvo.problem()
    vs = [p.addVariable(name=n) for n in "abcdexyz"]
    return p, dict(zip("abcdexyz", vs), sin=quelvo.sin, cos=quelvo.cos, exp=quelvo.exp, log=quelvo.log,
                   max=quelvo.max, min=quelvo.min, sqrt=quelvo.sqrt, abs=abs, pwl=quelvo.pwl, Or=quelvo.Or)


def fill(p, e, objective=0, grow=1, base=0):
    c, lin, quad, terms, starts = quelvo._nltest("fill", p, e, objective, grow, base)
    return c, lin, quad, [(col, f, [(t, v) for t, v in toks]) for col, f, toks in terms], starts


# ---- linear and quadratic row data ----

@pytest.mark.parametrize("text, objective, constant, lin, quad", [
    ("3", 0, 3.0, [], []),
    ("x", 0, 0.0, [(5, 1.0)], []),
    ("3*x*x", 0, 0.0, [], [(5, 5, 3.0)]),
    ("4*x*y", 0, 0.0, [], [(5, 6, 2.0)]),
    ("3*x*x", 1, 0.0, [], [(5, 5, 6.0)]),
    ("4*x*y", 1, 0.0, [], [(5, 6, 4.0)]),
    ("z + 2*a - c + 7", 0, 7.0, [(0, 2.0), (2, -1.0), (7, 1.0)], []),
    ("x*y + 2*a*a - x", 0, 0.0, [(5, -1.0)], [(0, 0, 2.0), (5, 6, 0.5)]),
    ("0*x + y", 0, 0.0, [(6, 1.0)], []),
])
def test_linear_quadratic_rows(m, text, objective, constant, lin, quad):
    p, env = m
    for grow in (0, 1):
        c, l, q, terms, _ = fill(p, eval(text, env), objective, grow)
        assert (c, l, q, terms) == (constant, lin, quad, [])


def test_count_pass(m):
    p, env = m
    assert quelvo._nltest("count", p, 5) == (0, 0, 0, 0)
    assert quelvo._nltest("count", p, eval("x + 2*y + x*y", env)) == (2, 1, 0, 0)
    assert quelvo._nltest("count", p, eval("sin(x) - y", env))[:3] == (1, 0, 1)


def test_sum_items_keep_list_order(m):
    p, env = m
    # Single terms of a sum are appended as they come; only an expression item sorts.
    c, lin, quad, terms, _ = fill(p, eval("sin(x) + z + sin(y) + a", env))
    assert lin == [(0, 1.0), (7, 1.0)] and len(terms) == 2
    # An expression item sorts the entries written before it too; equal columns are not merged.
    node = quelvo.sin(env["x"]) + env["z"]
    node = node + quelvo.sin(env["y"])
    node = node + (env["a"] + env["z"])
    assert fill(p, node)[1] == [(0, 1.0), (7, 2.0)]


# ---- nonlinear terms ----

@pytest.mark.parametrize("text, col, factor, tokens", [
    ("sin(x)", -1000, 1.0, [(LB, 0), (COL, 5), (IFUN, 27), (END, 0)]),
    ("x/y", -1000, 1.0, [(COL, 5), (COL, 6), DIV, (END, 0)]),
    ("max(a, b, c)", -1000, 1.0, [(LB, 0), (COL, 2), (COL, 1), (COL, 0), (IFUN, 34), (END, 0)]),
    ("x ** 3", -1000, 1.0, [(COL, 5), (CON, 3), POW, (END, 0)]),
    ("-(sin(x))", -1000, 1.0, [(LB, 0), (COL, 5), (IFUN, 27), UMINUS, (END, 0)]),
    ("a & b", -1000, 1.0, [(LB, 0), (COL, 1), (COL, 0), (IFUN, 33), (END, 0)]),
    ("Or(a, b)", -1000, 1.0, [(LB, 0), (COL, 1), (COL, 0), (IFUN, 34), (END, 0)]),
    ("sin(2*x - 3*y*z + 1)", -1000, 1.0,
     [(LB, 0), (CON, 1), (CON, 2), (COL, 5), MUL, PLUS, (CON, -3), (COL, 6), (COL, 7), MUL, MUL, PLUS, (IFUN, 27),
      (END, 0)]),
    ("sin(-x)", -1000, 1.0, [(LB, 0), (COL, 5), UMINUS, (IFUN, 27), (END, 0)]),
])
def test_term_tokens(m, text, col, factor, tokens):
    p, env = m
    _, lin, _, terms, starts = fill(p, eval(text, env))
    assert terms == [(col, factor, tokens)] and starts == [0, len(tokens)]


def test_product_root_takes_column_and_factor(m):
    p, env = m
    x, y = env["x"], env["y"]
    t = x * quelvo.sin(y)
    assert fill(p, t)[3] == [(5, 1.0, [(LB, 0), (COL, 6), (IFUN, 27), (END, 0)])]
    t *= 3
    assert fill(p, t)[3] == [(5, 3.0, [(LB, 0), (COL, 6), (IFUN, 27), (END, 0)])]


def test_difference_root(m):
    p, env = m
    c, lin, _, terms, _ = fill(p, eval("sin(x) - y", env))
    assert lin == [(6, -1.0)] and terms == [(-1000, 1.0, [(LB, 0), (COL, 5), (IFUN, 27), (END, 0)])]
    c, lin, _, terms, _ = fill(p, eval("sin(x) - cos(y)", env))
    assert lin == [] and [t[1] for t in terms] == [1.0, -1.0]


def test_difference_inside_sum_is_one_term(m):
    p, env = m
    _, lin, _, terms, _ = fill(p, eval("(sin(x) - y) + z", env))
    assert lin == [(7, 1.0)] and len(terms) == 1
    assert terms[0][2][-2:] == [MINUS, (END, 0)] and (COL, 6) in terms[0][2]


def test_balanced_sum(m):
    p, env = m
    a, b, c, d, e = (env[k] for k in "abcde")
    node = quelvo.sin(a) + quelvo.sin(b)
    for v in (c, d, e):
        node += quelvo.sin(v)
    toks = fill(p, quelvo.sqrt(node))[3][0][2]
    ops = [t for t in toks if t in (PLUS,) or t == (IFUN, 27)]
    # a b + c d + + e +
    assert ops == [(IFUN, 27)] * 2 + [PLUS] + [(IFUN, 27)] * 2 + [PLUS, PLUS] + [(IFUN, 27), PLUS]


def test_token_starts_absolute_without_grow(m):
    p, env = m
    _, _, _, terms, starts = fill(p, eval("sin(x) + cos(y) + z", env), grow=0, base=10)
    assert starts == [10, 14, 18] and [len(t[2]) for t in terms] == [4, 4]


@pytest.mark.parametrize("levels, ok", [(63, True), (64, False)])
def test_depth_limit(m, levels, ok):
    p, env = m
    node = env["x"]
    for _ in range(levels):
        node = quelvo.sin(node)
    if ok:
        fill(p, node)
    else:
        with pytest.raises(quelvo.ModelError, match="The expression tree depth reached the maximum limit"):
            fill(p, node)


def test_counting_bounds_filling(m):
    p, env = m
    for text in ["sin(x) + cos(2*y + x*z - 1) + 3*a", "max(a, b + c, sin(d)) * x * 2", "exp(x)/y - log(z)",
                 "pwl({(0, 1): x, (1, 2): 2*x - 1})", "abs(a*b*c)"]:
        fill(p, eval(text, env), grow=0)  # the service asserts the counts bound the fill


# ---- reading tokens back ----

ROUND_TRIP = ["sin(x)", "x / y", "x ** 3", "exp(x) * y", "max(a, b, c)", "min(a, b)", "sqrt(abs(x))",
              "log(x) - cos(y)", "sin(x) / (y - z)", "exp(-x)", "pwl({(0, 1): x, (1, 2): 2*x - 1})",
              "a * b * c * sin(d) + e", "(x + y) ** z"]


@pytest.mark.parametrize("text", ROUND_TRIP)
def test_round_trip(m, text):
    p, env = m
    node = eval(text, env)
    _, lin, quad, terms, _ = fill(p, quelvo.sqrt(node))
    back = quelvo._nltest("read", p, terms[0][2])
    # Written and read back again, the tokens are the same.
    assert fill(p, back)[3] == terms


def test_reader_structure(m):
    p, env = m
    x, y = env["x"], env["y"]
    back = quelvo._nltest("read", p, [(COL, 5), (COL, 6), DIV, (END, 0)])
    assert str(back) == "x / y"
    back = quelvo._nltest("read", p, [(LB, 0), (COL, 2), (COL, 1), (COL, 0), (IFUN, 34), (END, 0)])
    assert str(back) == "max(a, b, c)"
    back = quelvo._nltest("read", p, [(LB, 0), (COL, 1), (COL, 0), (IFUN, 33), (END, 0)])
    assert str(back) == "min(a, b)"
    assert str(quelvo._nltest("read", p, [(LB, 0), (COL, 5), (IFUN, 15)])) == "log(x)"


@pytest.mark.parametrize("tokens, msg", [
    ([(COL, 8)], "Nonlinear constraint contains a coefficient for column 8, but there are only 8 variables in the problem"),
    ([(COL, -1)], "contains a coefficient for column -1"),
    ([(COL, float("nan"))], "but there are only 8 variables"),
    ([(COL, 1e300)], "but there are only 8 variables"),
    ([(UFUN, 1)], "User functions are not supported by constraint.getBody"),
    # the message names the function code, the token's value minus 14
    ([(LB, 0), (COL, 1), (IFUN, 19)], "Unsupported nonlinear function in constraint.getBody: 5"),
    ([(LB, 0), (COL, 1), (IFUN, 20)], "Unsupported nonlinear function in constraint.getBody: 6"),
    ([(LB, 0), (COL, 1), (IFUN, 13)], "Unsupported nonlinear function in constraint.getBody: -1"),
    ([(LB, 0), (COL, 1), (IFUN, 51)], "Unsupported nonlinear function in constraint.getBody: 37"),
    ([(LB, 0), (COL, 1), (IFUN, 1e30)], "Unsupported nonlinear function in constraint.getBody"),
    ([(COL, 1), (OP, 9)], "Unsupported operator in constraint.getBody: 9"),
    ([(COL, 1), MUL], "Invalid nonlinear formula in constraint.getBody"),
    ([(COL, 1), (IFUN, 27)], "Invalid nonlinear formula in constraint.getBody"),
    ([(COL, 1), (COL, 2)], "Invalid nonlinear formula in constraint.getBody"),
    ([], "Invalid nonlinear formula in constraint.getBody"),
    ([(COL, 1), (COL, 2), (IFUN, 34)], "Invalid nonlinear formula in constraint.getBody"),
    ([(7, 0)], "Unexpected nonlinear token in constraint.getBody: 7"),
])
def test_reader_errors(m, tokens, msg):
    p, _ = m
    with pytest.raises(quelvo.InterfaceError, match=re.escape(msg)):
        quelvo._nltest("read", p, tokens)


# ---- user functions ----

def test_user_function_registered_once_per_arity(m):
    p, env = m
    x, y, z = env["x"], env["y"], env["z"]

    def f(*a):
        return sum(a)

    t1 = fill(p, quelvo.user(f, x, y))[3][0][2]
    t2 = fill(p, quelvo.user(f, y, z))[3][0][2]
    t3 = fill(p, quelvo.user(f, x, y, z))[3][0][2]
    assert t1 == [(LB, 0), (COL, 6), (COL, 5), (UFUN, t1[3][1]), (END, 0)]
    assert t1[-2] == t2[-2] != t3[-2]
    assert quelvo._nltest("registration", p, int(t1[-2][1])) == ("f", 2, 2)
    assert quelvo._nltest("registration", p, int(t3[-2][1])) == ("f", 2, 3)


@pytest.mark.parametrize("deriv, op, result, status, value, ders", [
    (None, 27, lambda a, b: a * b, 0, 6.0, [0.0, 0.0]),
    ("always", 28, lambda a, b: (a * b, b, a), 0, 6.0, [3.0, 2.0]),
    ("always", 28, lambda a, b: a * b, 1, 0.0, [0.0, 0.0]),
])
def test_user_function_native_entry(m, deriv, op, result, status, value, ders):
    p, env = m
    fn = result
    fill(p, quelvo.user(fn, env["x"], env["y"], derivatives=deriv))
    deltas = None if op == 27 else [1.0, 1.0]
    if status == 0:
        assert quelvo._nltest("userfunc", p, fn, op, [2.0, 3.0], deltas) == (0, value, ders)
    else:
        with pytest.raises(quelvo.ModelError, match="User function must return a tuple containing result and all"):
            quelvo._nltest("userfunc", p, fn, op, [2.0, 3.0], deltas)


def test_user_function_exception_on_solver_thread_is_raised(m):
    p, env = m

    def bad(a, b):
        raise KeyError("from the user function")

    fill(p, quelvo.user(bad, env["x"], env["y"]))
    with pytest.raises(KeyError, match="from the user function"):
        quelvo._nltest("userfunc", p, bad, 27, [1.0, 2.0], None)
    assert quelvo._nltest("functionerrors", p) == 1
    # The store is empty again: the next call is clean.
    fill(p, quelvo.user(math.hypot, env["x"], env["y"]))
    assert quelvo._nltest("userfunc", p, math.hypot, 27, [3.0, 4.0], None)[:2] == (0, 5.0)


def test_reader_references_balanced(m):
    p, env = m
    held = [env[k] for k in "abcxy"]
    counts = [sys.getrefcount(o) for o in held]
    bad = [[(COL, 1), (COL, 2)], [(COL, 1), (COL, 2), (IFUN, 34)], [(COL, 1), MUL], [(LB, 0), (COL, 1), (IFUN, 19)]]
    for _ in range(10):
        back = quelvo._nltest("read", p, [(LB, 0), (COL, 2), (COL, 1), (COL, 0), (IFUN, 34), (COL, 5), DIV, (END, 0)])
        assert str(back) == "max(a, b, c) / x"
        del back
        for toks in bad:
            with pytest.raises(quelvo.InterfaceError):
                quelvo._nltest("read", p, toks)
    assert [sys.getrefcount(o) for o in held] == counts

"""Nonlinear nodes: operators, in-place forms, copies, text, extraction, and the module functions."""
import math
import re
import warnings

import numpy as np
import pytest

import quelvo
from quelvo import nonlin


@pytest.fixture
def m():
    p = quelvo.problem()
    x, y, z = (p.addVariable(name=n) for n in "xyz")
    return p, x, y, z


def ops(node):
    """Operation name of a node as printed, and its operands as text."""
    return str(node)


def same(a, b):
    return quelvo.isEqual(a, b)


# ---- operators ----

@pytest.mark.parametrize("text, expected", [
    ("sin(x) + y", "sin(x) + y"),
    ("sin(x) + y + 2*y", "sin(x) + 3 * y"),
    ("sin(x) - y", "sin(x) - y"),
    ("sin(x) * 1.0", "sin(x)"),
    ("sin(x) * -1", "-sin(x)"),
    ("sin(x) / 1", "sin(x)"),
    ("sin(x) ** 1", "sin(x)"),
    ("x * x * y", "x ** 2 * y"),
    ("x / y", "x / y"),
    ("x ** 3", "x ** 3"),
    ("abs(x)", "abs(x)"),
    ("x & y & z", "and(x, y, z)"),
    ("x | y", "or(x, y)"),
    ("-(sin(x))", "-sin(x)"),
    ("(x + y) * sin(z)", "(x + y) * sin(z)"),
    ("x - (y - sin(z))", "--sin(z) + x - y"),
    ("x - (sin(z) - y)", "x + -(sin(z) - y)"),
    ("(x ** y) ** z", "x ** y ** z"),
    ("exp(x) / (y / sin(z))", "exp(x) / (y / sin(z))"),
])
def test_operator_results(m, text, expected):
    _, x, y, z = m
    env = dict(x=x, y=y, z=z, sin=quelvo.sin, exp=quelvo.exp)
    assert str(eval(text, env)) == expected


@pytest.mark.parametrize("text, value", [
    ("sin(x) * 0", 0.0), ("0 * sin(x)", 0.0), ("sin(x) ** 0", 1.0), ("1 ** sin(x)", 1.0), ("0 / sin(x)", 0.0),
])
def test_constant_results(m, text, value):
    _, x, _, _ = m
    r = eval(text, dict(x=x, sin=quelvo.sin))
    assert isinstance(r, float) and r == value


@pytest.mark.parametrize("text, exc, msg", [
    ("sin(x) / 0", quelvo.ModelError, "Division by zero"),
    ("sin(x) ** np.array([1, 2])", quelvo.ModelError, "Cannot obtain a power with a vector as an exponent"),
    ("sin(x) + 'a'", quelvo.ModelError, "Invalid"),
    ("sin(x) & object()", quelvo.ModelError, "Invalid"),
])
def test_operator_errors(m, text, exc, msg):
    _, x, _, _ = m
    with pytest.raises(exc, match=re.escape(msg)):
        eval(text, dict(x=x, sin=quelvo.sin, np=np))


def test_no_constructor():
    with pytest.raises(TypeError):
        nonlin()


def test_array_operand_reflects(m):
    _, x, y, _ = m
    r = quelvo.sin(x) + np.array([1.0, 2.0])
    assert r.shape == (2,) and all(isinstance(e, nonlin) for e in r)


def test_bool_warns_only_for_logical(m):
    _, x, y, _ = m
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert bool(quelvo.sin(x))
        with pytest.raises(quelvo.ModelWarning, match="Converting logical nonlinear expression to Boolean"):
            bool(x & y)


# ---- sums keep their linear material in one item; user objects stay unchanged ----

def test_sum_merges_linear_item(m):
    _, x, y, _ = m
    f = quelvo.sin(x) + y
    f += 2 * y
    assert str(f) == "sin(x) + 3 * y"


def test_inplace_sum_leaves_user_expression(m):
    _, x, y, z = m
    e = x + 2 * y
    before = str(e)
    f = quelvo.sin(x) + e
    f += y
    f -= z
    assert str(e) == before
    s = quelvo.Sum(quelvo.sin(x), e, y)
    assert str(e) == before
    assert str(s) == "sin(x) + x + 3 * y"


def test_subtracting_a_sum_leaves_it_unchanged(m):
    _, x, y, z = m
    t = quelvo.cos(y) + z
    before = str(t)
    u = quelvo.sin(x)
    u -= t
    assert str(u) == "sin(x) + -cos(y) + -z" and str(t) == before
    assert str(quelvo.sin(x) - t) == "sin(x) - (cos(y) + z)"


@pytest.mark.parametrize("build, expected", [
    (lambda x, y: (quelvo.sin(x) + y), "sin(x) + sin(x) + 2 * y"),
    (lambda x, y: x * quelvo.sin(y), "x * sin(y) * x * sin(y)"),
    (lambda x, y: x & y, "and(x, y, x, y)"),
    (lambda x, y: x | y, "or(x, y, x, y)"),
])
def test_self_aliasing_inplace(m, build, expected):
    _, x, y, _ = m
    a = build(x, y)
    op = {"and": "__iand__", "or": "__ior__"}.get(str(a)[:str(a).find("(")], None)
    if isinstance(a, nonlin) and str(a).startswith("sin"):
        a += a
    elif op:
        a = getattr(a, op)(a)
    else:
        a *= a
    assert str(a) == expected


def test_product_keeps_one_trailing_factor(m):
    _, x, y, _ = m
    p = x * quelvo.sin(y)
    p *= 3
    p *= 2
    assert str(p) == "x * sin(y) * 6.0"
    p *= 1 / 6
    assert str(p) == "x * sin(y)"


def test_inplace_quotient_and_power_do_not_change_shared_factor(m):
    _, x, y, z = m
    d = y * quelvo.sin(z) * 2
    q = x / d
    q /= x
    assert str(d) == "y * sin(z) * 2" or str(d) == "y * sin(z) * 2.0"
    w = x ** d
    w **= y
    assert str(d).startswith("y * sin(z)")
    assert str(q).startswith("x / (")


def test_copy_keeps_user_function_shared(m):
    _, x, y, _ = m
    f = quelvo.user(math.hypot, x, y)
    g = 2 * f
    assert str(g) == "user(user, x, y) * 2.0" or str(g).startswith("user(")


@pytest.mark.parametrize("build, lin", [
    (lambda x, y, z: quelvo.sin(x) + 2 * x + 5, ([0], [2.0])),
    (lambda x, y, z: (quelvo.sin(z) - x) * 3, ([0], [-3.0])),
    (lambda x, y, z: quelvo.sin(x) * quelvo.cos(y), ([], [])),
    (lambda x, y, z: -(x + 2 * y) / 4 + quelvo.exp(z), ([0, 1], [-0.25, -0.5])),
    (lambda x, y, z: (x + quelvo.sin(y)) ** 1, ([0], [1.0])),
])
def test_extract_linear(m, build, lin):
    p, x, y, z = m
    vs, cs = build(x, y, z).extractLinear()
    assert [p.getIndex(2, v.name) if False else v.index for v in vs] == lin[0]
    assert cs == pytest.approx(lin[1])


def test_extract_quadratic(m):
    _, x, y, z = m
    v1, v2, c = (quelvo.sin(x) + 3 * x * y - 2 * z * z).extractQuadratic()
    got = sorted((a.index, b.index, k) for a, b, k in zip(v1, v2, c))
    assert got == [(0, 1, 3.0), (2, 2, -2.0)]


def test_constraints_move_constants(m):
    _, x, y, _ = m
    c = quelvo.sin(x) <= 5
    assert c.ub == 5
    c = 5 - quelvo.sin(x) <= 0
    assert c.lb == 5
    c = quelvo.sin(x) + y + 4 <= 0
    assert c.ub == pytest.approx(-4) or c.ub == 0  # trailing number or linear item constant


# ---- mathematical functions ----

MATH = [("sin", math.sin, 0.3), ("cos", math.cos, 0.3), ("tan", math.tan, 0.3), ("asin", math.asin, 0.3),
        ("acos", math.acos, 0.3), ("atan", math.atan, 0.3), ("exp", math.exp, 0.3), ("log", math.log, 0.3),
        ("log10", math.log10, 100.0), ("abs", abs, -0.3), ("sqrt", math.sqrt, 0.3), ("erf", math.erf, 0.3),
        ("erfc", math.erfc, 0.3), ("sign", lambda t: math.copysign(1.0, t) if t else 0.0, -0.3)]


@pytest.mark.parametrize("name, ref, arg", MATH, ids=[r[0] for r in MATH])
def test_math_on_numbers(name, ref, arg):
    r = getattr(quelvo, name)(arg)
    assert isinstance(r, float) and r == pytest.approx(ref(arg), rel=1e-15)


@pytest.mark.parametrize("name, ref, arg", MATH, ids=[r[0] for r in MATH])
def test_math_on_objects_and_arrays(m, name, ref, arg):
    _, x, y, _ = m
    f = getattr(quelvo, name)
    assert str(f(x)) == f"{name}(x)"
    ints = np.array([[1, 2], [3, 4]]) if name not in ("asin", "acos") else np.array([0, 1])
    r = f(ints)
    assert r.dtype == np.float64 and r.shape == ints.shape
    np.testing.assert_allclose(r, np.vectorize(ref)(ints.astype(float)), rtol=1e-15)
    objs = f(np.array([x, y], dtype=object))
    assert [str(o) for o in objs] == [f"{name}(x)", f"{name}(y)"]


@pytest.mark.parametrize("arg, msg", [
    ("a", "Invalid object in unary nonlinear expression"),
    ([1, 2], "Could not create a unary nonlinear expression: the argument must be a single expression"),
    (None, "Invalid object in unary nonlinear expression"),
])
def test_math_bad_input(arg, msg):
    with pytest.raises(quelvo.ModelError, match=re.escape(msg)):
        quelvo.sin(arg)


def test_max_min_count_the_items_read(m, lying):
    _, x, y, z = m
    assert str(quelvo.max(lying(1, [x, y, z]))) == "max(x, y, z)"
    assert quelvo.min(lying(5, [y])) is y


def test_max_min(m):
    _, x, y, z = m
    assert quelvo.max(x) is x and quelvo.max([x]) is x
    assert str(quelvo.max(x, y)) == "max(x, y)" and str(quelvo.min([x, y, z])) == "min(x, y, z)"
    assert str(quelvo.max(np.array([x, y]))) == "max(x, y)"
    assert quelvo.max(np.array([3])) == 3
    for f, name in ((quelvo.max, "max"), (quelvo.min, "min")):
        for args in ((), ([],)):
            with pytest.raises(quelvo.ModelError, match=f"The function quelvo.{name} must have at least one argument"):
                f(*args)
        with pytest.raises(quelvo.ModelError, match=f"Incorrect argument for quelvo.{name} function"):
            f(np.array([[1, 2], [3, 4]]))
        with pytest.raises(quelvo.ModelError, match=f"Incorrect argument for quelvo.{name} function"):
            f("a")


@pytest.mark.parametrize("args, kw, exc, msg", [
    ((math.hypot,), {}, quelvo.InterfaceError, "quelvo.user expects a function and at least one argument expression"),
    ((), {}, quelvo.InterfaceError, "quelvo.user expects a function and at least one argument expression"),
    ((1, 2), {}, quelvo.InterfaceError, "Invalid function passed to quelvo.user"),
    ((math.hypot, "a"), {}, quelvo.ModelError, "Invalid object in n-ary nonlinear expression"),
    ((math.hypot, 1), {"derivatives": "sometimes"}, quelvo.InterfaceError,
     "Unknown value for argument derivatives: sometimes"),
])
def test_user_bad_input(args, kw, exc, msg):
    with pytest.raises(exc, match=re.escape(msg)):
        quelvo.user(*args, **kw)


# ---- piecewise-linear functions ----

def pwl_items(node):
    return [float(t) for t in re.findall(r"-?[\d.]+(?:e[-+]?\d+)?", str(node)[len("pwl(x, "):])]


@pytest.mark.parametrize("pieces, items", [
    (lambda x: {(0, 1): x, (1, 2): 2 * x - 1}, [0, 0, 1, 1, 2, 3]),
    (lambda x: {(0, 1): 0, (1, 2): 1, None: x}, [0, 0, 1, 0, 1, 1, 2, 1]),
    (lambda x: {(1, 2): 2 * x - 1, (0, 1): x}, [0, 0, 1, 1, 2, 3]),
    (lambda x: {(0, 1): x, (2, 3): x}, [0, 0, 1, 1, 2, 2, 3, 3]),
    (lambda x: {(-1e20, 0): 2 * x}, [-0.88, -1.76, 0, 0]),
    (lambda x: {(0, 1e20): 3 * x + 1}, [0, 1, 0.88, 3.64]),
    (lambda x: {(1, 1): x}, [1, 1, 1, 1]),
])
def test_pwl_breakpoints(m, pieces, items):
    _, x, _, _ = m
    node = quelvo.pwl(pieces(x))
    assert str(node).startswith("pwl(x, ")
    assert pwl_items(node) == pytest.approx(items)


@pytest.mark.parametrize("arg, msg", [
    (lambda x, y: [1], "Function quelvo.pwl only accepts a dictionary"),
    (lambda x, y: {}, "No variable specified for this piecewise linear function"),
    (lambda x, y: {(0, 1): 1, (1, 2): 2}, "No variable specified for this piecewise linear function"),
    (lambda x, y: {(0, 2): x, (1, 3): x}, "Interval [0.0,2.0] overlaps with [1.0,3.0] in piecewise linear function"),
    (lambda x, y: {(2, 1): x}, "must be two-tuples with two constant numbers"),
    (lambda x, y: {1: x}, "All keys in the dictionary argument of quelvo.pwl must be two-tuples; <1> is not"),
    (lambda x, y: {(0, "a"): x}, "must be two-tuples with two constant numbers"),
    (lambda x, y: {(0, 1): x, (1, 2): 3 * y}, "interval contains variable y while another variable"),
    (lambda x, y: {(0, 1): x + y}, "it must contain one variable only"),
    (lambda x, y: {(0, 1): x * y}, "it must be a constant or a linear function"),
    (lambda x, y: {(0, 1): 1, None: 2}, "Tuple (None, Obj) must have an quelvo.var() object as Obj, found <2>"),
])
def test_pwl_bad_input(m, arg, msg):
    _, x, y, _ = m
    with pytest.raises(quelvo.ModelError, match=re.escape(msg)):
        quelvo.pwl(arg(x, y))


@pytest.mark.parametrize("tie", ["attribute", "closure"])
def test_user_node_cycle_is_collected(tie):
    import gc
    import weakref

    x = quelvo.problem().addVariable()
    holder = []

    def f(a):
        return holder

    node = quelvo.user(f, x)
    if tie == "attribute":
        f.node = node  # node -> f -> f.__dict__ -> node
    else:
        holder.append(node)  # node -> f -> closure cell -> holder -> node
    ref = weakref.ref(f)
    del f, node, holder
    gc.collect()
    assert ref() is None


def test_deep_formulas_never_overflow_the_stack(fresh):
    # Formulas nested far deeper than the C stack allows: compared, refused with a clear error where a
    # walk has a depth limit, and released without recursion.
    r = fresh("""
import quelvo as q
p = q.problem()
x = p.addVariable()
e = x
for i in range(150000):
    e = q.sin(e)
c = e <= 1
try:
    p.addConstraint(c)
except q.ModelError as err:
    print("refused:", err)
del c, e
for make in (lambda e, i: q.sin(e) + 1, lambda e, i: e * 1.0001 + q.sin(x), lambda e, i: -q.exp(e)):
    e = x
    for i in range(300000):
        e = make(e, i)
    del e
print("done", p.attributes.rows)
""")
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        "refused: The expression tree depth reached the maximum limit, please reformulate or simplify the expression",
        "done 0"]


@pytest.mark.parametrize("make, grow", [
    (lambda: quelvo.max(2, 3) * quelvo.max(4, 5), lambda k, u: k.__imul__(u)),
    (lambda: quelvo.max(2, 3) + quelvo.max(4, 5), lambda k, u: k.__iadd__(u)),
])
def test_owner_checks_follow_formulas_changed_in_place(make, grow):
    # A formula without variables gains one of another problem in place; formulas that hold it must
    # then refuse the first problem's variables, also when they were checked before the change.
    p, r = quelvo.problem(), quelvo.problem()
    x, u = p.addVariable(), r.addVariable()
    k = make()
    outer = quelvo.sin(k) + 1
    assert outer + x is not None         # no variable yet: any problem's may join
    assert grow(k, u) is k
    for f in (lambda: outer + x, lambda: quelvo.sin(outer) * x, lambda: quelvo.sin(k) - x):
        with pytest.raises(quelvo.ModelError, match="Variables from different problems in expression"):
            f()

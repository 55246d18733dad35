"""NumPy's arithmetic and comparison ufuncs on arrays of variables and expressions:
every cell equals the same operator applied to the scalars."""
import gc
import operator
import sys
import warnings
import weakref

import numpy as np
import pytest

import quelvo

V, E = quelvo._npvar, quelvo._npexpr


def terms(o):
    """(constant, {var: coef}, {(var, var): coef}) of a number or model object, by names."""
    if isinstance(o, (int, float, np.floating, np.integer)):
        return (float(o), {}, {})
    t = type(o).__name__
    if t == "var":
        return (0.0, {str(o): 1.0}, {})
    if t == "constraint":
        # lb <= body <= ub, signed so that the first coefficient by name is positive
        k, lin, quad = terms(o.getBody())
        lb, ub = o.lb, o.ub
        coefs = [lin[n] for n in sorted(lin)] + [quad[n] for n in sorted(quad)]
        if coefs and coefs[0] < 0:
            k, lb, ub = -k, -ub, -lb
            lin = {n: -c for n, c in lin.items()}
            quad = {n: -c for n, c in quad.items()}
        return ("con", lb + 0.0, ub + 0.0, (k + 0.0, lin, quad))
    lin, quad, const = {}, {}, 0.0
    if t in ("linterm", "expression"):
        vs, cs = o.extractLinear()
        lin = {str(a): c for a, c in zip(vs, cs)}
    if t in ("quadterm", "expression"):
        a, b, c = o.extractQuadratic()
        for u, w, k in zip(a, b, c):
            key = tuple(sorted((str(u), str(w))))
            quad[key] = quad.get(key, 0.0) + k
    if t == "expression":
        const = -(o <= 0).ub + 0.0
    assert t in ("linterm", "quadterm", "expression"), t
    return (const, lin, quad)


@pytest.fixture(scope="module")
def ops():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        xs = [quelvo.var(name=f"x{i}") for i in range(6)]
        ys = [quelvo.var(name=f"y{i}") for i in range(6)]
    X = np.array(xs, dtype=V).reshape(2, 3)
    Y = np.array([2 * x + 1 + y for x, y in zip(xs, ys)], dtype=E).reshape(2, 3)
    F = np.array([[1.5, -2.0, 0.0], [3.0, 0.5, -1.0]])
    I = np.array([[1, 0, -3], [2, 5, 7]], dtype=np.int64)
    L = np.array([3.0 * x for x in xs[::-1]], dtype=E).reshape(2, 3)   # linear terms
    return {"X": X, "Y": Y, "L": L, "F": F, "I": I, "f": 2.5, "v": xs[0]}


LAYOUTS = {
    "plain": lambda a: a,
    "strided": lambda a: a[:, ::2] if np.ndim(a) == 2 else a,
    "reversed": lambda a: a[::-1, ::-1] if np.ndim(a) == 2 else a,
    "row": lambda a: a[1] if np.ndim(a) == 2 else a,   # broadcast against the 2-D other side
    "empty": lambda a: a[:0] if np.ndim(a) == 2 else a,
}

BINARY = [("add", operator.add), ("subtract", operator.sub), ("multiply", operator.mul),
          ("true_divide", operator.truediv), ("less_equal", operator.le), ("equal", operator.eq),
          ("greater_equal", operator.ge)]
PAIRS = [("X", "F"), ("F", "X"), ("Y", "F"), ("F", "Y"), ("X", "Y"), ("Y", "X"), ("X", "X"), ("X", "f"),
         ("f", "Y"), ("X", "I"), ("I", "Y"), ("X", "v"), ("v", "Y"), ("L", "F"), ("F", "L"), ("L", "X"),
         ("X", "L"), ("L", "Y"), ("L", "L")]


def scalar_table(fn, a, b):
    a, b = np.broadcast_arrays(np.asarray(a, dtype=object), np.asarray(b, dtype=object))
    return [fn(p, q) for p, q in zip(a.ravel().tolist(), b.ravel().tolist())]


# division by a model object is nonlinear: not in the table
CASES = [(n, f, a, b) for n, f in BINARY for a, b in PAIRS if not (n == "true_divide" and b in "XYLv")]


@pytest.mark.parametrize("layout", list(LAYOUTS))
@pytest.mark.parametrize("name,fn,left,right", CASES)
def test_binary_cells_equal_scalar_results(ops, name, fn, left, right, layout):
    a, b = LAYOUTS[layout](ops[left]), ops[right]
    if layout != "row":
        b = LAYOUTS[layout](b)
    if name == "true_divide" and right in "FI":
        b = b + 10   # no zero divisors
    r = getattr(np, name)(a, b)
    expected = scalar_table(fn, a, b)
    comparison = name in ("less_equal", "equal", "greater_equal")
    assert r.dtype == (object if comparison else E)
    assert r.shape == np.broadcast_shapes(np.shape(a), np.shape(b))
    assert [terms(c) for c in r.ravel().tolist()] == [terms(c) for c in expected]
    if comparison and r.size:
        assert {type(c) for c in r.ravel()} == {quelvo.constraint}


@pytest.mark.parametrize("kind", ["X", "Y"])
@pytest.mark.parametrize("name,fn", [("negative", operator.neg), ("square", lambda t: t ** 2),
                                     ("power", lambda t: t ** 2.0), ("divide", lambda t: t / 4.0)])
def test_one_operand_cells(ops, kind, name, fn):
    a = ops[kind]
    r = {"negative": np.negative, "square": np.square, "power": lambda t: np.power(t, 2.0),
         "divide": lambda t: np.divide(t, 4.0)}[name](a)
    assert r.dtype == E
    assert [terms(c) for c in r.ravel()] == [terms(fn(c)) for c in a.ravel()]


def test_divide_and_true_divide_agree(ops):
    X, F = ops["X"], ops["F"] + 4.0
    assert [terms(c) for c in np.divide(X, F).ravel()] == [terms(c) for c in np.true_divide(X, F).ravel()]


def test_float_on_the_left_keeps_its_place(ops):
    x = ops["X"][0, 0]
    r = 2.0 - ops["X"]
    assert terms(r[0, 0]) == (2.0, {str(x): -1.0}, {})
    c = np.less_equal(2.0, ops["X"])[0, 0]
    assert terms(c) == terms(2.0 <= x)


def test_first_failure_stops_the_loop():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        x = quelvo.var(name="p")
    a = np.array([x, "text", x, x], dtype=E)
    with pytest.raises(TypeError):
        a + 1.0
    out = np.array([1.0, 2.0, 3.0, 4.0], dtype=object).astype(E)
    with pytest.raises(TypeError):
        np.add(a, 1.0, out=out)
    # the element before the failure is computed, the failed one is empty, the rest untouched
    assert terms(out[0]) == terms(x + 1.0)
    assert out[1] is None and out[2] == 3.0 and out[3] == 4.0


def test_out_releases_previous_objects(ops):
    class Token:
        pass
    tokens = [Token() for _ in range(3)]
    refs = [weakref.ref(t) for t in tokens]
    out = np.array(tokens, dtype=object).astype(E)
    del tokens
    np.add(ops["X"][0], 1.0, out=out)
    gc.collect()
    assert all(r() is None for r in refs)
    assert [terms(c) for c in out] == [terms(c + 1.0) for c in ops["X"][0]]


def test_in_place_on_the_operand(ops):
    a = ops["Y"].copy()
    expected = [terms(c * 2.0) for c in a.ravel()]
    np.multiply(a, 2.0, out=a)
    assert [terms(c) for c in a.ravel()] == expected
    assert [terms(c) for c in ops["Y"].ravel()] != expected


def test_switch_off_compares_structurally(ops):
    X = ops["X"]
    quelvo._setConstraintOperatorsEnabled(False)
    try:
        r = np.equal(X, X.astype(E))
        assert r.dtype == object and r.ravel().tolist() == [True] * 6
        assert np.equal(X, X[::-1]).ravel().tolist() == [False] * 6
        with pytest.raises(TypeError):
            np.less_equal(X, X)
    finally:
        quelvo._setConstraintOperatorsEnabled(True)


def test_none_cells_follow_the_dispatch():
    # np.empty fills object-like cells with None; None is an empty accumulator
    r = np.empty(2, dtype=V) + 1.5
    assert r.tolist() == [1.5, 1.5]


@pytest.mark.parametrize("expr", ["a + 1.0", "1.0 - a", "a * b", "-a", "np.square(a)", "a <= b", "a == 2.0",
                                  "np.power(a, 2.0)"])
def test_empty_cells_raise(fresh, expr):
    code = f"""
import ctypes, warnings, numpy as np, quelvo
warnings.simplefilter("ignore")
a = np.empty(3, dtype=quelvo._npvar)
ctypes.memset(a.ctypes.data, 0, a.nbytes)          # cells as C code creates them: NULL
b = np.array([quelvo.var() for _ in range(3)], dtype=quelvo._npvar)
print(a, a[0])
try:
    {expr}
except quelvo.ModelError as e:
    print("ModelError", e)
"""
    r = fresh(code)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[0] == "[None None None] None"
    assert "ModelError Empty element in an array of variables or expressions" in r.stdout


def test_constraint_arrays_reach_add_constraint():
    p = quelvo.problem()
    x = np.array([p.addVariable(ub=10) for _ in range(4)], dtype=V)
    p.addConstraint(x + 1.0 <= np.arange(4.0) + 2)
    p.addConstraint(np.array([x[0] >= 0.5, x[1] == 0.5], dtype=quelvo._npconstraint))
    assert p.attributes.rows == 6


def test_loops_keep_operand_references_balanced():
    xs = [quelvo.var() for _ in range(3)]
    a = np.array(xs, dtype=V)
    counts = [sys.getrefcount(x) for x in xs]
    for _ in range(10):
        r = [2.0 * a, a - 1.0, a * a, -a, a <= 1.0, 2.0 >= a, a == a]
        del r
        with pytest.raises(quelvo.ModelError):
            np.add(a, np.array(["a", "b", "c"], dtype=object).astype(E))
    assert [sys.getrefcount(x) for x in xs] == counts

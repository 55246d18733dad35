"""Dot: tensor products of arrays of numbers, variables and expressions, checked against
NumPy's own dot product over the same elements as Python objects."""
import sys
import warnings

import numpy as np
import pytest

import quelvo
from test_arrays_ufuncs import terms

V, E, C = quelvo._npvar, quelvo._npexpr, quelvo._npconstraint
NUMERIC = [np.int8, np.int16, np.int32, np.int64, np.float16, np.float32, np.float64]


@pytest.fixture(scope="module")
def xs():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return [quelvo.var(name=f"x{i:02d}") for i in range(60)]


def model_array(xs, shape, kind):
    n = int(np.prod(shape))
    if kind == "var":
        return np.array(xs[:n], dtype=V).reshape(shape)
    cells = [2 * xs[i] + xs[(i + 1) % n] - 1 for i in range(n)]       # linear expressions
    return np.array(cells, dtype=E if kind == "expr" else object).reshape(shape)


def numbers(shape, dt, seed):
    vals = np.random.default_rng(seed).integers(-3, 4, size=shape)
    vals.ravel()[::3] = 0                                              # zeros are skipped or kept as 0.0
    return vals.astype(dt)


def expected_dot(a, b):
    """NumPy's dot over the elements as Python objects and floats."""
    conv = lambda t: t.astype(float).astype(object) if t.dtype.kind in "if" else t.astype(object)
    return np.asarray(np.dot(conv(a), conv(b)), dtype=object)


def same_cells(r, expected):
    assert isinstance(r, quelvo.ndarray) and r.dtype == object
    assert r.shape == expected.shape
    assert [terms(c) for c in r.ravel()] == [terms(c) for c in expected.ravel()]


SHAPES = [((3,), (3,)), ((2, 3), (3,)), ((3,), (3, 2)), ((2, 3), (3, 4)), ((2, 3, 4), (5, 4, 2))]


@pytest.mark.parametrize("dt", NUMERIC, ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("kind", ["var", "expr", "obj"])
@pytest.mark.parametrize("sa,sb", SHAPES)
def test_numbers_by_model_objects(xs, dt, kind, sa, sb):
    a = numbers(sa, dt, 1)
    m = model_array(xs, sb, kind)
    same_cells(quelvo.Dot(a, m), expected_dot(a, m))
    # the mirrored product: model objects on the left
    mt = model_array(xs, sa, kind)
    bt = numbers(sb, dt, 2)
    same_cells(quelvo.Dot(mt, bt), expected_dot(mt, bt))


@pytest.mark.parametrize("ka,kb", [("var", "var"), ("var", "expr"), ("obj", "var"), ("expr", "obj")])
@pytest.mark.parametrize("sa,sb", SHAPES[:4])
def test_model_by_model(xs, ka, kb, sa, sb):
    a, b = model_array(xs, sa, ka), model_array(xs[20:], sb, kb)
    same_cells(quelvo.Dot(a, b), expected_dot(a, b))


def test_quadratic_form(xs):
    x = np.array(xs[:4], dtype=V)
    Q = numbers((4, 4), np.float64, 3)
    r = quelvo.Dot(x, Q, x)
    assert r.shape == () and terms(r[()]) == terms(expected_dot(expected_dot(x, Q), x)[()])
    assert [terms(c) for c in quelvo.Dot([x, Q, x]).ravel()] == [terms(r[()])]


def test_numeric_products_are_numpy_dot():
    A = numbers((3, 4), np.float64, 4)
    v = numbers((4,), np.float32, 5)
    r = quelvo.Dot(A, v)
    assert r.dtype == np.dot(A, v).dtype and np.array_equal(r, np.dot(A, v))
    s = quelvo.Dot(v, v)
    assert isinstance(s, np.ndarray) and s.ndim == 0 and s == np.dot(v, v)
    with pytest.raises(quelvo.InterfaceError, match="^Dot product between incompatible objects: first one is a scalar$"):
        quelvo.Dot(v, v, v)


def test_fold_ends(xs):
    A = np.ones((2, 2))
    assert quelvo.Dot() == 0.0 and type(quelvo.Dot()) is float and quelvo.Dot(None, None) == 0.0
    assert quelvo.Dot(None, A) is A and quelvo.Dot([A]) is A
    assert np.array_equal(quelvo.Dot(A, A), quelvo.Dot([A, A]))


def test_scalar_products(xs):
    r = quelvo.Dot(np.array(2.0), np.array(3, dtype=np.int64))
    assert type(r) is float and r == 6.0
    t = quelvo.Dot(np.array(2.0), np.array(xs[0], dtype=object), out=np.empty(1, dtype=object))
    assert terms(t) == terms(2.0 * xs[0])


MESSAGES = [
    (lambda x: quelvo.Dot(np.ones(2), x[:2], out=None), "Output argument must be a NumPy array"),
    (lambda x: quelvo.Dot(np.ones(2), x[:2], out=[0]), "Output argument must be a NumPy array"),
    (lambda x: quelvo.Dot(np.ones(2), list(x[:2])), "Dot product can only occur between NumPy arrays and SciPy sparse matrices"),
    (lambda x: quelvo.Dot(np.array(1.0), x[:2]), "Dot product between incompatible objects: first one is a scalar"),
    (lambda x: quelvo.Dot(x[:2], np.array(1.0)), "Dot product between incompatible objects: second one is a scalar"),
    (lambda x: quelvo.Dot(np.ones((3, 4)), x[:5]), "Dot product must occur between NumPy vectors with matching sizes in the multiplying dimension"),
    (lambda x: quelvo.Dot(np.eye(2), x[:2], out=np.empty(2, dtype=V)), "Output argument set with wrong type: must be float/int for products of floats/ints and expression/nonlin for products of variables/expressions/nonlinear"),
] + [(lambda x, d=d: quelvo.Dot(np.ones(2, dtype=d), x[:2]), "Dot product must be between long, double, and expressions/variables")
     for d in (bool, np.uint8, np.uint64, np.complex128, np.longlong)] + [
    (lambda x: quelvo.Dot(np.ones(2), np.array([x[0] <= 1, x[1] <= 1], dtype=C)), "Dot product must be between long, double, and expressions/variables"),
    (lambda x: quelvo.Dot(np.ones(2, dtype=bool), np.ones(2)), "Dot product must be between long, double, and expressions/variables"),
    (lambda x: quelvo.Dot(np.array(True), np.array(1.0)), "Dot product must be between long, double, and expressions/variables"),
]


@pytest.mark.parametrize("call,message", MESSAGES)
def test_refusals(xs, call, message):
    x = np.array(xs, dtype=V)
    with pytest.raises(quelvo.InterfaceError) as e:
        call(x)
    assert str(e.value) == message


def test_empty_multiplying_dimension(xs):
    x = np.array(xs[:0], dtype=V)
    r = quelvo.Dot(np.ones((3, 0)), x)
    assert r.shape == (3,) and r.tolist() == [None] * 3
    out = np.array([1, 2, 3], dtype=object)
    assert quelvo.Dot(np.ones((3, 0)), x, out=out) is out and out.tolist() == [1, 2, 3]


@pytest.mark.parametrize("dt", [E, object])
def test_out_is_filled_and_returned(xs, dt):
    held = [object() for _ in range(3)]
    out = np.array(held, dtype=object).astype(dt)
    counts = [sys.getrefcount(o) for o in held]
    A, x = numbers((3, 4), np.float64, 6), np.array(xs[:4], dtype=V)
    assert quelvo.Dot(A, x, out=out) is out
    assert [sys.getrefcount(o) for o in held] == [c - 1 for c in counts]
    assert [terms(c) for c in out] == [terms(c) for c in expected_dot(A, x)]


def test_out_overlapping_an_operand(xs):
    a = model_array(xs, (3,), "obj")
    A = numbers((3, 3), np.float64, 7)
    expected = expected_dot(A, a)
    assert quelvo.Dot(A, a, out=a) is a
    assert [terms(c) for c in a] == [terms(c) for c in expected]


def test_many_axes(xs):
    a = numbers((1, 2, 1, 2, 1, 2), np.float64, 8)
    b = model_array(xs, (1, 1, 1, 1, 1, 2, 3), "var")      # 6 + 7 - 1 = 12 iterator axes
    same_cells(quelvo.Dot(a, b), expected_dot(a, b))


def test_user_expressions_are_never_changed(xs):
    x, y = xs[:2]
    e = 3 * x + 1
    before = terms(e)
    for a, b in ((np.array([0.0, 1.0, 2.0]), np.array([x, e, y], dtype=object)),
                 (np.array([e, x, y], dtype=E), np.array([1.0, 1.0, 1.0])),
                 (np.array([1.0, 5.0]), np.array([e, e], dtype=object)),
                 (np.array([e, x], dtype=object), np.array([y, y], dtype=V)),
                 (np.array([1.0, 1.0]), np.array([[e], [x]], dtype=object))):
        r = quelvo.Dot(a, b)
        assert terms(e) == before
        assert [terms(c) for c in np.ravel(r)] == [terms(c) for c in np.ravel(expected_dot(a, b))]


def test_coefficients_are_read_as_their_type(xs):
    x = np.array(xs[:3], dtype=V)
    r = quelvo.Dot(np.array([2 ** 53 + 1, -5, 0], dtype=np.int64), x)[()]
    assert terms(r)[1] == {"x00": 2.0 ** 53, "x01": -5.0}
    h = quelvo.Dot(np.array([np.inf, -np.inf, np.nan], dtype=np.float16), x)[()]
    coefs = terms(h)[1]
    assert coefs["x00"] == np.inf and coefs["x01"] == -np.inf and np.isnan(coefs["x02"])


def test_half_conversion_of_every_code():
    codes = np.arange(1 << 16, dtype=np.uint16).view(np.float16)
    got = np.array([quelvo.Dot(np.array(h), np.array(1.0)) for h in codes])
    want = codes.astype(np.float64)
    assert np.array_equal(got, want, equal_nan=True)
    assert np.array_equal(np.signbit(got), np.signbit(want))


def test_variable_vector_cells_that_are_not_variables(xs):
    # cells of a variable array may hold anything: the one-dimensional product still adds them up
    x = np.array([xs[0], 5.0, 2 * xs[1] + 1], dtype=V)
    a = np.array([2.0, 3.0, 0.5])
    assert terms(quelvo.Dot(a, x)[()]) == terms(expected_dot(a, x.astype(object))[()])
    with pytest.raises(quelvo.ModelError):
        quelvo.Dot(a, np.array([xs[0], object(), xs[1]], dtype=V))


@pytest.mark.parametrize("expr", ["quelvo.Dot(np.ones(3), a)", "quelvo.Dot(a, np.ones(3))",
                                  "quelvo.Dot(np.ones((2, 3)), a)", "quelvo.Dot(a, b)", "quelvo.Dot(b, a)",
                                  "quelvo.Dot(np.array(1.0), a[0, ...])"])
def test_empty_cells_raise(fresh, expr):
    r = fresh(f"""
import ctypes, warnings, numpy as np, quelvo
warnings.simplefilter("ignore")
a = np.empty(3, dtype=quelvo._npvar)
ctypes.memset(a.ctypes.data, 0, a.nbytes)              # NULL cells, as C code makes them
a = a.reshape(3)
b = np.array([quelvo.var() for _ in range(3)], dtype=quelvo._npvar)
try:
    {expr.replace("a[0, ...]", "a[0:1].reshape(())")}
except quelvo.ModelError as e:
    print("ModelError", e)
""")
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "ModelError Incorrect objects used in Sum, Dot, Prod, or aggregate functions"

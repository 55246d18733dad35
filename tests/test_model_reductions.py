"""The reductions Sum, Prod, And and Or."""
import warnings

import numpy as np
import pytest

import quelvo


@pytest.fixture
def eq():
    quelvo._setConstraintOperatorsEnabled(False)
    yield lambda a, b: bool(a == b)
    quelvo._setConstraintOperatorsEnabled(True)


def test_empty_and_constant_sums(eq):
    assert str(quelvo.Sum()) == "0" and type(quelvo.Sum()) is quelvo.expression
    s = quelvo.Sum(2, 3)
    assert type(s) is quelvo.expression and eq(s, 5.0)


@pytest.mark.parametrize("form", ["args", "list", "tuple", "gen", "dict", "range-like", "array"])
def test_forms_agree(v, eq, form):
    x, y, z = v
    terms = [2 * x, y, x * y, 3, x + z, None, -x]
    arg = {"args": terms, "list": [terms], "tuple": [tuple(terms)], "gen": [(t for t in terms)],
           "dict": [dict(enumerate(terms))], "range-like": [_Seq(terms)],
           "array": [np.array(terms, dtype=object)]}[form]
    if form == "array":
        arg[0][5] = 0
    expected = 2 * x + y + x * y + 3 + z
    assert eq(quelvo.Sum(*arg), expected)


class _Seq:
    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


@pytest.mark.parametrize("order", [
    ["x", "2*x", "x*y", "x + y", "4", "x*x"],
    ["4", "x*x", "x + y", "x*y", "2*x", "x"],
    ["x*y", "x*y", "x*y", "x", "x", "x", "1", "1", "x + y", "x + y", "x + y", "x + y"],
])
def test_kind_cache_order_does_not_matter(v, eq, order):
    x, y, z = v
    terms = [eval(t) for t in order]
    expected = terms[0]
    for t in terms[1:]:
        expected = expected + t
    assert eq(quelvo.Sum(terms), expected)


def test_sum_does_not_change_its_terms(v, eq):
    x, y, _ = v
    e1, e2 = x + y, 2 * x + 1
    quelvo.Sum(e1, e2, x)
    quelvo.Sum([e1, x])
    assert eq(e1, x + y) and eq(e2, 2 * x + 1)


def test_single_term_and_containers(v, eq):
    x, y, _ = v
    assert quelvo.Sum(x) is x
    joined = quelvo.Sum([x, y], [y, x])  # containers are terms: the lists are concatenated
    assert type(joined) is list and [str(t) for t in joined] == ["x", "y", "y", "x"]
    with pytest.raises(quelvo.ModelError, match="Invalid object in Sum or Prod operators"):
        quelvo.Sum({x})
    with pytest.raises(TypeError):
        quelvo.Sum(x, start=1)


@pytest.mark.parametrize("dtype", [np.bool_, np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16,
                                   np.uint32, np.uint64, np.float16, np.float32, np.float64, np.longdouble])
def test_numeric_arrays(eq, dtype):
    a = np.array([1, 2, 0], dtype=dtype)
    s = quelvo.Sum(a)
    assert type(s) is quelvo.expression and eq(s, float(a.astype(float).sum()))
    assert quelvo.Prod(np.array([2, 3], dtype=dtype)) == 6.0 or dtype is np.bool_
    assert str(quelvo.Sum(np.zeros((0,), dtype=dtype))) == "0"
    assert quelvo.Prod(np.zeros((0, 3), dtype=dtype)) == 1.0


def test_object_arrays(v, eq):
    x, y, z = v
    a = np.array([[x, y], [z, 2 * x]], dtype=object)
    assert eq(quelvo.Sum(a), 3 * x + y + z)
    assert eq(quelvo.Sum(a[:, 0]), x + z)
    assert str(quelvo.Sum(np.array([], dtype=object))) == "0"
    with pytest.raises(quelvo.ModelError, match="Incorrect objects used in Sum, Dot, Prod, or aggregate functions"):
        quelvo.Sum(np.array(["a", "b"]))
    with pytest.raises(quelvo.ModelError, match="Incorrect objects"):
        quelvo.Sum(np.array([1j]))


def test_prod_and_logical(v, eq):
    x, y, _ = v
    assert quelvo.Prod() == 1.0 and quelvo.And() is True and quelvo.Or() is False
    p = quelvo.Prod(2, 3)
    assert p == 6 and type(p) is int
    e = x + 1
    assert eq(quelvo.Prod(2, e), 2 * x + 2) and eq(e, x + 1)
    assert eq(quelvo.Prod([x, 3]), 3 * x)
    assert eq(quelvo.Prod(x, y), x * y)
    assert quelvo.And(6, 3) == 2 and quelvo.Or(4, 1) == 5


def test_errors_propagate(v):
    x = v[0]

    def gen():
        yield x
        raise KeyError("boom")

    with pytest.raises(KeyError):
        quelvo.Sum(gen())
    with pytest.raises(quelvo.ModelError, match="Invalid operand in expression"):
        quelvo.Sum([x, 2 * x, "a"])


def test_generator_sums_of_many_terms(eq):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        xs = [quelvo.var() for _ in range(300)]
    s = quelvo.Sum((i % 5 + 1) * xs[i % 100] for i in range(300))
    assert eq(s, quelvo.Sum([3 * (i % 5 + 1) * xs[i] for i in range(100)]))
    # Cancelling terms leave nothing behind, later terms come back.
    s = quelvo.Sum(t for i in range(200) for t in (2 * xs[i], -2 * xs[i]))
    assert str(s) == "0" and s.extractLinear() == ([], [])
    s = quelvo.Sum(t for t in (xs[0], -xs[0], 3 * xs[0], 0 * xs[1], 2.5, xs[1] * xs[2], xs[1]))
    assert eq(s, 3 * xs[0] + 2.5 + xs[1] * xs[2] + xs[1])


def test_generator_sums_keep_their_variables():
    # Variables made inside the generator live on in the sum alone.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        s = quelvo.Sum(2.0 * quelvo.var(name="t%d" % i) for i in range(50))
    names = sorted(str(v) for v in s.extractLinear()[0])
    assert names == sorted("t%d" % i for i in range(50))


def test_generator_sums_check_owners():
    p, q = quelvo.problem(), quelvo.problem()
    x, y, z = p.addVariable(), p.addVariable(), q.addVariable()
    with pytest.raises(quelvo.ModelError, match="Variables from different problems"):
        quelvo.Sum(t for t in [x, 2 * y, 3 * x, z, y])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        f = quelvo.var()
    with pytest.raises(quelvo.ModelError, match="Linked variables and unlinked variables"):
        quelvo.Sum(t for t in [f, 2 * f, x])
    # An expression emptied by cancellation takes variables of any owner again.
    s = quelvo.Sum(t for t in [f, -f, x, 2 * y])
    assert s.extractLinear() == ([x, y], [1.0, 2.0])

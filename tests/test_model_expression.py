"""Terms and expressions: text forms, extraction, copies and structural equality."""

import sys

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import quelvo


@pytest.fixture
def operators_off():
    quelvo._setConstraintOperatorsEnabled(False)
    yield
    quelvo._setConstraintOperatorsEnabled(True)


@pytest.mark.parametrize("text, shown", [
    ("quelvo.expression()", "0"),
    ("quelvo.Sum(3)", "3"),
    ("x + 0*y + Sum()", "x"),
    ("1.0*x + Sum()", "x"),
    ("-1.0*x + Sum()", "-x"),
    ("2.5*x - y", "2.5 * x - y"),
    ("y - 2.5*x", "-2.5 * x + y"),
    ("-5 + 2*y + x**2", "-5 + 2 * y + x ** 2"),
    ("x*y + x*x - 3*z*y + 1", "1 + x ** 2 + x * y - 3 * y * z"),
    ("2*x", "2 * x"),
    ("-x", "-x"),
    ("x*y", "x * y"),
    ("-(x*y)", "-x * y"),
    ("3*x*x", "3 * x ** 2"),
])
def test_text_form(v, text, shown):
    x, y, z = v
    Sum = quelvo.Sum  # noqa: F841
    assert str(eval(text)) == shown


@pytest.mark.parametrize("text, lin, quad", [
    ("x", ([["x"], [1.0]]), ([], [], [])),
    ("3*x", ([["x"], [3.0]]), ([], [], [])),
    ("3*y*x", ([[], []]), (["x"], ["y"], [3.0])),
    ("z + 2*x - y + 1", ([["x", "y", "z"], [2.0, -1.0, 1.0]]), ([], [], [])),
    ("x*y + y*x + z*z", ([[], []]), (["x", "z"], ["y", "z"], [2.0, 1.0])),
    ("(x + y) - (x + y)", ([[], []]), ([], [], [])),
    ("quelvo.expression()", ([[], []]), ([], [], [])),
])
def test_extraction_is_sorted_by_key(v, text, lin, quad):
    x, y, z = v
    o = eval(text)
    vs, cs = o.extractLinear()
    assert [[str(t) for t in vs], cs] == list(lin)
    a, b, c = o.extractQuadratic()
    assert ([str(t) for t in a], [str(t) for t in b], c) == quad


def test_terms_are_not_instantiable_and_not_hashable(v):
    x, y, _ = v
    for t in (quelvo.linterm, quelvo.quadterm, quelvo.nonlin):
        with pytest.raises(TypeError):
            t()
    for o in (2 * x, x * y, x + y):
        with pytest.raises(TypeError):
            hash(o)
    assert quelvo.nonlin.__name__ == "nonlinear"


def test_expression_constructor_ignores_arguments():
    e = quelvo.expression(1, 2, a=3)
    assert str(e) == "0" and e.extractLinear() == ([], [])


def test_sum_and_difference_build_new_objects(v):
    x, y, _ = v
    e = x + y
    f = e + 0
    g = 0 + e
    assert f is not e and g is not e
    assert str(f) == str(g) == str(e) == "x + y"


@pytest.mark.parametrize("a, b, equal", [
    ("x", "x", True), ("x", "1.0*x + Sum()", True), ("x", "y", False), ("2*x", "x + x", True),
    ("x*y", "y*x", True), ("x*y + 1", "1 + y*x", True), ("Sum(3)", "3", True), ("Sum(3)", "3.0", True),
    ("Sum(3)", "np.float64(3)", True), ("x + y - y", "x + Sum()", True),
    ("x*y - x*y + x", "x + Sum()", True), ("x", "'x'", False), ("x + 1", "x + 2", False),
    ("quelvo.expression()", "0", True), ("x*y", "x*z", False),
])
def test_structural_equality(v, operators_off, a, b, equal):
    import numpy as np  # noqa: F401
    x, y, z = v
    Sum = quelvo.Sum  # noqa: F841
    A, B = eval(a), eval(b)
    assert (A == B) is equal and (A != B) is (not equal)


def test_ordering_refused_when_operators_off(v, operators_off):
    x, y, _ = v
    with pytest.raises(TypeError, match="TypeError: '<=' not supported between instances of 'var' and 'var'"):
        x <= y
    with pytest.raises(TypeError, match="'>' not supported"):
        x + 1 > 2


def test_is_equal_restores_the_switch(v):
    x, _, _ = v
    assert quelvo.isEqual(x, 1.0 * x + quelvo.Sum()) is True
    assert quelvo.getConstraintOperatorsEnabled()
    assert type(x == x).__name__ == "constraint"


NVARS = 150
OPS = st.lists(st.tuples(st.sampled_from(["iadd", "add", "merge", "scale", "iscale", "quad", "swap", "block"]),
                         st.integers(0, NVARS - 1), st.integers(0, NVARS - 1),
                         st.sampled_from([1.0, -1.0, 2.0, -0.5, 0.0])),
               max_size=120)


@settings(max_examples=80, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(ops=OPS)
def test_terms_match_a_plain_dictionary(ops):
    """Expressions growing past a few terms and shrinking again by cancellation (exact
    coefficients) hold what a dictionary holds, whatever the path that built them."""
    p = quelvo.problem()
    x = [p.addVariable() for _ in range(NVARS)]
    refs = [sys.getrefcount(t) for t in x]
    e, f = quelvo.expression(), quelvo.expression()
    de, df, qe, qf = {}, {}, {}, {}

    def add(d, k, c):
        d[k] = d.get(k, 0.0) + c
        if d[k] == 0.0:
            del d[k]

    for op, i, j, c in ops:
        if op == "iadd":
            e += c * x[i]
            if c:
                add(de, i, c)
        elif op == "add":
            e = e - c * x[i]
            if c:
                add(de, i, -c)
        elif op == "merge":
            e = e + f if c >= 0 else e - f
            for k, w in df.items():
                add(de, k, w if c >= 0 else -w)
            for k, w in qf.items():
                add(qe, k, w if c >= 0 else -w)
        elif op in ("scale", "iscale") and c:
            if op == "scale":
                e = e * c
            else:
                e *= c
            de = {k: w * c for k, w in de.items()}
            qe = {k: w * c for k, w in qe.items()}
        elif op == "quad":
            e += c * x[i] * x[j]
            if c:
                add(qe, (min(i, j), max(i, j)), c)
        elif op == "block":  # a run of terms at once: past any small size, or cancelling one
            lo, hi = min(i, j), max(i, j) + 1
            e = e + quelvo.Sum(c * x[k] for k in range(lo, hi))
            if c:
                for k in range(lo, hi):
                    add(de, k, c)
        elif op == "swap":
            e, f, de, df, qe, qf = f, e, df, de, qf, qe
    index = {t.index: n for n, t in enumerate(x)}
    for o, d, q in ((e, de, qe), (f, df, qf)):
        vs, cs = o.extractLinear()
        assert {index[t.index]: w for t, w in zip(vs, cs)} == d
        assert [index[t.index] for t in vs] == sorted(d)
        a, b, cq = o.extractQuadratic()
        assert {(index[s.index], index[t.index]): w for s, t, w in zip(a, b, cq)} == q
    del e, f, o, vs, a, b
    assert [sys.getrefcount(t) for t in x] == refs



@pytest.mark.parametrize("k", range(5))
@pytest.mark.parametrize("coef", [1.0, -1.0, 2.5, -2.0])
@pytest.mark.parametrize("sub", [False, True])
@pytest.mark.parametrize("term_first", [False, True])
def test_term_and_expression_sums(k, coef, sub, term_first):
    """A variable or linear term plus or minus an expression, alone and in array cells: the
    term before, among, after or on a term of the expression (cancelling it when the
    coefficients meet)."""
    p = quelvo.problem()
    x = [p.addVariable() for _ in range(5)]
    refs = [sys.getrefcount(t) for t in x]
    base = {1: 2.0, 3: -2.5}
    e = 4.0 + quelvo.Sum(c * x[i] for i, c in base.items())
    t = x[k] if coef == 1.0 else coef * x[k]
    sign = -1.0 if sub else 1.0
    want = {i: sign * c if term_first else c for i, c in base.items()}
    want[k] = want.get(k, 0.0) + (coef if term_first else sign * coef)
    want = {i: c for i, c in want.items() if c != 0.0}
    const = sign * 4.0 if term_first else 4.0
    a, b = (t, e) if term_first else (e, t)
    E = quelvo._npexpr
    cells = [np.array([o, o], dtype=object).astype(E) for o in (a, b)]
    got = [a - b if sub else a + b, *((cells[0] - cells[1]) if sub else (cells[0] + cells[1]))]
    index = {u.index: n for n, u in enumerate(x)}
    for o in got:
        vs, cs = o.extractLinear()
        assert {index[u.index]: c for u, c in zip(vs, cs)} == want
        assert [index[u.index] for u in vs] == sorted(want)
        assert str(o - quelvo.Sum(c * x[i] for i, c in want.items())) == f"{const:g}"
    del o, vs, a, b, cells, got, t, e
    assert [sys.getrefcount(t) for t in x] == refs


@pytest.mark.parametrize("pair", [(0, 0), (0, 2), (1, 2), (2, 1), (3, 3), (2, 4), (4, 4)])
@pytest.mark.parametrize("coef", [1.0, -1.0, 2.5])
@pytest.mark.parametrize("sub", [False, True])
@pytest.mark.parametrize("linear", [False, True])
def test_expression_and_quadratic_term_sums(pair, coef, sub, linear):
    """An expression plus or minus a product of two variables, alone and in array cells:
    the product before, among, after or on a product of the expression (cancelling it
    when the coefficients meet), with and without a linear part."""
    p = quelvo.problem()
    x = [p.addVariable() for _ in range(5)]
    refs = [sys.getrefcount(t) for t in x]
    base = {(1, 2): 1.0, (3, 3): -2.5}
    e = 4.0 + quelvo.Sum(c * x[i] * x[j] for (i, j), c in base.items())
    if linear:
        e = e + 3.0 * x[0]
    i, j = pair
    t = coef * x[i] * x[j]
    sign = -1.0 if sub else 1.0
    want = dict(base)
    key = (min(i, j), max(i, j))
    want[key] = want.get(key, 0.0) + sign * coef
    want = {k: c for k, c in want.items() if c != 0.0}
    E = quelvo._npexpr
    cells = [np.array([o, o], dtype=object).astype(E) for o in (e, t)]
    got = [e - t if sub else e + t, *((cells[0] - cells[1]) if sub else (cells[0] + cells[1]))]
    index = {u.index: n for n, u in enumerate(x)}
    for o in got:
        a, b, cs = o.extractQuadratic()
        pairs = [tuple(sorted((index[u.index], index[w.index]))) for u, w in zip(a, b)]
        assert dict(zip(pairs, cs)) == want and len(pairs) == len(want)
        vs, ls = o.extractLinear()
        assert ([index[u.index] for u in vs], ls) == (([0], [3.0]) if linear else ([], []))
        rest = o - quelvo.Sum(c * x[u] * x[w] for (u, w), c in want.items()) - (3.0 * x[0] if linear else 0.0)
        assert str(rest) == "4"
    del o, a, b, vs, rest, cells, got, t, e
    assert [sys.getrefcount(t) for t in x] == refs


@pytest.mark.parametrize("first, second", [((0, 1), (2, 3)), ((2, 3), (0, 1)), ((1, 2), (2, 1)), ((3, 3), (3, 3)),
                                           ((1, 1), (1, 2)), ((4, 0), (0, 4))])
@pytest.mark.parametrize("coefs", [(1.0, 1.0), (2.0, -1.5), (1.5, 1.5)])
@pytest.mark.parametrize("sub", [False, True])
def test_two_quadratic_terms_sum(first, second, coefs, sub):
    """Two products of variables added or subtracted, alone and in array cells: distinct
    products in either order, like ones (cancelling when the coefficients meet), written
    in either order of their variables."""
    p = quelvo.problem()
    x = [p.addVariable() for _ in range(5)]
    refs = [sys.getrefcount(t) for t in x]
    (i, j), (k, m), (c1, c2) = first, second, coefs
    a, b = c1 * x[i] * x[j], c2 * x[k] * x[m]
    want = {}
    for key, c in (((i, j), c1), ((k, m), -c2 if sub else c2)):
        key = tuple(sorted(key))
        want[key] = want.get(key, 0.0) + c
    want = {q: c for q, c in want.items() if c != 0.0}
    E = quelvo._npexpr
    cells = [np.array([o, o], dtype=object).astype(E) for o in (a, b)]
    got = [a - b if sub else a + b, *((cells[0] - cells[1]) if sub else (cells[0] + cells[1]))]
    index = {u.index: n for n, u in enumerate(x)}
    for o in got:
        if type(o).__name__ != "expression":
            o = quelvo.expression() + o
        u, w, cs = o.extractQuadratic()
        pairs = [tuple(sorted((index[s.index], index[t.index]))) for s, t in zip(u, w)]
        assert dict(zip(pairs, cs)) == want and len(pairs) == len(want)
        assert o.extractLinear() == ([], [])
    del o, u, w, cells, got, a, b
    assert [sys.getrefcount(t) for t in x] == refs

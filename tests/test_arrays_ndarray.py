"""quelvo.ndarray: comparisons of arrays of model objects build constraints,
whichever side the array stands on; numeric comparisons stay NumPy's."""
import numpy as np
import pytest

import quelvo


@pytest.fixture
def model():
    p = quelvo.problem()
    x = np.array([p.addVariable(ub=5) for _ in range(3)], dtype=object).view(quelvo.ndarray)
    return p, x


@pytest.mark.parametrize("build, bounds", [
    (lambda A, x, b: quelvo.Dot(A, x) <= b, [(-1e20, 1.0), (-1e20, 2.0)]),
    (lambda A, x, b: b >= quelvo.Dot(A, x), [(-1e20, 1.0), (-1e20, 2.0)]),
    (lambda A, x, b: quelvo.Dot(A, x) >= b, [(1.0, 1e20), (2.0, 1e20)]),
    (lambda A, x, b: quelvo.Dot(A, x) == b, [(1.0, 1.0), (2.0, 2.0)]),
])
def test_comparisons_build_constraints(model, build, bounds):
    p, x = model
    A = np.arange(6.0).reshape(2, 3)
    cons = build(A, x, np.array([1.0, 2.0]))
    assert isinstance(cons, quelvo.ndarray) and cons.shape == (2,)
    assert all(isinstance(c, quelvo.constraint) for c in cons)
    assert [(c.lb, c.ub) for c in cons] == bounds


def test_array_constraints_solve(model):
    p, x = model
    p.addConstraint(quelvo.Dot(np.ones((1, 3)), x) <= np.array([4.0]))
    p.setObjective(quelvo.Dot(np.array([1.0, 2.0, 3.0]), x), sense=quelvo.maximize)
    p.setOutputEnabled(False)
    p.optimize()
    assert p.getSolution(list(x)) == pytest.approx([0.0, 0.0, 4.0])
    assert p.attributes.objval == pytest.approx(12.0)


def test_numeric_quelvo_arrays_compare_as_numbers():
    a = np.arange(3.0).view(quelvo.ndarray)
    assert (a <= 1.0).tolist() == [True, True, False]
    assert (a <= 1.0).dtype == bool


def test_sum_of_model_dtype_array(model):
    p, x = model
    typed = np.array(list(x), dtype=quelvo._npvar)
    assert str(quelvo.Sum(typed)) == str(quelvo.Sum(list(x)))


def _terms(e):
    """(type, sorted (variable name, coefficient)) of a sum's result."""
    v, c = e.extractLinear()[:2]
    return type(e).__name__, sorted((str(a), b) for a, b in zip(v, c))


@pytest.mark.parametrize("kw", [{}, {"axis": 0}, {"axis": -1}, {"axis": (0, 2)}, {"axis": None},
                                {"axis": (1, 0), "keepdims": True}, {"axis": None, "keepdims": True}])
def test_sums_over_axes_match_pairwise_sums(kw):
    p = quelvo.problem()
    x = p.addVariables(3, 4, 2)
    got, want = x.sum(**kw), x.view(np.ndarray).sum(**kw)    # NumPy's own pairwise additions
    assert np.shape(got) == np.shape(want)
    assert isinstance(got, quelvo.ndarray) == isinstance(want, np.ndarray)
    assert [_terms(g) for g in np.ravel(got)] == [_terms(w) for w in np.ravel(want)]


@pytest.mark.parametrize("cells, kind", [
    (lambda p, v, w: [v, v], "linterm"),              # one repeated variable: a term, as v + v
    (lambda p, v, w: [v, w, v], "expression"),
    (lambda p, v, w: [v, 2 * w], "expression"),       # not all variables: NumPy's way
    (lambda p, v, w: [v, w + 1], "expression"),
])
def test_sums_of_repeated_and_mixed_cells(cells, kind):
    p = quelvo.problem()
    v, w = p.addVariable(), p.addVariable()
    a = np.array(cells(p, v, w), dtype=object)
    got = a.view(quelvo.ndarray).sum()
    assert type(got).__name__ == kind
    assert _terms(got) == _terms(a.sum())


def test_sums_over_axes_refuse_what_pairwise_sums_refuse():
    p, q = quelvo.problem(), quelvo.problem()
    a = np.concatenate([p.addVariables(2).view(np.ndarray), q.addVariables(2).view(np.ndarray)])
    with pytest.raises(quelvo.ModelError, match="Variables from different problems in expression"):
        a.view(quelvo.ndarray).sum()
    x = p.addVariables(3)
    p.delVariable(x[1])
    with pytest.raises(quelvo.ModelError, match="Deleted variable in expression"):
        x.sum()

"""The positional declaration problem(x, y, constraints, objective) with free-standing
objects, and the refusals that leave the problem released."""
import warnings

import pytest

import quelvo


def free_vars(n, **kw):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return [quelvo.var(**kw) for _ in range(n)]


def test_full_declaration_solves():
    # max 3x + y with x, y <= 4 and x + y <= 5: x = 4, y = 1, objective 13
    x, y = free_vars(2, ub=4)
    p = quelvo.problem(x, y, x + y <= 5, 3 * x + y, name="decl", sense=quelvo.maximize)
    p.setOutputEnabled(False)
    assert str(p) == "decl"
    assert (p.attributes.cols, p.attributes.rows) == (2, 1)
    p.optimize()
    assert p.getSolution([x, y]) == [4.0, 1.0]


def test_known_variable_is_the_objective():
    x, y = free_vars(2, ub=2)
    with pytest.warns(quelvo.DeprecationWarning, match="do not share variables between several problems"):
        p = quelvo.problem([x, y], x, sense=quelvo.maximize)
    p.setOutputEnabled(False)
    assert p.attributes.cols == 2
    p.optimize()
    assert p.attributes.objval == 2.0


def test_generator_keeps_its_first_item():
    xs = free_vars(3)
    p = quelvo.problem(v for v in xs)
    assert p.attributes.cols == 3


@pytest.mark.parametrize("elements", [([],), ({},), ("name", [])])
def test_empty_elements_are_skipped(elements):
    assert quelvo.problem(*elements).attributes.cols == 0


@pytest.mark.parametrize("elements, text", [
    ((3,), "Erroneous problem declaration"),
    ((["s"],), "Erroneous problem declaration"),
    (("a", "b"), "More than one string passed in problem declaration"),
])
def test_refusals(elements, text):
    with pytest.raises(quelvo.ModelError, match=text):
        quelvo.problem(*elements)


def test_deep_nesting_is_erroneous():
    (x,) = free_vars(1)
    nest = x
    for _ in range(33):
        nest = [nest]
    with pytest.raises(quelvo.ModelError, match="Erroneous problem declaration"):
        quelvo.problem(nest)

"""The problem object: creation, names, senses, release, reset, controls and
attributes by name or id, and the errors around them."""
import gc
import weakref

import numpy as np
import pytest

import quelvo
from quelvo import enums


def test_defaults():
    p = quelvo.problem()
    assert str(p) == "noname"
    assert p.getAttrib("objsense") == 1.0 or p.getAttrib("objsense") == 1


def test_empty_name_is_kept():
    assert str(quelvo.problem(name="")) == ""


@pytest.mark.parametrize("kwargs, text", [
    ({"sense": 0}, "Invalid optimization sense"),
    ({"sense": 2}, "Invalid optimization sense")])
def test_bad_sense(kwargs, text):
    with pytest.raises(quelvo.ModelError, match=text):
        quelvo.problem(**kwargs)


@pytest.mark.parametrize("args, kwargs", [(("a",), {"name": "b"}), (("a", "b"), {})])
def test_two_names_refused(args, kwargs):
    with pytest.raises(quelvo.ModelError, match="More than one string passed in problem declaration"):
        quelvo.problem(*args, **kwargs)


def test_positional_name():
    assert str(quelvo.problem("pos")) == "pos"


def test_second_init_refused_and_problem_kept():
    p = quelvo.problem(name="keep")
    with pytest.raises(quelvo.ModelError, match="Problem is already initialized"):
        p.__init__()
    assert str(p) == "keep"


def test_context_manager_releases():
    with quelvo.problem(name="ctx") as p:
        assert str(p) == "ctx"
    assert p.controls is None and p.attributes is None
    with pytest.raises(quelvo.ModelError, match="Problem is not initialized"):
        str(p)
    p.__exit__(None, None, None)  # a second exit is harmless
    p.__init__(name="again")
    assert str(p) == "again"


def test_reset_restores_defaults():
    p = quelvo.problem(name="m", sense=quelvo.maximize)
    p.reset()
    assert str(p) == "noname"
    assert p.getAttrib("objsense") == 1


def test_name_buffer_follows_library_limit():
    long_name = "n" * 1000
    p = quelvo.problem(name=long_name)
    assert str(p) == long_name
    with pytest.warns(quelvo.DeprecationWarning, match="use problem.getProbName instead"):
        assert p.name() == long_name


def test_control_names_and_cases():
    p = quelvo.problem()
    assert p.getControl("FEASTOL") == p.getControl("feastol") == p.controls.feastol == p.controls.FEASTOL
    with pytest.raises(quelvo.ModelError, match="neither all-lower nor all-upper case"):
        p.getControl("FeasTol")
    with pytest.raises(quelvo.InterfaceError, match="Incorrect control name"):
        p.getControl("nosuch")
    with pytest.raises(quelvo.ModelError, match="Control or attribute name is too long"):
        p.getControl("a" * 1025)


def test_control_round_trip_and_types():
    p = quelvo.problem()
    p.setControl("feastol", 1e-7)
    assert p.controls.feastol == pytest.approx(1e-7)
    p.controls.feastol = 2e-7
    assert p.getControl("feastol") == pytest.approx(2e-7)
    p.setControl({"presolve": 0, "timelimit": 5})
    assert p.getControl("presolve") == enums.Presolve.NONE
    assert isinstance(p.getControl("presolve"), enums.Presolve)
    with pytest.raises(quelvo.ModelError, match="Cannot set non-integer value to an integer control"):
        p.setControl("presolve", 1.5)
    with pytest.raises(quelvo.ModelError, match="Cannot set non-numerical value to a floating-point control"):
        p.setControl("feastol", np.float32(1))
    p.setControl("timelimit", np.int64(5))  # integers are accepted for doubles
    assert p.getControl("timelimit") == 5.0


@pytest.mark.parametrize("values, exc", [
    ({"timelimit": 5, "feastol": "x"}, quelvo.ModelError),         # wrong type
    ({"timelimit": 5, "presolve": 0, "feastol": 5.0}, quelvo.SolverError),  # out of the control's range
])
def test_refused_control_dictionary_changes_nothing(values, exc):
    p = quelvo.problem()
    before = p.getControl(["timelimit", "presolve", "feastol"])
    with pytest.raises(exc):
        p.setControl(values)
    assert p.getControl(["timelimit", "presolve", "feastol"]) == before


def test_get_several_and_by_id():
    p = quelvo.problem()
    d = p.getControl(["feastol", 8011])
    assert set(d) == {"feastol", 8011}
    assert d[8011] == p.getControl("presolve")
    everything = p.getControl()
    assert "feastol" in everything and "presolve" in everything


@pytest.mark.parametrize("call, exc, text", [
    (lambda p: p.setControl(), quelvo.ModelError, "setControl requires at least one argument"),
    (lambda p: p.setControl(1, 2, 3), quelvo.ModelError, "setControl: arguments mismatch"),
    (lambda p: p.setControl([("a", 1)]), quelvo.ModelError, "Single argument to setControl must be a dictionary"),
    (lambda p: p.getControl(objidx=-1), quelvo.ModelError, "Invalid objective index"),
    (lambda p: p.getAttrib(solveidx=-1), quelvo.InterfaceError, "Invalid solve index"),
    (lambda p: p.getControl(99999999), quelvo.InterfaceError, "Unknown control ID 99999999"),
    (lambda p: p.getControl(3.5), quelvo.InterfaceError, "Control name cannot be interpreted as string"),
    (lambda p: p.setOutputEnabled("yes"), quelvo.ModelError, "Incorrect argument in setOutputEnabled"),
])
def test_control_errors(call, exc, text):
    with pytest.raises(exc, match=text):
        call(quelvo.problem())


def test_dict_set_refused_changes_nothing():
    p = quelvo.problem()
    before = p.getControl("feastol")
    with pytest.raises(quelvo.InterfaceError, match="Incorrect control name"):
        p.setControl({"feastol": 3e-7, "nosuch": 1})
    assert p.getControl("feastol") == before


def test_attributes_cannot_be_set():
    p = quelvo.problem()
    assert p.attributes.rows == 0 and p.attributes.COLS == 0
    with pytest.raises(quelvo.ModelError, match="A problem's attribute cannot be set"):
        p.attributes.cols = 5


def test_accessor_outliving_problem_is_safe():
    p = quelvo.problem()
    c = p.controls
    del p
    gc.collect()
    with pytest.raises(quelvo.ModelError, match="Problem is not initialized"):
        c.feastol


def test_library_rejection_is_solver_error():
    p = quelvo.problem()
    with pytest.raises(quelvo.SolverError):
        p.setControl("feastol", -1.0)


def test_problem_cycle_is_collected():
    p = quelvo.problem()
    p.me = p
    ref = weakref.ref(p)
    del p
    gc.collect()
    assert ref() is None

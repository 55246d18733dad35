"""Argument converters of the current methods, model-object index resolution and handle wrappers."""
import warnings

import numpy as np
import pytest

import quelvo

st = quelvo._selftest
IE, ME = quelvo.InterfaceError, quelvo.ModelError
TOO_BIG = (OverflowError, "int too big to convert")


@pytest.fixture
def prob():
    return quelvo.problem()


def linked_vars(p, n, first=0):
    return st("addcols", p, None, None, first, n, False)


def free_var(**kw):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return quelvo.var(**kw)


# (converter, value, expected result or (exception, text))
SCALARS = [
    ("int", 2147483647, 2147483647),
    ("int", -2147483647, -2147483647),
    ("int", -2147483648, TOO_BIG),
    ("int", 2147483648, TOO_BIG),
    ("int", 2**70, TOO_BIG),  # the interpreter's own error, with the same text
    ("int", True, 1),
    ("int", np.int8(-5), -5),
    ("int", np.int16(7), 7),
    ("int", np.int32(9), 9),
    ("int", np.int64(11), 11),
    ("int", np.uint8(3), (IE, "Value is not an integer")),
    ("int", np.bool_(True), (IE, "Value is not an integer")),
    ("int", 1.0, (IE, "Value is not an integer")),
    ("int", "1", (IE, "Value is not an integer")),
    ("double", 2**53, 2.0**53),
    ("double", -2**53, -(2.0**53)),
    ("double", 2**53 + 1, TOO_BIG),
    ("double", -1, -1.0),
    ("double", float("inf"), float("inf")),
    ("double", np.float32(0.5), 0.5),
    ("double", np.float16(0.25), 0.25),
    ("double", True, 1.0),
    ("double", np.bool_(True), (IE, "Value is not a number")),
    ("double", "1.0", (IE, "Value is not a number")),
    ("char", 76, ord("L")),
    ("char", "L", ord("L")),
    ("char", True, 1),
    ("char", 127, 127),
    ("char", 128, TOO_BIG),
    ("char", 200, TOO_BIG),
    ("char", -1, TOO_BIG),
    ("char", "é", TOO_BIG),
    ("char", "", (IE, "Value is not a single character")),
    ("char", "LG", (IE, "Value is not a single character")),
    ("char", 1.0, (IE, "Value is not a character")),
    ("string", "abc", "abc"),
    ("string", "é", "é"),
    ("string", b"abc", (IE, "Value is not a string")),
    ("string", "a\0b", (ValueError, "embedded null character")),
]


@pytest.mark.parametrize("conv, value, expected", SCALARS)
def test_scalar_converters(conv, value, expected):
    if isinstance(expected, tuple):
        exc, text = expected
        with pytest.raises(exc) as e:
            st(conv, value)
        assert str(e.value) == text
        # A method names the argument and always raises InterfaceError.
        with pytest.raises(IE) as e:
            st(conv, value, "val")
        assert str(e.value) == f"Error in argument 'val': {text}"
    else:
        assert st(conv, value) == expected


@pytest.mark.parametrize("conv, word", [("col", "variable"), ("row", "constraint"), ("set", "SOS")])
@pytest.mark.parametrize("value, text", [
    (-1, None),
    (2147483647, None),
    (-2, "Invalid {w} index"),
    (2147483648, "Invalid {w} index"),
    (1.5, "Value is not a {w} or {w} index"),
    ("nosuchname", "Unknown {w}: nosuchname"),
])
def test_index_converters(prob, conv, word, value, text):
    if text is None:
        assert st(conv, prob, value, False) == value
        assert st(conv, prob, value, True) == value  # integers pass even when refused
    else:
        with pytest.raises(IE) as e:
            st(conv, prob, value, False, "col")
        assert str(e.value) == "Error in argument 'col': " + text.format(w=word)


@pytest.mark.parametrize("conv, word", [("col", "variable"), ("row", "constraint"), ("set", "SOS")])
def test_names_refused_when_presolved(prob, conv, word):
    with pytest.raises(IE) as e:
        st(conv, prob, "x", True)
    assert str(e.value) == f"Cannot pass {word} names when problem is presolved or in a callback: use indices instead"


def test_name_with_nul_is_refused(prob):
    with pytest.raises(ValueError, match="embedded null character"):
        st("col", prob, "x\0y", False)


def test_column_objects(prob):
    v = linked_vars(prob, 4)
    assert st("col", prob, v[3], False) == 3
    with pytest.raises(IE) as e:
        st("col", prob, v[3], True)
    assert str(e.value) == ("Cannot pass variable objects when problem is presolved or in a callback: "
                            "use indices instead")
    with pytest.raises(IE, match="^Value is not a variable or variable index$"):
        st("col", prob, free_var() <= 3, False)
    other = quelvo.problem()
    w = linked_vars(other, 1)[0]
    with pytest.raises(IE) as e:
        st("col", prob, w, False, "col")
    assert str(e.value) == "Error in argument 'col': Variable is from a different problem"


@pytest.mark.parametrize("value, text", [
    (-1, "Invalid variable or constraint index"),
    (2**70, "Invalid variable or constraint index"),
    ("x", "Value is not a variable, constraint or index"),
])
def test_pivot_refusals(prob, value, text):
    with pytest.raises(IE, match=f"^{text}$"):
        st("pivot", prob, value, False)


def test_pivot_index(prob):
    v = linked_vars(prob, 4)
    assert st("pivot", prob, 0, False) == 0
    assert st("pivot", prob, v[3], False) == 3  # no rows and no spare rows
    with pytest.raises(IE, match="^Cannot pass objects when problem"):
        st("pivot", prob, v[3], True)


class BadStr(Exception):
    def __str__(self):
        raise RuntimeError("no text")


@pytest.mark.parametrize("exc, text", [(None, "(none)"), (ValueError("bad"), "bad"), (BadStr(), "(error)")])
def test_error_text(exc, text):
    assert st("errtext", exc) == (text, False)  # the error is consumed


# ---- index resolution ----

def test_linked_variable_resolution(prob):
    v = linked_vars(prob, 3, first=0)
    assert [st("resolve", prob, x) for x in v] == [0, 1, 2]
    other = quelvo.problem()
    for ctx, where in [(None, ""), ("indicator condition", " in indicator condition")]:
        args = (other, v[0]) + ((ctx,) if ctx else ())
        with pytest.raises(ME, match=f"^Variable{where} is from a different problem$"):
            st("resolve", *args)
    prob.__exit__(None, None, None)  # releases the problem: its variables are deleted
    q = quelvo.problem()
    with pytest.raises(ME, match="^Variable has been deleted from the problem$"):
        st("resolve", q, v[0])


@pytest.mark.parametrize("obj, text", [
    (lambda: free_var(), "Variable does not belong to this problem"),
    (lambda: quelvo.var.__new__(quelvo.var), "Variable is not initialized"),
    (lambda: quelvo.constraint.__new__(quelvo.constraint), "Constraint is not initialized"),
    (lambda: quelvo.sos.__new__(quelvo.sos), "SOS is not initialized"),
])
def test_free_standing_objects(prob, obj, text):
    with pytest.raises(ME, match=f"^{text}$"):
        st("resolve", prob, obj())


def test_unlinked_variable_resolution(prob):
    with pytest.warns(quelvo.DeprecationWarning):
        assert st("unlinked", prob, True) == 1
    v = st("addcols", prob, None, None, 5, 2, True)
    assert [st("resolve", prob, x) for x in v] == [5, 6]
    other = quelvo.problem()
    with pytest.raises(ME, match="^Variable does not belong to this problem$"):
        st("resolve", other, v[0])


# ---- handle wrappers ----

@pytest.mark.parametrize("name", ["poolcut", "generic", "qlvoobject"])
def test_handle_types_cannot_be_instantiated(name):
    cls = type(st("handle", name, 8))
    assert cls.__name__ == name
    with pytest.raises(TypeError):
        cls()


def test_same_handle_gives_distinct_wrappers():
    a, b = st("handle", "poolcut", 64), st("handle", "poolcut", 64)
    assert a is not b and a != b
    assert quelvo.poolcut is type(a)

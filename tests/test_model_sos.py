"""Free-standing special ordered sets."""
import re
import warnings

import pytest

import quelvo


@pytest.fixture(scope="module")
def xy():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return quelvo.var(), quelvo.var()


def mk(*a, **kw):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return quelvo.sos(*a, **kw)


def test_creation(xy):
    with pytest.warns(quelvo.DeprecationWarning, match=r"9\.5: create a linked SOS"):
        s = quelvo.sos(list(xy), [1, 2])
    assert re.fullmatch(r"sos\d+", str(s)) and s.name == str(s) and s.index is None
    assert s.__dict__ == {"name": str(s), "index": None}


@pytest.mark.parametrize("args, kw, msg", [
    (None, dict(type=3), "SOS type must be 1 or 2"),
    ("tuple", {}, "SOS indices must be passed as a list"),
    ("wtuple", {}, "SOS weights must be passed as a list"),
    (None, dict(name=5), "SOS name must be a string"),
])
def test_creation_errors(xy, args, kw, msg):
    idx = tuple(xy) if args == "tuple" else list(xy)
    w = (1, 2) if args == "wtuple" else [1, 2]
    with pytest.raises(quelvo.ModelError, match=msg):
        mk(idx, w, **kw)


def test_name_none_prints_a_string(xy):
    s = mk(list(xy), [1, 2], name=None)
    assert s.name is None
    assert re.fullmatch(r"sos\d+", str(s))


def test_copy_and_reinit(xy):
    s = mk(list(xy), [1, 2], name="s1")
    c = s.copy()
    assert str(c) == "sos%d_copy_s1" % (int(str(mk(list(xy), [1]))[3:]) - 2)
    assert c.index is None
    with pytest.raises(quelvo.InterfaceError, match="Cannot re-initialize a SOS"):
        s.__init__(list(xy), [1, 2])


def test_copy_with_short_weight_list(xy):
    w = [1, 2]
    s = mk(list(xy), w)
    w.pop()
    with pytest.raises(quelvo.ModelError, match="fewer weights"):
        s.copy()


def test_attributes(xy):
    s = mk(list(xy), [1, 2])
    s.name = "t"
    assert str(s) == "t"
    with pytest.raises(quelvo.ModelError, match="SOS name must be a string"):
        s.name = 5
    with pytest.raises(quelvo.InterfaceError, match="SOS index cannot be modified"):
        s.index = 1
    with pytest.raises(quelvo.InterfaceError, match="Cannot delete the name attribute"):
        del s.name

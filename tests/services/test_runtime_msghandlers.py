"""The deprecated global message handlers: registration, removal by identity, the trampoline's arguments
and errors, and survival across an environment switch-off."""
import sys
import warnings

import pytest

import quelvo

st = quelvo._selftest
IE, DW = quelvo.InterfaceError, quelvo.DeprecationWarning


def add(handler, data, priority=0):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DW)
        quelvo.addcbmsghandler(handler, data, priority)


@pytest.fixture
def solve():
    """Solves a one-column problem with printing off; the library logs a few lines."""
    def run():
        p = quelvo.problem()
        p.addVariable(lb=0, ub=1)
        p.optimize()
    quelvo.setOutputEnabled(False)
    yield run
    quelvo.setOutputEnabled(True)
    try:
        quelvo.removecbmsghandler(None, None)
    except IE:
        pass


class Recorder:
    def __init__(self):
        self.calls = []

    def __call__(self, *args):
        self.calls.append(args)


def test_handler_receives_every_message(solve):
    f, data = Recorder(), object()
    with pytest.warns(DW, match="^Deprecated in Quelvo 9.9: will be removed in a future release$"):
        quelvo.addcbmsghandler(msghandler=f, data=data, priority=1)
    solve()
    assert f.calls
    sender, d, thread, text, a5, a6 = f.calls[0]
    assert type(sender).__name__ == "qlvoobject" and type(thread).__name__ == "generic"
    assert d is data and isinstance(text, str) and type(a5) is int and type(a6) is int


@pytest.mark.parametrize("remove, left", [
    (lambda f, g, d, e: (f, d), ["g"]),
    (lambda f, g, d, e: (None, None), []),
    (lambda f, g, d, e: (None, e), ["f"]),
    (lambda f, g, d, e: (g, None), ["f"]),
])
def test_removal_by_identity(solve, remove, left):
    f, g, d, e = Recorder(), Recorder(), object(), object()
    add(f, d)
    add(f, d)  # a second registration of the same pair
    add(g, e)
    quelvo.removecbmsghandler(*remove(f, g, d, e))
    solve()
    assert [name for name, r in (("f", f), ("g", g)) if r.calls] == left


def test_equal_data_does_not_match(solve):
    f = Recorder()
    add(f, [1])
    with pytest.raises(IE, match="^Callback not found$"):
        quelvo.removecbmsghandler(f, [1])
    quelvo.removecbmsghandler(f, None)
    with pytest.raises(IE, match="^Callback not found$"):
        quelvo.removecbmsghandler(None, None)


@pytest.mark.parametrize("args", [(print, None), (print, None, 2**40), (print, None, "1")])
def test_add_argument_errors(args):
    with pytest.raises(IE, match="^Incorrect arguments in addcbmsghandler. Must provide correct list of three "
                                 "arguments$"):
        with pytest.warns(DW):
            quelvo.addcbmsghandler(*args)


def test_remove_argument_errors():
    with warnings.catch_warnings():
        warnings.simplefilter("error", DW)
        with pytest.raises(IE, match="^Incorrect arguments in removecbmsghandler. Must provide correct list of "
                                     "two arguments$"):
            quelvo.removecbmsghandler(print)  # no deprecation warning, even as an error
        with pytest.raises(DW):
            quelvo.addcbmsghandler(print, None, 0)
    with pytest.raises(IE, match="^Callback not found$"):
        quelvo.removecbmsghandler(print, None)  # the warning stopped the registration


def test_messages_reach_handlers_with_output_off(solve):
    f = Recorder()
    add(f, None)
    assert quelvo.getOutputEnabled() is False
    solve()
    assert f.calls


def test_handler_exception_is_raised_by_the_call(solve):
    def boom(*args):
        raise KeyError("from handler")
    add(boom, None)
    with pytest.raises(KeyError):
        solve()


@pytest.fixture
def unraisable(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    return seen


@pytest.mark.parametrize("native_thread", [True, False])
def test_handler_exception_without_a_caller_is_reported(native_thread, unraisable):
    """A library worker thread, or a direct library call, has nobody to raise the error to."""
    def boom(*args):
        raise KeyError("from handler")
    assert st("message", [boom, None], "text", native_thread) == 0
    assert len(unraisable) == 1 and isinstance(unraisable[0].exc_value, KeyError)


def test_trampoline_arguments(unraisable):
    f = Recorder()
    assert st("message", [f, "data"], "hello", True) == 0
    sender, data, thread, text, a5, a6 = f.calls[0]
    assert (data, text, a5, a6) == ("data", "hello", 1, 2)
    assert st("message", [f], "hello", False) == -1
    assert str(unraisable[0].exc_value) == "Incorrect general environment message handler detected"


def test_handlers_survive_an_environment_switch_off(fresh):
    r = fresh("""
import warnings, quelvo
warnings.simplefilter("ignore")
quelvo.setOutputEnabled(False)
calls = []
quelvo.addcbmsghandler(lambda *a: calls.append(a[3]), "d", 0)
while quelvo.free():
    pass
def solve():
    p = quelvo.problem()
    p.addVariable(lb=0, ub=1)
    p.optimize()
solve()
print(bool(calls))
quelvo.removecbmsghandler(None, "d")
calls.clear()
solve()
print(bool(calls))
quelvo.addcbmsghandler(lambda *a: calls.append(a[3]), "e", 0)
while quelvo.free():
    pass
quelvo.removecbmsghandler(None, "e")  # environment off: the entry only leaves the list
solve()
print(bool(calls))
""")
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["True", "False", "False"]

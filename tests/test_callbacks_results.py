"""What a callable may return, kind by kind (the result rules as one table), registrations and
removals the library refuses while a solve runs, removals that match nothing, and the order in
which arguments are judged."""
import collections
import re
import threading

import numpy as np
import pytest

import quelvo
from quelvo import enums
from test_callbacks_solve import knapsack
from test_solve_methods import market_split

GAP = "Callback 'gapnotify' must return a tuple of 4 values"
PRE = "Callback 'preintsol' must return a tuple of 2 values"


def gap_item(name):
    return f"Problem in gapnotify callback: return value '{name}' must be a number"


REJECT = "Problem in preintsol callback: return value 'reject' must be an integer"
CUTOFF = "Problem in preintsol callback: return value 'cutoff' must be a number"
Gap = collections.namedtuple("Gap", "rel abs obj bound")

# kind, what the callable returns, the InterfaceError it gives (None: accepted, the solve completes)
RESULTS = [
    ("GapNotify", None, None),
    ("GapNotify", (0.1, None, None, None), None),
    ("GapNotify", Gap(None, 5, np.float32(1e9), None), None),  # a tuple subclass counts
    ("GapNotify", [0.1, None, None, None], GAP),
    ("GapNotify", (0.1, None, None), GAP),
    ("GapNotify", 0.1, GAP),
    ("GapNotify", ("x", None, None, None), gap_item("relgapnotifytarget")),
    ("GapNotify", (None, [1], None, None), gap_item("absgapnotifytarget")),
    ("GapNotify", (0.1, 5, "x", None), gap_item("absgapnotifyobjtarget")),
    ("GapNotify", (None, None, None, np.uint8(1)), gap_item("absgapnotifyboundtarget")),
    ("PreIntsol", None, None),
    ("PreIntsol", (0, None), None),
    ("PreIntsol", (np.int64(0), None), None),
    ("PreIntsol", [1, 2.0], PRE),
    ("PreIntsol", (1, 2.0, 3), PRE),
    ("PreIntsol", 1, PRE),
    ("PreIntsol", (1.0, None), REJECT),
    ("PreIntsol", (np.uint8(1), None), REJECT),
    ("PreIntsol", ("1", None), REJECT),
    ("PreIntsol", (0, "x"), CUTOFF),
    ("PreIntsol", (None, 1j), CUTOFF),
    ("Optnode", np.int32(0), None),
    ("Optnode", 1.0, "Problem in optnode callback: must return an integer or None"),
    ("Prenode", "0", "Problem in prenode callback: must return an integer or None"),
    ("CutRound", 1.5, "Problem in cutround callback: must return an integer or None"),
]


@pytest.mark.parametrize("kind, result, message", RESULTS)
def test_result_rules(kind, result, message):
    p = knapsack()[0]
    if kind == "GapNotify":
        p.controls.relgapnotifytarget = 1.0  # met by the first incumbent
    calls = []

    def callable_(*args):
        calls.append(args)
        return result

    getattr(p, f"add{kind}Callback")(callable_)
    if message is None:
        assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
        assert calls
    else:
        with pytest.raises(quelvo.InterfaceError, match=f"^{re.escape(message)}$"):
            p.optimize()
        assert len(calls) == 1  # the first refusal ends the solve


def solving(p, started):
    """Runs p.optimize() in a thread; returns the thread once the solve has begun."""
    p.addMiplogCallback(lambda prob, data: started.set())
    out = {}
    t = threading.Thread(target=lambda: out.setdefault("r", p.optimize()))
    t.start()
    assert started.wait(30)
    return t, out


def test_registration_and_removal_refused_while_another_thread_solves():
    p = market_split()
    p.controls.timelimit = 60
    f = lambda prob, data: None  # noqa: E731
    p.addIntsolCallback(f)
    started = threading.Event()
    t, out = solving(p, started)
    try:
        with pytest.raises(quelvo.InterfaceError, match="^Callback function cannot be set due to: .*in use"):
            p.addLplogCallback(f)
        with pytest.raises(quelvo.InterfaceError, match="^Callback function cannot be removed due to: .*in use"):
            p.removeIntsolCallback(f)
    finally:
        p.interrupt()
        t.join(60)
    assert out["r"][0] == enums.SolveStatus.STOPPED
    p.removeIntsolCallback(f)  # kept by the refused removal, and removable now


@pytest.mark.parametrize("add, remove", [("addIntsolCallback", "removeIntsolCallback"),
                                         ("addcbintsol", "removecbintsol")])
@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_removals_that_match_nothing(add, remove):
    p = knapsack()[0]
    add, remove = getattr(p, add), getattr(p, remove)
    f, g = (lambda *a: None), (lambda *a: None)
    d, e = [1], [1]
    # nothing registered for the kind: only a named callable is refused
    assert remove() is None
    assert remove(data=d) is None
    with pytest.raises(quelvo.InterfaceError, match="^Cannot remove callback from an empty set$"):
        remove(f)
    add(f, d)
    for callback, data in [(g, None), (f, e), (None, e), (g, d)]:
        with pytest.raises(quelvo.InterfaceError, match="^Callback not found$"):
            remove(callback, data)
    remove(f, d)  # the registration survived every miss
    with pytest.raises(quelvo.InterfaceError, match="^Cannot remove callback from an empty set$"):
        remove(f)


# method, arguments: the first argument in declaration order that is wrong is the one reported
ORDER = [
    ("loadDirs", (5,), {"priority": 6}, "Argument 'colind' must be iterable"),
    ("loadPresolveDirs", (5,), {"dir": 6}, "Argument 'colind' must be iterable"),
    ("loadBranchDirs", (5,), {"dir": 6}, "Argument 'colind' must be iterable"),
    ("loadDirs", (["x"],), {"uppseudo": 6}, "Error in element 0 of argument 'colind'"),
    ("loadDirs", ([0, 1],), {"priority": [1], "dir": 5}, "Argument 'dir' must be iterable"),
    ("loadDirs", ([0, 1],), {"priority": [1]},
     "Arguments 'colind', 'priority', 'dir', 'uppseudo' and 'downpseudo' must have the same length"),
    ("loadBranchDirs", ([0, 1],), {"dir": [1]}, "Arguments 'colind' and 'dir' must have the same length"),
    ("msAddJob", (), {"colind": [0], "initial": [1.0, 2.0], "control": 5},
     "Incorrect argument 'control' in msAddJob: must be a dictionary"),
    ("msAddJob", (), {"colind": [0], "initial": [1.0, 2.0], "control": {"nosuchcontrol": 1}},
     "Unknown control nosuchcontrol in msAddJob"),
    ("msAddCustomPreset", (1, 2), {"colind": [0], "initial": [1.0, 2.0], "control": 5},
     "Incorrect argument 'control' in msAddCustomPreset: must be a dictionary"),
    ("msAddJob", (), {"colind": [0], "initial": [1.0, 2.0], "control": {}},
     "Arguments 'colind' and 'initial' must have the same length"),
]


@pytest.mark.parametrize("method, args, kwargs, message", ORDER)
def test_arguments_judged_in_declaration_order(method, args, kwargs, message):
    p = quelvo.problem()
    p.addVariables(2)
    with pytest.raises(quelvo.InterfaceError, match=f"^{re.escape(message)}"):
        getattr(p, method)(*args, **kwargs)

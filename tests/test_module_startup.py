"""Import, constants, exception classes, the counted environment and the
problem object's lifecycle."""
import platform
import re
from pathlib import Path

import pytest

import quelvo
from conftest import SANITIZED
from quelvo import enums


def test_constants_and_types():
    assert (quelvo.continuous, quelvo.binary, quelvo.integer) == (0, 1, 2)
    assert (quelvo.semicontinuous, quelvo.semiinteger, quelvo.partiallyinteger) == (3, 4, 5)
    assert (quelvo.minimize, quelvo.maximize) == (1, -1)
    assert isinstance(quelvo.infinity, float) and quelvo.infinity == 1e20
    assert quelvo.nonlin.__name__ == "nonlinear"
    assert quelvo.problem.__module__ == "quelvo"
    for hidden in ("control", "attribute", "generic", "qlvoobject", "objcontrol", "objattrib"):
        assert not hasattr(quelvo._quelvo, hidden)


@pytest.mark.parametrize("name, base", [
    ("ModelError", Exception), ("InterfaceError", Exception), ("SolverError", Exception),
    ("ModelWarning", Warning), ("DeprecationWarning", FutureWarning),
    ("InterfaceAttributeError", (quelvo.InterfaceError, AttributeError)),
    ("ModelAttributeError", (quelvo.ModelError, AttributeError))])
def test_exception_classes(name, base):
    cls = getattr(quelvo, name)
    assert issubclass(cls, base)
    assert cls.__module__ == "quelvo" and cls.__name__ == name


def test_deprecation_warning_is_not_builtin():
    assert not issubclass(quelvo.DeprecationWarning, DeprecationWarning)


def test_star_import_leaves_the_builtins_alone():
    import builtins
    ns = {}
    exec("from quelvo import *", ns)
    for name in ("max", "min", "abs", "vars", "DeprecationWarning"):
        assert name not in ns and getattr(quelvo, name) is not getattr(builtins, name)
    for name in ("problem", "var", "constraint", "Sum", "sin", "ModelError", "ndarray", "enums", "maximize"):
        assert ns[name] is getattr(quelvo, name)
    assert all(hasattr(quelvo, n) for n in quelvo.__all__)


def test_import_in_fresh_interpreter_loads_highs(fresh):
    r = fresh("import quelvo, sys\n"
              "p = quelvo.problem(name='fresh')\n"
              "print(str(p))\n"
              "print(any('libhighs' in l for l in open('/proc/self/maps')))")
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["fresh", "True"]


@pytest.mark.skipif(platform.libc_ver()[0] != "glibc" or SANITIZED, reason="glibc's heap statistics (the sanitizer has its own heap)")
def test_import_leaves_the_c_heap_settings_alone(fresh):
    # Small blocks freed beyond the thread cache land in glibc's fast bins unless a library switched
    # them off for the whole process (mallinfo2's fsmblks counts their bytes).
    r = fresh("import ctypes\n"
              "import quelvo\n"
              "libc = ctypes.CDLL(None)\n"
              "libc.malloc.restype = ctypes.c_void_p\n"
              "libc.free.argtypes = [ctypes.c_void_p]\n"
              "class Info(ctypes.Structure):\n"
              "    _fields_ = [(n, ctypes.c_size_t) for n in ('arena', 'ordblks', 'smblks', 'hblks', 'hblkhd',\n"
              "                'usmblks', 'fsmblks', 'uordblks', 'fordblks', 'keepcost')]\n"
              "libc.mallinfo2.restype = Info\n"
              "blocks = [libc.malloc(24) for _ in range(200)]\n"
              "for b in blocks: libc.free(b)\n"
              "print(libc.mallinfo2().fsmblks)\n")
    assert r.returncode == 0, r.stderr
    assert int(r.stdout) > 0


def test_environment_levels(fresh):
    r = fresh("import quelvo\n"
              "print(quelvo.free())\n"
              "quelvo._init(None); quelvo._init(None)\n"
              "p = quelvo.problem()\n"
              "print(quelvo.free(), str(p))\n"
              "print(quelvo.free())\n"
              "try:\n"
              "    str(p)\n"
              "except quelvo.ModelError as e:\n"
              "    print(e)\n"
              "print(quelvo.free())\n"
              "q = quelvo.problem(name='again')\n"
              "print(str(q))\n")
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["False", "True noname", "False", "Problem is not initialized", "False",
                                     "again"]


@pytest.mark.parametrize("arg", [3, b"path", 1.5])
def test_init_refuses_non_string(arg):
    with pytest.raises(quelvo.InterfaceError):
        quelvo._init(arg)


def test_output_switch_is_boolean():
    old = quelvo.getOutputEnabled()
    try:
        quelvo.setOutputEnabled(0)
        assert quelvo.getOutputEnabled() is False
        quelvo.setOutputEnabled(1)
        assert quelvo.getOutputEnabled() is True
    finally:
        quelvo.setOutputEnabled(old)


def _header_constants():
    text = (Path(__file__).resolve().parents[1] / "src" / "solverlib" / "qlvo.h").read_text()
    values = {}
    for name, value in re.findall(r"\b(kQlvo\w+)\s*=\s*(-?(?:0x[0-9a-fA-F]+|\d+))", text):
        values[name] = int(value, 0)
    return values


def test_enums_follow_library_header():
    header = _header_constants()
    checked = 0
    for cls, names in enums.HEADER_NAMES.items():
        for member, const in names.items():
            assert header[const] == int(cls[member]), (cls.__name__, member)
            checked += 1
    assert checked > 50


def test_enum_classes_of_controls_and_attributes_exist():
    for name in ["LPStatus", "MIPStatus", "SolStatus", "OptimizeType", "SolveStatus", "IISSolStatus", "Presolve",
                 "Pricing", "DefaultAlg", "VariableSelection", "NodeSelectionCriteria", "BacktrackAlg",
                 "OutputDetail", "AlwaysNeverAutomatic", "CholeskyAlgorithm", "BarOrder", "OnOff", "CutStrategy",
                 "DualGradient", "BranchChoice", "DualStrategy", "FeasibilityPump", "PresolveCoefElim",
                 "PresolveDomColumn", "HeuristicSearchSelect", "PreProbing", "PrimalUnshift",
                 "RepairIndefiniteQuadratic", "PresolveDomRow", "BarPresolveOps", "MipRestart", "TunerMode",
                 "TunerMethod", "TunerTarget", "TunerHistory", "LPFlags", "ComputeLog", "MultiObjOps", "IISOps",
                 "BARHGOps", "SDPCutStrategy", "BarHGPrecision", "MIPStopStage"]:
        cls = getattr(enums, name)
        assert all(isinstance(int(m), int) for m in cls)


def test_free_refused_while_a_problem_is_solved(fresh):
    from test_solve_methods import MARKET_SPLIT
    r = fresh(MARKET_SPLIT + """
import threading, time
p = market_split()
t = threading.Thread(target=p.optimize)
t.start()
time.sleep(0.5)
try:
    quelvo.free()
except quelvo.InterfaceError as e:
    print("refused:", e)
p.interrupt()
t.join()
print(quelvo.free())
""")
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0].startswith("refused: Cannot free the solver environment while a problem is being solved")
    assert lines[1] == "False"


def test_solver_messages_reach_stdout(capsys):
    p = quelvo.problem()
    x = p.addVariable(ub=4)
    p.setObjective(x, sense=quelvo.maximize)
    p.optimize()
    out = capsys.readouterr().out
    assert out.strip(), "the solver printed nothing"
    p.setOutputEnabled(False)
    p.optimize()
    assert capsys.readouterr().out == ""
    p.setOutputEnabled(True)
    quelvo.setOutputEnabled(False)
    try:
        p.optimize()
        assert capsys.readouterr().out == ""
    finally:
        quelvo.setOutputEnabled(True)


def test_second_initialisation_raises_instead_of_failing_silently():
    import ctypes
    init = ctypes.PyDLL(quelvo._quelvo.__file__).PyInit__quelvo
    init.restype = ctypes.py_object
    with pytest.raises(ImportError, match="already initialized"):
        init()


# A tiny LP solved by both libraries in one process: min -x - 2y, x + y <= 4, 0 <= x, y <= 10 has its
# optimum -8 at (0, 4).
_BOTH_HIGHS = """
import ctypes
{first}
h = highspy.Highs()
h.setOptionValue("output_flag", False)
h.addVar(0, 10); h.addVar(0, 10)
h.changeColCost(0, -1); h.changeColCost(1, -2)
h.addRow(-highspy.kHighsInf, 4, 2, [0, 1], [1, 1])
h.run()
p = quelvo.problem()
x, y = p.addVariable(ub=10), p.addVariable(ub=10)
p.addConstraint(x + y <= 4)
p.setObjective(-x - 2 * y)
p.controls.outputlog = 0
p.optimize()
print(h.getInfo().objective_function_value, p.attributes.objval, hasattr(ctypes.CDLL(None), "Highs_create"))
del h
"""


@pytest.mark.parametrize("first", ["import quelvo; import highspy", "import highspy; import quelvo"])
def test_highspy_beside_quelvo(fresh, first):
    run = fresh(_BOTH_HIGHS.format(first=first))
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["-8.0", "-8.0", "False"]


def test_quelvo_leaves_no_highs_symbol_global(fresh):
    run = fresh("import ctypes, quelvo\nprint(hasattr(ctypes.CDLL(None), 'Highs_create'))")
    assert run.returncode == 0 and run.stdout.split() == ["False"], run.stderr

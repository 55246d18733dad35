"""Strong branching against LPs re-solved with the bound changed, its callback form, and the tuner with
its method files."""
import pytest

import quelvo as qv


@pytest.fixture
def lp():
    # max 3x + 5y  s.t.  x <= 4,  2y <= 12,  3x + 2y <= 18: optimum x = 2, y = 6, objective 36
    p = qv.problem()
    p.setControl('outputlog', 0)
    x, y = p.addVariable(name='x'), p.addVariable(name='y')
    p.addConstraint(x <= 4, 2 * y <= 12, 3 * x + 2 * y <= 18)
    p.setObjective(3 * x + 5 * y, sense=qv.maximize)
    return p, x, y


def resolved(p, col, kind, value):
    """The LP solved again with one bound changed (on a copy built the same way)."""
    q = qv.problem()
    q.setControl('outputlog', 0)
    v = [q.addVariable(), q.addVariable()]
    q.addConstraint(v[0] <= 4, 2 * v[1] <= 12, 3 * v[0] + 2 * v[1] <= 18)
    q.setObjective(3 * v[0] + 5 * v[1], sense=qv.maximize)
    if kind in 'LB':
        v[col].lb = value
    if kind in 'UB':
        v[col].ub = value
    q.lpOptimize()
    return q.attributes.lpstatus, q.attributes.objval


CANDIDATES = ([0, 0, 1, 0], 'ULUB', [1.0, 3.0, 5.0, 5.0])


def test_strong_branch_matches_resolved_lps(lp):
    p, x, y = lp
    with pytest.raises(qv.SolverError, match="optimal LP"):
        p.strongBranch(*CANDIDATES, 100)
    p.lpOptimize()
    objval, status = p.strongBranch([x, 'x', y, 0], 'ULUB', CANDIDATES[2], 100)
    for k, (c, t, b) in enumerate(zip(*CANDIDATES)):
        st, obj = resolved(p, c, t, b)
        assert status[k] == st
        if st == 1:
            assert objval[k] == pytest.approx(obj)
    assert status[3] == 2  # x fixed at 5 conflicts with x <= 4
    assert p.getSolution() == pytest.approx([2, 6])  # the problem is unchanged
    assert p.strongBranch([], '', [], 10) == ([], [])


def test_strong_branch_callback(lp):
    p, x, y = lp
    p.lpOptimize()
    seen = []

    def cb(branch, data, k):
        seen.append((k, data, branch.getSolution() if k != 3 else None))  # candidate 3 is infeasible

    assert p.strongBranchCB(*CANDIDATES, 100, cb, 'd') == p.strongBranch(*CANDIDATES, 100)
    assert [s[0] for s in seen] == [0, 1, 2, 3] and seen[0][1] == 'd'
    assert seen[0][2] == pytest.approx([1, 6])
    seen.clear()
    objval, status = p.strongBranchCB(*CANDIDATES, 100, lambda b, d, k: 1, None)  # nonzero stops the loop
    assert status[1:] == [0, 0, 0]
    with pytest.raises(qv.InterfaceError, match="must return an integer or None"):
        p.strongBranchCB(*CANDIDATES, 100, lambda b, d, k: 'no', None)
    with pytest.raises(ZeroDivisionError):
        p.strongBranchCB(*CANDIDATES, 100, lambda b, d, k: 1 / 0, None)
    kept = []
    p.strongBranchCB([0], 'U', [1.0], 100, lambda b, d, k: kept.append(b), None)
    with pytest.raises(qv.ModelError, match="not initialized"):
        kept[0].getLpSol()


@pytest.mark.parametrize('args, exc, text', [
    (([0, 1], 'UL', [1.0], 10), qv.InterfaceError, "'colind', 'bndtype' and 'bndval' must have the same length"),
    (([0], 'X', [1.0], 10), qv.SolverError, "bndtype"),
    (([7], 'U', [1.0], 10), qv.SolverError, "out of range"),
    (([0], 'U', [1.0], 2.5), qv.InterfaceError, "Error in argument 'iterlim'"),
    (([0], 'U', [float('nan')], 10), qv.SolverError, "NaN"),
])
def test_strong_branch_bad_input(lp, args, exc, text):
    p = lp[0]
    p.lpOptimize()
    with pytest.raises(exc, match=text):
        p.strongBranch(*args)


def test_tuner_and_method_files(lp, tmp_path):
    p = lp[0]
    method = tmp_path / "method.txt"
    method.write_text("# two candidates\ndefault\npresolve=0 defaultalg=3\n")
    p.tunerReadMethod(str(method))
    p.tune()
    assert p.getSolution() == pytest.approx([2, 6])
    out = tmp_path / "out.txt"
    p.tunerWriteMethod(str(out))
    assert out.read_text().splitlines()[1:] == ["default", "presolve=0 defaultalg=3"]
    method.write_text("nosuchcontrol=1\n")
    with pytest.raises(qv.SolverError, match="nosuchcontrol"):
        p.tunerReadMethod(str(method))
    with pytest.raises(qv.InterfaceError, match="Error in argument 'setfile'"):
        p.tuneProbSetFile(None)
    with pytest.raises(TypeError):
        p.tunerWriteMethod()


@pytest.mark.filterwarnings('ignore::DeprecationWarning')
def test_tune_over_a_set_of_problem_files(lp, tmp_path):
    p = lp[0]
    f1 = str(tmp_path / "a.lp")
    p.write(f1)
    listing = tmp_path / "set.txt"
    listing.write_text(f1 + "\n")
    p.tuneProbSetFile(str(listing))
    p.tuneProbSetFile(str(listing), None, None)
    with pytest.raises(qv.SolverError):
        p.tuneProbSetFile(str(tmp_path / "missing.txt"))


@pytest.mark.parametrize('iterlim', [0, 1])
def test_iteration_limit_gives_bounds(lp, iterlim):
    # stopped early, the dual simplex reports a bound: for a maximisation at least the branch's optimum
    p = lp[0]
    p.lpOptimize()
    cands = ([0, 1], 'UU', [1.0, 2.0])
    limited, status = p.strongBranch(*cands, iterlim)
    full, _ = p.strongBranch(*cands, -1)
    assert all(s in (1, 4) for s in status)
    assert all(b >= f - 1e-9 for b, f in zip(limited, full))
    assert full == pytest.approx([33, 22])


# ---- Ctrl-C during the analyses that run many solves ---------------------------------------------------
# The child solves an LP, starts the analysis (each of its re-solves takes some milliseconds, all of
# them together a minute or more) and is sent SIGINT a second later (or calls interrupt() from a thread
# then). The analysis must end early: with KeyboardInterrupt, with its interrupted error or status, or
# with the candidates after the interrupt unstarted. The IIS searches get a row that makes the LP
# infeasible: their search (HiGHS's own included) runs for minutes.
SIGINT_ANALYSIS = """
import signal, sys, threading, warnings
import numpy as np
import quelvo as qv
signal.signal(signal.SIGINT, signal.default_int_handler)
warnings.simplefilter('ignore')
call = sys.argv[1]
n, m = 2000, 100
rng = np.random.default_rng(5)
p = qv.problem()
p.setOutputEnabled(False)
x = p.addVariables(n, ub=10)
a = rng.random((m, n))
for i in range(m):
    p.addConstraint(qv.Dot(a[i], x) <= n / 4)
p.setObjective(qv.Dot(rng.random(n), x), sense=qv.maximize)
p.lpOptimize()
k = 4000
cols, kinds, vals = [j % n for j in range(k)], 'U' * k, [0.0] * k
if call in ('firstIIS', 'IISAll'):
    p.addConstraint(qv.Sum(x) >= 5 * n)
if len(sys.argv) > 2:
    threading.Timer(1.0, p.interrupt).start()
print("ready", flush=True)
try:
    if call == 'firstIIS':
        status = [0] if p.firstIIS(1) == 3 else [1]   # 3: interrupted
    elif call == 'IISAll':
        p.IISAll()
        status = [1]
    elif call == 'strongBranch':
        status = p.strongBranch(cols, kinds, vals, 100000)[1]
    elif call == 'strongBranchCB':
        status = p.strongBranchCB(cols, kinds, vals, 100000, lambda q, d, j: 0, None)[1]
    elif call == 'strongbranch':
        status = []
        try:
            p.strongbranch(cols, list(kinds), vals, 100000, [], status)
        except KeyboardInterrupt:   # the lists are filled before the signal reaches the program
            print("keyboard", "unstarted" if 0 in status else "all run", flush=True)
            sys.exit(0)
    else:
        for _ in range(200):
            p.estimateRowDualRanges(list(range(m)), 100000)
        status = [1]
    print("unstarted" if 0 in status else "all run", flush=True)
except KeyboardInterrupt:
    print("keyboard", flush=True)
except qv.SolverError as e:
    print("interrupted" if "interrupted" in str(e) else str(e), flush=True)
"""


# The analyses outside the Ctrl-C bracket (strongBranch, its legacy form, estimateRowDualRanges) stop their
# solves as the bracketed ones do, then hand the signal to the program: KeyboardInterrupt reaches the caller
# (the legacy form shows that candidates were left unstarted).
ANY_END = ("unstarted", "keyboard", "interrupted")


@pytest.mark.parametrize('call, how, ends', [('strongBranch', 'sigint', ("keyboard",)),
                                             ('strongBranchCB', 'sigint', ANY_END),
                                             ('strongbranch', 'sigint', ("keyboard unstarted",)),
                                             ('estimateRowDualRanges', 'sigint', ("keyboard",)),
                                             ('firstIIS', 'sigint', ANY_END), ('firstIIS', 'interrupt', ANY_END),
                                             ('IISAll', 'interrupt', ANY_END)])
def test_sigint_ends_an_analysis_in_a_child(call, how, ends):
    import signal
    import subprocess
    import sys
    import time
    args = [sys.executable, "-c", SIGINT_ANALYSIS, call] + (["interrupt"] if how == "interrupt" else [])
    child = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(1.0)
        if how == "sigint":
            child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    assert child.returncode == 0, err
    assert out.strip() in ends

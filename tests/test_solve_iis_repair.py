"""Irreducible infeasible sets and infeasibility repair on small models built by hand. Every set found
is checked to be irreducible with SciPy's LP solver: the set alone is infeasible and dropping any one
member makes it feasible. Repairs are checked by solving the relaxed model again."""
import numpy as np
import pytest
from scipy.optimize import linprog

import quelvo as qv

# rows:  0: x + y >= 10   1: x - y <= 100   2: z <= 2   (x <= 3, y <= 4, z >= 5)
# two conflicts: {row 0, x <= 3, y <= 4} and {row 2, z >= 5}
A = np.array([[1.0, 1, 0], [1, -1, 0], [0, 0, 1]])
SENSE = ['G', 'L', 'L']
RHS = [10.0, 100.0, 2.0]
LB = [0.0, 0.0, 5.0]
UB = [3.0, 4.0, np.inf]


def build():
    p = qv.problem()
    p.setControl('outputlog', 0)
    v = [p.addVariable(lb=LB[j], ub=UB[j] if np.isfinite(UB[j]) else 1e20) for j in range(3)]
    p.addConstraint(v[0] + v[1] >= 10, v[0] - v[1] <= 100, v[2] <= 2)
    return p, v


def feasible(rows, lower, upper):
    """Feasibility of the subsystem with the given rows and bounds (others dropped), by SciPy."""
    a_ub, b_ub = [], []
    for i in rows:
        s = 1 if SENSE[i] == 'L' else -1
        a_ub.append(s * A[i])
        b_ub.append(s * RHS[i])
    bounds = [(LB[j] if j in lower else None, UB[j] if j in upper and np.isfinite(UB[j]) else None) for j in range(3)]
    r = linprog(np.zeros(3), A_ub=np.array(a_ub) if a_ub else None, b_ub=b_ub or None, bounds=bounds, method='highs')
    return r.status == 0


def members(p, k):
    rowind, bndind, rowtype, bndtype, duals, djs, isolrows, isolbnds = p.getIISData(k)
    lower = {j for j, t in zip(bndind, bndtype) if t in 'LF'}
    upper = {j for j, t in zip(bndind, bndtype) if t in 'UF'}
    return set(rowind), lower, upper


def assert_irreducible(p, k):
    rows, lower, upper = members(p, k)
    assert not feasible(rows, lower, upper)
    for r in rows:
        assert feasible(rows - {r}, lower, upper)
    for j in lower:
        assert feasible(rows, lower - {j}, upper)
    for j in upper:
        assert feasible(rows, lower, upper - {j})


def test_every_set_found_is_irreducible_and_the_search_ends():
    p, v = build()
    assert p.IISStatus() == (-1, [], [], [], [])
    assert p.firstIIS(1) == 0
    assert p.nextIIS() == 0
    assert p.nextIIS() == 1  # an ordinary status, not an exception
    count, rows, bounds, suminf, numinf = p.IISStatus()
    assert count == 2 and len(rows) == len(bounds) == len(suminf) == len(numinf) == 3
    found = [members(p, k) for k in (1, 2)]
    assert ({0}, set(), {0, 1}) in found and ({2}, {2}, set()) in found
    for k in (1, 2):
        assert_irreducible(p, k)
    assert sorted(suminf[1:]) == pytest.approx([3, 3])  # 10 - 7 and 5 - 2
    rowind, bndind, rowtype, bndtype, duals, djs, isolrows, isolbnds = p.getIISData(1)
    assert all(isinstance(t, str) and len(t) == 1 for t in rowtype + bndtype)
    assert isolrows == [-1] * len(rowind)
    p.IISIsolations(1)
    assert p.getIISData(1)[6] == [1] * len(rowind) and p.getIISData(1)[7] == [1] * len(bndind)
    p.clearIIS()
    assert p.IISStatus()[0] == -1


@pytest.mark.filterwarnings('ignore::DeprecationWarning')
def test_iis_all_print_and_write(tmp_path, capsys):
    p, v = build()
    p.IISAll()
    assert p.IISStatus()[0] == 2
    p.setControl('outputlog', 1)
    p.printIIS(1)
    assert "IIS 1" in capsys.readouterr().out
    lpfile = str(tmp_path / "set1.lp")
    p.writeIIS(1, 0, lpfile, 'l')
    q = qv.problem()
    q.setControl('outputlog', 0)
    q.read(lpfile)
    q.lpOptimize()
    assert q.attributes.lpstatus == 2  # the written set is infeasible on its own
    csv = tmp_path / "set1.csv"
    p.writeIIS(1, 1, str(csv))
    assert csv.read_text().startswith("item,index,name,kind")


def test_integrality_in_a_set():
    p = qv.problem()
    p.setControl('outputlog', 0)
    x = p.addVariable(vartype=qv.integer, ub=5)
    p.addConstraint(2 * x == 1)
    assert p.firstIIS(1) == 0
    rowind, bndind, rowtype, bndtype = p.getIISData(1)[:4]
    assert rowind == [0] and bndtype == ['I']


def test_feasible_problem_and_bad_input():
    p = qv.problem()
    p.setControl('outputlog', 0)
    x = p.addVariable(ub=4)
    p.addConstraint(x >= 1)
    assert p.firstIIS(1) == 1
    assert p.nextIIS() == 1
    with pytest.raises(qv.SolverError):
        p.getIISData(1)
    with pytest.raises(qv.SolverError, match="mode"):
        p.firstIIS(7)
    with pytest.raises(TypeError):
        p.firstIIS()
    with pytest.raises(qv.InterfaceError, match="Error in argument 'mode'"):
        p.firstIIS(None)


def test_repair_checked_by_solving_the_relaxed_model():
    p, v = build()
    p.delConstraint(2)  # keep the first conflict only
    v[2].lb = 0
    # x's bound twice as preferred as y's: x moves to 6 (cost 3 / 2) rather than y
    status = p.repairWeightedInfeas([0, 0], [0, 0], [0, 0, 0], [2, 1, 0], 'n', 0.0, '')
    assert status == 0
    x = p.getSolution()
    assert x[:2] == pytest.approx([6, 4])
    # the relaxed model (x <= 6) is feasible at that point, and the original one is not
    assert feasible([0, 1], {0, 1}, {1}) and not feasible([0, 1], {0, 1}, {0, 1})
    assert p.calcSlacks(x)[0] <= 1e-9
    # caps: x may move by 1 only, y takes the rest
    status = p.repairWeightedInfeasBounds([0, 0], [0, 0], [0, 0, 0], [2, 1, 0], [-1, -1], [-1, -1], [-1, -1, -1],
                                          [1, -1, -1], 'n', 0.0, '')
    assert status == 0 and p.getSolution()[:2] == pytest.approx([4, 6])
    # nothing relaxed: infeasible
    assert p.repairWeightedInfeas([0, 0], [0, 0], [0, 0, 0], [0, 0, 0], 'o', 0.0, '') == 1
    # the row relaxed: activity 7 is the least violation; with delta, phase 2 may use more of it
    assert p.repairInfeas('c', 'n', 0, 1, 1, 0, 0, 0.0) == 0
    assert sum(p.getSolution()[:2]) == pytest.approx(7)


@pytest.mark.parametrize('call, exc, text', [
    (lambda p: p.repairInfeas('c', 'oo', 0, 1, 1, 1, 1, 0), qv.InterfaceError, "single character"),
    (lambda p: p.repairInfeas('c', 'o', '', 1, 1, 1, 1, 0), qv.InterfaceError, "single character"),
    (lambda p: p.repairInfeas('q', 'o', 0, 1, 1, 1, 1, 0), qv.SolverError, "penalty"),
    (lambda p: p.repairWeightedInfeas([0], [0, 0, 0], [0, 0, 0], [0, 0, 0], 'o', 0, ''), qv.SolverError, "lepref"),
    (lambda p: p.repairWeightedInfeas([0] * 3, [0] * 3, [0] * 3, [0] * 3, 'o', 2**53 + 1, ''), qv.InterfaceError,
     "too big"),
    (lambda p: p.repairWeightedInfeas([0] * 3, [0] * 3, [0] * 3, [0] * 3, 'o', float('nan'), ''), qv.SolverError,
     "delta"),
    (lambda p: p.repairWeightedInfeas([float('nan')] * 3, [0] * 3, [0] * 3, [0] * 3, 'o', 0, ''), qv.SolverError,
     "NaN"),
])
def test_repair_bad_input(call, exc, text):
    p, v = build()
    with pytest.raises(exc, match=text):
        call(p)
    assert p.getRHS() == RHS


# ---- piecewise-linear and general constraints as members of a set -----------------------------------
# Each model is infeasible through one special constraint and two rows; dropping any of the three makes
# it feasible (by hand: w >= y >= 3 against w <= 1 and so on). A further special constraint and a row
# that have no part in the conflict stay out of the set.

def special_model(kind):
    p = qv.problem()
    p.setControl('outputlog', 0)
    lo = -10 if kind == 'abs' else 0
    y, z, w, u = (p.addVariable(lb=lo, ub=10, name=n) for n in 'yzwu')
    if kind == 'and':
        for v in (y, z, w):
            v.vartype = qv.binary
        p.addGenCons([2], [2], [0], [0, 1], [0], [])    # w = y and z
        p.addConstraint(w >= 1, y <= 0)
    elif kind == 'min':
        p.addGenCons([1], [2], [0], [0, 1], [0], [])    # w = min(y, z)
        p.addConstraint(w >= 5, y <= 2)
    else:
        if kind == 'max':
            p.addGenCons([0], [2], [0], [0, 1], [0], [])    # w = max(y, z)
        elif kind == 'abs':
            p.addGenCons([4], [2], [0], [0], [0], [])       # w = |y|
        else:
            p.addPwlCons([0], [2], [0], [0, 5, 10], [0, 5, 10])  # w = y through three points
        p.addConstraint(w <= 1, y >= 3)
    p.addConstraint(u >= 2)
    p.addGenCons([0], [3], [0], [1], [0], [4.0])           # u = max(z, 4): no part in the conflict
    return p


@pytest.mark.parametrize('kind, members', [
    ('max', {('X', 0), ('L', 0), ('G', 1)}),
    ('min', {('X', 0), ('G', 0), ('L', 1)}),
    ('abs', {('X', 0), ('L', 0), ('G', 1)}),
    ('and', {('X', 0), ('G', 0), ('L', 1)}),
    ('pwl', {('W', 0), ('L', 0), ('G', 1)}),
])
def test_special_constraints_are_members_of_a_set(kind, members, tmp_path):
    p = special_model(kind)
    assert p.firstIIS(1) == 0
    rowind, bndind, rowtype = p.getIISData(1)[:3]
    assert set(zip(rowtype, rowind)) == members and len(rowind) == 3
    assert bndind == []
    assert p.nextIIS() == 1
    p.IISIsolations(1)
    assert p.getIISData(1)[6] == [1, 1, 1]
    p.writeIIS(1, 1, str(tmp_path / "set.csv"))
    assert (tmp_path / "set.csv").read_text().count("\nrow,") == 3
    with pytest.raises(qv.SolverError, match="piecewise-linear or general constraints"):
        p.writeIIS(1, 0, str(tmp_path / "set.lp"), 'l')  # the file would hold a feasible problem
    assert not (tmp_path / "set.lp").exists()


# ---- random covering LPs: rows x_i + x_j + x_k >= 1 over [0, 1] and one row sum(x) <= n / 10 -----------

def covering_lp(n, seed):
    rng = np.random.default_rng(seed)
    a = np.zeros((n + 1, n))
    for i in range(n):
        a[i, rng.choice(n, size=3, replace=False)] = 1
    a[n, :] = 1
    rhs = np.array([1.0] * n + [n // 10])
    sense = ['G'] * n + ['L']
    p = qv.problem()
    p.setControl('outputlog', 0)
    start, ind, val = column_arrays(a)
    p.loadLP("", sense, rhs, None, np.zeros(n), start, None, ind, val, [0.0] * n, [1.0] * n)
    return p, a, sense, rhs


def column_arrays(a):
    start, ind, val = [0], [], []
    for j in range(a.shape[1]):
        nz = np.nonzero(a[:, j])[0]
        ind += nz.tolist()
        val += a[nz, j].tolist()
        start.append(len(ind))
    return start, ind, val


def subsystem_feasible(a, sense, rhs, lb, ub, rows, lower, upper):
    """The rows and bounds given (all others dropped) have a point, by SciPy's LP solver."""
    a_ub, b_ub = [], []
    for i in rows:
        s = 1 if sense[i] == 'L' else -1
        a_ub.append(s * a[i])
        b_ub.append(s * rhs[i])
    bounds = [(lb[j] if j in lower else None, ub[j] if j in upper else None) for j in range(a.shape[1])]
    r = linprog(np.zeros(a.shape[1]), A_ub=np.array(a_ub) if a_ub else None, b_ub=b_ub or None, bounds=bounds,
                method='highs')
    return r.status == 0


def check_irreducible(p, k, a, sense, rhs, lb, ub):
    rows, lower, upper = members(p, k)
    args = (a, sense, rhs, lb, ub)
    assert not subsystem_feasible(*args, rows, lower, upper)
    for r in rows:
        assert subsystem_feasible(*args, rows - {r}, lower, upper)
    for j in lower:
        assert subsystem_feasible(*args, rows, lower - {j}, upper)
    for j in upper:
        assert subsystem_feasible(*args, rows, lower, upper - {j})
    return rows, lower, upper


@pytest.mark.parametrize('n, seed', [(30, 1), (40, 2), (60, 3)])
def test_sets_of_random_covering_lps_are_irreducible(n, seed):
    p, a, sense, rhs = covering_lp(n, seed)
    lb, ub = [0.0] * n, [1.0] * n
    assert p.firstIIS(1) == 0
    found = [check_irreducible(p, 1, a, sense, rhs, lb, ub)]
    for k in (2, 3):
        assert p.nextIIS() == 0
        found.append(check_irreducible(p, k, a, sense, rhs, lb, ub))
    assert len({(frozenset(r), frozenset(lo), frozenset(up)) for r, lo, up in found}) == 3
    p.IISAll()
    count = p.IISStatus()[0]
    assert 3 <= count <= 100
    check_irreducible(p, count, a, sense, rhs, lb, ub)


# ---- disjoint conflicts: the search ends with "no further set" once every set is found -----------------------
# k columns, each in a conflict of its own: rows x_i >= 1 and x_i <= 0 (free columns), or the row x_i >= 1
# against the bound x_i <= 0.5. The sets by hand: {rows 2i, 2i+1}, or {row i, the upper bound of x_i}.
def disjoint_conflicts(k, kind):
    p = qv.problem()
    p.setControl('outputlog', 0)
    for i in range(k):
        if kind == "rows":
            x = p.addVariable(lb=-qv.infinity)
            p.addConstraint(x >= 1, x <= 0)
        else:
            x = p.addVariable(ub=0.5)
            p.addConstraint(x >= 1)
    if kind == "rows":
        return p, {(frozenset({2 * i, 2 * i + 1}), frozenset(), frozenset()) for i in range(k)}
    return p, {(frozenset({i}), frozenset(), frozenset({i})) for i in range(k)}


def sets_found(p):
    return {tuple(frozenset(s) for s in members(p, k)) for k in range(1, p.IISStatus()[0] + 1)}


@pytest.mark.parametrize("kind", ["rows", "row and bound"])
@pytest.mark.parametrize("k", [1, 3, 8, 12])
def test_next_iis_ends_with_no_further_set_on_disjoint_conflicts(k, kind):
    p, expected = disjoint_conflicts(k, kind)
    assert p.firstIIS(1) == 0
    for _ in range(k - 1):
        assert p.nextIIS() == 0
    assert p.nextIIS() == 1
    assert p.IISStatus()[0] == k and sets_found(p) == expected
    q, _ = disjoint_conflicts(k, kind)
    q.IISAll()
    assert q.IISStatus()[0] == k and sets_found(q) == expected


def test_all_sets_of_one_part_with_many_conflicts():
    # one free column x, rows x >= 1, x >= 2, x >= 3 (rows 0-2) and x <= 0, x <= -1, x <= -2 (rows 3-5): every
    # pair of a lower and an upper row is a set, and no other set exists (a single row is feasible)
    p = qv.problem()
    p.setControl('outputlog', 0)
    x = p.addVariable(lb=-qv.infinity)
    p.addConstraint(x >= 1, x >= 2, x >= 3, x <= 0, x <= -1, x <= -2)
    p.IISAll()
    assert sets_found(p) == {(frozenset({a, b}), frozenset(), frozenset()) for a in range(3) for b in range(3, 6)}



# ---- 9 rows over 3 free columns holding 30 sets, many overlapping: all found within the budget of solves ------
# The sets by brute force: every row subset feasible or not by SciPy (512 LPs); a set is an infeasible subset all
# of whose subsets leaving out one row are feasible.
A9 = np.array([[0, -1, -3], [-2, 2, -2], [0, 3, 0], [3, -1, -3], [-3, -1, 1], [1, 1, 1], [2, 0, -2], [0, 0, 2],
               [-3, 0, -3]], dtype=float)
B9 = [4, 3, -2, -2, -3, 3, -2, -1, -4]
T9 = ['G', 'L', 'L', 'L', 'L', 'E', 'E', 'L', 'L']


def rows9_feasible(rows):
    ub = [(A9[i] if T9[i] == 'L' else -A9[i], B9[i] if T9[i] == 'L' else -B9[i]) for i in rows if T9[i] != 'E']
    eq = [(A9[i], B9[i]) for i in rows if T9[i] == 'E']
    r = linprog(np.zeros(3), A_ub=np.array([a for a, _ in ub]) if ub else None, b_ub=[b for _, b in ub] or None,
                A_eq=np.array([a for a, _ in eq]) if eq else None, b_eq=[b for _, b in eq] or None,
                bounds=[(None, None)] * 3, method='highs')
    return r.status == 0


def sets9_by_brute_force():
    import itertools
    feasible = {frozenset(s): rows9_feasible(s) for k in range(10) for s in itertools.combinations(range(9), k)}
    return {s for s, f in feasible.items() if not f and all(feasible[s - {r}] for r in s)}


def rows9_problem():
    p = qv.problem()
    p.setControl('outputlog', 0)
    x = [p.addVariable(lb=-qv.infinity) for _ in range(3)]
    for i in range(9):
        body = sum(float(A9[i, j]) * x[j] for j in range(3) if A9[i, j])
        p.addConstraint(body >= B9[i] if T9[i] == 'G' else body <= B9[i] if T9[i] == 'L' else body == B9[i])
    return p


def test_next_iis_finds_every_set_of_many_overlapping_ones():
    expected = {(s, frozenset(), frozenset()) for s in sets9_by_brute_force()}
    assert len(expected) == 30
    p = rows9_problem()
    assert p.firstIIS(1) == 0
    for _ in range(29):
        assert p.nextIIS() == 0
    assert p.nextIIS() == 1  # every choice ruled out within the 200 solves of a search
    assert p.IISStatus()[0] == 30 and sets_found(p) == expected
    q = rows9_problem()
    q.IISAll()
    assert q.IISStatus()[0] == 30 and sets_found(q) == expected


# k pairs of rows x_i + z >= 1, x_i + z <= 0 over free columns, one part through z: the k pairs are the sets, and
# the least choices leaving out a row of each are 2^k. The search after the last set solves each of them: with
# 2^7 = 128 it ends with "no further set", with 2^8 = 256 past its 200 solves with "not known".
@pytest.mark.parametrize("k, last", [(7, 1), (8, 2)])
def test_next_iis_budget_of_solves(k, last):
    p = qv.problem()
    p.setControl('outputlog', 0)
    z = p.addVariable(lb=-qv.infinity)
    for _ in range(k):
        x = p.addVariable(lb=-qv.infinity)
        p.addConstraint(x + z >= 1, x + z <= 0)
    assert [p.firstIIS(1)] + [p.nextIIS() for _ in range(k)] == [0] * k + [last]
    assert sets_found(p) == {(frozenset({2 * i, 2 * i + 1}), frozenset(), frozenset()) for i in range(k)}

# ---- an LP of 500 columns on which HiGHS's IIS is not usable as it is handed back -------------------------
# (the reproduction, run to its end in children: the current and the legacy call side by side). HiGHS
# hands back counts whose status vectors are empty; the search must stay up, find sets (to its limit of 100)
# and each set must be irreducible: checked here by SciPy for the first, a middle and the last set found.
IIS_500 = """
import json, sys, warnings
import numpy as np
import quelvo
rnd = np.random.default_rng(3); n, k = 500, 12
p = quelvo.problem(); p.setOutputEnabled(False); start, cols, vals = [0], [], []
for i in range(n):
    c = rnd.choice(n, k, replace=False); cols += list(map(int, c)); vals += list(rnd.uniform(1, 10, k)); start.append(len(cols))
p.addCols(objcoef=list(rnd.uniform(1, 5, n)), start=[0]*(n+1), rowind=[], rowcoef=[], lb=[0]*n, ub=[1e20]*n)
p.addRows(["G"]*n, list(rnd.uniform(1, 10, n)), None, start, cols, vals)
p.addRows(["L"], [0.01], None, [0, n], list(range(n)), [1.0]*n); p.controls.presolve = 0
if sys.argv[1] == "IISAll":
    p.IISAll()
else:
    warnings.simplefilter("ignore")
    p.iisall()
count = p.IISStatus()[0]
sets = [p.getIISData(k)[:4] for k in range(1, count + 1)]
print(json.dumps([[list(r), list(b), list(bt)] for r, b, rt, bt in sets]))
"""


def iis_500_lp():
    """The reproduction's LP as dense arrays (the same draws in the same order)."""
    rnd = np.random.default_rng(3)
    n, k = 500, 12
    a = np.zeros((n + 1, n))
    for i in range(n):
        c = rnd.choice(n, k, replace=False)
        a[i, c] = rnd.uniform(1, 10, k)
    rnd.uniform(1, 5, n)  # the objective
    rhs = np.r_[rnd.uniform(1, 10, n), 0.01]
    a[n, :] = 1
    return a, ['G'] * n + ['L'], rhs, [0.0] * n, [None] * n


def test_iis_search_survives_an_unusable_highs_iis():
    import json
    import subprocess
    import sys
    children = {call: subprocess.Popen([sys.executable, "-X", "faulthandler", "-c", IIS_500, call],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for call in ("IISAll", "iisall")}
    found = {}
    for call, child in children.items():
        out, err = child.communicate(timeout=1800)
        assert child.returncode == 0, (call, err[-3000:])
        found[call] = json.loads(out)
    assert found["IISAll"] == found["iisall"]
    sets = found["IISAll"]
    assert 1 <= len(sets) <= 100
    a, sense, rhs, lb, ub = iis_500_lp()
    for rows, bnds, kinds in (sets[0], sets[len(sets) // 2], sets[-1]):
        assert set(kinds) <= {'L'}               # the only finite bounds are the lower bounds 0
        rows, lower = set(rows), set(bnds)
        assert not subsystem_feasible(a, sense, rhs, lb, ub, rows, lower, set())
        for r in rows:
            assert subsystem_feasible(a, sense, rhs, lb, ub, rows - {r}, lower, set())
        for j in lower:
            assert subsystem_feasible(a, sense, rhs, lb, ub, rows, lower - {j}, set())

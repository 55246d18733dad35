"""The column form a solve hands to HiGHS is kept with the problem and brought up to date at the next
solve, never rebuilt from nothing: after any sequence of edits between solves, each solve must see
the matrix of the edits. Checked against a dense copy of the matrix kept here, and against the same
problem built afresh from it: the optimum, the solution feasible for the rows of the copy, and the
reduced costs c - A'y that HiGHS reports equal to those of the copy's A (which catches any entry of
the matrix HiGHS got that differs from the copy's)."""
import copy

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus

INF = quelvo.infinity


def new():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


class Mirror:
    """The problem as a dense matrix and its vectors; rows are <= with rhs >= 0 or >= with rhs <= 0,
    columns in [0, ub]: x = 0 is feasible and the optimum finite."""

    def __init__(self, rng, m, n):
        self.rng = rng
        self.A = np.zeros((0, n))
        self.c = rng.integers(-5, 6, n).astype(float)
        self.ub = rng.integers(1, 5, n).astype(float)
        self.types, self.rhs = [], np.zeros(0)
        self.add_cols_here = None
        self.grow_rows(m)

    def random_rows(self, k):
        n = self.A.shape[1]
        rows = np.zeros((k, n))
        for r in rows:
            cols = self.rng.choice(n, size=self.rng.integers(0, min(n, 6) + 1), replace=False)
            r[cols] = self.rng.integers(-4, 5, len(cols))
        types = [self.rng.choice(["L", "G"]) for _ in range(k)]
        rhs = np.array([float(self.rng.integers(0, 8)) * (1 if t == "L" else -1) for t in types])
        return rows, types, rhs

    def grow_rows(self, k):
        rows, types, rhs = self.random_rows(k)
        self.A = np.vstack([self.A, rows])
        self.types += types
        self.rhs = np.concatenate([self.rhs, rhs])
        return rows, types, rhs


def row_arrays(rows):
    start, colind, coef = [], [], []
    for r in rows:
        start.append(len(colind))
        nz = np.flatnonzero(r)
        colind += nz.tolist()
        coef += r[nz].tolist()
    return start, colind, coef


def col_arrays(cols):
    return row_arrays(np.asarray(cols).T)


def build_by_rows(p, mm):
    n = mm.A.shape[1]
    p.addCols(mm.c.tolist(), [0] * n, [], [], [0.0] * n, mm.ub.tolist())
    start, colind, coef = row_arrays(mm.A)
    p.addRows("".join(mm.types), mm.rhs.tolist(), None, start, colind, coef)


def build_by_columns(p, mm):
    m, n = mm.A.shape
    start, rowind, coef = col_arrays(mm.A)
    p.loadLP("c", "".join(mm.types), mm.rhs.tolist(), None, mm.c.tolist(), np.array(start + [len(rowind)], np.int64),
             None, np.array(rowind, np.int32), np.array(coef), [0.0] * n, mm.ub.tolist())


def solved(p):
    p.optimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    return p.attributes.objval


def check(p, mm):
    """p's solve against the copy and against a problem built afresh from it."""
    m, n = mm.A.shape
    assert (p.attributes.rows, p.attributes.cols) == (m, n)
    obj = solved(p)
    q = new()
    build_by_rows(q, mm)
    assert obj == pytest.approx(solved(q), abs=1e-7)
    x = np.array(p.getSolution())
    act = mm.A @ x
    for i, t in enumerate(mm.types):
        assert (act[i] <= mm.rhs[i] + 1e-7) if t == "L" else (act[i] >= mm.rhs[i] - 1e-7)
    if m:
        y, dj = np.array(p.getDuals()), np.array(p.getRedCosts())
        assert dj == pytest.approx(mm.c - mm.A.T @ y, abs=1e-7)
    start, rowind, coef = p.getCols(0, n - 1)       # the stored columns read back
    got = np.zeros((m, n))
    for j in range(n):
        got[rowind[start[j]:start[j + 1]], j] = coef[start[j]:start[j + 1]]
    assert np.array_equal(got, mm.A)


def edit_add_rows(p, mm):
    rows, types, rhs = mm.grow_rows(int(mm.rng.integers(1, 4)))
    start, colind, coef = row_arrays(rows)
    p.addRows("".join(types), rhs.tolist(), None, start, colind, coef)


def edit_entries(p, mm):
    """Several entries at once: values of held ones, new ones, removed ones, one of them twice."""
    m, n = mm.A.shape
    if m == 0:
        return
    k = int(mm.rng.integers(1, 6))
    rows, cols = mm.rng.integers(0, m, k).tolist(), mm.rng.integers(0, n, k).tolist()
    vals = [float(mm.rng.choice([0, 0, -3, -1, 1, 2, 5])) for _ in range(k)]
    rows.append(rows[0])
    cols.append(cols[0])
    vals.append(float(mm.rng.choice([0, 7])))
    for i, j, v in zip(rows, cols, vals):
        mm.A[i, j] = v
    p.chgMCoef(rows, cols, vals)


def edit_value(p, mm):
    """A new value of an entry held, alone (set in place)."""
    held = np.argwhere(mm.A != 0)
    if len(held):
        i, j = held[mm.rng.integers(0, len(held))]
        mm.A[i, j] = float(mm.rng.choice([-2, 3, 6]))
        p.chgCoef(int(i), int(j), mm.A[i, j])


def edit_del_rows(p, mm):
    m = mm.A.shape[0]
    if m < 3:
        return
    gone = sorted(set(mm.rng.integers(0, m, int(mm.rng.integers(1, 3))).tolist()))
    keep = [i for i in range(m) if i not in gone]
    mm.A, mm.rhs = mm.A[keep], mm.rhs[keep]
    mm.types = [mm.types[i] for i in keep]
    p.delRows(gone)


def edit_del_cols(p, mm):
    n = mm.A.shape[1]
    if n < 4:
        return
    gone = sorted(set(mm.rng.integers(0, n, int(mm.rng.integers(1, 3))).tolist()))
    keep = [j for j in range(n) if j not in gone]
    mm.A, mm.c, mm.ub = mm.A[:, keep], mm.c[keep], mm.ub[keep]
    p.delCols(gone)


def edit_add_cols(p, mm):
    m = mm.A.shape[0]
    k = int(mm.rng.integers(1, 3))
    cols = np.zeros((m, k))
    for j in range(k):
        if m:
            r = mm.rng.choice(m, size=int(mm.rng.integers(0, min(m, 4) + 1)), replace=False)
            cols[r, j] = mm.rng.integers(-3, 4, len(r))
    c, ub = mm.rng.integers(-5, 6, k).astype(float), mm.rng.integers(1, 4, k).astype(float)
    mm.A, mm.c, mm.ub = np.hstack([mm.A, cols]), np.concatenate([mm.c, c]), np.concatenate([mm.ub, ub])
    start, rowind, coef = col_arrays(cols)
    p.addCols(c.tolist(), start, rowind, coef, [0.0] * k, ub.tolist())


def edit_bounds_objective(p, mm):
    n = mm.A.shape[1]
    j = int(mm.rng.integers(0, n))
    mm.ub[j] = float(mm.rng.integers(1, 6))
    mm.c[j] = float(mm.rng.integers(-5, 6))
    p.chgBounds([j], "U", [mm.ub[j]])
    p.chgObj([j], [mm.c[j]])


EDITS = [edit_add_rows, edit_entries, edit_value, edit_del_rows, edit_del_cols, edit_add_cols, edit_bounds_objective]


@pytest.mark.parametrize("build", [build_by_rows, build_by_columns])
@pytest.mark.parametrize("seed", range(8))
def test_random_edits_between_solves_see_the_edited_matrix(build, seed):
    rng = np.random.default_rng(seed)
    mm = Mirror(rng, int(rng.integers(4, 12)), int(rng.integers(6, 16)))
    p = new()
    build(p, mm)
    check(p, mm)
    for _ in range(25):
        for _ in range(int(rng.integers(1, 4))):
            EDITS[int(rng.integers(0, len(EDITS)))](p, mm)
        check(p, mm)


def test_a_copy_made_with_changes_pending_goes_its_own_way():
    # the copy shares the column form and what it lags in; each then changes and solves on its own
    rng = np.random.default_rng(3)
    mm = Mirror(rng, 8, 12)
    p = new()
    build_by_rows(p, mm)
    check(p, mm)
    edit_add_rows(p, mm)
    edit_entries(p, mm)
    c, mc = p.copy(), copy.deepcopy(mm)
    mc.rng = np.random.default_rng(4)
    for _ in range(8):
        for q, m in ((p, mm), (c, mc)):
            EDITS[int(m.rng.integers(0, len(EDITS)))](q, m)
            check(q, m)


# x0 + x1 <= 4 (row 0) and x0 - x1 <= 1 (row 1), x in [0, 3], maximise 2 x0 + x1: x = (2.5, 1.5), 6.5.
# Each step below changes it and solves; the optimum of each step is worked out by hand.
STEPS = [
    (lambda p: None, 6.5),
    (lambda p: p.addRows("L", [2.0], None, [0], [0], [1.0]), 6.0),                # x0 <= 2: x = (2, 2)
    (lambda p: p.chgCoef(2, 1, 1.0), 3.5),                                         # x0 + x1 <= 2: x = (1.5, 0.5)
    (lambda p: p.chgCoef(2, 0, 0.0), 6.5),                                         # x1 <= 2: x = (2.5, 1.5) again
    (lambda p: p.delRows([1]), 7.0),                                               # x0 + x1 <= 4, x1 <= 2: x = (3, 1)
    (lambda p: p.addCols([3.0], [0], [0, 1], [1.0, 1.0], [0.0], [1.0]), 9.0),     # x2 in both rows: x = (3, 0, 1)
    (lambda p: p.chgMCoef([0, 0], [2, 2], [2.0, 0.0]), 10.0),                       # x2 left the rows: x = (3, 1, 1)
]


def test_a_sequence_of_edits_against_optima_by_hand():
    p = new()
    p.addCols([2.0, 1.0], [0, 0], [], [], [0.0, 0.0], [3.0, 3.0])
    p.addRows("LL", [4.0, 1.0], None, [0, 2], [0, 1, 0, 1], [1.0, 1.0, 1.0, -1.0])
    p.chgObjSense(quelvo.maximize)
    for change, optimum in STEPS:
        change(p)
        assert solved(p) == pytest.approx(optimum)

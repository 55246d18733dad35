"""A solve that hands the rows' column form to HiGHS gives the rows up and keeps that form alone; the
rows come back when something reads them. Every reader must then answer as for a twin problem never
solved, every edit must reach the next solve, and the optima are found by brute force over the
binaries of small random problems (or worked out by hand)."""
import itertools

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus


def new():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


class Mirror:
    """Maximise c x over binaries x subject to rows A x <= rhs (rhs >= 0: x = 0 is feasible)."""

    def __init__(self, seed, m=5, n=8):
        rng = np.random.default_rng(seed)
        self.A = rng.integers(-3, 5, (m, n)).astype(float) * (rng.random((m, n)) < 0.6)
        self.rhs = rng.integers(0, 7, m).astype(float)
        self.c = rng.integers(-2, 9, n).astype(float)

    def best(self):
        n = self.A.shape[1]
        pts = np.array(list(itertools.product((0, 1), repeat=n)), float)
        ok = (pts @ self.A.T <= self.rhs + 1e-9).all(axis=1)
        return float((pts[ok] @ self.c).max())

    def rows(self):
        start, colind, coef = [], [], []
        for r in self.A:
            start.append(len(colind))
            nz = np.flatnonzero(r)
            colind += nz.tolist()
            coef += r[nz].tolist()
        return start + [len(colind)], colind, coef


def by_rows(p, mm):
    m, n = mm.A.shape
    p.addCols(mm.c.tolist(), [0] * n, [], [], [0.0] * n, [1.0] * n)
    p.chgColType(list(range(n)), "B" * n)
    start, colind, coef = mm.rows()
    p.addRows("L" * m, mm.rhs.tolist(), None, start[:-1], colind, coef)
    p.chgObjSense(quelvo.maximize)


def by_objects(p, mm):
    m, n = mm.A.shape
    x = p.addVariables(n, vartype=quelvo.binary)
    for i in range(m):
        p.addConstraint(quelvo.Sum(mm.A[i, j] * x[j] for j in range(n) if mm.A[i, j]) <= mm.rhs[i])
    p.setObjective(quelvo.Sum(mm.c[j] * x[j] for j in range(n)), sense=quelvo.maximize)


def objval(p, mm=None):
    p.optimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    if mm is not None:  # the slacks of the point, from the matrix of the copy
        x = np.array(p.getSolution())
        assert p.getSlacks() == pytest.approx((mm.rhs - mm.A @ x).tolist(), abs=1e-9)
    return p.attributes.objval


def dense_rows(p):
    a = p.attributes
    start, colind, coef = p.getRows(0, a.rows - 1)
    got = np.zeros((a.rows, a.cols))
    for i in range(a.rows):
        got[i, colind[start[i]:start[i + 1]]] = coef[start[i]:start[i + 1]]
    return got


def written(p, path, fmt):
    p.writeProb(path, fmt)
    with open(path) as f:
        return f.read()


READERS = {
    "rows": lambda p, d: p.getRows(0, p.attributes.rows - 1),
    "columns": lambda p, d: p.getCols(0, p.attributes.cols - 1),
    "coefficients": lambda p, d: [p.getCoef(i, j) for i in range(p.attributes.rows) for j in range(p.attributes.cols)],
    "nonzeros": lambda p, d: p.attributes.elems,
    "lp file": lambda p, d: written(p, str(d / "m.lp"), "l"),
    "mps file": lambda p, d: written(p, str(d / "m.mps"), ""),
    "copy": lambda p, d: dense_rows(p.copy()).tolist(),
    "slacks at a point": lambda p, d: p.calcSlacks(np.ones(p.attributes.cols).tolist()),
}


@pytest.mark.parametrize("build", [by_rows, by_objects])
@pytest.mark.parametrize("reader", READERS)
def test_readers_answer_as_before_the_solve(tmp_path, build, reader):
    mm = Mirror(11)
    p, twin = new(), new()
    build(p, mm)
    build(twin, mm)
    read = READERS[reader]
    assert objval(p) == pytest.approx(mm.best())
    assert read(p, tmp_path) == read(twin, tmp_path)
    # read again after another solve: the rows are now kept
    assert objval(p) == pytest.approx(mm.best())
    assert read(p, tmp_path) == read(twin, tmp_path)
    assert np.array_equal(dense_rows(p), mm.A)


def del_rows(p, mm):
    mm.A, mm.rhs = np.delete(mm.A, [1, 3], 0), np.delete(mm.rhs, [1, 3])
    p.delRows([1, 3])


def del_cols(p, mm):
    mm.A, mm.c = np.delete(mm.A, [0, 5], 1), np.delete(mm.c, [0, 5])
    p.delCols([0, 5])


def chg_coef(p, mm):
    mm.A[0, 2] = 4.0  # held or new
    p.chgCoef(0, 2, 4.0)


def chg_coefs(p, mm):
    rows, cols, vals = [0, 1, 2, 4], [1, 3, 6, 7], [3.0, 0.0, -2.0, 5.0]
    for i, j, v in zip(rows, cols, vals):
        mm.A[i, j] = v
    p.chgMCoef(rows, cols, vals)


def add_rows(p, mm):
    n = mm.A.shape[1]
    r = np.zeros((2, n))
    r[0, :4], r[1, 4:] = 1.0, 1.0
    r[1, 4] = 2.0
    mm.A, mm.rhs = np.vstack([mm.A, r]), np.concatenate([mm.rhs, [2.0, 2.0]])
    p.addRows("LL", [2.0, 2.0], None, [0, 4], list(range(n)), r[0, :4].tolist() + r[1, 4:].tolist())


def add_cols(p, mm):
    col = np.array([2.0, 0, -1.0, 0, 1.0])
    mm.A, mm.c = np.hstack([mm.A, col[:, None]]), np.concatenate([mm.c, [6.0]])
    p.addCols([6.0], [0], [0, 2, 4], [2.0, -1.0, 1.0], [0.0], [1.0])
    p.chgColType([mm.A.shape[1] - 1], "B")


def own_search(p, mm):
    p.controls.mipsearch = 1
    p.controls.miprelstop = 0


EDITS = [del_rows, del_cols, chg_coef, chg_coefs, add_rows, add_cols, own_search]


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("edit", EDITS)
def test_edits_after_the_solve_reach_the_next_one(edit, seed):
    mm = Mirror(seed)
    p = new()
    by_rows(p, mm)
    assert objval(p, mm) == pytest.approx(mm.best())
    edit(p, mm)
    assert objval(p, mm) == pytest.approx(mm.best())
    assert np.array_equal(dense_rows(p), mm.A)
    # and a second edit of another kind on the rows now kept
    add_rows(p, mm)
    assert objval(p, mm) == pytest.approx(mm.best())
    assert np.array_equal(dense_rows(p), mm.A)


# max x then max y: x in [0, 4], y in [0, 3], x + y <= 5 (the only row): (4, 1) by hand.
def two_objectives(build):
    p = new()
    build(p)
    x, y = p.getVariable()
    p.setObjective(x, sense=quelvo.maximize, priority=1)
    p.addObjective(y, priority=0, weight=1)
    return p


def load_columns(p):
    p.loadLP("c", "L", [5.0], None, [1.0, 0.0], np.array([0, 1, 2], np.int64), None, np.array([0, 0], np.int32),
             np.array([1.0, 1.0]), [0.0, 0.0], [4.0, 3.0])


def add_rows_then_solve(p):
    p.addCols([1.0, 0.0], [0, 0], [], [], [0.0, 0.0], [4.0, 3.0])
    p.addRows("L", [5.0], None, [0], [0, 1], [1.0, 1.0])
    p.chgObjSense(quelvo.maximize)
    assert objval(p) == pytest.approx(4.0)


@pytest.mark.parametrize("build", [load_columns, add_rows_then_solve])
def test_several_objectives_of_a_problem_held_column_wise(build):
    # each priority level adds a row to the model handed over: the matrix must stay in it
    p = two_objectives(build)
    p.optimize()
    assert p.getSolution() == pytest.approx([4.0, 1.0], abs=1e-6)
    assert [p.objattribs[k].objval for k in range(2)] == pytest.approx([4.0, 1.0], abs=1e-6)


@pytest.mark.parametrize("shape", [(760, 700), (1100, 1000)])
def test_array_sums_of_a_million_entries_reach_the_columns_exactly(shape):
    """Weighted sums over both axes of an n x m array of variables (over a million entries: the column
    form is made by several threads over ranges of columns) handed over with a time limit of 0:
    every column then reads back its two entries, from the row of its band and the row of its
    stride, with their coefficients, and the rows come back as they were given."""
    n, m = shape
    rng = np.random.default_rng(n)
    a = rng.integers(1, 9, m).astype(float)
    b = rng.integers(1, 9, n).astype(float)
    p = new()
    x = p.addVariables(n, m)
    p.addConstraint(quelvo.Dot(x, a) <= 5)  # row i: a[k] x[i, k] over k
    p.addConstraint(quelvo.Dot(b, x) >= 1)  # row n + k: b[i] x[i, k] over i
    p.setControl("timelimit", 0)
    p.optimize()
    last = n * m - 1
    for j in sorted({0, 1, m - 1, m, 32767, 32768, last - 1, last, *rng.integers(0, n * m, 40).tolist()}):
        i, k = divmod(j, m)
        assert p.getCols(j, j) == ([0, 2], [i, n + k], [a[k], b[i]])
    for r in (0, n - 1, n, n + m - 1):
        start, colind, coef = p.getRows(r, r)
        cols = np.arange(r * m, (r + 1) * m) if r < n else np.arange(r - n, n * m, m)
        assert colind == cols.tolist()
        assert coef == (a if r < n else b).tolist()

"""Columns given column-wise are kept column-wise and the rows are built only when read: the stored
problem must be the same whichever way it was built, whenever the rows were first read, and after
each kind of edit, before or after a solve. The optima are worked out by hand."""
import re

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus

INF = quelvo.infinity

# Transport 2 x 2: x00 x01 x10 x11 (columns 0..3), costs 1 4 2 1; supplies 3, 4 (rows 0, 1, <=);
# demands 2, 5 (rows 2, 3, >=). Supply equals demand, so every row is tight: x00 = t, x01 = 3 - t,
# x10 = 2 - t, x11 = 2 + t with t in [0, 2] and cost 18 - 4t: 10 at t = 2, 18 when maximised.
OBJ = [1.0, 4.0, 2.0, 1.0]
TYPES, RHS = "LLGG", [3.0, 4.0, 2.0, 5.0]
START, ROWIND, COEF = [0, 2, 4, 6, 8], [0, 2, 0, 3, 1, 2, 1, 3], [1.0] * 8
ROW_START, ROW_COLIND = [0, 2, 4, 6, 8], [0, 1, 2, 3, 0, 2, 1, 3]


def new():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


def by_load(p):
    p.loadLP("t", TYPES, RHS, None, OBJ, np.array(START, np.int64), None, np.array(ROWIND, np.int32),
             np.array(COEF), [0.0] * 4, [INF] * 4)


def by_columns(p):
    p.addRows(TYPES, RHS, None, [0] * 4, [], [])
    p.addCols(OBJ, START, ROWIND, COEF, [0.0] * 4, [INF] * 4)


def by_rows(p):
    p.addCols(OBJ, [0] * 4, [], [], [0.0] * 4, [INF] * 4)
    p.addRows(TYPES, RHS, None, ROW_START, ROW_COLIND, [1.0] * 8)


def by_columns_before_rows(p):
    """Columns in two calls before any row, read and solved in between (every column at its lower bound)."""
    p.addCols(OBJ[:2], [0, 0], [], [], [0.0] * 2, [INF] * 2)
    assert p.getCols(0, 1) == ([0, 0, 0], [], [])
    assert objval(p) == 0
    p.addCols(OBJ[2:], [0, 0], [], [], [0.0] * 2, [INF] * 2)
    p.addRows(TYPES, RHS, None, ROW_START, ROW_COLIND, [1.0] * 8)


def read_rows(p):
    p.getRows(0, 3)


def solve(p):
    assert objval(p) == pytest.approx(10)


PATHS = {  # how the problem is built, and what happens before the edit
    "loadLP": [by_load],
    "addCols": [by_columns],
    "addCols, rows read": [by_columns, read_rows],
    "loadLP, solved": [by_load, solve],
    "loadLP, rows read, solved": [by_load, read_rows, solve],
    "addCols, solved, rows read": [by_columns, solve, read_rows],
    # built by rows: the first solve gives the problem its column form, kept from then on
    "addRows, solved": [by_rows, solve],
    "columns before rows, solved between": [by_columns_before_rows],
    "columns before rows, solved between, solved": [by_columns_before_rows, solve],
    "addRows, solved, an entry added and removed": [by_rows, solve,
                                                    lambda p: p.chgMCoef([2, 2], [1, 1], [1.0, 0.0])],
    "addRows, solved, a row added, solved, deleted": [
        by_rows, solve, lambda p: p.addRows("L", [9.0], None, [0], [0], [1.0]), solve, lambda p: p.delRows([4])],
}


def objval(p):
    p.optimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    return p.attributes.objval


def stored(p):
    """Everything of the stored problem that a query gives back."""
    a = p.attributes
    m, n = a.rows, a.cols
    return (m, n, a.elems, p.getRows(0, m - 1), p.getCols(0, n - 1), p.getObj(0, n - 1), p.getLB(0, n - 1),
            p.getUB(0, n - 1), p.getColType(0, n - 1), p.getRowType(0, m - 1), p.getRHS(0, m - 1),
            p.getRHSRange(0, m - 1), p.getCoef(m - 1, n - 1))


EDITS = [
    ("none", lambda p: None, 10),
    # the objective, bounds, sense, types and names leave the matrix as it is
    ("chgObj", lambda p: p.chgObj([3], [3.0]), 18),                   # x11 at 3 a unit: t = 0
    ("chgBounds", lambda p: p.chgBounds([3], "U", [3.0]), 14),        # x11 <= 3: x01 = 2, x00 = 1, x10 = 1
    ("chgObjSense", lambda p: p.chgObjSense(quelvo.maximize), 18),
    ("chgColType", lambda p: p.chgColType([1, 3], "II"), 10),         # the optimum is integral
    ("chgRHS", lambda p: p.chgRHS([1], [5.0]), 7),                    # x11 = 5, x00 = 2
    ("chgRowType", lambda p: p.chgRowType([2], "L"), 8),              # x00 + x10 <= 2: x11 = 4, x01 = 1
    ("addNames", lambda p: p.addNames(2, ["a", "b"], 0, 1), 10),
    ("addRows, empty", lambda p: p.addRows("L", [9.0], None, [0], [], []), 10),
    # the matrix itself
    ("chgCoef, existing entry", lambda p: p.chgCoef(3, 3, 2.0), 4.5),  # 2 x11 >= 5: x11 = 2.5, x00 = 2
    ("chgCoef, new entry", lambda p: p.chgCoef(2, 1, 1.0), 9),         # x01 counts for row 2 too: x11 = 4, x01 = x00 = 1
    ("chgMCoef, removed entry", lambda p: p.chgMCoef([3, 3], [1, 3], [0.0, 2.0]), 4.5),
    ("addRows", lambda p: p.addRows("L", [3.0], None, [0], [3], [1.0]), 14),
    ("addCols", lambda p: p.addCols([0.25], [0, 1], [3], [1.0], [0.0], [1.0]), 6.25),
    ("addCols, repeats and zeros", lambda p: p.addCols([0.25], [0, 3], [3, 0, 3], [0.5, 0.0, 0.5], [0.0], [1.0]),
     6.25),
    ("delRows", lambda p: p.delRows([0]), 10),
    ("delCols", lambda p: p.delCols([0]), 18),                        # x10 = 2, x11 = 2, x01 = 3
]


@pytest.mark.parametrize("edit", EDITS, ids=[e[0] for e in EDITS])
@pytest.mark.parametrize("path", PATHS, ids=list(PATHS))
def test_every_path_stores_the_same_problem_after_each_edit(path, edit):
    _, change, optimum = edit
    p, q = new(), new()
    for step in PATHS[path]:
        step(p)
    by_rows(q)                                   # the reference: every row given as a row
    change(p)
    change(q)
    assert objval(p) == pytest.approx(optimum)    # solved before anything reads the rows
    x, slack = np.array(p.getSolution()), np.array(p.getSlacks())
    assert stored(p) == stored(q)
    m = p.attributes.rows
    rs, rc, rv = q.getRows(0, m - 1)
    rows = [np.dot(rv[rs[i]:rs[i + 1]], x[rc[rs[i]:rs[i + 1]]]) for i in range(m)]
    assert slack == pytest.approx(np.array(q.getRHS(0, m - 1)) - rows)
    assert objval(p) == pytest.approx(optimum)    # and after
    if edit[0].startswith("chg"):                 # a change made again keeps both forms in step
        change(p)
        change(q)
        assert objval(p) == pytest.approx(optimum)
        assert stored(p) == stored(q)


def test_a_copy_shares_nothing_it_can_change():
    p = new()
    by_columns(p)
    c = p.copy()
    p.chgCoef(3, 3, 2.0)                          # in place in p's column form
    p.addCols([0.25], [0, 1], [3], [1.0], [0.0], [1.0])
    assert c.getCols(0, 3) == (START, ROWIND, COEF)
    assert objval(c) == pytest.approx(10)
    assert p.getCols(0, 4) == ([0, 2, 4, 6, 8, 9], ROWIND + [3], [1.0] * 7 + [2.0, 1.0])


@pytest.mark.parametrize("sense", [quelvo.minimize, quelvo.maximize])
def test_large_load_reads_back_row_and_column_wise(sense):
    """A load of column-wise NumPy arrays, with columns of several entries in no order, some
    repeated and some zero, against the same matrix built densely."""
    rng = np.random.default_rng(5)
    m, n = 40, 300
    dense = np.zeros((m, n))
    start, rowind, coef = [0], [], []
    for j in range(n):
        rows = rng.choice(m, size=rng.integers(0, 6), replace=True)
        vals = rng.integers(-3, 4, size=len(rows)).astype(float)
        for i, v in zip(rows, vals):
            dense[i, j] += v
        rowind += list(rows)
        coef += list(vals)
        start.append(len(rowind))
    p = new()
    p.loadLP("r", "L" * m, [10.0] * m, None, rng.uniform(-1, 1, n), np.array(start, np.int64), None,
             np.array(rowind, np.int32), np.array(coef), np.zeros(n), np.ones(n))
    p.chgObjSense(sense)
    cs, ci, cv = p.getCols(0, n - 1)
    got = np.zeros((m, n))
    for j in range(n):
        assert list(ci[cs[j]:cs[j + 1]]) == sorted(ci[cs[j]:cs[j + 1]])
        got[ci[cs[j]:cs[j + 1]], j] = cv[cs[j]:cs[j + 1]]
    assert np.array_equal(got, dense) and 0.0 not in cv
    rs, rc, rv = p.getRows(0, m - 1)
    got[:] = 0
    for i in range(m):
        got[i, rc[rs[i]:rs[i + 1]]] = rv[rs[i]:rs[i + 1]]
    assert np.array_equal(got, dense)
    assert p.attributes.elems == np.count_nonzero(dense)


BIG = 300_000  # columns: a store this large is checked and made ready by several threads


@pytest.mark.parametrize("unsorted", [False, True])
@pytest.mark.parametrize("how", ["loadMIP", "addCols"])
def test_a_large_bulk_store_holds_what_was_given(how, unsorted):
    """Column j: cost 1 + j mod 3, bounds [0, 1 + j mod 2], entries 1 in row j mod 2 and (for even j)
    2 in row 2; binaries where j mod 4 == 3 (their upper bound 2 becomes 1). Read back piece by
    piece and whole. Unsorted: the entries of the next-to-last column given in the other order."""
    j = np.arange(BIG)
    obj, ub = 1.0 + j % 3, 1.0 + j % 2
    cnt = np.where(j % 2 == 0, 2, 1)
    start = np.concatenate([[0], np.cumsum(cnt)]).astype(np.int64)
    rowind = np.empty(start[-1], np.int32)
    coef = np.ones(start[-1])
    rowind[start[:-1]] = j % 2
    rowind[start[:-1][j % 2 == 0] + 1] = 2
    coef[start[:-1][j % 2 == 0] + 1] = 2.0
    bins = j[j % 4 == 3].astype(np.int32)
    given_i, given_v = rowind.copy(), coef.copy()
    if unsorted:
        k = start[BIG - 2]
        given_i[k:k + 2], given_v[k:k + 2] = [2, 0], [2.0, 1.0]
    p = new()
    if how == "loadMIP":
        p.loadMIP("big", "LLL", [float(BIG)] * 3, None, obj, start, None, given_i, given_v, np.zeros(BIG), ub,
                  np.full(len(bins), "B"), bins)
    else:
        p.addRows("LLL", [float(BIG)] * 3, None, np.zeros(3, np.int64), [], [])
        p.addCols(obj, start, given_i, given_v, np.zeros(BIG), ub)
        p.chgColType(bins, np.full(len(bins), "B"))
    assert p.attributes.cols == BIG and p.attributes.elems == start[-1]
    for k in (0, 1, 2, 3, BIG // 2 + 1, BIG - 2, BIG - 1):
        s, i, v = p.getCols(k, k)
        assert (i, v) == (([k % 2, 2], [1.0, 2.0]) if k % 2 == 0 else ([1], [1.0]))
        assert p.getObj(k, k) == [1.0 + k % 3]
        assert p.getUB(k, k) == [1.0 if k % 4 == 3 else 1.0 + k % 2]
        assert p.getColType(k, k) == ["B" if k % 4 == 3 else "C"]
    up = np.where(j % 4 == 3, 1.0, 1.0 + j % 2)
    assert np.array_equal(p.getUB(0, BIG - 1), up) and np.array_equal(p.getObj(0, BIG - 1), obj)
    s, i, v = p.getCols(0, BIG - 1)
    assert np.array_equal(s, start) and np.array_equal(i, rowind) and np.array_equal(v, coef)


@pytest.mark.parametrize("call, text", [
    (lambda p, n: p.addCols(np.ones(n), np.arange(n, dtype=np.int64), np.r_[np.zeros(n - 1), 7].astype(np.int32),
                            np.ones(n), np.zeros(n), np.ones(n)), "row index 7 out of range (1 rows)"),
    (lambda p, n: p.addCols(np.r_[np.ones(n - 1), np.inf], None, None, None, np.zeros(n), np.ones(n)),
     f"objective coefficient of new column {BIG - 1} is not finite"),
    (lambda p, n: p.addCols(np.ones(n), np.r_[np.arange(n - 1), 0].astype(np.int64), np.zeros(n, np.int32),
                            np.ones(n), np.zeros(n), np.ones(n)), "start is not a non-decreasing offset array"),
    (lambda p, n: p.chgColType(np.r_[np.zeros(n - 1), n].astype(np.int32), np.full(n, "I")),
     f"column index {BIG} out of range (1 columns)"),
])
def test_a_fault_at_the_end_of_a_large_array_is_named(call, text):
    p = new()
    p.addRows("L", [1.0], None, [0], [], [])
    p.addCols([0.0], [0], [], [], [0.0], [1.0])
    with pytest.raises(quelvo.SolverError, match=text.replace("(", r"\(").replace(")", r"\)")):
        call(p, BIG)
    assert p.attributes.cols == 1 and len(p.getVariable()) == 1


# The first column at fault is named, a cost before a bound of a later column and the other way round.
COST_AND_BOUND_FAULTS = [
    ({"obj": 3, "lb": 7}, "objective coefficient of new column 3 is not finite"),
    ({"lb": 3, "obj": 7}, "bound of new column 3 is NaN"),
    ({"ub": -1}, "bound of new column {last} is NaN"),
]


@pytest.mark.parametrize("n", [40, BIG])
@pytest.mark.parametrize("faults, text", COST_AND_BOUND_FAULTS)
def test_a_refused_cost_or_bound_is_named_and_the_new_columns_go_again(n, faults, text):
    arrays = {"obj": np.ones(n), "lb": np.zeros(n), "ub": np.ones(n)}
    for what, j in faults.items():
        arrays[what][j] = np.inf if what == "obj" else np.nan
    p = new()
    p.addRows("L", [1.0], None, [0], [], [])
    p.addCols([0.0], [0], [0], [1.0], [0.0], [1.0])
    with pytest.raises(quelvo.SolverError, match=re.escape(text.format(last=n - 1))):
        p.addCols(arrays["obj"], np.arange(n, dtype=np.int64), np.zeros(n, np.int32), np.ones(n), arrays["lb"],
                  arrays["ub"])
    assert (p.attributes.cols, p.attributes.elems) == (1, 1)
    p.addCols([2.0], [0], [0], [1.0], [0.0], [1.0])   # x0 + x1 <= 1, max 2 x1: 2
    assert p.getObj(0, 1) == [0.0, 2.0] and p.getUB(0, 1) == [1.0, 1.0] and list(p.getCols(0, 1)[1]) == [0, 0]
    p.chgObjSense(quelvo.maximize)
    p.optimize()
    assert p.attributes.objval == 2.0


@pytest.mark.parametrize("where", [0, 150_000, 299_999])
def test_one_integer_among_many_continuous_columns_is_handed_over_as_integer(where):
    """300,000 columns in [0, 1] with cost 1, maximised, one of them integer in [0, 2.5] (wherever it
    is among the pieces the hand-off reads): the optimum 299,999 + 2, and 299,999 + 2.5 for the
    relaxation (solved first, then the MIP from the same store)."""
    n = 300_000
    ub = np.ones(n)
    ub[where] = 2.5
    p = new()
    p.loadMIP("one", "", [], None, np.ones(n), None, None, None, None, np.zeros(n), ub, ["I"], [where])
    p.chgObjSense(quelvo.maximize)
    p.lpOptimize()
    assert p.attributes.lpobjval == 300_001.5
    p.optimize()
    assert p.attributes.objval == 300_001


@pytest.mark.parametrize("n, first", [(50, 7), (BIG - 10, 3)])
def test_types_of_a_run_of_columns_change_as_they_do_given_in_the_other_order(n, first):
    """Random types (C, I, B, S) for the columns first .. first + n - 1 of a store with random bounds,
    some outside [0, 1]: given as a run, and given backwards (changed one by one), the same store."""
    rng = np.random.default_rng(5)
    total = first + n + 5
    lb, ub = rng.choice([-2.0, 0.0, 0.5], total), rng.choice([0.5, 1.0, 3.0, INF], total)
    cols, types = np.arange(first, first + n, dtype=np.int32), rng.choice(list("CIBS"), n)
    run, back = new(), new()
    for p in (run, back):
        p.loadLP("t", "", [], None, np.zeros(total), None, None, None, None, lb, ub)
    run.chgColType(cols, types)
    back.chgColType(cols[::-1].copy(), types[::-1].copy())
    for get in ("getColType", "getLB", "getUB"):
        assert list(getattr(run, get)(0, total - 1)) == list(getattr(back, get)(0, total - 1))
    assert set(run.getColType(0, first - 1)) == {"C"} and run.getColType(first, first) == [types[0]]


@pytest.mark.parametrize("order", ["increasing", "decreasing", "repeated"])
def test_many_columns_made_binary_have_their_bounds_clamped(order):
    """300,000 columns in [-2, 3], cost +1 (even j) or -1 (odd j), maximised, all made binary: the
    bounds become [0, 1] and the optimum is the count of the even columns, 150,000 (it would be
    3 * 150,000 + 2 * 150,000 without the clamp). Increasing: each column once, in order; decreasing:
    in the other order; repeated: in order, the last column given again as 'I' and then 'B'."""
    n = BIG
    j = np.arange(n)
    p = new()
    p.loadLP("clamp", "", [], None, np.where(j % 2 == 0, 1.0, -1.0), None, None, None, None, np.full(n, -2.0),
             np.full(n, 3.0))
    cols, types = j.astype(np.int32), np.full(n, "B")
    if order == "decreasing":
        cols = cols[::-1].copy()
    elif order == "repeated":
        cols, types = np.r_[cols, n - 1, n - 1].astype(np.int32), np.concatenate([types, ["I", "B"]])
    p.chgColType(cols, types)
    assert np.array_equal(p.getLB(0, n - 1), np.zeros(n)) and np.array_equal(p.getUB(0, n - 1), np.ones(n))
    assert set(p.getColType(0, n - 1)) == {"B"}
    p.chgObjSense(quelvo.maximize)
    p.optimize()
    assert p.attributes.objval == n // 2


# Positions in the arrays of a bulk add: the first entry, one inside the first block of entries
# looked at together, and the last (for an odd count, after every whole block). 300,001 entries
# are looked at in pieces on several threads, the last piece of an odd length.
SIZES_AND_PLACES = [(n, at) for n in (41, BIG + 1) for at in (0, 17, n - 1)]


def bulk(n):
    """n columns of cost 1 in [0, 1], each with one entry 1 in row 0 (of one row)."""
    return {"obj": np.ones(n), "start": np.arange(n, dtype=np.int64), "rowind": np.zeros(n, np.int32),
            "coef": np.ones(n), "lb": np.zeros(n), "ub": np.ones(n)}


def add(p, a):
    p.addCols(a["obj"], a["start"], a["rowind"], a["coef"], a["lb"], a["ub"])


# (array, value, text): the fault put at the position, and the library's text for it
BULK_FAULTS = [
    ("obj", np.inf, "objective coefficient of new column {at} is not finite"),
    ("obj", -np.inf, "objective coefficient of new column {at} is not finite"),
    ("obj", np.nan, "objective coefficient of new column {at} is not finite"),
    ("lb", np.nan, "bound of new column {at} is NaN"),
    ("ub", np.nan, "bound of new column {at} is NaN"),
    ("coef", np.inf, "coefficient {at} is not finite"),
    ("coef", np.nan, "coefficient {at} is not finite"),
    ("rowind", 5, "row index 5 out of range (1 rows)"),
    ("rowind", -1, "row index -1 out of range (1 rows)"),
]


@pytest.mark.parametrize("n, at", SIZES_AND_PLACES)
@pytest.mark.parametrize("what, value, text", BULK_FAULTS, ids=[f"{f[0]}={f[1]}" for f in BULK_FAULTS])
def test_a_fault_anywhere_in_a_bulk_add_is_named_and_nothing_is_added(n, at, what, value, text):
    a = bulk(n)
    a[what][at] = value
    p = new()
    p.addRows("L", [1.0], None, [0], [], [])
    with pytest.raises(quelvo.SolverError, match=re.escape(text.format(at=at))):
        add(p, a)
    assert (p.attributes.cols, p.attributes.elems) == (0, 0)


@pytest.mark.parametrize("n, at", SIZES_AND_PLACES)
def test_bounds_beyond_infinity_are_clamped_and_zero_entries_dropped_anywhere(n, at):
    """Bounds of -1e30 and +inf at one position become -infinity and +infinity (1e20), and a zero
    entry there is not stored; every other column is as given. Maximising x[at] alone (cost 1, the
    others cost 0): the row x_0 + ... + x_{n-1} <= 1 without x[at] leaves it unbounded."""
    a = bulk(n)
    a["lb"][at], a["ub"][at], a["coef"][at] = -1e30, np.inf, 0.0
    a["obj"][:] = 0.0
    a["obj"][at] = 1.0
    p = new()
    p.addRows("L", [1.0], None, [0], [], [])
    add(p, a)
    lb, ub = np.zeros(n), np.ones(n)
    lb[at], ub[at] = -INF, INF
    assert np.array_equal(p.getLB(0, n - 1), lb) and np.array_equal(p.getUB(0, n - 1), ub)
    s, i, v = p.getCols(0, n - 1)
    assert p.attributes.elems == n - 1 and len(i) == n - 1 and list(s[at:at + 2]) == [at, at]
    p.chgObjSense(quelvo.maximize)
    p.lpOptimize()
    assert p.attributes.lpstatus == quelvo.enums.LPStatus.UNBOUNDED


@pytest.mark.parametrize("n, at", SIZES_AND_PLACES)
@pytest.mark.parametrize("fault", ["type", "index"])
def test_a_bad_type_or_column_anywhere_in_a_type_change_is_named_and_nothing_changes(n, at, fault):
    p = new()
    p.addRows("L", [1.0], None, [0], [], [])
    add(p, bulk(n))
    cols, types = np.arange(n, dtype=np.int32), np.full(n, "I")
    if fault == "type":
        types[at], text = "X", "invalid column type 'X'"
    else:
        cols[at], text = n + 3, f"column index {n + 3} out of range ({n} columns)"
    with pytest.raises(quelvo.SolverError, match=re.escape(text)):
        p.chgColType(cols, types)
    assert set(p.getColType(0, n - 1)) == {"C"}


@pytest.mark.parametrize("n, at", SIZES_AND_PLACES)
def test_one_binary_with_bounds_outside_0_1_among_many_is_clamped(n, at):
    """Every column binary with bounds [0, 1] but column at, given [-1, 3]: it alone is clamped to
    [0, 1]. Maximising the sum under x_0 + ... + x_{n-1} <= 1 (as loaded): 1."""
    lb, ub = np.zeros(n), np.ones(n)
    lb[at], ub[at] = -1.0, 3.0
    p = new()
    p.loadMIP("one", "L", [1.0], None, np.ones(n), np.arange(n + 1, dtype=np.int64), None,
              np.zeros(n, np.int32), np.ones(n), lb, ub, np.full(n, "B"), np.arange(n, dtype=np.int32))
    assert np.array_equal(p.getLB(0, n - 1), np.zeros(n)) and np.array_equal(p.getUB(0, n - 1), np.ones(n))
    p.chgObjSense(quelvo.maximize)
    p.optimize()
    assert p.attributes.objval == 1.0


def start_fault(kind, n, at):
    """Column starts 0, 1, ..., n with entry at raised by 5 (a descent after it) or made -1."""
    start = np.arange(n + 1, dtype=np.int64)
    start[at] = start[at] + 5 if kind == "descent" else -1
    if kind == "descent":
        text = f"start of column {at + 1} ({at + 1}) is below that of column {at} ({at + 5})"
    else:
        text = "start of column 0 is negative (-1)" if at == 0 else \
            f"start of column {at} (-1) is below that of column {at - 1} ({at - 1})"
    return start, text


@pytest.mark.parametrize("n, at", SIZES_AND_PLACES)
@pytest.mark.parametrize("kind", ["descent", "negative"])
@pytest.mark.parametrize("how", ["loadMIP", "addCols"])
def test_column_starts_out_of_order_anywhere_are_refused(how, kind, n, at):
    start, text = start_fault(kind, n, at)
    p = new()
    if how == "loadMIP":
        with pytest.raises(quelvo.SolverError, match=re.escape(text)):
            p.loadMIP("s", "L", [1.0], None, np.ones(n), start, None, np.zeros(n, np.int32), np.ones(n), np.zeros(n),
                      np.ones(n), None, None)
    else:
        p.addRows("L", [1.0], None, [0], [], [])
        text = f"start is not a non-decreasing offset array within 0..{n}"
        with pytest.raises(quelvo.SolverError, match=re.escape(text)):
            p.addCols(np.ones(n), start[:n], np.zeros(n, np.int32), np.ones(n), np.zeros(n), np.ones(n))
    assert p.attributes.cols == 0


@pytest.mark.parametrize("n, at", SIZES_AND_PLACES)
def test_a_semi_continuous_entity_anywhere_among_integers_takes_its_limit(n, at):
    """Integers in [0, 1] of cost 0 and one semi-continuous column at in [0, 3] with limit 0.5 (it is
    0 or in [0.5, 3]), under the row x_at >= 0.2: minimising x_at gives 0.5. A limit of -1 in its
    place is refused, named by its entry."""
    coltype, limit = np.full(n, "I"), np.zeros(n)
    coltype[at], limit[at] = "S", 0.5
    obj, ub = np.zeros(n), np.ones(n)
    obj[at], ub[at] = 1.0, 3.0
    start = np.r_[np.zeros(at + 1), np.ones(n - at)].astype(np.int64)

    def load(p, lim):
        p.loadMIP("semi", "G", [0.2], None, obj, start, None, np.zeros(1, np.int32), np.ones(1), np.zeros(n), ub,
                  coltype, np.arange(n, dtype=np.int32), lim)

    p = new()
    load(p, limit)
    p.optimize()
    assert p.attributes.objval == pytest.approx(0.5)
    bad = limit.copy()
    bad[at] = -1.0
    q = new()
    with pytest.raises(quelvo.SolverError, match=re.escape(f"limit -1 (entry {at}) is negative or NaN")):
        load(q, bad)
    assert q.attributes.cols == 0

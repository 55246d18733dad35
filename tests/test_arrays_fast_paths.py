"""Products of numbers by arrays of variables with many terms per cell (Dot, x.sum(axis)) take a
fast path: each result is compared with the same rows and objective stated term by term
(quelvo.Sum of coefficient * variable), through the problem as stored (rows, bounds,
objective), and with the optimum of small models known by hand, after edits too."""
import numpy as np
import pytest

import quelvo
from test_arrays_ufuncs import terms

K = 100          # terms per row: more than a small term table holds


def problem():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


def stored(p):
    """The problem as stored: rows (types, right-hand sides, each row's columns and
    coefficients), bounds and objective."""
    a = p.attributes
    rows = []
    if a.rows:
        start, col, coef = p.getRows(0, a.rows - 1)
        rows = [sorted(zip(col[start[i]:start[i + 1]], coef[start[i]:start[i + 1]])) for i in range(a.rows)]
    types = p.getRowType(0, a.rows - 1) if a.rows else []
    rhs = p.getRHS(0, a.rows - 1) if a.rows else []
    bounds = (p.getLB(0, a.cols - 1), p.getUB(0, a.cols - 1))
    return rows, list(types), list(rhs), bounds, list(p.getObj(0, a.cols - 1))


def by_terms(w, cells):
    """sum w[k] * cells[k] term by term (the general path)."""
    return quelvo.Sum(float(c) * v for c, v in zip(w, cells) if c != 0)


def weights(n, dtype, seed):
    w = np.random.default_rng(seed).integers(-4, 5, size=n)
    w[::7] = 0                               # zeros are left out
    return w.astype(dtype)


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int8, np.int64])
@pytest.mark.parametrize("layout", ["contiguous", "transposed", "strided", "repeated", "reversed", "shuffled"])
def test_rows_and_objective_as_term_by_term(dtype, layout):
    """Dot(X, w) <= b and Dot(w, X.T) >= b rows, and a Dot objective, store the same problem
    as the sums written term by term: views, other dtypes, zeros, a variable twice in a row,
    variables in falling or no order."""
    fast, slow = problem(), problem()
    stores = []
    for p in (fast, slow):
        x = p.addVariables(6, 2 * K)
        if layout == "transposed":
            X = x.T.T[:, :K]                      # a view with other strides
        elif layout == "strided":
            X = x[:, ::2]                         # every other column
        elif layout == "repeated":
            X = x[:, np.r_[0:K - 1, 3]]           # column 3 twice in every row
        elif layout == "reversed":
            X = x[::-1, K - 1::-1]                # columns falling along each row
        elif layout == "shuffled":
            X = x[:, np.random.default_rng(3).permutation(2 * K)[:K]]
        else:
            X = x[:, :K]
        w = weights(K, dtype, 1)
        c = weights(X.size, dtype, 2)
        if p is fast:
            p.addConstraint(quelvo.Dot(X, w) <= np.arange(6.0))
            p.addConstraint(quelvo.Dot(w, X.T) >= -1.0)
            p.setObjective(quelvo.Dot(c, X.ravel()))
        else:
            p.addConstraint([by_terms(w, X[i]) <= float(i) for i in range(6)])
            p.addConstraint([by_terms(w, X[i]) >= -1.0 for i in range(6)])
            p.setObjective(by_terms(c, X.ravel()))
        stores.append(stored(p))
    assert stores[0] == stores[1]


@pytest.mark.parametrize("axis", [0, 1, None, (0, 1)])
@pytest.mark.parametrize("keepdims", [False, True])
def test_sums_over_axes(axis, keepdims):
    fast, slow = problem(), problem()
    for p in (fast, slow):
        x = p.addVariables(K + 1, K + 2)
        if p is fast:
            s = x.sum(axis=axis, keepdims=keepdims)
            p.addConstraint([c <= 1.0 for c in np.array(s, dtype=object).reshape(-1)])
        else:
            a = np.asarray(x, dtype=object)
            if axis is None or axis == (0, 1):
                cells = [quelvo.Sum(a.ravel())]
            elif axis == 0:
                cells = [quelvo.Sum(a[:, j]) for j in range(K + 2)]
            else:
                cells = [quelvo.Sum(a[i, :]) for i in range(K + 1)]
            p.addConstraint([c <= 1.0 for c in cells])
    assert stored(fast) == stored(slow)


@pytest.mark.parametrize("spoil", ["none", "another problem's variable", "expression at a zero weight",
                                   "variable twice far apart"])
@pytest.mark.parametrize("orient", ["rows", "columns"])
def test_dot_cells_of_every_kind_as_term_by_term(spoil, orient):
    """Dot of numbers by an array of variables with one cell spoilt (anywhere but the first):
    each result cell holds the terms of its products added one by one (a variable of another
    problem refused alike)."""
    p, q = problem(), problem()
    a = np.array(p.addVariables(4, K), dtype=object)
    if spoil == "another problem's variable":
        a[2, K - 3] = q.addVariable()
    elif spoil == "expression at a zero weight":
        a[3, 7] = a[0, 0] + 1
    elif spoil != "none":
        a[1, K - 1] = a[1, 2]
    w = np.arange(K, dtype=np.float64)
    w[7] = 0.0

    def outcome(make):
        try:
            return [terms(c) for c in make()]
        except quelvo.ModelError as e:
            return str(e)

    fast = outcome(lambda: quelvo.Dot(a.view(quelvo.ndarray), w) if orient == "rows"
                   else quelvo.Dot(w, a.T.view(quelvo.ndarray)))
    slow = outcome(lambda: [quelvo.Sum(float(c) * v for c, v in zip(w, line) if c != 0) for line in a])
    assert fast == slow
    assert (fast == "Variables from different problems in expression") == (spoil == "another problem's variable")


def test_sums_that_are_not_of_distinct_variables_go_numpys_way():
    p = problem()
    x = p.addVariables(K)
    y = np.array([x[0]] * K, dtype=object).view(quelvo.ndarray)   # one variable K times
    assert terms(y.sum()) == terms(K * x[0])
    mixed = np.array([x[k] + 1 for k in range(K)], dtype=object).view(quelvo.ndarray)
    assert terms(mixed.sum()) == terms(quelvo.Sum(x[k] for k in range(K)) + K)


@pytest.mark.parametrize("spoil", ["none", "expression in the last row", "number in a middle cell",
                                   "sums starting with one variable twice"])
@pytest.mark.parametrize("axis", [0, 1])
def test_sums_of_mostly_variables_as_term_by_term(spoil, axis):
    """x.sum(axis) over cells that are all variables but one (anywhere in the array, read across
    its rows or columns), or sums that start with a variable twice: each sum has the terms of the
    same cells added one by one."""
    p = problem()
    a = np.array(p.addVariables(K, K), dtype=object)
    if spoil == "expression in the last row":
        a[K - 1, 3] = a[0, 0] + 1
    elif spoil == "number in a middle cell":
        a[K // 2, K // 2] = 2.5
    elif spoil != "none":
        a[1, 5], a[5, 1] = a[0, 5], a[5, 0]       # column 5 and row 5 start twice
    sums = a.view(quelvo.ndarray).sum(axis=axis)
    lines = a.T if axis == 0 else a
    assert [terms(c) for c in sums] == [terms(quelvo.Sum(list(line))) for line in lines]


def test_expressions_stay_independent():
    """An expression from Dot, the bodies compared from it and later changes of either."""
    p = problem()
    x = p.addVariables(K)
    w = np.arange(1.0, K + 1)
    dot = lambda: quelvo.Dot(w, x)[()]
    e = dot()
    before = terms(e)
    con = e <= 10
    e += x[0]                                 # in place: the constraint's body keeps its terms
    e2 = e * 2
    assert terms(con.getBody()) == before
    assert terms(e)[1][str(x[0])] == 2.0 and terms(e2)[1][str(x[K - 1])] == 2.0 * K
    f = dot()
    assert terms(f - dot()) == (0.0, {}, {})
    assert terms(dot() + f) == terms(2 * f)
    assert terms(f) == terms(quelvo.Sum(float(c) * v for c, v in zip(w, x)))


def test_optimum_after_edits():
    """min sum (k + 1) x_k, sum x_k >= 1, 0 <= x <= 1: the cheapest column (cost 1) at 1; then
    edits after the hand-off, each optimum by hand."""
    p = problem()
    x = p.addVariables(K, ub=1)
    p.addConstraint(quelvo.Dot(np.ones(K), x) >= 1)
    p.setObjective(quelvo.Dot(np.arange(1.0, K + 1), x))
    p.optimize()
    assert p.attributes.objval == pytest.approx(1.0)
    p.chgCoef(0, 0, 0.5)                      # 0.5 x_0 + x_1 + ... >= 1: cost 2 per unit of the row at best
    p.optimize()
    assert p.attributes.objval == pytest.approx(2.0)
    p.delVariable(x[0])                       # then the cheapest is cost 2
    p.optimize()
    assert p.attributes.objval == pytest.approx(2.0)
    y = p.addVariable(ub=1)
    p.addConstraint(quelvo.Dot(np.ones(K - 1), x[1:]) + y >= 2)
    p.setObjective(quelvo.Dot(np.arange(2.0, K + 1), x[1:]) + 0.5 * y)
    p.optimize()                              # y (0.5) and x_1 (2)
    assert p.attributes.objval == pytest.approx(2.5)
    p.addCols([0.25], [0, 2], [0, 1], [1.0, 1.0], [0.0], [1.0])   # a column in both rows at 0.25
    p.optimize()                              # new column and y: 0.25 + 0.5
    assert p.attributes.objval == pytest.approx(0.75)
    p.delConstraint(p.getConstraint(1))       # only sum >= 1 left: the new column alone
    p.optimize()
    assert p.attributes.objval == pytest.approx(0.25)


@pytest.mark.parametrize("axis", [(0, 1), (1, 2), 1])
def test_sums_over_axes_of_three(axis):
    fast, slow = problem(), problem()
    for p in (fast, slow):
        x = p.addVariables(4, 30, 5)
        if p is fast:
            cells = np.array(x.sum(axis=axis), dtype=object).reshape(-1)
        else:
            k = np.size(axis)
            moved = np.moveaxis(np.asarray(x, dtype=object), axis, tuple(range(-k, 0)))   # summed axes last
            cells = [quelvo.Sum(moved[i].ravel()) for i in np.ndindex(moved.shape[:3 - k])]
        p.addConstraint([c <= 1.0 for c in cells])
    assert stored(fast) == stored(slow)


def test_assignment_handed_to_the_solver_and_edited():
    """n x n assignment (rows and columns summed by Dot, more columns than one range of the
    hand-off's transposition), cost 1 on the cycle i -> i + 1 and 2 elsewhere: optimum n.
    With x[0, 1] at 5, row 0 takes another column k at 2 and row k - 1 column 1 at 2: n + 2."""
    n = 300
    p = problem()
    x = p.addVariables(n, n)
    ones = np.ones(n)
    p.addConstraint(quelvo.Dot(x, ones) <= 1)
    p.addConstraint(quelvo.Dot(ones, x) >= 1)
    cost = np.full((n, n), 2.0)
    cost[np.arange(n), (np.arange(n) + 1) % n] = 1.0
    p.setObjective(quelvo.Dot(cost.ravel(), x.ravel()))
    p.optimize()
    assert p.attributes.objval == pytest.approx(n)
    p.chgObj([x[0, 1]], [5.0])
    p.optimize()
    assert p.attributes.objval == pytest.approx(n + 2)


def test_variables_outlive_their_problem_and_neighbours():
    """Variables made by the hundred thousand share their memory blocks: the ones kept stay
    sound when the problem and every other variable of the block are gone."""
    import gc
    p = problem()
    x = p.addVariables(100_000)
    kept = [x[5], x[99_999], p.addVariable()]
    expr = quelvo.Dot(np.ones(100), x[:100])[()]       # holds x[0:100] through its block
    p.delVariable(kept[0])
    del p, x
    gc.collect()
    assert [v.index for v in kept] == [-1, -1, -1]
    assert len(expr.extractLinear()[0]) == 100


def _reload(p):
    p.loadLP(rowtype=np.array(["L"]), rhs=np.array([1.0]), objcoef=np.zeros(1), start=np.array([0, 1]),
             rowind=np.array([0], dtype=np.int32), rowcoef=np.ones(1), lb=np.zeros(1), ub=np.ones(1))


@pytest.mark.parametrize("event, alive", [
    ("none", True),
    ("delete some", True),            # deleted variables move out of the problem's list
    ("delete twice", True),           # ... and again, while the block still holds them
    ("delete, block dropped first", True),
    ("reload", False),                # the problem's objects replaced: all deleted
    ("drop problem", False),
])
def test_blocks_of_terms_keep_their_variables(event, alive):
    """A Dot result with many terms holds its variables through the problem's lists: after
    deletions, a reload or the problem's end (the block the only holder of the variables left)
    its terms read as those of the same sum made term by term in a twin problem (deleted
    variables with index -1), and both are refused alike as rows."""
    import gc
    w = np.arange(1.0, K + 1)
    made = []
    for fast in (True, False):
        p = problem()
        x = p.addVariables(3 * K)
        e = quelvo.Dot(w, x[:K])[()] if fast else by_terms(w, x[:K])
        other = quelvo.Dot(w, x[K:2 * K])[()]
        if event.startswith("delete"):
            p.delVariable(list(x[:K:3]))
            if event == "delete, block dropped first":
                del other
                gc.collect()
            if event != "delete some":
                p.delVariable(list(x[1:K:3]))
        elif event == "reload":
            _reload(p)
        elif event == "drop problem":
            p = None
        del x
        gc.collect()
        made.append((p, e))
    (fp, fast), (sp, slow) = made
    reads = [sorted(zip((v.index for v in e.extractLinear()[0]), e.extractLinear()[1])) for e in (fast, slow)]
    assert reads[0] == reads[1]
    if alive:
        outcomes = []
        for p, e in made:
            try:
                p.addConstraint(e <= 1)
                outcomes.append(None)
            except Exception as exc:      # noqa: BLE001 - the two must fail alike
                outcomes.append((type(exc), str(exc)))
        assert outcomes[0] == outcomes[1]
        assert (outcomes[0] is None) == (event == "none")


@pytest.mark.parametrize("form", ["dot", "sum"])
def test_transport_as_term_by_term(form):
    """n x n transport, supply and demand 1, cost 1 + |i - j|: rows by Dot or x.sum(axis) and a
    Dot objective store the problem written term by term; optimum n (the diagonal) by hand."""
    n = 70
    cost = 1.0 + np.abs(np.subtract.outer(np.arange(n), np.arange(n)))
    ones = np.ones(n)
    fast, slow = problem(), problem()
    for p in (fast, slow):
        x = p.addVariables(n, n)
        if p is slow:
            p.addConstraint([quelvo.Sum(x[i, j] for j in range(n)) <= 1 for i in range(n)])
            p.addConstraint([quelvo.Sum(x[i, j] for i in range(n)) >= 1 for j in range(n)])
            p.setObjective(quelvo.Sum(cost[i, j] * x[i, j] for i in range(n) for j in range(n)))
        elif form == "dot":
            p.addConstraint(quelvo.Dot(x, ones) <= ones)
            p.addConstraint(quelvo.Dot(ones, x) >= ones)
            p.setObjective(quelvo.Dot(cost.ravel(), x.ravel()))
        else:
            p.addConstraint(x.sum(axis=1) <= ones)
            p.addConstraint(x.sum(axis=0) >= ones)
            p.setObjective(quelvo.Dot(cost.ravel(), x.ravel()))
    assert stored(fast) == stored(slow)
    for p in (fast, slow):
        p.optimize()
        assert p.attributes.objval == pytest.approx(n)


def test_knapsack_as_term_by_term():
    """max sum x_k, sum (k + 1) x_k <= 55, x binary: the ten lightest items (1 + ... + 10 = 55)."""
    n = 100
    w = np.arange(1.0, n + 1)
    fast, slow = problem(), problem()
    for p in (fast, slow):
        x = p.addVariables(n, vartype=quelvo.binary)
        if p is fast:
            p.addConstraint(quelvo.Dot(w, x) <= 55)
            p.setObjective(quelvo.Dot(np.ones(n), x), sense=quelvo.maximize)
        else:
            p.addConstraint(by_terms(w, x) <= 55)
            p.setObjective(by_terms(np.ones(n), x), sense=quelvo.maximize)
    assert stored(fast) == stored(slow)
    for p in (fast, slow):
        p.optimize()
        assert p.attributes.objval == pytest.approx(10)


@pytest.mark.parametrize("edit", ["none", "delete before", "delete after", "delete one of them", "add after",
                                  "add columns in bulk"])
@pytest.mark.parametrize("orient", ["rows", "columns"])
def test_rows_made_before_columns_move(edit, orient):
    """Rows and an objective made by Dot, then columns deleted or added before they join the
    problem: they store what the same sums written term by term store."""
    w = np.arange(1.0, K + 1)
    stores = []
    for fast in (True, False):
        p = problem()
        x = p.addVariables(K + 1, K + 1)
        X = x[1:, 1:]
        lines = np.asarray(X if orient == "rows" else X.T, dtype=object)
        if fast:
            rows = quelvo.Dot(X, w) <= 1 if orient == "rows" else quelvo.Dot(w, X) <= 1
            obj = quelvo.Dot(np.arange(X.size, dtype=float), X.ravel())
        else:
            rows = [by_terms(w, line) <= 1 for line in lines]
            obj = by_terms(np.arange(X.size, dtype=float), np.asarray(X, dtype=object).ravel())
        if edit == "delete before":
            p.delVariable([x[0, 0], x[0, 3]])
        elif edit == "delete after":
            p.delVariable(p.addVariable())
        elif edit == "add after":
            p.addVariables(7)
        elif edit == "add columns in bulk":
            p.addCols(np.zeros(7), np.zeros(8, dtype=np.int64), np.zeros(0, dtype=np.int32), np.zeros(0),
                      np.zeros(7), np.ones(7))
        try:
            if edit == "delete one of them":
                p.delVariable(x[2, 5])
            p.addConstraint(rows)
            p.setObjective(obj)
            stores.append(stored(p))
        except quelvo.ModelError as e:
            stores.append(str(e))
    assert stores[0] == stores[1]
    assert isinstance(stores[0], str) == (edit == "delete one of them")


def _spread(a):
    """The cells of a in a view that is not one block of memory (every other row of a larger
    array): the way that checks each variable itself."""
    big = np.empty((2 * a.shape[0],) + a.shape[1:], dtype=a.dtype)
    big[::2] = a
    return big[::2].view(quelvo.ndarray)


def _linear(e):
    vs, cs = e.extractLinear()
    return [(str(v), c) for v, c in zip(vs, cs)]


@pytest.mark.parametrize("spoil", ["none", "two cells swapped", "a variable twice in a row",
                                   "a variable twice in a column", "a deleted variable",
                                   "first variable deleted", "another problem's variable", "a number",
                                   "an empty cell", "columns owed", "from a later column", "one cell too many"])
@pytest.mark.parametrize("form", ["rows", "columns", "transposed", "objective", "sum0", "sum1"])
def test_arrays_in_column_order_as_their_spread_copies(spoil, form):
    """Arrays in one block of memory whose cells may be consecutive columns of their problem give
    what the same cells read one by one give: terms in the same order, the same stored rows and
    objective, the same errors, the same references to the variables."""
    import sys
    p, q = problem(), problem()
    p.addVariables(3)
    x = p.addVariables(K, K + 1)          # more terms than a small table holds both ways
    if spoil == "from a later column":
        x = x[1:]
    if spoil == "one cell too many":
        x = np.concatenate([x.ravel(), x.ravel()[:K + 1]]).reshape(K + 1, K + 1).view(quelvo.ndarray)
    elif spoil != "none":
        x = x.copy()
        if spoil == "two cells swapped":
            x[2, 5], x[2, 6] = x[2, 6], x[2, 5]
        elif spoil == "a variable twice in a row":
            x[4, 2] = x[4, 9]
        elif spoil == "a variable twice in a column":
            x[3, 2] = x[1, 2]
        elif spoil == "a deleted variable":
            p.delVariable(x[3, 9])
        elif spoil == "first variable deleted":
            p.delVariable(x[0, 0])
        elif spoil == "another problem's variable":
            x[4, K] = q.addVariable()
        elif spoil == "a number":
            x[1, 3] = 2.0
        elif spoil == "an empty cell":
            x[4, K] = None
        elif spoil == "columns owed":
            p.addCols(np.zeros(4), np.zeros(5, dtype=np.int64), np.zeros(0, dtype=np.int32), np.zeros(0),
                      np.zeros(4), np.ones(4))
    w = weights(x.shape[1], np.float64, 4)
    c = weights(x.size, np.float64, 5)
    make = {"rows": lambda a: quelvo.Dot(a, w), "columns": lambda a: quelvo.Dot(np.arange(1.0, a.shape[0] + 1), a),
            "transposed": lambda a: quelvo.Dot(w, a.T),
            "objective": lambda a: quelvo.Dot(c, a),
            "sum0": lambda a: a.sum(axis=0), "sum1": lambda a: a.sum(axis=1)}[form]
    probe = x.ravel()[1]

    def outcome(a):
        before = sys.getrefcount(probe) if isinstance(probe, quelvo.var) else 0
        try:
            made = make(a)
        except (quelvo.ModelError, TypeError) as e:
            return str(e)
        cells = [made] if not isinstance(made, np.ndarray) else list(np.asarray(made, dtype=object).ravel())
        refs = (sys.getrefcount(probe) if isinstance(probe, quelvo.var) else 0) - before
        got = [_linear(e) if type(e).__name__ == "expression" else terms(e) for e in cells]
        try:
            if isinstance(made, np.ndarray):
                p.addConstraint(made <= 1.0)
                p.addConstraint(made >= -1.0)
            else:
                p.setObjective(made)
            return got, refs, stored(p)
        except quelvo.ModelError as e:
            return got, refs, str(e)
        finally:
            del made, cells
            rows = p.attributes.rows
            if rows:
                p.delConstraint(list(range(rows)))

    if form == "objective":
        x = x.ravel()
    assert x.dtype != object and x.flags.c_contiguous
    assert outcome(x) == outcome(_spread(x))


@pytest.mark.parametrize("count", [240, 241, 1000])
def test_rows_of_one_call_around_a_shared_block_as_term_by_term(count):
    """Rows of 68 nonzero terms each added in one call, their entries just below and above
    16,384 and past one batch (65,536): the same stored problem as the rows written term by term."""
    w = weights(K, np.float64, 7)
    assert np.count_nonzero(w) == 68
    fast, slow = problem(), problem()
    for p in (fast, slow):
        x = p.addVariables(count, K)
        if p is fast:
            p.addConstraint(quelvo.Dot(x, w) <= np.arange(float(count)))
        else:
            p.addConstraint([by_terms(w, x[i]) <= float(i) for i in range(count)])
        assert p.attributes.elems == 68 * count
    assert stored(fast) == stored(slow)


@pytest.mark.parametrize("edit", ["none", "add after", "delete before", "delete after", "delete one of them",
                                  "add columns in bulk", "reset and add again", "zero weights"])
@pytest.mark.parametrize("orient", ["rows", "columns", "objective"])
def test_whole_arrays_made_before_columns_move(edit, orient):
    """Rows and an objective made by Dot of a whole array of variables (its cells the problem's
    columns in order), then columns deleted or added, or the problem reset, before they join the
    problem: they store what the same sums written term by term store, or fail alike."""
    stores = []
    for fast in (True, False):
        p = problem()
        p.addVariables(2)
        x = p.addVariables(K, K + 1)
        lines = np.asarray(x.T if orient == "columns" else x, dtype=object)
        w = np.arange(1.0, lines.shape[1] + 1)
        c = np.arange(1.0, x.size + 1)
        if edit == "zero weights":
            w[::9] = c[::9] = 0.0
        if orient == "objective":
            made = quelvo.Dot(c, x.ravel()) if fast else by_terms(c, lines.ravel())
        elif fast:
            made = quelvo.Dot(x, w) <= 1 if orient == "rows" else quelvo.Dot(w, x) <= 1
        else:
            made = [by_terms(w, line) <= 1 for line in lines]
        if edit == "add after":
            p.addVariables(7)
        elif edit == "delete before":
            p.delVariable(p.getVariable(0))
        elif edit == "delete after":
            p.delVariable(p.addVariable())
        elif edit == "add columns in bulk":
            p.addCols(np.zeros(7), np.zeros(8, dtype=np.int64), np.zeros(0, dtype=np.int32), np.zeros(0),
                      np.zeros(7), np.ones(7))
        elif edit == "reset and add again":
            p.reset()
            p.addVariables(2)
            p.addVariables(K, K + 1)
        try:
            if edit == "delete one of them":
                p.delVariable(x[3, 5])
            if orient == "objective":
                p.setObjective(made)
            else:
                p.addConstraint(made)
            stores.append(stored(p))
        except quelvo.ModelError as e:
            stores.append(str(e))
    assert stores[0] == stores[1]
    assert isinstance(stores[0], str) == (edit in ("delete one of them", "reset and add again"))

"""quelvo: operators on Python objects, rows added in batches (lists of constraints).

Array-first variants ("@array", and pmedian-array) are written as a NumPy user would: arrays
of variables from `problem.addVariables(n, m, ...)`, slicing, elementwise arithmetic,
`quelvo.Dot`, and arrays of constraints handed to `addConstraint`; where this build does not
have them the cell is reported "not available".

Facility location is timed here up to the hand-off, like the other tools: as linopy is charged
`to_highspy` of its linear rows, quelvo is charged the hand-off of its linear rows to HiGHS
(and both run them with a time limit of 0), before the cone rows are added. Of the cone rows
quelvo is charged what linopy and pyoptinterface are charged, their quadratic expressions
r1^2 + r2^2 - s^2; comparing them with 0 and adding the rows, which those peers cannot hold,
is timed apart and given in the cell's note. The model solved to the end, cone rows included,
against SCIP: bench/nonlinear.py."""
import importlib.metadata
import time

import numpy as np

import quelvo
from common import (FAC_M, KNAPSACK_CAPACITY, Lqcp, NotAvailable, knapsack_data, pmedian_cost,
                    queens_diagonals, transport_data)

NAME = "quelvo"
INF = quelvo.infinity
Sum = quelvo.Sum


def version():
    """The package's version (pyproject.toml); the solver library's own is getVersion()."""
    return importlib.metadata.version("quelvo")


def new_problem(name):
    p = quelvo.problem(name=name)
    p.setOutputEnabled(False)
    return p


def counts(p, ph):
    """Variables and rows now; the nonzeros once the cell's peak memory is taken."""
    a = p.attributes
    rows, qrows = a.rows, a.qconstraints

    def nonzeros():
        q = a.qelems
        if qrows:   # the entries of the quadratic rows (added last), read back row by row
            q += sum(len(c.getBody().extractQuadratic()[2]) for c in p.getConstraint(range(rows - qrows, rows)))
        return a.elems, q

    ph.nonzeros = nonzeros
    return a.cols, rows - qrows, qrows


def array_vars(p, *shape, **kw):
    """Arrays of variables, when this build can create them."""
    if not hasattr(quelvo, "Dot"):
        raise NotAvailable("array forms (addVariables(n, m), Dot) not available in this build")
    try:
        return p.addVariables(*shape, **kw)
    except NotImplementedError as e:
        raise NotAvailable(f"array forms not available in this build: {e}")


def handoff_and_solve(p, ph, timelimit=0.0):
    """optimize(): the hand-off is its wall time less the solver's own run time."""
    p.setControl("timelimit", timelimit)
    p.setControl("presolve", 0)
    t0 = time.perf_counter()
    p.optimize()
    wall = time.perf_counter() - t0
    solve = p.attributes.solvetime
    ph.add_time("handoff", max(wall - solve, 0.0))
    ph.add_time("solve", solve)


# ---- models ----

def fac(n, ph):
    G = F = n
    M = FAC_M
    p = new_problem(f"fac-{n}")
    cells = [(i, j) for i in range(G + 1) for j in range(G + 1)]
    keys = [(i, j, f) for (i, j) in cells for f in range(F)]

    def variables():
        add = p.addVariable
        y = {(f, k): add(lb=0, ub=1) for f in range(F) for k in (1, 2)}
        d = add(lb=-INF)
        z = {k: add(vartype=quelvo.binary) for k in keys}
        s = {k: add() for k in keys}
        r1 = {k: add(lb=-INF) for k in keys}
        r2 = {k: add(lb=-INF) for k in keys}
        return y, d, z, s, r1, r2

    y, d, z, s, r1, r2 = ph.timed("add", variables)
    addc = p.addConstraint
    ph.rows((Sum(z[i, j, f] for f in range(F)) == 1 for (i, j) in cells), addc)
    ph.rows((s[k] == d + M * (1 - z[k]) for k in keys), addc)
    ph.rows((r1[i, j, f] == i / G - y[f, 1] for (i, j, f) in keys), addc)
    ph.rows((r2[i, j, f] == j / G - y[f, 2] for (i, j, f) in keys), addc)
    ph.timed("add", p.setObjective, d, sense=quelvo.minimize)
    handoff_linear(p, ph)
    cone = ConeRows(p, ph)
    ph.rows((r1[k] ** 2 + r2[k] ** 2 - s[k] ** 2 for k in keys), cone.add, add_phase=None)
    cone.done()
    ph.counts = counts(p, ph)
    return p


def fac_array_linear(p, n, ph):
    """The variables, linear rows and objective of facility location in array form; the
    arrays (r1, r2, s) of the cone rows."""
    G = F = n
    M = FAC_M
    shape = (G + 1, G + 1, F)

    def variables():
        y = array_vars(p, F, 2, lb=0, ub=1)
        d = p.addVariable(lb=-INF)
        z = array_vars(p, *shape, vartype=quelvo.binary)
        s = array_vars(p, *shape)
        r1 = array_vars(p, *shape, lb=-INF)
        r2 = array_vars(p, *shape, lb=-INF)
        return y, d, z, s, r1, r2

    y, d, z, s, r1, r2 = ph.timed("add", variables)
    g = np.arange(G + 1) / G
    for build in (lambda: quelvo.Dot(z, np.ones(F)) == 1,              # one facility per cell
                  lambda: s == d + M * (1 - z),
                  lambda: r1 == g.reshape(-1, 1, 1) - y[:, 0],
                  lambda: r2 == g.reshape(1, -1, 1) - y[:, 1]):
        cons = ph.timed("build", build)
        ph.timed("add", p.addConstraint, cons)
        del cons
    ph.timed("add", p.setObjective, d, sense=quelvo.minimize)
    return r1, r2, s


def fac_array(n, ph):
    p = new_problem(f"fac-{n}")
    r1, r2, s = fac_array_linear(p, n, ph)
    handoff_linear(p, ph)
    cone = ConeRows(p, ph)
    cone.add(ph.timed("build", lambda: r1 * r1 + r2 * r2 - s * s))
    cone.done()
    ph.counts = counts(p, ph)
    return p


def handoff_linear(p, ph):
    """The linear rows handed to HiGHS and run (time limit 0) before the cone rows are added:
    HiGHS has no quadratic rows (libqlvo stores them)."""
    handoff_and_solve(p, ph)
    ph.note("linear rows handed to HiGHS and run before the cone rows are added (stored in libqlvo; "
            "HiGHS has no quadratic rows)")


class ConeRows:
    """The cone rows q <= 0 of facility location from their quadratic expressions q, compared
    and added outside the timed phases (the peers that cannot hold quadratic rows are charged
    the expressions only); the time they take is given in the cell's note."""

    def __init__(self, p, ph):
        self.p, self.ph, self.seconds = p, ph, 0.0

    def add(self, q):
        t0 = time.perf_counter()
        self.p.addConstraint(q <= 0 if isinstance(q, np.ndarray) else [e <= 0 for e in q])
        self.seconds += time.perf_counter() - t0

    def done(self):
        self.ph.note(f"cone rows: quadratic expressions built (timed, as the peers'), compared with 0 and "
                     f"added outside the timed phases in {self.seconds:.3f} s")


def lqcp(N, ph):
    L = Lqcp(N)
    n = m = N
    dt, h2, dx = L.dt, L.h2, L.dx
    p = new_problem(f"lqcp-{N}")

    def variables():
        add = p.addVariable
        y = {(i, j): add(lb=0, ub=1) for i in range(m + 1) for j in range(n + 1)}
        u = {i: add(lb=-1, ub=1) for i in range(1, m + 1)}
        return y, u

    y, u = ph.timed("add", variables)
    obj = ph.timed("build", lambda: Sum(L.wy[j] * (y[m, j] - L.yt[j]) ** 2 for j in range(n + 1))
                   + Sum(L.wu[i] * u[i] ** 2 for i in range(1, m + 1)))
    ph.timed("add", p.setObjective, obj, sense=quelvo.minimize)
    addc = p.addConstraint
    ph.rows(((y[i + 1, j] - y[i, j]) / dt
             - 0.5 * (y[i, j - 1] - 2 * y[i, j] + y[i, j + 1]
                      + y[i + 1, j - 1] - 2 * y[i + 1, j] + y[i + 1, j + 1]) / h2 == 0
             for i in range(m) for j in range(1, n)), addc)
    ph.rows((y[0, j] == 0 for j in range(n + 1)), addc)
    ph.rows((y[i, 2] - 4 * y[i, 1] + 3 * y[i, 0] == 0 for i in range(1, m + 1)), addc)
    ph.rows(((y[i, n - 2] - 4 * y[i, n - 1] + 3 * y[i, n]) / (2 * dx) + y[i, n] - u[i] == 0
             for i in range(1, m + 1)), addc)
    ph.counts = counts(p, ph)
    handoff_and_solve(p, ph)
    return p


def lqcp_array(N, ph):
    L = Lqcp(N)
    n = m = N
    dt, h2, dx = L.dt, L.h2, L.dx
    p = new_problem(f"lqcp-{N}")

    def variables():
        return array_vars(p, m + 1, n + 1, lb=0, ub=1), array_vars(p, m, lb=-1, ub=1)

    y, u = ph.timed("add", variables)
    wy, yt, wu = np.array(L.wy), np.array(L.yt), np.array(L.wu[1:])
    obj = ph.timed("build", lambda: quelvo.Dot(wy, (y[m] - yt) ** 2) + quelvo.Dot(wu, u ** 2))
    ph.timed("add", p.setObjective, obj, sense=quelvo.minimize)

    def pde():
        y0, y1 = y[:-1], y[1:]     # time steps i and i + 1
        return ((y1[:, 1:-1] - y0[:, 1:-1]) / dt
                - 0.5 * (y0[:, :-2] - 2 * y0[:, 1:-1] + y0[:, 2:]
                         + y1[:, :-2] - 2 * y1[:, 1:-1] + y1[:, 2:]) / h2 == 0)

    def boundary():
        yi = y[1:]
        left = yi[:, 2] - 4 * yi[:, 1] + 3 * yi[:, 0] == 0
        right = (yi[:, n - 2] - 4 * yi[:, n - 1] + 3 * yi[:, n]) / (2 * dx) + yi[:, n] - u == 0
        return left, right

    cons = ph.timed("build", pde)
    ph.timed("add", p.addConstraint, cons)
    del cons
    cons = ph.timed("build", lambda: y[0] == 0)
    ph.timed("add", p.addConstraint, cons)
    left, right = ph.timed("build", boundary)
    ph.timed("add", p.addConstraint, left)
    ph.timed("add", p.addConstraint, right)
    ph.counts = counts(p, ph)
    handoff_and_solve(p, ph)
    return p


def pmedian(n, ph):
    p = new_problem(f"pmedian-{n}")
    d = pmedian_cost(n).tolist()

    def variables():
        add = p.addVariable
        x = {(i, j): add(lb=0, ub=1) for i in range(n) for j in range(n)}
        y = [add(lb=0, ub=1) for _ in range(n)]
        return x, y

    x, y = ph.timed("add", variables)
    addc = p.addConstraint
    ph.rows((Sum(x[i, j] for i in range(n)) == 1 for j in range(n)), addc)
    ph.rows((x[i, j] - y[i] <= 0 for i in range(n) for j in range(n)), addc)
    ph.rows(iter([Sum(y) == 1]), addc)
    obj = ph.timed("build", Sum, (d[i][j] * x[i, j] for i in range(n) for j in range(n)))
    ph.timed("add", p.setObjective, obj, sense=quelvo.minimize)
    ph.counts = counts(p, ph)
    handoff_and_solve(p, ph)
    return p


def pmedian_array(n, ph):
    p = new_problem(f"pmedian-array-{n}")
    d = pmedian_cost(n)
    x = ph.timed("add", array_vars, p, n, n, lb=0, ub=1)
    y = ph.timed("add", array_vars, p, n, lb=0, ub=1)
    ones = np.ones(n)
    cons = ph.timed("build", lambda: quelvo.Dot(ones, x) == 1)      # column sums
    ph.timed("add", p.addConstraint, cons)
    cons = ph.timed("build", lambda: x <= y.reshape(n, 1))
    ph.timed("add", p.addConstraint, cons)
    cons = ph.timed("build", lambda: Sum(y) == 1)
    ph.timed("add", p.addConstraint, cons)
    obj = ph.timed("build", quelvo.Dot, d.ravel(), x.ravel())
    ph.timed("add", p.setObjective, obj, sense=quelvo.minimize)
    ph.counts = counts(p, ph)
    handoff_and_solve(p, ph)
    return p


def _queens_rows(x, n, ph, addc):
    flipped = np.fliplr(x)
    ph.rows((Sum(x[i, :]) == 1 for i in range(n)), addc)
    ph.rows((Sum(x[:, j]) == 1 for j in range(n)), addc)
    ph.rows((Sum(np.diagonal(x, k)) <= 1 for k in queens_diagonals(n)), addc)
    ph.rows((Sum(np.diagonal(flipped, k)) <= 1 for k in queens_diagonals(n)), addc)


def queens(n, ph):
    """Variables one by one into a NumPy object array; rows from its slices and diagonals."""
    p = new_problem(f"queens-{n}")

    def variables():
        x = np.empty((n, n), dtype=object)
        add = p.addVariable
        for i in range(n):
            for j in range(n):
                x[i, j] = add(vartype=quelvo.binary)
        return x

    x = ph.timed("add", variables)
    _queens_rows(x, n, ph, p.addConstraint)
    obj = ph.timed("build", Sum, x)
    ph.timed("add", p.setObjective, obj, sense=quelvo.maximize)
    ph.counts = counts(p, ph)
    handoff_and_solve(p, ph)
    return p


def queens_array(n, ph):
    p = new_problem(f"queens-{n}")
    x = ph.timed("add", array_vars, p, n, n, vartype=quelvo.binary)
    _queens_rows(x, n, ph, p.addConstraint)
    obj = ph.timed("build", Sum, x)
    ph.timed("add", p.setObjective, obj, sense=quelvo.maximize)
    ph.counts = counts(p, ph)
    handoff_and_solve(p, ph)
    return p


def _knapsack_solve(p, x, ph):
    handoff_and_solve(p, ph, timelimit=120.0)
    ph.timed("readback", p.getSolution, x)
    ph.objective = p.attributes.objval


def knapsack(n, ph):
    w, v = knapsack_data(n)
    w, v = w.tolist(), v.tolist()
    p = new_problem(f"knapsack-{n}")
    x = ph.timed("add", lambda: [p.addVariable(vartype=quelvo.binary) for _ in range(n)])
    row = ph.timed("build", lambda: Sum(wi * xi for wi, xi in zip(w, x)) <= KNAPSACK_CAPACITY)
    ph.timed("add", p.addConstraint, row)
    obj = ph.timed("build", Sum, (vi * xi for vi, xi in zip(v, x)))
    ph.timed("add", p.setObjective, obj, sense=quelvo.maximize)
    ph.counts = counts(p, ph)
    _knapsack_solve(p, x, ph)
    return p


def knapsack_array(n, ph, solve=True):
    w, v = knapsack_data(n)
    p = new_problem(f"knapsack-{n}")
    x = ph.timed("add", array_vars, p, n, vartype=quelvo.binary)
    row = ph.timed("build", lambda: quelvo.Dot(w.astype(np.float64), x) <= KNAPSACK_CAPACITY)
    ph.timed("add", p.addConstraint, row)
    obj = ph.timed("build", quelvo.Dot, v.astype(np.float64), x)
    ph.timed("add", p.setObjective, obj, sense=quelvo.maximize)
    ph.counts = counts(p, ph)
    if solve:
        _knapsack_solve(p, x, ph)
    else:
        handoff_and_solve(p, ph)
    return p


# ---- the forms compared with the floor (NumPy arrays straight into HiGHS, tool_highspy) ----
# Not solved: run with a time limit of 0 after the hand-off, as the floor's cells are.

def knapsack_bulk(n, ph):
    """loadMIP of column-wise arrays built by NumPy."""
    w, v = knapsack_data(n)
    p = new_problem(f"knapsack-{n}")

    def arrays():
        return dict(rowtype=np.array(["L"]), rhs=np.array([float(KNAPSACK_CAPACITY)]), objcoef=v.astype(np.float64),
                    start=np.arange(n + 1, dtype=np.int64), rowind=np.zeros(n, dtype=np.int32),
                    rowcoef=w.astype(np.float64), lb=np.zeros(n), ub=np.ones(n), coltype=np.full(n, "B"),
                    entind=np.arange(n, dtype=np.int32))

    a = ph.timed("build", arrays)
    ph.timed("add", lambda: (p.loadMIP(**a), p.chgObjSense(quelvo.maximize)))
    ph.counts = counts(p, ph)
    handoff_and_solve(p, ph)
    return p


def knapsack_addcols(n, ph):
    """addRows of the empty row, then addCols of the columns and their coefficients."""
    w, v = knapsack_data(n)
    p = new_problem(f"knapsack-{n}")
    a = ph.timed("build", lambda: (v.astype(np.float64), np.arange(n + 1, dtype=np.int64),
                                   np.zeros(n, dtype=np.int32), w.astype(np.float64), np.zeros(n), np.ones(n),
                                   np.arange(n, dtype=np.int32), np.full(n, "B")))
    obj, start, rowind, coef, lb, ub, cols, types = a

    def add():
        p.addRows(["L"], [float(KNAPSACK_CAPACITY)], None, [0], [], [])
        p.addCols(obj, start, rowind, coef, lb, ub)
        p.chgColType(cols, types)
        p.chgObjSense(quelvo.maximize)

    ph.timed("add", add)
    ph.counts = counts(p, ph)
    handoff_and_solve(p, ph)
    return p


def transport_array(n, ph, by_sum):
    supply, demand, cost = transport_data(n)
    p = new_problem(f"transport-{n}")
    x = ph.timed("add", array_vars, p, n, n)
    ones = np.ones(n)
    if by_sum:
        rows = (lambda: x.sum(axis=1) <= supply, lambda: x.sum(axis=0) >= demand)
    else:
        rows = (lambda: quelvo.Dot(x, ones) <= supply, lambda: quelvo.Dot(ones, x) >= demand)
    for build in rows:
        cons = ph.timed("build", build)
        ph.timed("add", p.addConstraint, cons)
        del cons
    obj = ph.timed("build", quelvo.Dot, cost.ravel(), x.ravel())
    ph.timed("add", p.setObjective, obj, sense=quelvo.minimize)
    ph.counts = counts(p, ph)
    handoff_and_solve(p, ph)
    return p


def transport_columns(n):
    """Column-wise arrays of the transport model: column (i, j) at i * n + j, in row i (supply)
    and row n + j (demand)."""
    index = np.empty(2 * n * n, dtype=np.int32)
    index[0::2] = np.repeat(np.arange(n, dtype=np.int32), n)
    index[1::2] = np.tile(np.arange(n, 2 * n, dtype=np.int32), n)
    return np.arange(0, 2 * n * n + 1, 2, dtype=np.int64), index, np.ones(2 * n * n)


def transport_bulk(n, ph):
    """loadLP of column-wise arrays built by NumPy."""
    supply, demand, cost = transport_data(n)
    p = new_problem(f"transport-{n}")

    def arrays():
        start, index, coef = transport_columns(n)
        return dict(rowtype=np.array(["L"] * n + ["G"] * n), rhs=np.concatenate([supply, demand]),
                    objcoef=cost.ravel(), start=start, rowind=index, rowcoef=coef, lb=np.zeros(n * n),
                    ub=np.full(n * n, INF))

    a = ph.timed("build", arrays)
    ph.timed("add", p.loadLP, **a)
    ph.counts = counts(p, ph)
    handoff_and_solve(p, ph)
    return p


def transport_addcols(n, ph):
    """addRows of the empty rows, then addCols of the columns and their coefficients."""
    supply, demand, cost = transport_data(n)
    p = new_problem(f"transport-{n}")

    def arrays():
        return (np.array(["L"] * n + ["G"] * n), np.concatenate([supply, demand]), np.zeros(2 * n, dtype=np.int64),
                cost.ravel(), *transport_columns(n))

    types, rhs, rstart, obj, start, index, coef = ph.timed("build", arrays)

    def add():
        p.addRows(types, rhs, None, rstart, [], [])
        p.addCols(obj, start, index, coef, np.zeros(n * n), np.full(n * n, INF))

    ph.timed("add", add)
    ph.counts = counts(p, ph)
    handoff_and_solve(p, ph)
    return p


MODELS = {
    "knapsack@dot": lambda n, ph: knapsack_array(n, ph, solve=False),
    "knapsack@bulk": knapsack_bulk,
    "knapsack@addcols": knapsack_addcols,
    "transport@dot": lambda n, ph: transport_array(n, ph, False),
    "transport@sum": lambda n, ph: transport_array(n, ph, True),
    "transport@bulk": transport_bulk,
    "transport@addcols": transport_addcols,
    "fac": fac,
    "fac@array": fac_array,
    "lqcp": lqcp,
    "lqcp@array": lqcp_array,
    "pmedian": pmedian,
    "pmedian-array": pmedian_array,
    "queens": queens,
    "queens@array": queens_array,
    "knapsack": knapsack,
    "knapsack@array": knapsack_array,
}

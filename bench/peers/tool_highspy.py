"""highspy's own modelling layer (highs_var, highs_linear_expression, HighspyArray): every
variable and row goes straight into the Highs object, so the hand-off phase is 0.  Its
expressions are linear only: the LQCP objective goes in through passHessian, and the
facility-location cone rows cannot be stated at all."""
import numpy as np
import highspy

from common import (KNAPSACK_CAPACITY, Lqcp, highs_nonzeros, run_highs, knapsack_data, pmedian_cost,
                    queens_diagonals, transport_data)

NAME = "highspy"
UNSUPPORTED = {"fac": "highspy's expressions are linear: quadratic rows cannot be stated"}


def version():
    import importlib.metadata as md
    return md.version("highspy")


def new_model():
    h = highspy.Highs()
    h.silent()
    return h


def counts(h, ph):
    ph.nonzeros = lambda: highs_nonzeros(h.getNumNz(), h.getModel().hessian_.value_)
    return h.numVariables, h.numConstrs, 0


def solve(h, ph, timelimit=0.0):
    h.setOptionValue("time_limit", float(timelimit))
    h.setOptionValue("presolve", "off")
    ph.add_time("handoff", 0.0)
    run_highs(h, ph)


def lqcp(N, ph):
    L = Lqcp(N)
    n = m = N
    dt, h2, dx = L.dt, L.h2, L.dx
    h = new_model()

    def variables():
        y = h.addVariables(range(m + 1), range(n + 1), lb=0, ub=1, out_array=False)
        u = h.addVariables(range(1, m + 1), lb=-1, ub=1, out_array=False)
        return y, u

    y, u = ph.timed("add", variables)

    def objective():
        # sum w (v - t)^2 = sum w v^2 - 2 w t v + w t^2: diagonal Hessian 2w, costs -2 w t
        diag = {}
        lin = h.expr()
        for j in range(n + 1):
            diag[y[m, j].index] = 2 * L.wy[j]
            lin += -2 * L.wy[j] * L.yt[j] * y[m, j] + L.wy[j] * L.yt[j] ** 2
        for i in range(1, m + 1):
            diag[u[i].index] = 2 * L.wu[i]
        cols = np.array(sorted(diag), dtype=np.int32)
        vals = np.array([diag[c] for c in cols.tolist()])
        dim = h.numVariables
        start = np.searchsorted(cols, np.arange(dim + 1)).astype(np.int32)
        return lin, (dim, len(cols), start, cols, vals)

    lin, hess = ph.timed("build", objective)
    ph.timed("add", h.setObjective, lin, highspy.ObjSense.kMinimize)
    dim, nnz, start, cols, vals = hess
    ph.timed("add", h.passHessian, dim, nnz, highspy.HessianFormat.kTriangular, start, cols, vals)
    add = h.addConstrs
    ph.rows(((y[i + 1, j] - y[i, j]) / dt
             - 0.5 * (y[i, j - 1] - 2 * y[i, j] + y[i, j + 1]
                      + y[i + 1, j - 1] - 2 * y[i + 1, j] + y[i + 1, j + 1]) / h2 == 0
             for i in range(m) for j in range(1, n)), add)
    ph.rows((y[0, j] == 0 for j in range(n + 1)), add)
    ph.rows((y[i, 2] - 4 * y[i, 1] + 3 * y[i, 0] == 0 for i in range(1, m + 1)), add)
    ph.rows(((y[i, n - 2] - 4 * y[i, n - 1] + 3 * y[i, n]) / (2 * dx) + y[i, n] - u[i] == 0
             for i in range(1, m + 1)), add)
    ph.note("quadratic objective through passHessian (expressions are linear only)")
    ph.counts = counts(h, ph)
    solve(h, ph)
    return h


def pmedian(n, ph):
    h = new_model()
    d = pmedian_cost(n).tolist()

    def variables():
        x = h.addVariables(range(n), range(n), lb=0, ub=1, out_array=False)
        y = h.addVariables(range(n), lb=0, ub=1, out_array=False)
        return x, y

    x, y = ph.timed("add", variables)
    add = h.addConstrs
    qsum = h.qsum
    ph.rows((qsum(x[i, j] for i in range(n)) == 1 for j in range(n)), add)
    ph.rows((x[i, j] - y[i] <= 0 for i in range(n) for j in range(n)), add)
    ph.rows(iter([qsum(y.values()) == 1]), add)
    obj = ph.timed("build", qsum, (d[i][j] * x[i, j] for i in range(n) for j in range(n)))
    ph.timed("add", h.setObjective, obj, highspy.ObjSense.kMinimize)
    ph.counts = counts(h, ph)
    solve(h, ph)
    return h


def pmedian_array(n, ph):
    h = new_model()
    d = pmedian_cost(n)
    x = ph.timed("add", h.addVariables, n, n, lb=0, ub=1)
    y = ph.timed("add", h.addVariables, n, lb=0, ub=1)
    cons = ph.timed("build", lambda: x.sum(axis=0) == 1)
    ph.timed("add", h.addConstrs, cons)
    cons = ph.timed("build", lambda: x <= y.reshape(n, 1))
    ph.timed("add", h.addConstrs, cons.flat)
    cons = ph.timed("build", lambda: y.sum() == 1)
    ph.timed("add", h.addConstr, cons)
    obj = ph.timed("build", lambda: (d * x).sum())
    ph.timed("add", h.setObjective, obj, highspy.ObjSense.kMinimize)
    ph.counts = counts(h, ph)
    solve(h, ph)
    return h


def queens(n, ph):
    h = new_model()
    x = ph.timed("add", h.addBinaries, n, n)
    flipped = np.fliplr(x)
    add = h.addConstrs
    qsum = h.qsum
    ph.rows((qsum(x[i, :]) == 1 for i in range(n)), add)
    ph.rows((qsum(x[:, j]) == 1 for j in range(n)), add)
    ph.rows((qsum(np.diagonal(x, k)) <= 1 for k in queens_diagonals(n)), add)
    ph.rows((qsum(np.diagonal(flipped, k)) <= 1 for k in queens_diagonals(n)), add)
    obj = ph.timed("build", lambda: x.sum())
    ph.timed("add", h.setObjective, obj, highspy.ObjSense.kMaximize)
    ph.counts = counts(h, ph)
    solve(h, ph)
    return h


def knapsack(n, ph):
    w, v = knapsack_data(n)
    w, v = w.tolist(), v.tolist()
    h = new_model()
    x = ph.timed("add", h.addBinaries, n)
    qsum = h.qsum
    row = ph.timed("build", lambda: qsum(wi * xi for wi, xi in zip(w, x)) <= KNAPSACK_CAPACITY)
    ph.timed("add", h.addConstr, row)
    obj = ph.timed("build", qsum, (vi * xi for vi, xi in zip(v, x)))
    ph.timed("add", h.setObjective, obj, highspy.ObjSense.kMaximize)
    ph.counts = counts(h, ph)
    solve(h, ph, timelimit=120.0)
    ph.timed("readback", h.vals, x)
    ph.objective = h.getInfo().objective_function_value
    return h


MODELS = {
    "lqcp": lqcp,
    "pmedian": pmedian,
    "pmedian-array": pmedian_array,
    "queens": queens,
    "knapsack": knapsack,
}


# ---- the floor: the model's arrays built by NumPy and handed to HiGHS in one passModel ----

def pass_arrays(ph, sense, cost, lower, upper, row_lower, row_upper, start, index, value, integrality=None):
    """One passModel of column-wise arrays (the hand-off), then a run with a time limit of 0."""
    h = new_model()
    if integrality is None:     # every column continuous (the array form has no "none")
        integrality = np.zeros(len(cost), dtype=np.int32)
    args = (len(cost), len(row_lower), len(index), int(highspy.MatrixFormat.kColwise), int(sense), 0.0, cost,
            lower, upper, row_lower, row_upper, start, index, value, integrality)
    status = ph.timed("handoff", h.passModel, *args)
    assert status == highspy.HighsStatus.kOk, status
    ph.counts = counts(h, ph)
    h.setOptionValue("time_limit", 0.0)
    h.setOptionValue("presolve", "off")
    run_highs(h, ph)
    return h


def knapsack_floor(n, ph):
    w, v = knapsack_data(n)

    def arrays():
        return (v.astype(np.float64), np.zeros(n), np.ones(n), np.array([-highspy.kHighsInf]),
                np.array([float(KNAPSACK_CAPACITY)]), np.arange(n + 1, dtype=np.int32),
                np.zeros(n, dtype=np.int32), w.astype(np.float64),
                np.full(n, int(highspy.HighsVarType.kInteger), dtype=np.int32))

    a = ph.timed("build", arrays)
    ph.add_time("add", 0.0)
    ph.note("floor: NumPy arrays straight into passModel")
    return pass_arrays(ph, highspy.ObjSense.kMaximize, *a)


def transport_floor(n, ph):
    supply, demand, cost = transport_data(n)
    inf = highspy.kHighsInf

    def arrays():
        # column (i, j) at i * n + j: row i (supply) and row n + j (demand)
        index = np.empty(2 * n * n, dtype=np.int32)
        index[0::2] = np.repeat(np.arange(n, dtype=np.int32), n)
        index[1::2] = np.tile(np.arange(n, 2 * n, dtype=np.int32), n)
        return (cost.ravel(), np.zeros(n * n), np.full(n * n, inf),
                np.concatenate([np.full(n, -inf), demand]), np.concatenate([supply, np.full(n, inf)]),
                np.arange(0, 2 * n * n + 1, 2, dtype=np.int32), index, np.ones(2 * n * n))

    a = ph.timed("build", arrays)
    ph.add_time("add", 0.0)
    ph.note("floor: NumPy arrays straight into passModel")
    return pass_arrays(ph, highspy.ObjSense.kMinimize, *a)


MODELS["knapsack@floor"] = knapsack_floor
MODELS["transport@floor"] = transport_floor

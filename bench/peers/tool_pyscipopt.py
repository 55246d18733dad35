"""pyscipopt (SCIP): Python Expr objects per term, constraints created in SCIP as they are
added, so the hand-off phase is 0; "solve" is SCIP's optimize (transform, presolve, solve).
SCIP takes the facility-location cone rows as nonlinear constraints; its objective must be
linear, so the LQCP objective goes through the nonlinear-objective recipe (one extra
variable and row)."""
import numpy as np
import pyscipopt as ps
from pyscipopt.recipes.nonlinear import set_nonlinear_objective

from common import (FAC_M, KNAPSACK_CAPACITY, Lqcp, knapsack_data, pmedian_cost,
                    queens_diagonals)

NAME = "pyscipopt"
quicksum = ps.quicksum


def version():
    import importlib.metadata as md
    return md.version("pyscipopt")


def new_model():
    m = ps.Model()
    m.hideOutput()
    return m


def counts(m, ph, qrows=0):
    ph.nonzeros = lambda: nonzeros(m)
    return m.getNVars(), m.getNConss() - qrows, qrows


def nonzeros(m):
    """Coefficients of the linear constraints; products of two variables in the others."""
    nnz = qnz = 0
    for c in m.getConss(transformed=False):
        if c.isLinear():
            nnz += len(m.getValsLinear(c))
        else:
            bilinear, quadratic, _ = m.getTermsQuadratic(c)
            qnz += len(bilinear) + sum(1 for t in quadratic if t[1] != 0)
    return nnz, qnz


def add_rows(m):
    add = m.addCons

    def adder(batch):
        for c in batch:
            add(c)
    return adder


def solve(m, ph, timelimit=0.0):
    m.setParam("limits/time", float(timelimit))
    ph.add_time("handoff", 0.0)
    ph.timed("solve", m.optimize)


def fac(n, ph):
    G = F = n
    M = FAC_M
    m = new_model()
    cells = [(i, j) for i in range(G + 1) for j in range(G + 1)]
    keys = [(i, j, f) for (i, j) in cells for f in range(F)]

    def variables():
        add = m.addVar
        y = {(f, k): add(lb=0, ub=1) for f in range(F) for k in (1, 2)}
        d = add(lb=None)
        z = {k: add(vtype="B") for k in keys}
        s = {k: add(lb=0) for k in keys}
        r1 = {k: add(lb=None) for k in keys}
        r2 = {k: add(lb=None) for k in keys}
        return y, d, z, s, r1, r2

    y, d, z, s, r1, r2 = ph.timed("add", variables)
    addr = add_rows(m)
    ph.rows((quicksum(z[i, j, f] for f in range(F)) == 1 for (i, j) in cells), addr)
    ph.rows((s[k] == d + M * (1 - z[k]) for k in keys), addr)
    ph.rows((r1[i, j, f] == i / G - y[f, 1] for (i, j, f) in keys), addr)
    ph.rows((r2[i, j, f] == j / G - y[f, 2] for (i, j, f) in keys), addr)
    ph.rows((r1[k] * r1[k] + r2[k] * r2[k] <= s[k] * s[k] for k in keys), addr)
    ph.timed("add", m.setObjective, d, "minimize")
    ph.note("quadratic rows added as SCIP nonlinear constraints")
    ph.counts = counts(m, ph, len(keys))
    solve(m, ph)
    return m


def lqcp(N, ph):
    L = Lqcp(N)
    n = mm = N
    dt, h2, dx = L.dt, L.h2, L.dx
    m = new_model()

    def variables():
        add = m.addVar
        y = {(i, j): add(lb=0, ub=1) for i in range(mm + 1) for j in range(n + 1)}
        u = {i: add(lb=-1, ub=1) for i in range(1, mm + 1)}
        return y, u

    y, u = ph.timed("add", variables)
    addr = add_rows(m)
    ph.rows(((y[i + 1, j] - y[i, j]) / dt
             - 0.5 * (y[i, j - 1] - 2 * y[i, j] + y[i, j + 1]
                      + y[i + 1, j - 1] - 2 * y[i + 1, j] + y[i + 1, j + 1]) / h2 == 0
             for i in range(mm) for j in range(1, n)), addr)
    ph.rows((y[0, j] == 0 for j in range(n + 1)), addr)
    ph.rows((y[i, 2] - 4 * y[i, 1] + 3 * y[i, 0] == 0 for i in range(1, mm + 1)), addr)
    ph.rows(((y[i, n - 2] - 4 * y[i, n - 1] + 3 * y[i, n]) / (2 * dx) + y[i, n] - u[i] == 0
             for i in range(1, mm + 1)), addr)
    obj = ph.timed("build", lambda: quicksum(L.wy[j] * (y[mm, j] - L.yt[j]) ** 2 for j in range(n + 1))
                   + quicksum(L.wu[i] * u[i] ** 2 for i in range(1, mm + 1)))
    ph.timed("add", set_nonlinear_objective, m, obj, "minimize")
    ph.note("quadratic objective via an epigraph variable and row (SCIP objectives are linear)")
    ph.extra_counts = (1, 0, 1, 0, 0)
    ph.counts = counts(m, ph, 1)
    solve(m, ph)
    return m


def pmedian(n, ph):
    m = new_model()
    d = pmedian_cost(n).tolist()

    def variables():
        add = m.addVar
        x = {(i, j): add(lb=0, ub=1) for i in range(n) for j in range(n)}
        y = [add(lb=0, ub=1) for _ in range(n)]
        return x, y

    x, y = ph.timed("add", variables)
    addr = add_rows(m)
    ph.rows((quicksum(x[i, j] for i in range(n)) == 1 for j in range(n)), addr)
    ph.rows((x[i, j] - y[i] <= 0 for i in range(n) for j in range(n)), addr)
    ph.rows(iter([quicksum(y) == 1]), addr)
    obj = ph.timed("build", quicksum, (d[i][j] * x[i, j] for i in range(n) for j in range(n)))
    ph.timed("add", m.setObjective, obj, "minimize")
    ph.counts = counts(m, ph)
    solve(m, ph)
    return m


def pmedian_array(n, ph):
    m = new_model()
    d = pmedian_cost(n)
    x = ph.timed("add", m.addMatrixVar, (n, n), lb=0, ub=1)
    y = ph.timed("add", m.addMatrixVar, n, lb=0, ub=1)
    cons = ph.timed("build", lambda: x.sum(axis=0) == 1)
    ph.timed("add", m.addMatrixCons, cons)
    cons = ph.timed("build", lambda: x <= y.reshape(n, 1))
    ph.timed("add", m.addMatrixCons, cons)
    cons = ph.timed("build", lambda: y.sum() == 1)
    ph.timed("add", m.addCons, cons)
    obj = ph.timed("build", lambda: (d * x).sum())
    ph.timed("add", m.setObjective, obj, "minimize")
    ph.counts = counts(m, ph)
    solve(m, ph)
    return m


def queens(n, ph):
    m = new_model()
    x = ph.timed("add", m.addMatrixVar, (n, n), vtype="B")
    flipped = np.fliplr(x)
    addr = add_rows(m)
    ph.rows((quicksum(x[i, :]) == 1 for i in range(n)), addr)
    ph.rows((quicksum(x[:, j]) == 1 for j in range(n)), addr)
    ph.rows((quicksum(np.diagonal(x, k)) <= 1 for k in queens_diagonals(n)), addr)
    ph.rows((quicksum(np.diagonal(flipped, k)) <= 1 for k in queens_diagonals(n)), addr)
    obj = ph.timed("build", quicksum, x.flat)
    ph.timed("add", m.setObjective, obj, "maximize")
    ph.counts = counts(m, ph)
    solve(m, ph)
    return m


def knapsack(n, ph):
    w, v = knapsack_data(n)
    w, v = w.tolist(), v.tolist()
    m = new_model()
    x = ph.timed("add", lambda: [m.addVar(vtype="B") for _ in range(n)])
    row = ph.timed("build", lambda: quicksum(wi * xi for wi, xi in zip(w, x)) <= KNAPSACK_CAPACITY)
    ph.timed("add", m.addCons, row)
    obj = ph.timed("build", quicksum, (vi * xi for vi, xi in zip(v, x)))
    ph.timed("add", m.setObjective, obj, "maximize")
    ph.counts = counts(m, ph)
    solve(m, ph, timelimit=120.0)
    if m.getStatus() != "optimal":
        ph.status = "not solved: " + m.getStatus()
    get = m.getVal
    ph.timed("readback", lambda: [get(xi) for xi in x])
    ph.objective = m.getObjVal()
    return m


MODELS = {
    "fac": fac,
    "lqcp": lqcp,
    "pmedian": pmedian,
    "pmedian-array": pmedian_array,
    "queens": queens,
    "knapsack": knapsack,
}

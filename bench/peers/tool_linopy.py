"""linopy: labelled arrays (xarray); a model is held as arrays and handed to HiGHS by
`Model.to_highspy()` (timed as the hand-off).  Scalar loop forms do not suit it: only the
array forms are run.  It has no quadratic constraints: the facility-location cone rows are
built as a QuadraticExpression and not added; the hand-off (and the run with a time limit of
0) there carries the linear rows."""
import warnings

import numpy as np
import pandas as pd
import xarray as xr

warnings.filterwarnings("ignore")   # semantics-change notices of linopy
import linopy  # noqa: E402

from common import (FAC_M, KNAPSACK_CAPACITY, Lqcp, highs_nonzeros, run_highs, knapsack_data,  # noqa: E402
                    pmedian_cost)

NAME = "linopy"
UNSUPPORTED = {"pmedian": "array-first tool: the scalar loop form does not suit it (see pmedian-array)"}


def version():
    import importlib.metadata as md
    return md.version("linopy")


def rng(name, start, stop):
    return pd.RangeIndex(start, stop, name=name)


def counts(m, qrows=0):
    return m.nvars, m.ncons, qrows


def handoff(m, ph, quadratic=True):
    """to_highspy; the nonzeros are read from the HiGHS model it makes (the quadratic ones
    only where the model has its quadratic part there)."""
    h = ph.timed("handoff", m.to_highspy)
    h.setOptionValue("output_flag", False)

    def nonzeros():
        nnz, qnz = highs_nonzeros(h.getNumNz(), h.getModel().hessian_.value_)
        return nnz, qnz if quadratic else None

    ph.nonzeros = nonzeros
    return h


def solve(h, ph, timelimit=0.0):
    h.setOptionValue("time_limit", float(timelimit))
    h.setOptionValue("presolve", "off")
    run_highs(h, ph)


def fac(n, ph):
    G = F = n
    M = FAC_M
    m = linopy.Model()
    I, J, Fi = rng("i", 0, G + 1), rng("j", 0, G + 1), rng("f", 0, F)

    def variables():
        y = m.add_variables(lower=0, upper=1, coords=[Fi, rng("k", 1, 3)], name="y")
        d = m.add_variables(name="d")
        z = m.add_variables(binary=True, coords=[I, J, Fi], name="z")
        s = m.add_variables(lower=0, coords=[I, J, Fi], name="s")
        r1 = m.add_variables(coords=[I, J, Fi], name="r1")
        r2 = m.add_variables(coords=[I, J, Fi], name="r2")
        return y, d, z, s, r1, r2

    y, d, z, s, r1, r2 = ph.timed("add", variables)
    gi = xr.DataArray(np.arange(G + 1) / G, coords=[I])
    gj = xr.DataArray(np.arange(G + 1) / G, coords=[J])
    rows = [
        ("assign", lambda: z.sum("f") == 1),
        ("dist", lambda: s == d + M * (1 - z)),
        ("r1", lambda: r1 == gi - y.sel(k=1, drop=True)),
        ("r2", lambda: r2 == gj - y.sel(k=2, drop=True)),
    ]
    for name, build in rows:
        c = ph.timed("build", build)
        ph.timed("add", m.add_constraints, c, name=name)
    ph.timed("build", lambda: r1 * r1 + r2 * r2 - s * s)     # no quadratic rows in linopy: built only
    ph.timed("add", m.add_objective, 1 * d)
    ph.note("quadratic rows built as QuadraticExpression, not added (linopy has no quadratic rows); "
            "hand-off carries the linear rows")
    ph.counts = counts(m, None)
    solve(handoff(m, ph, quadratic=False), ph)
    return m


def lqcp(N, ph):
    L = Lqcp(N)
    n = mm = N
    dt, h2, dx = L.dt, L.h2, L.dx
    m = linopy.Model()
    I, J = rng("i", 0, mm + 1), rng("j", 0, n + 1)

    def variables():
        y = m.add_variables(lower=0, upper=1, coords=[I, J], name="y")
        u = m.add_variables(lower=-1, upper=1, coords=[rng("i", 1, mm + 1)], name="u")
        return y, u

    y, u = ph.timed("add", variables)

    def pde():
        y1 = y.shift(i=-1)
        e = ((y1 - y) / dt
             - 0.5 * (y.shift(j=1) - 2 * y + y.shift(j=-1)
                      + y1.shift(j=1) - 2 * y1 + y1.shift(j=-1)) / h2)
        return e.sel(i=slice(0, mm - 1), j=slice(1, n - 1)) == 0

    def boundary():
        yi = y.sel(i=slice(1, mm))
        col = lambda j: yi.sel(j=j, drop=True)
        left = col(2) - 4 * col(1) + 3 * col(0) == 0
        right = (col(n - 2) - 4 * col(n - 1) + 3 * col(n)) / (2 * dx) + col(n) - u == 0
        return left, right

    c = ph.timed("build", pde)
    ph.timed("add", m.add_constraints, c, name="pde")
    c = ph.timed("build", lambda: y.sel(i=0, drop=True) == 0)
    ph.timed("add", m.add_constraints, c, name="init")
    left, right = ph.timed("build", boundary)
    ph.timed("add", m.add_constraints, left, name="left")
    ph.timed("add", m.add_constraints, right, name="right")

    def objective():
        # sum w (v - t)^2 without its constant (linopy refuses constants in objectives)
        wy = xr.DataArray(L.wy, coords=[J])
        yt = xr.DataArray(L.yt, coords=[J])
        wu = xr.DataArray(L.wu[1:], coords=[rng("i", 1, mm + 1)])
        yN = y.sel(i=mm, drop=True)
        return (wy * yN * yN).sum() - (2 * wy * yt * yN).sum() + (wu * u * u).sum()

    obj = ph.timed("build", objective)
    ph.timed("add", m.add_objective, obj)
    ph.note("objective constant dropped (linopy refuses constants in objectives)")
    ph.counts = counts(m)
    solve(handoff(m, ph), ph)
    return m


def pmedian_array(n, ph):
    m = linopy.Model()
    I, J = rng("i", 0, n), rng("j", 0, n)
    x = ph.timed("add", m.add_variables, lower=0, upper=1, coords=[I, J], name="x")
    y = ph.timed("add", m.add_variables, lower=0, upper=1, coords=[I], name="y")
    d = xr.DataArray(pmedian_cost(n), coords=[I, J])
    for name, build in (("assign", lambda: x.sum("i") == 1), ("link", lambda: x - y <= 0),
                        ("count", lambda: y.sum() == 1)):
        c = ph.timed("build", build)
        ph.timed("add", m.add_constraints, c, name=name)
    obj = ph.timed("build", lambda: (d * x).sum())
    ph.timed("add", m.add_objective, obj)
    ph.counts = counts(m)
    solve(handoff(m, ph), ph)
    return m


def queens(n, ph):
    m = linopy.Model()
    I, J = rng("i", 0, n), rng("j", 0, n)
    x = ph.timed("add", m.add_variables, binary=True, coords=[I, J], name="x")

    def diagonals():
        ii, jj = np.meshgrid(np.arange(n), np.arange(n), indexing="ij")
        diff = xr.DataArray(ii - jj, coords=[I, J])
        total = xr.DataArray(ii + jj, coords=[I, J])
        down = x.groupby(diff).sum().sel(group=slice(-(n - 2), n - 2)) <= 1
        up = x.groupby(total).sum().sel(group=slice(1, 2 * n - 3)) <= 1
        return down, up

    for name, build in (("row", lambda: x.sum("j") == 1), ("col", lambda: x.sum("i") == 1)):
        c = ph.timed("build", build)
        ph.timed("add", m.add_constraints, c, name=name)
    down, up = ph.timed("build", diagonals)
    ph.timed("add", m.add_constraints, down, name="diag")
    ph.timed("add", m.add_constraints, up, name="anti")
    obj = ph.timed("build", lambda: x.sum())
    ph.timed("add", m.add_objective, obj, sense="max")
    ph.counts = counts(m)
    solve(handoff(m, ph), ph)
    return m


def knapsack(n, ph):
    w, v = knapsack_data(n)
    m = linopy.Model()
    I = rng("i", 0, n)
    x = ph.timed("add", m.add_variables, binary=True, coords=[I], name="x")
    w = xr.DataArray(w, coords=[I])
    v = xr.DataArray(v, coords=[I])
    c = ph.timed("build", lambda: (w * x).sum() <= KNAPSACK_CAPACITY)
    ph.timed("add", m.add_constraints, c, name="capacity")
    obj = ph.timed("build", lambda: (v * x).sum())
    ph.timed("add", m.add_objective, obj, sense="max")
    ph.counts = counts(m)
    h = handoff(m, ph)
    solve(h, ph, timelimit=120.0)
    labels = x.labels.values
    ph.timed("readback", lambda: np.asarray(h.getSolution().col_value)[labels])
    ph.objective = h.getInfo().objective_function_value
    return m


MODELS = {
    "fac": fac,
    "lqcp": lqcp,
    "pmedian-array": pmedian_array,
    "queens": queens,
    "knapsack": knapsack,
}

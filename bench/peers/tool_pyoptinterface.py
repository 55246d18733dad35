"""pyoptinterface over HiGHS (the highsbox library): every variable and row goes straight
into the HiGHS model, so "add" includes the hand-off and the hand-off phase is 0."""
import ctypes
import time

import numpy as np
import pyoptinterface as poi
import scipy.sparse as sp
from pyoptinterface import highs

from common import (FAC_M, KNAPSACK_CAPACITY, Lqcp, highs_nonzeros, knapsack_data, pmedian_cost,
                    queens_diagonals)

NAME = "pyoptinterface"
Eq, Leq = poi.Eq, poi.Leq
quicksum = poi.quicksum
CONT, BIN = poi.VariableDomain.Continuous, poi.VariableDomain.Binary


def version():
    import importlib.metadata as md
    return md.version("pyoptinterface")


def new_model():
    highs.autoload_library()
    m = highs.Model()
    m.set_model_attribute(poi.ModelAttribute.Silent, True)
    return m


def counts(m, ph, qrows=0):
    ph.nonzeros = lambda: highs_model_nonzeros(m, quadratic=qrows is not None)
    return m.number_of_variables(), m.number_of_constraints(poi.ConstraintType.Linear), qrows


def highs_model_nonzeros(m, quadratic):
    """Nonzeros of the HiGHS model under `m`, through HiGHS's C API (Highs_getModel)."""
    from pyoptinterface._src.highs import detected_libraries
    lib = ctypes.CDLL(detected_libraries()[0])
    get_ptr = ctypes.pythonapi.PyCapsule_GetPointer
    get_ptr.restype, get_ptr.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    h = ctypes.c_void_p(get_ptr(m.get_raw_model(), b"nb_handle"))
    for f in ("Highs_getNumCol", "Highs_getNumRow", "Highs_getNumNz", "Highs_getHessianNumNz"):
        getattr(lib, f).argtypes = [ctypes.c_void_p]
    nc, nr, nz, hz = (getattr(lib, f)(h) for f in ("Highs_getNumCol", "Highs_getNumRow", "Highs_getNumNz",
                                                    "Highs_getHessianNumNz"))
    if not quadratic:
        return nz, None
    i32, f64 = np.int32, np.float64
    arrays = [np.zeros(nc, f64), np.zeros(nc, f64), np.zeros(nc, f64), np.zeros(nr, f64), np.zeros(nr, f64),
              np.zeros(nc + 1, i32), np.zeros(max(nz, 1), i32), np.zeros(max(nz, 1), f64),
              np.zeros(nc + 1, i32), np.zeros(max(hz, 1), i32), np.zeros(max(hz, 1), f64), np.zeros(nc, i32)]
    ints = [ctypes.c_int32() for _ in range(5)]
    offset = ctypes.c_double()
    rc = lib.Highs_getModel(h, ctypes.c_int32(1), ctypes.c_int32(1), *[ctypes.byref(v) for v in ints[:5]],
                            ctypes.byref(offset), *[a.ctypes.data_as(ctypes.c_void_p) for a in arrays])
    if rc != 0:
        raise RuntimeError(f"Highs_getModel returned {rc}")
    return highs_nonzeros(nz, arrays[10][:hz])


def add_rows(m):
    add = m.add_linear_constraint

    def adder(batch):
        for expr, sense, rhs in batch:
            add(expr, sense, rhs)
    return adder


def solve(m, ph, timelimit=0.0):
    m.set_model_attribute(poi.ModelAttribute.TimeLimitSec, timelimit)
    m.set_raw_parameter("presolve", "off")
    ph.add_time("handoff", 0.0)
    ph.timed("solve", m.optimize)


def fac(n, ph):
    G = F = n
    M = FAC_M
    m = new_model()
    cells = [(i, j) for i in range(G + 1) for j in range(G + 1)]
    keys = [(i, j, f) for (i, j) in cells for f in range(F)]
    R = range(G + 1)

    def variables():
        y = m.add_variables(range(F), (1, 2), lb=0, ub=1)
        d = m.add_variable(lb=-np.inf, ub=np.inf)
        z = m.add_variables(R, R, range(F), domain=BIN)
        s = m.add_variables(R, R, range(F), lb=0)
        r1 = m.add_variables(R, R, range(F))
        r2 = m.add_variables(R, R, range(F))
        return y, d, z, s, r1, r2

    y, d, z, s, r1, r2 = ph.timed("add", variables)
    addr = add_rows(m)
    ph.rows(((quicksum(z[i, j, f] for f in range(F)), Eq, 1.0) for (i, j) in cells), addr)
    ph.rows(((s[k] - d - M * (1 - z[k]), Eq, 0.0) for k in keys), addr)
    ph.rows(((r1[i, j, f] - i / G + y[f, 1], Eq, 0.0) for (i, j, f) in keys), addr)
    ph.rows(((r2[i, j, f] - j / G + y[f, 2], Eq, 0.0) for (i, j, f) in keys), addr)
    # The HiGHS interface has no quadratic rows: they are built, then dropped.
    ph.rows((r1[k] * r1[k] + r2[k] * r2[k] - s[k] * s[k] for k in keys), lambda batch: None)
    ph.timed("add", m.set_objective, d, poi.ObjectiveSense.Minimize)
    ph.note("quadratic rows built as ScalarQuadraticFunction, not added (no quadratic rows in its HiGHS interface)")
    ph.counts = counts(m, ph, None)
    solve(m, ph)
    return m


def lqcp(N, ph):
    L = Lqcp(N)
    n = mm = N
    dt, h2, dx = L.dt, L.h2, L.dx
    m = new_model()

    def variables():
        y = m.add_variables(range(mm + 1), range(n + 1), lb=0, ub=1)
        u = m.add_variables(range(1, mm + 1), lb=-1, ub=1)
        return y, u

    y, u = ph.timed("add", variables)

    def objective():
        e = poi.ExprBuilder()
        for j in range(n + 1):
            t = y[mm, j] - L.yt[j]
            e += L.wy[j] * t * t
        for i in range(1, mm + 1):
            e += L.wu[i] * u[i] * u[i]
        return e

    obj = ph.timed("build", objective)
    ph.timed("add", m.set_objective, obj, poi.ObjectiveSense.Minimize)
    addr = add_rows(m)
    EB = poi.ExprBuilder    # merges the repeated variables of a row (HiGHS refuses duplicates)
    ph.rows(((EB((y[i + 1, j] - y[i, j]) / dt
                 - 0.5 * (y[i, j - 1] - 2 * y[i, j] + y[i, j + 1]
                          + y[i + 1, j - 1] - 2 * y[i + 1, j] + y[i + 1, j + 1]) / h2), Eq, 0.0)
             for i in range(mm) for j in range(1, n)), addr)
    ph.rows(((y[0, j], Eq, 0.0) for j in range(n + 1)), addr)
    ph.rows(((y[i, 2] - 4 * y[i, 1] + 3 * y[i, 0], Eq, 0.0) for i in range(1, mm + 1)), addr)
    ph.rows(((EB((y[i, n - 2] - 4 * y[i, n - 1] + 3 * y[i, n]) / (2 * dx) + y[i, n] - u[i]), Eq, 0.0)
             for i in range(1, mm + 1)), addr)
    ph.counts = counts(m, ph)
    solve(m, ph)
    return m


def pmedian(n, ph):
    m = new_model()
    d = pmedian_cost(n).tolist()

    def variables():
        x = m.add_variables(range(n), range(n), lb=0, ub=1)
        y = m.add_variables(range(n), lb=0, ub=1)
        return x, y

    x, y = ph.timed("add", variables)
    addr = add_rows(m)
    ph.rows(((quicksum(x[i, j] for i in range(n)), Eq, 1.0) for j in range(n)), addr)
    ph.rows(((x[i, j] - y[i], Leq, 0.0) for i in range(n) for j in range(n)), addr)
    ph.rows(iter([(quicksum(y.values()), Eq, 1.0)]), addr)
    obj = ph.timed("build", quicksum, (d[i][j] * x[i, j] for i in range(n) for j in range(n)))
    ph.timed("add", m.set_objective, obj, poi.ObjectiveSense.Minimize)
    ph.counts = counts(m, ph)
    solve(m, ph)
    return m


def pmedian_array(n, ph):
    """Matrix form: add_m_variables and add_m_linear_constraints with sparse matrices."""
    m = new_model()
    d = pmedian_cost(n)
    x = ph.timed("add", m.add_m_variables, (n, n), lb=0, ub=1)
    y = ph.timed("add", m.add_m_variables, n, lb=0, ub=1)

    def matrices():
        nn = n * n
        cols = sp.csr_array((np.ones(nn), (np.tile(np.arange(n), n), np.arange(nn))), shape=(n, nn))
        link = sp.hstack([sp.eye_array(nn, format="csr"),
                          -sp.csr_array((np.ones(nn), (np.arange(nn), np.repeat(np.arange(n), n))),
                                        shape=(nn, n))], format="csr")
        xy = np.concatenate([x.ravel(), y])
        return cols, link, xy

    cols, link, xy = ph.timed("build", matrices)
    ph.timed("add", m.add_m_linear_constraints, cols, x.ravel(), Eq, 1.0)
    ph.timed("add", m.add_m_linear_constraints, link, xy, Leq, 0.0)
    ph.timed("add", m.add_linear_constraint, quicksum(y), Eq, 1.0)
    obj = ph.timed("build", lambda: poi.ScalarAffineFunction.from_numpy(
        d.ravel(), np.fromiter((v.index for v in x.flat), np.int32, n * n)))
    ph.timed("add", m.set_objective, obj, poi.ObjectiveSense.Minimize)
    ph.counts = counts(m, ph)
    solve(m, ph)
    return m


def queens(n, ph):
    m = new_model()
    x = ph.timed("add", m.add_m_variables, (n, n), domain=BIN)
    flipped = np.fliplr(x)
    addr = add_rows(m)
    ph.rows(((quicksum(x[i, :]), Eq, 1.0) for i in range(n)), addr)
    ph.rows(((quicksum(x[:, j]), Eq, 1.0) for j in range(n)), addr)
    ph.rows(((quicksum(np.diagonal(x, k)), Leq, 1.0) for k in queens_diagonals(n)), addr)
    ph.rows(((quicksum(np.diagonal(flipped, k)), Leq, 1.0) for k in queens_diagonals(n)), addr)
    obj = ph.timed("build", quicksum, x.flat)
    ph.timed("add", m.set_objective, obj, poi.ObjectiveSense.Maximize)
    ph.counts = counts(m, ph)
    solve(m, ph)
    return m


def knapsack(n, ph):
    w, v = knapsack_data(n)
    w, v = w.tolist(), v.tolist()
    m = new_model()
    x = ph.timed("add", lambda: [m.add_variable(domain=BIN) for _ in range(n)])
    row = ph.timed("build", quicksum, (wi * xi for wi, xi in zip(w, x)))
    ph.timed("add", m.add_linear_constraint, row, Leq, float(KNAPSACK_CAPACITY))
    obj = ph.timed("build", quicksum, (vi * xi for vi, xi in zip(v, x)))
    ph.timed("add", m.set_objective, obj, poi.ObjectiveSense.Maximize)
    ph.counts = counts(m, ph)
    solve(m, ph, timelimit=120.0)
    get = m.get_value
    ph.timed("readback", lambda: [get(xi) for xi in x])
    ph.objective = m.get_model_attribute(poi.ModelAttribute.ObjectiveValue)
    return m


MODELS = {
    "fac": fac,
    "lqcp": lqcp,
    "pmedian": pmedian,
    "pmedian-array": pmedian_array,
    "queens": queens,
    "knapsack": knapsack,
}

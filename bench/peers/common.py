"""Shared pieces of the side-by-side suite: model sizes, expected counts, data, and the
phase clock that every tool module uses.

Phases, in the order a model goes through them:
  build     forming expressions and constraint objects in Python
  add       creating variables and putting constraints and the objective into the problem
  handoff   moving the problem into the solver (0 for tools whose add already writes into it)
  solve     the solver's own run (with a time limit of 0 where the model is not solved)
  readback  reading the solution values of the main variables
"""
import math
import time
from itertools import islice

import numpy as np

PHASES = ("build", "add", "handoff", "solve", "readback")

# model key -> sizes; the key names the base model, "-array" the array-first form.
SIZES = {
    "fac": [25, 50, 75],
    "lqcp": [500, 1000],
    "pmedian": [320, 640],
    "pmedian-array": [320, 640],
    "queens": [400, 800],
    "knapsack": [100_000, 1_000_000],
}

# A variant "<model>@array" (quelvo's array-first form of a model whose peers have one form
# only) is compared with the peers' cell of the same base model.

# Solved models (objective values compared across tools); the others are handed off and
# run with a time limit of 0 (facility location: its linear rows, where the solver cannot
# take the quadratic ones; those are built, and stored where the tool can).
SOLVED = {"knapsack"}


def base_of(model):
    return model.split("@")[0]


COUNTS = ("vars", "rows", "qrows", "nnz", "qnz")


def expected_counts(model, n):
    """(variables, linear rows, quadratic rows, nonzeros of the linear rows, quadratic
    nonzeros) of the model as stated in the suite.  Quadratic nonzeros are the entries of the
    quadratic rows and of the objective, each product of two variables counted once."""
    m = base_of(model).replace("-array", "")
    if m == "fac":
        cells = (n + 1) ** 2
        cf = cells * n
        # assign: n per cell; dist: s, d, z; r1, r2: two each; cone rows: r1^2, r2^2, s^2
        return 4 * cf + 2 * n + 1, cells + 3 * cf, cf, cells * n + 3 * cf + 4 * cf, 3 * cf
    if m == "lqcp":
        # pde: six per row; initial state: one; the two boundary rows: three and four
        return (n + 1) ** 2 + n, (n + 1) ** 2, 0, 6 * n * (n - 1) + (n + 1) + 7 * n, (n + 1) + n
    if m == "pmedian":
        return n * n + n, n * n + n + 1, 0, 3 * n * n + n, 0
    if m == "queens":
        # rows and columns n each; the diagonals with two squares or more: n * n - 2 each way
        return n * n, 6 * n - 6, 0, 2 * n * n + 2 * (n * n - 2), 0
    if m == "knapsack":
        return n, 1, 0, n, 0
    if m == "transport":
        # n x n shipments; a supply row per source, a demand row per destination
        return n * n, 2 * n, 0, 2 * n * n, 0
    raise KeyError(model)


# ---- data ----

FAC_M = 2 * math.sqrt(2)


def knapsack_data(n):
    rng = np.random.default_rng(125)
    weight = rng.integers(1, 100, size=n)
    value = rng.integers(1, 100, size=n)
    return weight, value


KNAPSACK_CAPACITY = 200


def transport_data(n):
    """(supply, demand, cost) of an n x n transport model: sum_j x[i, j] <= supply[i],
    sum_i x[i, j] >= demand[j], minimise sum cost * x; total supply above total demand."""
    rng = np.random.default_rng(126)
    demand = rng.integers(10, 100, size=n).astype(np.float64)
    supply = rng.integers(10, 100, size=n).astype(np.float64) + demand.sum() / n
    cost = rng.uniform(1.0, 10.0, size=(n, n))
    return supply, demand, cost


def pmedian_cost(n):
    """d[i, j] = 1 + 1/(i + j + 1) as an n x n array."""
    i = np.arange(n).reshape(-1, 1)
    j = np.arange(n).reshape(1, -1)
    return 1.0 + 1.0 / (i + j + 1)


class Lqcp:
    """Constants of the discretised PDE control model on an N x N grid."""

    def __init__(self, n):
        self.n = self.m = n
        self.dx = 1.0 / n
        self.T = 1.58
        self.dt = self.T / n
        self.h2 = self.dx ** 2
        self.a = 0.001
        self.yt = [0.5 * (1 - (j * self.dx) ** 2) for j in range(n + 1)]
        # objective weights: 0.25 dx (end, 2 x inner, end) on the final state, 0.25 a dt on u
        self.wy = [0.25 * self.dx * (1 if j in (0, n) else 2) for j in range(n + 1)]
        self.wu = [0.25 * self.a * self.dt * (1 if i == n else 2) for i in range(n + 1)]  # index 1..n


def queens_diagonals(n):
    """Offsets k of the diagonals with at least two squares."""
    return range(-(n - 2), n - 1)


# ---- phase clock ----

class Phases:
    def __init__(self):
        self.t = dict.fromkeys(PHASES)
        self.notes = []
        self.objective = None
        self.counts = None      # (vars, linear rows, quadratic rows) as the tool reports them
        # () -> (nonzeros, quadratic nonzeros) read from the tool's stored model once the
        # peak memory is taken; None for what the tool does not store
        self.nonzeros = None
        self.extra_counts = (0, 0, 0, 0, 0)   # what the tool's form adds to the model's counts
        self.status = "ok"

    def add_time(self, phase, dt):
        self.t[phase] = (self.t[phase] or 0.0) + dt

    def timed(self, phase, fn, *args, **kwargs):
        t0 = time.perf_counter()
        r = fn(*args, **kwargs)
        self.add_time(phase, time.perf_counter() - t0)
        return r

    def rows(self, gen, add, chunk=20_000, add_phase="add"):
        """Builds rows from `gen` in chunks (timed as build) and hands each chunk to
        `add(list)` (timed as add_phase; None: not timed), so at most one chunk of row
        objects is alive."""
        clock = time.perf_counter
        it = iter(gen)
        while True:
            t0 = clock()
            batch = list(islice(it, chunk))
            t1 = clock()
            self.add_time("build", t1 - t0)
            if not batch:
                return
            add(batch)
            if add_phase:
                self.add_time(add_phase, clock() - t1)
            if len(batch) < chunk:
                return

    def note(self, text):
        if text not in self.notes:
            self.notes.append(text)


def highs_nonzeros(nnz, hessian_values):
    """(nonzeros, quadratic nonzeros) of a HiGHS model: the Hessian's explicit zeros (HiGHS
    may complete a diagonal with them) are not counted; no Hessian, no quadratic part."""
    values = np.asarray(hessian_values)
    return int(nnz), int(np.count_nonzero(values))


def run_highs(h, ph):
    """h.run() of a highspy model, charged as quelvo's optimize() is: HiGHS's own run clock is the
    solve, the rest of the call's wall time (the run's set-up outside that clock) joins the hand-off."""
    t0 = time.perf_counter()
    h.run()
    wall = time.perf_counter() - t0
    clock = min(h.getRunTime(), wall)
    ph.add_time("handoff", wall - clock)
    ph.add_time("solve", clock)


class NotAvailable(Exception):
    """The tool (or this build of it) has no way to state the model in this form."""

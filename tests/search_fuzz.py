"""A seeded differential check of the library's own branch-and-bound search (it runs when a node
callback is registered). Each seed draws a small MIP or convex MIQP (integer, binary and
semi-continuous columns, continuous ones, equality rows over continuous columns), a script of node
callbacks (bounds narrowed or columns closed at the root or at random nodes of optnode or prenode,
points rejected in preintsol by a row held back from the model, with or without that row as a cut,
branching objects of branches that cover their node) and a stop (none, time, nodes, gap,
interrupt()). The answer (status, objective, bound, point, the points announced by intsol) is checked
against the model restricted as the script restricted it, solved by enumerating every integer and
semi-continuous choice and, for each, the continuous LP or QP by its KKT systems over every active
set (the polytope is bounded: the optimum is one of them).

    .venv/bin/python tests/search_fuzz.py [SEEDS] [FIRST]      (make fuzz-search SEEDS=N)

prints each seed whose answer differs (seed, case, what differed) and the known kinds apart.
"""
import itertools
import random
import sys

import numpy as np

import quelvo
from quelvo import enums

FEAS = 1e-6  # rows, bounds and integrality of a reported point
# A node limit every run has (the few cases whose search takes longer stop there, and are judged as
# stopped by a limit: soundness only)
SAFETY_NODES = 3000

# Faults of kinds known and not yet mended: (name, predicate on the case and script). The cases are
# told apart (and marked expected to fail by the test) until then. None at present.
KNOWN = []


# ---- the model --------------------------------------------------------------------------------

class Case:
    def __init__(self, seed):
        rnd = random.Random(seed)
        self.seed = seed
        self.quadratic = rnd.random() < 0.5
        if self.quadratic and rnd.random() < 0.4:
            self.on_off(rnd)
            return
        self.nz = rnd.randint(3, 8)  # integer and binary columns, first
        self.ns = rnd.choice([0, 0, 1, 2])  # semi-continuous, then
        self.ny = rnd.randint(1, 4 - self.ns)  # continuous, last
        n = self.nz + self.ns + self.ny
        self.n = n
        self.kind = []
        lb, ub = [], []
        size = 2 ** self.ns
        for j in range(self.nz):
            if rnd.random() < 0.35 or size > 600:
                self.kind.append("B")
                lb.append(0.0), ub.append(1.0)
                size *= 2
            else:
                self.kind.append("I")
                lo = rnd.randint(-2, 1)
                lb.append(float(lo)), ub.append(float(lo + rnd.randint(1, 4)))
                size *= ub[-1] - lb[-1] + 1
        self.thr = []
        for _ in range(self.ns):
            self.kind.append("S")
            self.thr.append(float(rnd.randint(1, 3)))
            lb.append(0.0), ub.append(float(rnd.randint(4, 8)))
        for _ in range(self.ny):
            self.kind.append("C")
            lo = rnd.choice([0.0, -2.0])
            lb.append(lo), ub.append(lo + rnd.choice([3.0, 5.0, 10.0]))
        self.lb, self.ub = np.array(lb), np.array(ub)
        # rows through a point of the model, so that most models have points
        pt = self.point(rnd)
        self.rows = []
        for i in range(rnd.randint(2, 5)):
            a = np.array([rnd.randint(-4, 9) for _ in range(n)], float)
            if i == 0 and rnd.random() < 0.6:  # an equality over the continuous columns
                a[:self.nz + self.ns] = [rnd.randint(-3, 3) for _ in range(self.nz + self.ns)]
                a[self.nz + self.ns:] = [rnd.choice([1, 2, -1]) for _ in range(self.ny)]
                self.rows.append((a, "E", float(a @ pt)))
                continue
            if i == 1 and rnd.random() < 0.5:  # an equality of wide integer coefficients, a slack of one column
                a[:self.nz] = [rnd.randint(3, 17) for _ in range(self.nz)]
                a[self.nz:] = 0
                a[n - 1] = 1.0
                self.rows.append((a, "E", float(a @ pt)))
                continue
            k = rnd.choice("LLG")
            act = float(a @ pt)
            self.rows.append((a, k, act + rnd.randint(0, 4) if k == "L" else act - rnd.randint(0, 4)))
        if self.quadratic:
            B = np.array([[rnd.gauss(0, 1) for _ in range(n)] for _ in range(rnd.randint(2, n))])
            self.Q = B.T @ B / 4 + 0.05 * np.eye(n)
            self.c = np.array([rnd.gauss(0, 6) for _ in range(n)])
            self.sense = quelvo.minimize
        else:
            self.Q = np.zeros((n, n))
            self.c = np.array([float(rnd.randint(-9, 9)) for _ in range(n)])
            self.sense = rnd.choice([quelvo.minimize, quelvo.maximize])
        tight = [a for a, k, _ in self.rows if k == "L"]
        if tight and rnd.random() < 0.6:  # the objective pulls against the <= rows: fractional node LPs
            pull = np.mean(tight, axis=0) * rnd.uniform(0.7, 1.5)
            sign = -1.0 if self.sense == quelvo.minimize else 1.0
            self.c = np.round(sign * pull + np.array([rnd.uniform(-2, 2) for _ in range(n)]), 0 if not self.quadratic else 6)
        # a row held back from the model: a preintsol callback rejects the points that break it
        a = np.array([rnd.randint(0, 5) for _ in range(n)], float)
        self.held = (a, float(a @ pt) + rnd.randint(0, 3))
        if rnd.random() < 0.08:  # no point of the model meets it
            self.held = (a, float(np.minimum(a * self.lb, a * self.ub).sum()) - 1)

    @classmethod
    def given(cls, kind, lb, ub, rows, c, sense=quelvo.minimize):
        """A linear case of the given columns (integer, binary and continuous) and rows."""
        case = cls.__new__(cls)
        case.seed, case.quadratic, case.kind, case.thr = None, False, list(kind), []
        case.nz, case.ns = sum(k in "IB" for k in kind), 0
        case.n = len(kind)
        case.ny = case.n - case.nz
        case.lb, case.ub = np.array(lb, float), np.array(ub, float)
        case.rows = [(np.array(a, float), k, float(r)) for a, k, r in rows]
        case.c, case.Q, case.sense = np.array(c, float), np.zeros((case.n, case.n)), sense
        case.held = (np.zeros(case.n), 0.0)
        return case

    def on_off(self, rnd):
        """Units switched on and off (unit commitment): a binary u per unit, its output q within
        [low u, high u], quadratic costs of the outputs, fixed costs of the units, a demand to meet."""
        units = rnd.randint(2, 3)
        self.nz = units + rnd.randint(0, 2)  # binaries, then spare integers in other rows
        self.ns, self.ny = 0, units
        n = self.n = self.nz + units
        self.kind = ["B"] * units + ["I"] * (self.nz - units) + ["C"] * units
        high = [float(rnd.randint(5, 12)) for _ in range(units)]
        low = [h * rnd.uniform(0.2, 0.5) for h in high]
        self.lb = np.zeros(n)
        self.ub = np.array([1.0] * units + [float(rnd.randint(1, 3)) for _ in range(self.nz - units)] + high)
        self.thr = []
        self.rows = []
        for g in range(units):
            a = np.zeros(n)
            a[self.nz + g], a[g] = 1, -high[g]
            self.rows.append((a, "L", 0.0))
            a = np.zeros(n)
            a[self.nz + g], a[g] = 1, -low[g]
            self.rows.append((a, "G", 0.0))
        demand = rnd.uniform(0.3, 0.8) * sum(high)
        a = np.zeros(n)
        a[self.nz:] = 1
        a[units:self.nz] = [rnd.randint(1, 4) for _ in range(self.nz - units)]  # the spare integers meet some
        self.rows.append((a, rnd.choice("GE"), round(demand, 3)))
        if rnd.random() < 0.5:  # at most so many units on
            a = np.zeros(n)
            a[:units] = 1
            self.rows.append((a, "L", float(rnd.randint(1, units))))
        self.Q = np.zeros((n, n))
        for g in range(units):
            self.Q[self.nz + g, self.nz + g] = rnd.uniform(0.05, 1.0)
        self.c = np.array([rnd.uniform(5, 30) for _ in range(units)] + [rnd.uniform(2, 20) for _ in range(self.nz - units)]
                          + [rnd.uniform(0.5, 4) for _ in range(units)])
        self.sense = quelvo.minimize
        a = np.array([rnd.randint(0, 3) for _ in range(n)], float)
        pt = self.point(rnd)
        self.held = (a, float(a @ pt) + rnd.randint(0, 3))
        if rnd.random() < 0.08:  # no point of the model meets it
            self.held = (a, float(np.minimum(a * self.lb, a * self.ub).sum()) - 1)

    def point(self, rnd):
        x = []
        for j, k in enumerate(self.kind):
            if k in "IB":
                x.append(rnd.randint(int(self.lb[j]), int(self.ub[j])))
            elif k == "S":
                x.append(0.0 if rnd.random() < 0.4 else rnd.uniform(self.thr[j - self.nz], self.ub[j]))
            else:
                x.append(rnd.uniform(self.lb[j], self.ub[j]))
        return np.array(x, float)

    def objective(self, x):
        x = np.asarray(x, float)
        return float(self.c @ x + x @ self.Q @ x)

    def build(self):
        p = quelvo.problem()
        p.setOutputEnabled(False)
        p.controls.miprelstop = 0
        p.controls.mipabsstop = 0
        p.controls.threads = 1
        x = []
        for j, k in enumerate(self.kind):
            if k == "S":
                x.append(p.addVariable(lb=0, ub=self.ub[j], threshold=self.thr[j - self.nz],
                                       vartype=quelvo.semicontinuous))
            else:
                x.append(p.addVariable(lb=self.lb[j], ub=self.ub[j], vartype={"I": quelvo.integer, "B": quelvo.binary,
                                                                                "C": quelvo.continuous}[k]))
        for a, k, r in self.rows:
            e = quelvo.Sum(float(a[j]) * x[j] for j in range(self.n) if a[j])
            p.addConstraint(e <= r if k == "L" else e >= r if k == "G" else e == r)
        obj = quelvo.Sum(float(self.c[j]) * x[j] for j in range(self.n))
        if self.quadratic:
            obj = obj + quelvo.Sum(float(self.Q[i, j]) * x[i] * x[j] for i in range(self.n) for j in range(self.n))
        p.setObjective(obj, sense=self.sense)
        return p

    def feasible(self, x, held=False, tol=FEAS):
        """Why x is not a point of the model (None when it is)."""
        x = np.asarray(x, float)
        if len(x) != self.n or not np.all(np.isfinite(x)):
            return "not a point"
        for j, k in enumerate(self.kind):
            lo, up = self.lb[j], self.ub[j]
            if k == "S" and abs(x[j]) <= tol:
                continue
            if k == "S":
                lo = self.thr[j - self.nz]
            if x[j] < lo - tol or x[j] > up + tol:
                return f"column {j} at {x[j]} outside [{lo}, {up}]"
            if k in "IB" and abs(x[j] - round(x[j])) > tol:
                return f"column {j} at {x[j]} not integral"
        for i, (a, k, r) in enumerate(self.rows + ([(self.held[0], "L", self.held[1])] if held else [])):
            act, tol_i = float(a @ x), tol * max(1.0, abs(r))
            if (k in "LE" and act > r + tol_i) or (k in "GE" and act < r - tol_i):
                return f"row {i} at {act} against {k} {r}"
        return None


# ---- enumeration -------------------------------------------------------------------------------

class Enumeration:
    """The best value of each integer and semi-continuous choice (minimised: the objective negated
    when maximised), with and without the held-back row."""

    def __init__(self, case, lb=None, ub=None):
        self.case = case
        self.lb = case.lb if lb is None else lb  # the bounds of the continuous and semi-continuous columns
        self.ub = case.ub if ub is None else ub
        nz, ns, n = case.nz, case.ns, case.n
        zs = [range(int(case.lb[j]), int(case.ub[j]) + 1) for j in range(nz)]
        self.choices = [(z, s) for z in itertools.product(*zs) for s in itertools.product((0, 1), repeat=ns)]
        self.values = {held: self.solve(held) for held in (False, True)}

    def solve(self, held):
        case = self.case
        nz, n = case.nz, case.n
        sign = -1.0 if case.sense == quelvo.maximize else 1.0
        Q, c = sign * case.Q, sign * case.c
        ny = n - nz
        Z = np.array([z for z, s in self.choices], float).reshape(len(self.choices), nz)
        S = np.array([s for z, s in self.choices], float).reshape(len(self.choices), case.ns)
        N = len(self.choices)
        # rows: E rows, then <= rows (G negated), then the bounds of the continuous part
        eq_a, eq_r, in_a, in_r = [], [], [], []
        for a, k, r in case.rows + ([(case.held[0], "L", case.held[1])] if held else []):
            if k == "E":
                eq_a.append(a), eq_r.append(np.full(N, r))
            else:
                s = 1.0 if k == "L" else -1.0
                in_a.append(s * a), in_r.append(np.full(N, s * r))
        for q in range(ny):
            j = nz + q
            e = np.zeros(n)
            e[j] = 1.0
            if case.kind[j] == "S":
                on = S[:, j - nz]
                up, lo = self.ub[j] * on, case.thr[j - nz] * on
            else:
                up, lo = np.full(N, self.ub[j]), np.full(N, self.lb[j])
            in_a.append(e), in_r.append(up)
            in_a.append(-e), in_r.append(-lo)
        Ea = np.array(eq_a).reshape(len(eq_a), n)
        Ia = np.array(in_a).reshape(len(in_a), n)
        Er = np.array(eq_r).reshape(len(eq_r), N) - Ea[:, :nz] @ Z.T  # right-hand sides for the y part
        Ir = np.array(in_r).reshape(len(in_r), N) - Ia[:, :nz] @ Z.T
        Ey, Iy = Ea[:, nz:], Ia[:, nz:]
        P = 2 * Q[nz:, nz:]
        lin = c[nz:][:, None] + 2 * Q[nz:, :nz] @ Z.T  # (ny, N)
        base = Z @ c[:nz] + np.einsum("ij,jk,ik->i", Z, Q[:nz, :nz], Z)
        best = np.full(N, np.inf)
        if len(Ey):  # equality rows with no continuous column: conditions on the integers alone
            pure = np.all(Ey == 0, axis=1)
            fits = np.all(np.abs(Er[pure]) <= 1e-9, axis=0) if pure.any() else np.ones(N, bool)
            Ey, Er = Ey[~pure], Er[~pure]
        else:
            fits = np.ones(N, bool)
        if len(Ey):  # an independent set of them in the KKT systems; every one checked below
            keep = []
            for i in range(len(Ey)):
                if np.linalg.matrix_rank(Ey[keep + [i]], tol=1e-10) == len(keep) + 1:
                    keep.append(i)
            Ek, Erk = Ey[keep], Er[keep]
        else:
            Ek, Erk = Ey, Er
        me = len(Ek)
        for k in range(0, ny - me + 1):
            for act in itertools.combinations(range(len(Iy)), k):
                G = np.vstack([Ek, Iy[list(act)]]) if me + k else np.zeros((0, ny))
                m = len(G)
                K = np.block([[P, G.T], [G, np.zeros((m, m))]])
                if np.linalg.matrix_rank(K, tol=1e-10) < len(K):
                    continue
                rhs = np.vstack([-lin, Erk, Ir[list(act)]])
                y = np.linalg.solve(K, rhs)[:ny]  # (ny, N)
                ok = fits & np.all(Iy @ y <= Ir + 1e-9 * (1 + np.abs(Ir)), axis=0)
                if len(Ey):
                    ok &= np.all(np.abs(Ey @ y - Er) <= 1e-9 * (1 + np.abs(Er)), axis=0)
                val = base + np.einsum("iN,iN->N", lin, y) + 0.5 * np.einsum("iN,ij,jN->N", y, P, y)
                val = np.where(ok, val, np.inf)
                best = np.minimum(best, val)
        return best

    def best(self, held, allowed=None):
        """The best value (in the model's sense) over the allowed choices; None when none is a point."""
        v = self.values[held]
        if allowed is not None:
            v = np.where(allowed, v, np.inf)
        m = float(v.min()) if len(v) else np.inf
        if not np.isfinite(m):
            return None
        return -m if self.case.sense == quelvo.maximize else m

    def allowed(self, lb, ub, closed, boxes):
        """The choices within the bounds lb, ub of the integer columns, the semi-continuous columns in
        closed off, and in no box left out by a narrowing at a node."""
        ok = np.ones(len(self.choices), bool)
        Z = np.array([z for z, s in self.choices], float).reshape(len(self.choices), self.case.nz)
        S = np.array([s for z, s in self.choices], float).reshape(len(self.choices), self.case.ns)
        ok &= np.all((Z >= np.array(lb) - 1e-9) & (Z <= np.array(ub) + 1e-9), axis=1)
        for q in closed:
            ok &= S[:, q] == 0
        for blb, bub, son, soff, out in boxes:
            inside = np.all((Z >= np.array(blb) - 1e-9) & (Z <= np.array(bub) + 1e-9), axis=1)
            for q in range(self.case.ns):
                inside &= np.where(S[:, q] == 1, son[q], soff[q])
            ok &= ~(inside & out(Z, S))
        return ok


# ---- the callback script ------------------------------------------------------------------------

STOPS = ["none", "nodes", "gap", "time", "interrupt"]


class Script:
    def __init__(self, case, seed, stops=STOPS):
        rnd = random.Random(seed * 7919 + 1)
        self.rnd_seed = seed
        self.hook = rnd.choice(["optnode", "prenode"])
        # bounds set at the first call (the root): a narrowing of the whole tree, of any column
        self.root = []
        if rnd.random() < 0.4:
            for j in rnd.sample(range(case.n), rnd.randint(1, 2)):
                self.root.append(self.narrowing(case, j, case.lb[j], case.ub[j], rnd))
        # narrowings at random later nodes of the integer columns
        self.at_nodes = rnd.choice([0, 0, 0.15, 0.4])
        # points that break the held-back row rejected: alone, with the row as a cut, or with a
        # branching object over the node stored (its branches cover the node)
        self.reject = rnd.choice(["none", "none", "alone", "cut", "cut", "branch"])
        self.branch = rnd.choice(["none", "none", "optnode", "chgbranchobject", "plain", "plain"])
        self.entry = rnd.choice(["optimize", "mipOptimize"])
        self.stop = rnd.choice(stops)
        self.stop_value = {"none": None, "nodes": rnd.choice([1, 2, 4, 10]),
                           "gap": rnd.choice([("miprelstop", 0.05), ("miprelstop", 0.3), ("mipabsstop", 2.0)]),
                           "time": rnd.choice([0.002, 0.01, 0.05]), "interrupt": rnd.randint(1, 12)}[self.stop]
        self.interrupt_in = rnd.choice(["node", "node", "intsol"])  # interrupt() at the k-th call of the hook or of intsol

    @staticmethod
    def narrowing(case, j, lo, up, rnd):
        """(column, bound types, values) within [lo, up]: closed (at 0 when it can be), fixed, or a side moved."""
        if case.kind[j] == "S":  # closed, or its upper bound moved within [threshold, upper]
            thr = case.thr[j - case.nz]
            return (j, ["U"], [0.0]) if rnd.random() < 0.5 else (j, ["U"], [round(rnd.uniform(thr, up), 2)])
        if case.kind[j] == "C":
            v = round(rnd.uniform(lo, up), 2)
            return (j, ["U"], [v]) if rnd.random() < 0.5 else (j, ["L"], [v])
        lo, up = int(round(lo)), int(round(up))
        r = rnd.random()
        if r < 0.35 and lo <= 0 <= up:
            return (j, ["U", "L"], [0.0, 0.0]) if lo < 0 else (j, ["U"], [0.0])
        v = rnd.randint(lo, up)
        if r < 0.55:
            return (j, ["B"], [float(v)])
        return (j, ["U"], [float(v)]) if rnd.random() < 0.5 else (j, ["L"], [float(v)])

    def describe(self):
        return (f"hook={self.hook} root={self.root} at_nodes={self.at_nodes} reject={self.reject} "
                f"branch={self.branch} stop={self.stop}:{self.stop_value}{' in intsol' * (self.interrupt_in == 'intsol')} "
                f"{self.entry}")

    def narrows(self):
        return bool(self.root) or self.at_nodes > 0


def covering_object(prob, case, lb, ub, rnd):
    """A branching object whose branches cover the node: a split of one integer column's range, or of
    an integer row's values; None when every integer column is fixed."""
    free = [j for j in range(case.nz) if ub[j] > lb[j] + 0.5]
    if not free:
        return None
    b = quelvo.branchobj(prob)
    if rnd.random() < 0.6 or len(free) < 2:
        j = rnd.choice(free)
        lo, up = int(round(lb[j])), int(round(ub[j]))
        if up - lo >= 2 and rnd.random() < 0.5:  # three ways: below v, v, above v
            v = rnd.randint(lo + 1, up - 1)
            b.addBranches(3)
            b.addBounds(0, ["U"], [j], [v - 1.0])
            b.addBounds(1, ["L", "U"], [j, j], [float(v), float(v)])
            b.addBounds(2, ["L"], [j], [v + 1.0])
        else:
            v = rnd.randint(lo, up - 1)
            b.addBranches(2)
            b.addBounds(0, ["U"], [j], [float(v)])
            b.addBounds(1, ["L"], [j], [v + 1.0])
    else:
        cols = rnd.sample(free, 2)
        coef = [float(rnd.choice([1, 2, -1])) for _ in cols]
        lo = sum(min(c * lb[j], c * ub[j]) for c, j in zip(coef, cols))
        up = sum(max(c * lb[j], c * ub[j]) for c, j in zip(coef, cols))
        v = float(rnd.randint(int(round(lo)), int(round(up)) - 1))
        b.addBranches(2)
        b.addRows(0, ["L"], [v], [0], cols, coef)
        b.addRows(1, ["G"], [v + 1.0], [0], cols, coef)
    if rnd.random() < 0.3:
        b.setPreferredBranch(rnd.randrange(b.getBranches()))
    return b


def run(case, script):
    """Solves the case under the script; returns what the search said, and what the script did."""
    p = case.build()
    rnd = random.Random(script.rnd_seed)
    did = {"root": [], "boxes": [], "calls": 0, "announced": [], "rejected": 0, "objects": 0, "errors": []}
    nz, ns = case.nz, case.ns

    def narrow(prob):
        did["calls"] += 1
        if did["calls"] == 1:
            for j, types, vals in script.root:
                prob.chgBounds([j] * len(types), types, vals)
                did["root"].append((j, types, vals))
            return
        if script.at_nodes and rnd.random() < script.at_nodes:
            lb, ub = prob.getLB(0, case.n - 1), prob.getUB(0, case.n - 1)
            # the box left out: the node's integer bounds, a semi-continuous column on or off alike
            # (what it leaves out is then at least what the search may leave out)
            box = (lb[:nz], ub[:nz], [True] * ns, [True] * ns)
            semi = [q for q in range(ns) if ub[nz + q] > 0]
            if semi and rnd.random() < 0.3:  # a semi-continuous column closed
                q = rnd.choice(semi)
                prob.chgBounds([nz + q], ["U"], [0.0])
                did["boxes"].append(box + (lambda Z, S, q=q: S[:, q] == 1,))
                return
            free = [j for j in range(nz) if ub[j] > lb[j] + 0.5]
            if not free:
                return
            j = rnd.choice(free)
            col, types, vals = Script.narrowing(case, j, lb[j], ub[j], rnd)
            prob.chgBounds([col] * len(types), types, vals)
            lo_new, up_new = lb[col], ub[col]
            for t, v in zip(types, vals):
                if t in "LB":
                    lo_new = max(lo_new, v)
                if t in "UB":
                    up_new = min(up_new, v)
            did["boxes"].append(box + (lambda Z, S, col=col, lo=lo_new, up=up_new: (Z[:, col] < lo - 0.5) | (Z[:, col] > up + 0.5),))

    def node(prob, data):
        try:
            if script.narrows():
                narrow(prob)
            else:
                did["calls"] += 1
            if script.stop == "interrupt" and script.interrupt_in == "node" and did["calls"] == script.stop_value:
                prob.interrupt()
            if script.branch == "optnode" and script.hook == "optnode" and rnd.random() < 0.3:
                lb, ub = prob.getLB(0, case.n - 1), prob.getUB(0, case.n - 1)
                b = covering_object(prob, case, lb, ub, rnd)
                if b is not None:
                    b.store()
                    did["objects"] += 1
        except Exception as e:  # noqa: BLE001 - kept, the solve goes on
            did["errors"].append(repr(e))
        return None

    if script.hook == "optnode":
        p.addOptnodeCallback(node, None)
    else:
        p.addPrenodeCallback(node, None)
    if script.branch != "none" and not (script.branch == "optnode" and script.hook == "optnode"):
        def change(prob, data, branch):  # "plain": no root run, no cuts, the search's own branching
            if script.branch == "plain" or rnd.random() < 0.5:
                return None
            lb, ub = prob.getLB(0, case.n - 1), prob.getUB(0, case.n - 1)
            b = covering_object(prob, case, lb, ub, rnd)
            did["objects"] += b is not None
            return b
        p.addChangeBranchObjectCallback(change, None)
    if script.reject != "none":
        a, r = case.held

        def preintsol(prob, data, soltype, cutoff):
            x = np.array(prob.getCallbackSolution())
            if a @ x <= r + FEAS * max(1, abs(r)):
                return None
            did["rejected"] += 1
            if script.reject == "cut":
                cols = [j for j in range(case.n) if a[j]]
                prob.addCuts([0], ["L"], [r], [0], cols, [float(a[j]) for j in cols])
            elif script.reject == "branch":
                b = covering_object(prob, case, prob.getLB(0, case.n - 1), prob.getUB(0, case.n - 1), rnd)
                if b is not None:
                    b.store()
                    did["objects"] += 1
            return (1, cutoff)
        p.addPreIntsolCallback(preintsol, None)
    def intsol(prob, data):
        did["announced"].append(np.array(prob.getCallbackSolution()))
        if script.stop == "interrupt" and script.interrupt_in == "intsol" and len(did["announced"]) == 1 + script.stop_value % 3:
            prob.interrupt()

    p.addIntsolCallback(intsol, None)
    messages = []
    p.addMessageCallback(lambda prob, data, msg, *rest: messages.append(msg or ""), None)
    p.controls.maxnodes = script.stop_value if script.stop == "nodes" else SAFETY_NODES
    if script.stop == "gap":
        setattr(p.controls, *script.stop_value)
    elif script.stop == "time":
        p.controls.timelimit = script.stop_value
    p.controls.timelimit = min(p.controls.timelimit, 60) if script.stop == "time" else 60
    error = None
    try:
        status = p.mipOptimize() if script.entry == "mipOptimize" else p.optimize()
    except quelvo.SolverError as e:
        error, status = str(e), None
    a = p.attributes
    got = dict(status=status, error=error, solve=a.solvestatus, sol=a.solstatus, stop=a.stopstatus,
               objval=a.objval, bound=a.bestbound, messages=messages)
    try:
        got["x"] = np.array(p.getSolution()) if a.solstatus in (enums.SolStatus.OPTIMAL,
                                                                 enums.SolStatus.FEASIBLE) else None
    except quelvo.SolverError:
        got["x"] = None
    return got, did


# ---- the verdict -------------------------------------------------------------------------------

def tolerance(v):
    """Between two values of one point."""
    return 1e-6 * (1 + abs(v))


def slack(v):
    """Between a point's value and the enumeration's optimum: a point may break its rows by the
    feasibility tolerance, and gain by as much times the rows' slopes."""
    return 5e-5 * (1 + abs(v))


def check(case, script, got, did, enum=None):
    """The differences between the answer and the enumeration (an empty list when none)."""
    enum = enum or Enumeration(case)
    out = []
    held = script.reject != "none"
    maxim = case.sense == quelvo.maximize
    better = (lambda u, v: u > v) if maxim else (lambda u, v: u < v)  # u strictly better than v
    lb, ub = case.lb.copy(), case.ub.copy()
    closed = []
    for j, types, vals in did["root"]:
        if case.kind[j] == "S" and vals == [0.0]:
            closed.append(j - case.nz)
            continue
        for t, v in zip(types, vals):
            if t in "LB":
                lb[j] = max(lb[j], v)
            if t in "UB":
                ub[j] = min(ub[j], v)
    full = enum.best(held)  # no point announced beats it
    nz = case.nz
    narrowed = enum if np.array_equal(lb[nz:], case.lb[nz:]) and np.array_equal(ub[nz:], case.ub[nz:]) \
        else Enumeration(case, lb, ub)
    # the search misses none of it
    restricted = narrowed.best(held, narrowed.allowed(lb[:nz], ub[:nz], closed, did["boxes"]))
    if did["errors"]:
        out.append(f"callback errors {did['errors'][:2]}")
    if got["error"]:
        out.append(f"raised {got['error']}")
        return out
    for x in did["announced"]:  # every point announced: a point of the model, held-back row included
        why = case.feasible(x, held)
        if why:
            out.append(f"announced point {np.round(x, 9).tolist()}: {why}")
        elif full is not None and better(case.objective(x), full) and abs(case.objective(x) - full) > slack(full):
            out.append(f"announced point of value {case.objective(x)} beats the optimum {full}")
    sol, solve = got["sol"], got["solve"]
    has_point = sol in (enums.SolStatus.OPTIMAL, enums.SolStatus.FEASIBLE)
    obj, bound = got["objval"], got["bound"]
    if has_point:
        x = got["x"]
        why = case.feasible(x, held)
        if why:
            out.append(f"reported point {np.round(x, 9).tolist()}: {why}")
        elif abs(case.objective(x) - obj) > tolerance(obj):
            out.append(f"objval {obj} but the point's value is {case.objective(x)}")
        if did["announced"]:
            best_seen = min(case.objective(x) for x in did["announced"]) if not maxim else \
                max(case.objective(x) for x in did["announced"])
            if better(best_seen, obj) and abs(best_seen - obj) > tolerance(obj):
                out.append(f"objval {obj} worse than an announced point of value {best_seen}")
        else:
            out.append("a point reported that intsol never announced")
    elif did["announced"]:
        out.append(f"status {got['status']}: no point, though intsol announced {len(did['announced'])}")
    # the bound: no better than the best of what the search had to cover
    cover = restricted
    if has_point and (cover is None or better(obj, cover)):
        cover = obj
    if cover is not None and np.isfinite(bound) and better(cover, bound) and abs(bound - cover) > slack(cover):
        out.append(f"bound {bound} beyond {cover} (the restricted optimum {restricted}, objval {obj if has_point else None})")
    if has_point and np.isfinite(bound) and better(obj, bound) and abs(bound - obj) > tolerance(obj):
        out.append(f"bound {bound} on the wrong side of objval {obj}")
    stopped_by_limit = script.stop in ("nodes", "time", "interrupt") or got["stop"] == enums.StopType.NODELIMIT
    if solve == enums.SolveStatus.COMPLETED:
        gap = 0.0
        if script.stop == "gap":
            ctl, val = script.stop_value
            gap = val if ctl == "mipabsstop" else None
        if sol == enums.SolStatus.OPTIMAL:
            if restricted is not None and better(restricted, obj):
                allowed = slack(restricted)
                if gap is None:  # relative stop
                    allowed += script.stop_value[1] * abs(obj) + 1e-9
                else:
                    allowed += gap
                if abs(obj - restricted) > allowed:
                    out.append(f"OPTIMAL {obj} but the restricted model reaches {restricted}")
            if script.stop != "gap" and not np.isfinite(bound):
                out.append(f"OPTIMAL with bound {bound}")
        elif sol == enums.SolStatus.INFEASIBLE:
            if restricted is not None:
                out.append(f"INFEASIBLE but the restricted model reaches {restricted}")
        else:
            out.append(f"COMPLETED with solution status {sol}")
    elif solve == enums.SolveStatus.STOPPED:
        unproven = any("not proven" in m for m in got["messages"])
        if not stopped_by_limit and not (script.reject in ("alone", "branch") and unproven):
            out.append(f"STOPPED ({got['stop']}) with no limit set; {sol} {obj if has_point else ''} "
                       f"(restricted optimum {restricted})")
    else:
        out.append(f"solve status {solve}")
    return out


def known(case, script):
    """The kind of a known fault the case can meet, or None."""
    for name, meets in KNOWN:
        if meets(case, script):
            return name
    return None


def trial(seed, stops=STOPS):
    case = Case(seed)
    script = Script(case, seed, stops)
    got, did = run(case, script)
    return case, script, got, did, check(case, script, got, did)


def main(argv):
    seeds = int(argv[1]) if len(argv) > 1 else 200
    first = int(argv[2]) if len(argv) > 2 else 0
    found = kinds = 0
    for seed in range(first, first + seeds):
        case, script, got, did, diffs = trial(seed)
        if diffs:
            k = known(case, script)
            tag = f"known ({k})" if k else "DIFFERS"
            found += not k
            kinds += bool(k)
            print(f"seed {seed} {tag}: {'MIQP' if case.quadratic else 'MIP'} {case.kind} "
                  f"sense={'max' if case.sense == quelvo.maximize else 'min'}; {script.describe()}", flush=True)
            print(f"    status {got['status']} objval {got['objval']} bound {got['bound']} "
                  f"announced {len(did['announced'])} rejected {did['rejected']} boxes {len(did['boxes'])}")
            for d in diffs:
                print("    " + d, flush=True)
    print(f"{seeds} seeds from {first}: {found} differ, {kinds} of the known kinds")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""Points rejected by preintsol in the library's own search, on mixed problems: a row held back from
the model and enforced only by rejection, checked against brute force (every integer, semi-continuous
and SOS choice enumerated, the continuous rest by SciPy's LP). With the row also added as a cut the
optimum is exact; by rejection alone the search may not prove it, and then says so instead of
claiming an optimum."""
import itertools
import random

import numpy as np
import pytest
from scipy.optimize import linprog

import quelvo
from quelvo import enums

TOL = 1e-6


class Family:
    """A small maximisation: integer columns z, semi-continuous columns s (or columns of an SOS),
    continuous columns y, two rows in the model and one held back (A x <= b over all columns)."""

    def __init__(self, kind, seed):
        rnd = random.Random(seed)
        self.kind = kind
        self.nz = 2
        self.nk = 3 if kind.startswith("sos") else 2  # semi-continuous or SOS member columns
        self.ny = 1
        n = self.nz + self.nk + self.ny
        self.n = n
        self.zub = [rnd.choice([1, 2]) for _ in range(self.nz)]
        self.kub = [rnd.randrange(4, 9) for _ in range(self.nk)]
        self.thr = [rnd.randrange(1, 4) for _ in range(self.nk)]
        self.yub = 10.0
        self.c = [rnd.randrange(1, 9) for _ in range(n)]
        self.rows = [([rnd.randrange(0, 6) for _ in range(n)], rnd.randrange(8, 20)) for _ in range(2)]
        # the held-back row cuts into the optimum of the rest (its right-hand side below the
        # activity of the first row's optimum is likely)
        self.held = ([rnd.randrange(1, 6) for _ in range(n)], rnd.randrange(6, 16))

    def lb_ub(self):
        lb = [0.0] * self.n
        ub = [float(u) for u in self.zub] + [float(u) for u in self.kub] + [self.yub]
        return lb, ub

    def build(self):
        p = quelvo.problem()
        p.setOutputEnabled(False)
        p.controls.miprelstop = 0
        p.controls.mipabsstop = 0
        z = [p.addVariable(vartype=quelvo.integer, lb=0, ub=u) for u in self.zub]
        if self.kind == "semi":
            k = [p.addVariable(vartype=quelvo.semicontinuous, lb=0, ub=u, threshold=t)
                 for u, t in zip(self.kub, self.thr)]
        else:
            k = [p.addVariable(lb=0, ub=u) for u in self.kub]
            p.addSOS(k, [1, 2, 3], type=1 if self.kind == "sos1" else 2)
        y = [p.addVariable(lb=0, ub=self.yub)]
        x = z + k + y
        for a, b in self.rows:
            p.addConstraint(quelvo.Sum(a[j] * x[j] for j in range(self.n)) <= b)
        p.setObjective(quelvo.Sum(self.c[j] * x[j] for j in range(self.n)), sense=quelvo.maximize)
        return p

    def holds(self, pt):
        a, b = self.held
        return sum(a[j] * pt[j] for j in range(self.n)) <= b + TOL

    def brute(self):
        """The optimum over every integer value of z and every choice of the s or SOS columns."""
        lb, ub = self.lb_ub()
        nz, nk = self.nz, self.nk
        if self.kind == "semi":
            choices = list(itertools.product((0, 1), repeat=nk))  # off, or on within [thr, ub]
        elif self.kind == "sos1":
            choices = [tuple(int(q == r) for q in range(nk)) for r in range(nk)]
        else:
            choices = [tuple(int(q in (r, r + 1)) for q in range(nk)) for r in range(nk - 1)]
        A = [a for a, _ in self.rows] + [self.held[0]]
        b = [r for _, r in self.rows] + [self.held[1]]
        best = None
        for zv in itertools.product(*[range(u + 1) for u in self.zub]):
            for ch in choices:
                lo, up = list(lb), list(ub)
                for j in range(nz):
                    lo[j] = up[j] = zv[j]
                for q in range(nk):
                    j = nz + q
                    if not ch[q]:
                        lo[j] = up[j] = 0.0
                    elif self.kind == "semi":
                        lo[j] = self.thr[q]
                r = linprog([-c for c in self.c], A_ub=A, b_ub=b, bounds=list(zip(lo, up)), method="highs")
                if r.status == 0 and (best is None or -r.fun > best):
                    best = -r.fun
        return best


def cut_of(fam):
    a, b = fam.held
    return dict(cuttype=[0], rowtype=["L"], rhs=[float(b)], start=[0], colind=list(range(fam.n)),
                cutcoef=[float(v) for v in a])


def solve(fam, with_cut):
    p = fam.build()
    rejected, messages = [], []

    def preintsol(prob, data, soltype, cutoff):
        pt = prob.getCallbackSolution()
        if fam.holds(pt):
            return None
        rejected.append(list(pt))
        if with_cut:
            c = cut_of(fam)
            prob.addCuts(c["cuttype"], c["rowtype"], c["rhs"], c["start"], c["colind"], c["cutcoef"])
        return (1, cutoff)

    def message(prob, data, msg, *rest):
        messages.append(msg or "")

    p.addPreIntsolCallback(preintsol, None)
    p.addMessageCallback(message, None)
    status = p.optimize()
    return p, status, rejected, messages


FAMILIES = [(kind, seed) for kind in ("semi", "sos1", "sos2") for seed in range(12)]


@pytest.mark.parametrize("kind,seed", FAMILIES)
def test_rejection_alone_never_claims_a_wrong_optimum(kind, seed):
    fam = Family(kind, seed)
    best = fam.brute()
    p, status, rejected, messages = solve(fam, with_cut=False)
    a = p.attributes
    if status == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL):
        assert a.objval == pytest.approx(best, abs=1e-5)
        return
    # not proven: said so, with the best point found (feasible, held-back row included) and a bound
    # that still covers the optimum
    assert status[0] != enums.SolveStatus.COMPLETED and rejected
    assert any("not proven" in m for m in messages), messages
    if best is not None:  # the look along each dropped region finds points preintsol takes
        assert status[1] == enums.SolStatus.FEASIBLE
        x = p.getSolution()
        assert fam.holds(x)
        assert a.objval <= best + 1e-5
    if best is not None:
        assert a.bestbound >= best - 1e-5


@pytest.mark.parametrize("kind,seed", FAMILIES)
def test_rejection_with_the_row_as_a_cut_is_exact(kind, seed):
    fam = Family(kind, seed)
    best = fam.brute()
    p, status, rejected, _ = solve(fam, with_cut=True)
    if best is None:
        assert status[1] == enums.SolStatus.INFEASIBLE
        return
    assert status == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(best, abs=1e-5)
    assert fam.holds(p.getSolution())


def big_m_problem():
    """y <= 10 z over a binary z and 0 <= y <= 10, maximise y."""
    p = quelvo.problem()
    p.setOutputEnabled(False)
    z = p.addVariable(vartype=quelvo.binary)
    y = p.addVariable(lb=0, ub=10)
    p.addConstraint(y <= 10 * z)
    p.setObjective(y, sense=quelvo.maximize)
    return p


def test_the_issue_case_ends_unproven_with_its_best_point():
    """y <= 10 z, maximise y, with y <= 5 enforced by rejection: the part z = 1 is dropped after its
    LP point (y = 10) is rejected; the search cannot prove that nothing there beats y = 5."""
    p = big_m_problem()
    p.addPreIntsolCallback(lambda prob, d, t, c: (1, c) if prob.getCallbackSolution()[1] > 5 + 1e-6 else None, None)
    status = p.optimize()
    assert status != (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert status[1] == enums.SolStatus.FEASIBLE
    assert p.attributes.mipstatus == enums.MIPStatus.SOLUTION
    # the best point the look along the dropped region found: y = 5 within the bisection's steps
    assert 5 - 0.05 <= p.getSolution()[1] <= 5 + 1e-6
    assert p.attributes.bestbound >= 5  # the optimum, 5, is not excluded


def test_the_issue_case_with_a_cut_is_exact():
    p = big_m_problem()

    def preintsol(prob, data, soltype, cutoff):
        if prob.getCallbackSolution()[1] <= 5 + 1e-6:
            return None
        prob.addCuts([0], ["L"], [5.0], [0], [1], [1.0])
        return (1, cutoff)

    p.addPreIntsolCallback(preintsol, None)
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(5.0)


@pytest.mark.parametrize("given", ["as shown", "none"])
def test_a_cutoff_handed_back_as_shown_keeps_the_gap_stops_bound_true(given):
    # maximise 9x0 + 8x1 + 6x2 + 2x3 within a row, the row 8x0 + 6x1 + 8x2 + 5x3 <= 9 enforced by
    # preintsol with a cut, mipabsstop 2: after the first point (8) preintsol refused 17 with the
    # cutoff it was shown (10: the gap's share off the incumbent), which then counted as a cutoff
    # of the user's, and the region of the optimum (9), closed by the gap, left the bound: 8
    ub, c, a, h = [3, 2, 2, 1], [9, 8, 6, 2], [6, 2, 5, 5], [8, 6, 8, 5]
    best = max(sum(x * y for x, y in zip(c, pt)) for pt in itertools.product(*[range(u + 1) for u in ub])
               if sum(x * y for x, y in zip(a, pt)) <= 9 and sum(x * y for x, y in zip(h, pt)) <= 9)
    assert best == 9
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=0, ub=u, vartype=quelvo.integer) for u in ub]
    p.addConstraint(quelvo.Sum(v * y for v, y in zip(a, x)) <= 9)
    p.setObjective(quelvo.Sum(v * y for v, y in zip(c, x)), sense=quelvo.maximize)
    p.controls.mipabsstop = 2

    def preintsol(prob, data, soltype, cutoff):
        if sum(v * y for v, y in zip(h, prob.getCallbackSolution())) <= 9 + TOL:
            return None
        prob.addCuts([0], ["L"], [9.0], [0], [0, 1, 2, 3], [float(v) for v in h])
        return 1, (cutoff if given == "as shown" else None)

    p.addPreIntsolCallback(preintsol, None)
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    a_ = p.attributes
    assert best - 2 <= a_.objval <= best
    assert a_.bestbound >= best

"""Convex MIQPs and MILPs whose optimum is known by enumerating their integers, solved as exact copies
under every rescaling at once: integer columns shifted by small integers, continuous columns as 2^k of
their own (|k| <= K), rows times +-2^k (2^-8..2^K: a row scaled further down holds an integer point
that breaks it by a unit within the feasibility tolerance), the objective times 2^o (|o| <= K) plus a
constant. With dyadic data each copy is the model in other units: its optimum is 2^o f* + c.

Each copy goes through every way a search ends (to its end, with no gap, a node limit, a time limit,
relative and absolute gaps, callbacks attached: the library's search; intsol alone: HiGHS's MIP run
with its points announced; a start: the point of a first solve given to a second one limited to a
node) and through optimize and mipOptimize. Whatever ends the search, the bound is at most the
optimum, a point reported is one of the copy's and its objective is the point's (evaluated exactly),
and a COMPLETED search is OPTIMAL within its gap. Node LPs of the search whose plane entries fell
under HiGHS's dual tolerance (curvatures 2^48 apart), a MIP run whose constant HiGHS left unscaled,
and MILP runs whose continuous columns reached 2^48 apart (HiGHS's presolve took costs of 1e-8 over
reaches of 1e6 for none; the search's node LPs of costs 1e-7 ended off their optimum) broke these
before."""
import itertools
import math
from fractions import Fraction

import numpy as np
import pytest

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_rescaled_classes import load, miqp


def milp(seed):
    """min c'z + d'y: z integer in small boxes, y_j in [0, U_j] tied to z by a row of its own (d_j > 0:
    y_j - a_j'z >= -b_j, so y_j = max(0, a_j'z - b_j); d_j < 0: y_j + a_j'z <= b_j, so y_j = min(U_j,
    b_j - a_j'z)) and one row on z alone: the optimum by enumerating z. Returns what miqp does."""
    rng = np.random.default_rng(seed)
    ni, nc = int(rng.integers(2, 5)), int(rng.integers(1, 5))
    n = ni + nc
    c = rng.integers(-12, 13, ni) / 4
    d = rng.choice([-1, 1], nc) * rng.integers(1, 13, nc) / 4
    a = rng.integers(-3, 4, (nc, ni)).astype(float)
    b = rng.integers(-4, 5, nc) / 2
    U = rng.integers(2, 17, nc) / 2
    ilo, iup = rng.integers(-2, 1, ni).astype(float), rng.integers(0, 3, ni).astype(float)
    A = np.zeros((nc + 1, n))
    rlo, rup = np.full(nc + 1, -np.inf), np.full(nc + 1, np.inf)
    for j in range(nc):
        A[j, :ni] = -a[j] if d[j] > 0 else a[j]
        A[j, ni + j] = 1
        if d[j] > 0:
            rlo[j] = -b[j]
        else:
            rup[j] = b[j]
    A[nc, :ni] = rng.integers(-3, 4, ni)
    grid = np.array(list(itertools.product(*[range(int(lo), int(up) + 1) for lo, up in zip(ilo, iup)])), float)
    rup[nc] = float(np.quantile(grid @ A[nc, :ni], 0.6).round())
    best = math.inf
    for z in grid[grid @ A[nc, :ni] <= rup[nc]]:
        y = np.where(d > 0, np.maximum(0, a @ z - b), np.minimum(U, b - a @ z))
        if np.all(y >= 0) and np.all(y <= U):
            best = min(best, c @ z + d @ y)
    return (np.zeros((n, n)), np.concatenate([c, d]), A, rlo, rup, np.concatenate([ilo, np.zeros(nc)]),
            np.concatenate([iup, U]), np.arange(n) < ni, best)


def test_the_milp_optimum_is_that_of_its_best_integer_assignment():
    # the enumeration against SciPy's MILP solver on the model as built
    from scipy.optimize import Bounds, LinearConstraint, milp as scipy_milp
    for seed in range(20):
        P, q, A, rlo, rup, clo, cup, integer, best = milp(seed)
        res = scipy_milp(q, constraints=LinearConstraint(A, rlo, rup), bounds=Bounds(clo, cup),
                         integrality=integer.astype(int))
        if not math.isfinite(best):
            assert res.status == 2
        else:
            assert res.fun == pytest.approx(best, abs=1e-9)


def copy(base, K, seed):
    """The copy of a base model under every rescaling (drawn from seed), and its optimum and constant."""
    P, q, A, rlo, rup, clo, cup, integer, best = base
    n, m = len(q), A.shape[0]
    rng = np.random.default_rng(1000 + seed)
    s = np.where(integer, rng.integers(-3, 4, n), 0).astype(float)
    r = 0.5 * s @ P @ s + q @ s
    q, As = q + P @ s, A @ s
    rlo, rup, clo, cup = rlo - As, rup - As, clo - s, cup - s
    D = np.where(integer, 1.0, 2.0 ** rng.integers(-K, K + 1, n))
    P, q, A, clo, cup = P * D[:, None] * D[None, :], q * D, A * D[None, :], clo / D, cup / D
    o = int(rng.integers(-K, K + 1))
    c0 = float(rng.choice([-1, 1]) * 2.0 ** int(rng.integers(-8, 9)) * int(rng.integers(1, 8)))
    P, q, r = P * 2.0 ** o, q * 2.0 ** o, r * 2.0 ** o + c0
    R = 2.0 ** rng.integers(-8, K + 1, m) * np.where(rng.random(m) < 0.3, -1, 1)
    A, lo2, up2 = A * R[:, None], rlo * R, rup * R
    rlo, rup = np.where(R > 0, lo2, up2), np.where(R > 0, up2, lo2)
    return (P, q, A, rlo, rup, clo, cup, integer), best * 2.0 ** o + c0, r


def exact_value(P, q, r, x):
    """0.5 x'Px + q'x + r in exact fractions of the doubles given."""
    F = [Fraction(v) for v in x]
    nz = np.nonzero(P)
    return (sum(Fraction(P[i, j]) * F[i] * F[j] for i, j in zip(*nz)) / 2
            + sum(Fraction(q[j]) * F[j] for j in range(len(F))) + Fraction(r))


def violation(A, rlo, rup, clo, cup, integer, x):
    w = 0.0
    for v, lo, up in ((A @ x, rlo, rup), (x, clo, cup)):
        size = np.maximum(1, np.maximum(np.where(np.isfinite(lo), abs(lo), 0), np.where(np.isfinite(up), abs(up), 0)))
        w = max(w, float(np.max(np.maximum(lo - v, v - up) / size, initial=0.0)))
    return max(w, float(np.abs(x[integer] - np.round(x[integer])).max(initial=0.0)))


def solve_and_judge(data, fstar, r, path, entry):
    """The faults of one copy's solve along one path (an empty list: none)."""
    P, q, A, rlo, rup, clo, cup, integer = data
    p = load(P, q, A, rlo, rup, clo, cup, integer, const=r)
    p.controls.timelimit = 20
    scale = max(1.0, abs(fstar))
    seen = []
    start = None  # the objective of the start given
    absstop = 0.25 * abs(fstar)
    if path == "no gap":
        p.controls.miprelstop = 0
        p.controls.mipabsstop = 0
    elif path == "node limit":
        p.controls.maxnodes = 2
    elif path == "time limit":
        p.controls.timelimit = 2e-3
    elif path == "relative gap":
        p.controls.miprelstop = 0.3
    elif path == "absolute gap":
        p.controls.mipabsstop = absstop
    elif path in ("callbacks", "intsol alone"):
        def intsol(prob, data):
            x = np.array(prob.getCallbackSolution())
            seen.append((prob.attributes.mipobjval, prob.attributes.bestbound, float(exact_value(P, q, r, x))))
        p.addIntsolCallback(intsol, None)
        if path == "callbacks":
            p.addOptnodeCallback(lambda prob, data: None, None)  # the search's own nodes, for a MILP too
    elif path == "a start":
        first = load(P, q, A, rlo, rup, clo, cup, integer, const=r)
        first.optimize()
        if first.attributes.solstatus in (SolStatus.OPTIMAL, SolStatus.FEASIBLE):
            p.addMipSol(list(first.getSolution()), None, "first")
            start = float(exact_value(P, q, r, np.array(first.getSolution())))
        p.controls.maxnodes = 1
    getattr(p, entry)()
    a = p.attributes
    faults = []
    if a.bestbound > fstar + 1e-9 * scale:
        faults.append(f"bound {(a.bestbound - fstar) / scale:.2g} above the optimum")
    for obj, bound, at in seen:
        if bound > fstar + 1e-9 * scale or abs(obj - at) > 1e-9 * max(scale, abs(at)):
            faults.append("a callback's figures")
    if a.solvestatus == SolveStatus.COMPLETED and a.solstatus != SolStatus.OPTIMAL:
        faults.append(f"COMPLETED {a.solstatus.name}")
    if a.solstatus not in (SolStatus.OPTIMAL, SolStatus.FEASIBLE):
        return faults
    x = np.array(p.getSolution())
    f = float(exact_value(P, q, r, x))
    if violation(A, rlo, rup, clo, cup, integer, x) > 1e-6:
        faults.append("a point off the model")
    if abs(a.objval - f) > 1e-9 * max(scale, abs(f)):
        faults.append("the objective is not the point's")
    if f < fstar - 1e-6 * scale:
        faults.append("a point below the optimum")
    if start is not None and f > start + 1e-9 * max(scale, abs(start)):
        faults.append("a point worse than the start")
    if a.solstatus == SolStatus.OPTIMAL:
        gap = {"no gap": 0.0, "relative gap": 0.3 * abs(f), "absolute gap": absstop}.get(path, 1e-4 * abs(f))
        if f - fstar > gap + 1e-6 * scale:
            faults.append(f"OPTIMAL {(f - fstar) / scale:.2g} above the optimum")
    return faults


PATHS = ["to its end", "no gap", "node limit", "time limit", "relative gap", "absolute gap", "callbacks"]
SEEDS = 12
# (family, K, path, entry); intsol alone and a start for the MILPs alone, whose runs are then HiGHS's
# (a MIQP's are the library's search whatever is attached, and it takes no start: with a node limit
# of 1 it answers without it)
CASES = [("miqp", K, path, entry) for K in (16, 24) for path in PATHS for entry in ("optimize", "mipOptimize")]
CASES += [("milp", K, path, "optimize") for K in (16, 24) for path in PATHS + ["intsol alone", "a start"]]


@pytest.mark.parametrize("family, K, path, entry", CASES)
def test_a_rescaled_copy_is_answered_within_what_it_claims(family, K, path, entry):
    make = miqp if family == "miqp" else milp
    bad = []
    for seed in range(SEEDS):
        base = make(seed)
        if not math.isfinite(base[-1]):
            continue
        data, fstar, r = copy(base, K, seed)
        faults = solve_and_judge(data, fstar, r, path, entry)
        if faults:
            bad.append((seed, faults))
    assert not bad, bad

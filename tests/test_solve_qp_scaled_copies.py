"""A convex QP of 400 columns whose rows come twice (copies times 1, -1, 2.5, -1e3 or 1e-3) and each row
then scaled by 10^U(-4, 4): HiGHS's QP solver, given it as it is, reaches a basis it cannot factor
and, as its run ends, corrupts the heap (glibc aborted the process). Asked for first (flag d), it runs
on the QP with the copies made one; the solve, in a child process, ends normally, and an answer called
optimal is a KKT point (certified here with SciPy). By default the QP is answered."""
import json
import math
import os
import subprocess
import sys

import numpy as np
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))

# Builds the QP in NumPy/SciPy from a seed, solves it with the flags and the time limit given, prints
# the statuses and the point (JSON).
CHILD = r'''
import json, math, sys
import numpy as np
import scipy.sparse as sp
sys.path.insert(0, sys.argv[1])
from test_solve_qp_scaled_copies import scaled_copies
from test_solve_qp_checked import load
P, q, A, rlo, rup, clo, cup = scaled_copies(int(sys.argv[2]))
p = load(P, q, A, rlo, rup, clo, cup)
p.setControl("timelimit", float(sys.argv[4]))
st = p.optimize(sys.argv[3])
out = {"status": [s.name for s in st]}
if st[1].name == "OPTIMAL":
    out["x"] = list(p.getSolution())
print(json.dumps(out))
'''


def scaled_copies(seed, n=400):
    """A convex QP with a Hessian of rank n/3 plus a sparse diagonal, 1.2 n sparse rows (ranged,
    one-sided and equalities) about a point, 30 % of the columns fixed; half the rows copied times a
    factor (an equality half the time as two inequalities), shuffled; every row scaled by 10^U(-4, 4)."""
    import scipy.sparse as sp
    inf = math.inf
    m = int(1.2 * n)
    rng = np.random.default_rng(seed)
    B = sp.random(n // 3, n, density=min(1, 9.0 / n), random_state=seed, data_rvs=rng.standard_normal)
    P = (B.T @ B + sp.diags(rng.random(n) * (rng.random(n) < 0.3))).tocsc()
    A = sp.random(m, n, density=0.1, random_state=seed + 1, data_rvs=rng.standard_normal).tolil()
    for i in range(m):
        if A[i].nnz < 2:
            for j in rng.choice(n, 2, replace=False):
                A[i, j] = rng.standard_normal()
    A = A.tocsc()
    xf = rng.standard_normal(n)
    ax = A @ xf
    wdt = np.abs(rng.standard_normal(m)) * 0.5
    rlo, rup = ax - wdt * rng.random(m), ax + wdt * rng.random(m)
    kind = rng.random(m)
    rlo[kind < 0.15] = -inf
    rup[(kind >= 0.15) & (kind < 0.3)] = inf
    eq = (kind >= 0.3) & (kind < 0.4)
    rlo[eq] = rup[eq] = ax[eq]
    clo, cup = xf - rng.uniform(0, 2, n), xf + rng.uniform(0, 2, n)
    t = rng.random(n)
    clo[t < 0.1] = -inf
    cup[(t >= 0.1) & (t < 0.3)] = inf
    fx = (t >= 0.3) & (t < 0.6)
    clo[fx] = cup[fx] = xf[fx]
    q = rng.standard_normal(n) * 3
    # the copies
    rng = np.random.default_rng(seed + 555)
    A = sp.csr_matrix(A)
    lo, up, extra = list(rlo), list(rup), []
    for i in np.where(rng.random(m) < 0.5)[0]:
        s = float(rng.choice([1.0, -1.0, 2.5, -1e3, 1e-3]))
        a, b = (rup[i] * s, rlo[i] * s) if s < 0 else (rlo[i] * s, rup[i] * s)
        if rlo[i] == rup[i] and rng.random() < 0.5:
            extra += [(A[i] * s, a, inf), (A[i] * s, -inf, b)]
        else:
            extra.append((A[i] * s, a, b))
    A = sp.vstack([A] + [e[0] for e in extra]).tocsc()
    lo += [e[1] for e in extra]
    up += [e[2] for e in extra]
    perm = np.random.default_rng(seed).permutation(A.shape[0])
    A, rlo, rup = sp.csr_matrix(A)[perm], np.array(lo)[perm], np.array(up)[perm]
    # the rows' scales
    rng = np.random.default_rng(seed + 333)
    R = 10 ** rng.uniform(-4, 4, A.shape[0])
    return P, q, sp.csc_matrix(sp.diags(R) @ A), rlo * R, rup * R, clo, cup


def kkt_residual(P, q, A, rlo, rup, clo, cup, x, tol=1e-8):
    """Feasibility violation of x, and its stationarity residual (relative to the gradient's terms) with
    multipliers of the right signs on the sides x holds, fitted by bounded least squares."""
    from scipy.optimize import lsq_linear
    ax = A @ x
    side = lambda v: np.where(np.isfinite(v), np.abs(v), 0)  # noqa: E731
    viol = max(np.max((rlo - ax) / (1 + side(rlo)), initial=0), np.max((ax - rup) / (1 + side(rup)), initial=0),
               np.max(clo - x, initial=0), np.max(x - cup, initial=0))
    g = q + P @ x
    cols, lb, ub = [], [], []
    Ad = A.toarray()
    for vals, lo, up, row in ((ax, rlo, rup, lambda i: Ad[i]), (x, clo, cup, lambda j: np.eye(1, len(x), j)[0])):
        for i in range(len(vals)):
            atlo = np.isfinite(lo[i]) and abs(vals[i] - lo[i]) <= tol * (1 + abs(lo[i]))
            atup = np.isfinite(up[i]) and abs(vals[i] - up[i]) <= tol * (1 + abs(up[i]))
            if atlo or atup:
                cols.append(row(i))
                lb.append(-np.inf if atup else 0.0)  # a lower side's multiplier >= 0, an upper one's <= 0
                ub.append(np.inf if atlo else 0.0)
    G = np.array(cols).T
    w = lsq_linear(G, g, bounds=(np.array(lb), np.array(ub)), method="bvls", tol=1e-14).x
    r = g - G @ w
    terms = np.abs(q) + abs(P) @ np.abs(x) + np.abs(G) @ np.abs(w)
    return viol, float(np.max(np.abs(r) / (1 + terms)))


# HiGHS's QP solver asked first, stopped early (the earlier build aborted 3 s in): the solve ends
# normally; by default the interior point method answers (the QP's rows as it takes them each scaled
# to a largest entry near 1), at a KKT point
@pytest.mark.parametrize("seed, flags, seconds, answered", [(322, "d", 3.0, False), (322, "", 60.0, True),
                                                            (327, "", 60.0, True)])
def test_scaled_copies_of_rows_end_normally_and_are_answered(seed, flags, seconds, answered):
    pytest.importorskip("scipy")
    r = subprocess.run([sys.executable, "-c", CHILD, HERE, str(seed), flags, str(seconds)], capture_output=True,
                       text=True, timeout=600)
    assert r.returncode == 0, r.stderr[-2000:]
    out = json.loads(r.stdout.strip().splitlines()[-1])
    if answered:
        assert out["status"] == ["COMPLETED", "OPTIMAL"]
    else:
        assert out["status"] in (["STOPPED", "FEASIBLE"], ["STOPPED", "NOTFOUND"], ["COMPLETED", "OPTIMAL"])
    if "x" in out:
        viol, stat = kkt_residual(*scaled_copies(seed), np.array(out["x"]))
        assert viol <= 1e-6 and stat <= 1e-6

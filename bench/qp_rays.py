"""Convex QPs unbounded along a flat direction of the Hessian, built with the direction known.

Each problem: P = B'B of a given rank (times eps: nearly an LP), equality rows A_e, one-sided rows A_i, a few
boxed columns, every other column free. A direction z with P z = 0, A_e z = 0 and z = 0 on the boxed columns
comes from NumPy's SVD; each one-sided row keeps only the side that d = -z moves away from, inactive at a point
x*; q = -P x* + A_e' y* + alpha * max|A_e' y*| * z. Then x* + t d is feasible for every t >= 0 and the
objective falls by t * alpha * max|A_e' y*| * |z|^2: the QP is unbounded below (maximised copies: above).
Optional rescaling: rows x 10^U(-a,a), columns x = s x~ with s = 10^U(-3,3) (d~ = d / s).

Judgement: UNBOUNDED is right. An OPTIMAL answer x is refuted when some x + t d (t = 1e2 .. 1e8) is feasible
within 1e-6 (relative to max(1, |side|)) and better than x by more than 1e-6 * max(1, |f(x)|). Anything else
(STOPPED, FAILED, INFEASIBLE) is counted as missed. Each problem runs in a fresh process.

Run: python bench/qp_rays.py [--count 60] [--start 0] [--flags ,d,b] [--jobs 2] [--out res.jsonl]
     python bench/qp_rays.py --one SEED FLAGS   (one run, prints its RESULT line)
"""
import json
import math
import os
import sys

import numpy as np
import scipy.sparse as sp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qp as bq  # noqa: E402

INF = math.inf


def make(seed):
    """(pb in bench/qp.py's form, d, sense, description) for a seed; the shape and its scales come from the seed"""
    rng = np.random.default_rng(7000 + seed)
    n = int(rng.choice([10, 30, 80]))
    meq = int(rng.integers(1, n // 3 + 1))
    mineq = int(rng.integers(0, 2 * n))
    rank = int(rng.integers(0, n - meq - 1))
    nbox = int(rng.integers(0, max(1, n - meq - rank - 1)))
    alpha = float(rng.choice([1e-4, 1e-2, 1.0]))
    eps = float(rng.choice([1.0, 1.0, 1e-6]))
    scale = int(rng.choice([0, 0, 1, 2]))
    sense = int(rng.choice([1, 1, -1]))
    B = rng.standard_normal((rank, n))
    P = eps * (B.T @ B)
    Ae = rng.standard_normal((meq, n))
    Ai = np.round(rng.standard_normal((mineq, n)) * (rng.random((mineq, n)) < 0.3), 2)
    box = rng.choice(n, nbox, replace=False)
    M = np.vstack([B, Ae, np.eye(n)[box]])
    _, s, Vt = np.linalg.svd(M)
    N = Vt[int(np.sum(s > 1e-9 * s.max())):].T
    z = N @ rng.standard_normal(N.shape[1])
    z /= np.max(np.abs(z))
    d = -z
    x = rng.standard_normal(n)
    ye = rng.standard_normal(meq)
    A = np.vstack([Ae, Ai])
    ax = A @ x
    rlo, rup = np.full(meq + mineq, -INF), np.full(meq + mineq, INF)
    rlo[:meq] = rup[:meq] = ax[:meq]
    for i in range(mineq):
        if Ai[i] @ d >= 0:
            rlo[meq + i] = ax[meq + i] - rng.uniform(0.1, 2)
        else:
            rup[meq + i] = ax[meq + i] + rng.uniform(0.1, 2)
    q = -(P @ x) + Ae.T @ ye + alpha * max(1.0, np.max(np.abs(Ae.T @ ye))) * z
    clo, cup = np.full(n, -INF), np.full(n, INF)
    clo[box], cup[box] = x[box] - 1.0, x[box] + 1.0
    if scale:
        R = 10.0 ** rng.uniform(-scale, scale, len(rlo))
        S = 10.0 ** rng.uniform(-3, 3, n)
        A, rlo, rup = (R[:, None] * A) * S[None, :], rlo * R, rup * R
        P, q, clo, cup, d = S[:, None] * P * S[None, :], q * S, clo / S, cup / S, d / S
    if sense == -1:
        P, q = -P, -q
    pb = dict(n=n, P=sp.csc_matrix(P), q=q, r=0.0, A=sp.csc_matrix(A), rlo=rlo, rup=rup, clo=clo, cup=cup)
    desc = (f"n {n}, {meq} equality + {mineq} one-sided rows, rank {rank}, {nbox} boxed, alpha {alpha:g}, eps {eps:g}, "
            f"scale {scale}, {'max' if sense == -1 else 'min'}")
    return pb, d, sense, desc


def judge(pb, d, sense, status, x):
    if status.endswith("UNBOUNDED"):
        return "unbounded"
    if not status.endswith("OPTIMAL") or x is None:
        return "missed"
    f0, _ = bq.measure(pb, x)
    for t in 10.0 ** np.arange(2, 9):
        f, viol = bq.measure(pb, np.asarray(x) + t * d)
        if viol <= 1e-6 and sense * (f0 - f) > 1e-6 * max(1.0, abs(f0)):
            return f"optimal_refuted (x + {t:g} d: {f:.6g} against {f0:.6g})"
    return "optimal_unrefuted"


def one(seed, flags):
    pb, d, sense, _ = make(seed)
    if sense == -1:
        # bench/qp.py's runner minimises: give it the negated (convex) form, the same points
        pb_min = dict(pb, P=-pb["P"], q=-pb["q"])
    else:
        pb_min = pb
    os.environ["QP_BENCH_FLAGS"] = flags
    out = bq.run_quelvo(pb_min)
    out["verdict"] = judge(pb, d, sense, out["status"], out.pop("x"))
    print("RESULT " + json.dumps(out), flush=True)


def spawn(seed, flags, timeout=3 * bq.TIMELIMIT):
    return bq.child_result(__file__, [str(seed), flags], timeout, dict(verdict="missed"))


def main():
    ap = bq.seed_parser(60)
    a = ap.parse_args()
    if a.one:
        one(int(a.one[0]), a.one[1])
        return
    bq.seed_table(a, spawn, lambda seed: make(seed)[3],
                  [("unbounded", "unbounded"), ("optimal_refuted", "optimal, refuted"), ("optimal_unrefuted", "optimal, unrefuted"), ("missed", "missed")])


if __name__ == "__main__":
    main()

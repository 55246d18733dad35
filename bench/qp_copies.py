"""Small convex equality QPs with flat directions inside the rows and copied rows, built around a known KKT point.

Each problem: n free columns (5 .. 40), m equality rows A x = A x* with random dense A, a Hessian B'B of rank
below n - m (so the objective is flat along directions inside the rows: the optimal set is an affine set, not a
point), q = -P x* + A'y* (x* is a KKT point, hence optimal). Then 60 % of the rows get a copy: an exact multiple
k a (k in +-1, +-2.5, 1e-3, +-1e3) holding the same side (its multiplier stays on the original), or, half the time,
a near multiple k a + delta e_j (delta 1e-9, 1e-7 or 1e-5 relative) held at x* with multiplier 0 (one-sided) or
inactive; the rows are shuffled. The optimum objective is f(x*).

Judgement: an OPTIMAL answer is right when it is feasible within 1e-6 (relative to max(1, |side|)) and its objective,
recomputed from the point, is within 1e-6 * max(1, |f*|) of f*; "optimal_wrong" otherwise. INFEASIBLE or UNBOUNDED
(the problem is feasible and bounded) counts as "status_wrong"; anything else (STOPPED, FAILED) as "missed".
Each problem runs in a fresh process.

Run: python bench/qp_copies.py [--count 120] [--start 0] [--flags ,d,b] [--jobs 2] [--out res.jsonl]
     python bench/qp_copies.py --one SEED FLAGS   (one run, prints its RESULT line)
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
    """(pb in bench/qp.py's form, x*, f*, description)"""
    rng = np.random.default_rng(5300 + seed)
    n = int(rng.integers(5, 41))
    m = int(rng.integers(2, max(3, n // 2)))
    rank = int(rng.integers(1, max(2, n - m)))
    B = rng.standard_normal((rank, n))
    P = B.T @ B
    A = rng.standard_normal((m, n))
    x = rng.standard_normal(n)
    y = rng.standard_normal(m)
    q = -(P @ x) + A.T @ y
    b = A @ x
    rows, lo, up = [a for a in A], list(b), list(b)
    for i in np.flatnonzero(rng.random(m) < 0.6):
        a = A[i]
        k = float(rng.choice([1.0, -1.0, 2.5, -2.5, 1e-3, 1e3, -1e3]))
        if rng.random() < 0.5:
            c = k * a
            j = int(rng.integers(n))
            c[j] += float(rng.choice([1e-9, 1e-7, 1e-5])) * abs(c[j]) * rng.choice([-1, 1])
            w = float(c @ x)
            if rng.random() < 0.5:  # inactive
                s_lo, s_up = w - rng.uniform(0.01, 1) * abs(k), w + rng.uniform(0.01, 1) * abs(k)
                if rng.random() < 0.5:
                    s_lo = -INF
            else:  # held at x*, multiplier 0
                s_lo, s_up = (w, INF) if rng.random() < 0.5 else (-INF, w)
            rows.append(c), lo.append(s_lo), up.append(s_up)
        else:
            rows.append(k * a), lo.append(k * b[i]), up.append(k * b[i])
    perm = rng.permutation(len(rows))
    A2 = np.array(rows)[perm]
    pb = dict(n=n, P=sp.csc_matrix(P), q=q, r=0.0, A=sp.csc_matrix(A2), rlo=np.array(lo)[perm],
              rup=np.array(up)[perm], clo=np.full(n, -INF), cup=np.full(n, INF))
    fs = float(0.5 * x @ P @ x + q @ x)
    desc = f"n {n}, {m} equality rows + {len(rows) - m} copies, Hessian rank {rank}"
    return pb, x, fs, desc


def judge(pb, fs, status, x):
    kind = status.split("/")[-1]
    if kind in ("INFEASIBLE", "UNBOUNDED"):
        return "status_wrong"
    if kind != "OPTIMAL" or x is None:
        return "missed"
    f, viol = bq.measure(pb, x)
    gap = (f - fs) / max(1.0, abs(fs))
    if gap > 1e-6 or viol > 1e-6:
        return f"optimal_wrong (objective {f:.12g} against {fs:.12g}: {gap:+.2e}, violation {viol:.1e})"
    return "optimal"


def one(seed, flags):
    pb, _, fs, _ = make(seed)
    os.environ["QP_BENCH_FLAGS"] = flags
    out = bq.run_quelvo(pb)
    out["verdict"] = judge(pb, fs, out["status"], out.pop("x"))
    print("RESULT " + json.dumps(out), flush=True)


def spawn(seed, flags, timeout=3 * bq.TIMELIMIT):
    return bq.child_result(__file__, [str(seed), flags], timeout, dict(verdict="missed"))


def main():
    ap = bq.seed_parser(120)
    a = ap.parse_args()
    if a.one:
        one(int(a.one[0]), a.one[1])
        return
    bq.seed_table(a, spawn, lambda seed: make(seed)[3],
                  [("optimal", "optimal"), ("optimal_wrong", "optimal, wrong"), ("status_wrong", "INFEASIBLE/UNBOUNDED"), ("missed", "missed")])


if __name__ == "__main__":
    main()

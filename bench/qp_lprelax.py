"""Convex QPs built from the LP relaxations of the public MIP instances (../shared/instances/mip), a Hessian
added over a share of the columns as the Maros-Meszaros Q* problems were built from LPs: a held-out set of
LP-like QPs for bench/qp.py (--dir), kept out of every tuning. Writes <out>/<name>.mat and <out>/README.md; the
reference is Clarabel's objective where it solved with rows and bounds met to 1e-7 and HiGHS's QP solver, where it
called the QP optimal, agrees within 1e-6 relative (others are left out).

Run: python bench/qp_lprelax.py --out DIR [--shares 0.1,0.3], then
python bench/qp.py --dir DIR --tools quelvo,clarabel --repeat 3 --out bench/results/qp_lprelax.md
"""
import argparse
import math
import os
import sys

import numpy as np
import scipy.sparse as sp
import scipy.io
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import qp  # noqa: E402

MIP = os.path.normpath(os.path.join(HERE, "..", "..", "shared", "instances", "mip"))


def lp_of(path):
    import highspy
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.readModel(path)
    lp = h.getLp()
    n, m = lp.num_col_, lp.num_row_
    A = sp.csc_matrix((np.array(lp.a_matrix_.value_), np.array(lp.a_matrix_.index_), np.array(lp.a_matrix_.start_)), shape=(m, n))
    c = np.array(lp.col_cost_)
    clo, cup = np.array(lp.col_lower_), np.array(lp.col_upper_)
    rlo, rup = np.array(lp.row_lower_), np.array(lp.row_upper_)
    return A, c, clo, cup, rlo, rup


def hessian(n, c, share, seed):
    rng = np.random.default_rng(seed)
    k = max(1, int(round(share * n)))
    cols = np.sort(rng.choice(n, k, replace=False))
    scale = float(np.median(np.abs(c[c != 0]))) if np.any(c != 0) else 1.0
    rows = max(1, k // 2)
    B = sp.random(rows, k, density=min(1.0, 3.0 / k), random_state=rng, data_rvs=lambda s: rng.normal(size=s))
    D = sp.diags(rng.uniform(0.0, 0.1, k))
    Qk = (B.T @ B + D) * scale
    E = sp.csr_matrix((np.ones(k), (np.arange(k), cols)), shape=(k, n))
    return sp.csc_matrix(E.T @ Qk @ E)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--shares", default="0.1,0.3")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    lines = ["| name | cols | rows | nnz | objective |", "|---|---:|---:|---:|---:|"]
    for f in sorted(os.listdir(MIP)):
        if not f.endswith(".mps"):
            continue
        A, c, clo, cup, rlo, rup = lp_of(os.path.join(MIP, f))
        m, n = A.shape
        for i, share in enumerate(float(s) for s in a.shares.split(",")):
            name = f"{f[:-4].upper()}-Q{int(share * 100)}"
            P = hessian(n, c, share, 1000 + i)
            big = 1e20
            lo = np.concatenate([np.where(np.isfinite(rlo), rlo, -big), np.where(np.isfinite(clo), clo, -big)])
            up = np.concatenate([np.where(np.isfinite(rup), rup, big), np.where(np.isfinite(cup), cup, big)])
            full = sp.vstack([A, sp.identity(n)], format="csc")
            path = os.path.join(a.out, name + ".mat")
            scipy.io.savemat(path, dict(n=n, m=m + n, A=full, l=lo, u=up, P=P, q=c, r=0.0))
            pb = qp.read(path)
            hs = qp.run_highspy(pb)
            cl = qp.run_clarabel(pb)
            fh = qp.measure(pb, hs["x"])[0] if hs.get("x") is not None else None
            fc = qp.measure(pb, cl["x"])[0] if cl.get("x") is not None else None
            print(name, hs["status"], fh, cl["status"], fc, flush=True)
            vc = qp.measure(pb, cl["x"])[1] if fc is not None else math.inf
            if fc is None or cl["status"] != "Solved" or vc > 1e-7:
                continue
            if fh is not None and hs["status"] == "Optimal" and abs(fh - fc) > 1e-6 * max(1.0, abs(fh)):
                continue
            lines.append(f"| {name} | {n} | {m} | {A.nnz + P.nnz} | {fc:.12g} |")
    with open(os.path.join(a.out, "README.md"), "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

"""A third held-out set of Maros-Meszaros-like convex QPs (bench/qp_heldout2.py's recipes taken further), for
bench/qp.py (--dir). Kinds:
- the public Q* problems moved by other seeds than the second set's (-P3, -P4; same recipe);
- the LP relaxations of the public MIP instances with the second set's Hessians drawn from other seeds (-D2, -G2,
  -C2, -F2);
- multi-period copies of the public Q* problems (-K<k>): k copies, each moved by its own seed, in a block diagonal,
  consecutive copies tied by two narrow range rows over three columns of each (the staircase of the larger
  siblings of a public problem that the set holds: more periods, more ships, more stages of the same model);
- QPs with many short inequality rows other than difference chains: PACK-n-m (rows x_i + .. + x_k <= 1 of two to
  six entries over [0, 1] boxes, a diagonal plus a sparse low-rank Hessian, negative costs), COVER-n-m (rows
  >= 1, a Hessian on a third of the columns only, so LP-like and degenerate), MIXED-n-m (rows of two to five
  entries spread over two decades with both signs, a fifth of them equations, the rest one- or two-sided; boxed,
  lower-bounded and free columns; a Hessian on a fifth of the columns plus the free ones), SEMI-m-n (KSIP's
  semi-infinite shape on other bases: Chebyshev rows over [-1, 1] bounding exp(t) from above and below);
- scaled copies of every public problem (-S1, -S2): row i multiplied by 10^a_i and column j's variable by
  10^b_j (x_j = 10^b_j y_j), a_i, b_j drawn from [-3, 3] (-S1, and -S3 from another seed) or [-1.5, 1.5] with
  whole decades (-S2), so that the optimum's objective is the public problem's own reference (taken from its README
  without a solve).

Writes <out>/<name>.mat and <out>/README.md like bench/qp_heldout2.py, whose references it shares (Clarabel at its
own tolerances and at 1e-12, HiGHS's QP solver: at least two answers, all agreeing within 1e-6 relative).

Run: python bench/qp_heldout3.py --out DIR [--jobs 2] [--only PREFIX,..] [--list], then
python bench/qp.py --dir DIR --tools quelvo,clarabel --repeat 3
"""
import argparse
import math
import os
import sys

import numpy as np
import scipy.sparse as sp

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import qp  # noqa: E402
import qp_heldout2 as h2  # noqa: E402
from qp_lprelax import MIP  # noqa: E402

PUBLIC = qp.DEFAULT_DIR
INF = math.inf


def q_files():
    return sorted(f for f in os.listdir(PUBLIC) if f.startswith("Q") and f.endswith(".mat"))


# ---- multi-period copies ----

def build_copies(f, k):
    blocks, points = [], []
    for b in range(k):
        got = h2.build_moved(f, 10 + b, point=True)
        if got is None:
            return None
        blocks.append(got[0])
        points.append(got[1])
    rng = np.random.default_rng(900 + k + sum(map(ord, f)))
    P = sp.block_diag([d[0] for d in blocks], format="csc")
    q = np.concatenate([d[1] for d in blocks])
    A = sp.block_diag([d[2] for d in blocks], format="csr")
    rlo = np.concatenate([d[3] for d in blocks])
    rup = np.concatenate([d[4] for d in blocks])
    clo = np.concatenate([d[5] for d in blocks])
    cup = np.concatenate([d[6] for d in blocks])
    x = np.concatenate(points)
    n0 = blocks[0][2].shape[1]
    rows, cols, vals = [], [], []
    for b in range(1, k):
        for _ in range(2):
            r = len(rows) and rows[-1] + 1
            for base in (b - 1, b):
                js = base * n0 + rng.choice(n0, 3, replace=False)
                rows += [r] * 3
                cols += list(js)
                vals += list(rng.choice([-1.0, 1.0]) * rng.uniform(0.5, 2.0, 3))
    L = sp.csr_matrix((vals, (rows, cols)), shape=(max(rows) + 1, A.shape[1]))
    v = L @ x
    half = 1e-3 * np.maximum(1.0, np.abs(v))
    A = sp.vstack([A, L], format="csc")
    r = sum(d[7] for d in blocks)
    return P, q, A, np.concatenate([rlo, v - half]), np.concatenate([rup, v + half]), clo, cup, r


# ---- short inequality rows ----

def _short_rows(m, n, lo, hi, rng, values):
    k = rng.integers(lo, hi + 1, m)
    rows = np.repeat(np.arange(m), k)
    cols = np.concatenate([rng.choice(n, kk, replace=False) for kk in k])
    return sp.csr_matrix((values(rows.size), (rows, cols)), shape=(m, n))


def _cover_all(A, n, rng):
    """every column in some row (a column in none is a box alone)"""
    empty = np.flatnonzero(np.asarray(abs(A).sum(axis=0)).ravel() == 0)
    if empty.size:
        extra = sp.csr_matrix((np.ones(empty.size), (rng.integers(0, A.shape[0], empty.size), empty)), shape=A.shape)
        A = A + extra
    return A


def _lowrank(cols, n, rng, scale=1.0):
    k = len(cols)
    B = sp.random(max(1, k // 3), k, density=min(1.0, 3.0 / k), random_state=rng, data_rvs=rng.standard_normal)
    return h2._embed(B.T @ B * scale, cols, n)


def build_short(kind, n, m, seed):
    rng = np.random.default_rng(seed)
    if kind == "pack":
        A = _cover_all(_short_rows(m, n, 2, 6, rng, np.ones), n, rng)
        A.data[:] = 1.0
        P = sp.diags(rng.uniform(0.01, 1.0, n)) + _lowrank(np.sort(rng.choice(n, n // 10, replace=False)), n, rng)
        return (sp.csc_matrix(P), -rng.uniform(0.5, 2.0, n), sp.csc_matrix(A), np.full(m, -INF), np.ones(m),
                np.zeros(n), np.ones(n), 0.0)
    if kind == "cover":
        A = _cover_all(_short_rows(m, n, 2, 6, rng, np.ones), n, rng)
        A.data[:] = 1.0
        P = _lowrank(np.sort(rng.choice(n, n // 3, replace=False)), n, rng, 0.1)
        return (sp.csc_matrix(P), rng.uniform(0.5, 2.0, n), sp.csc_matrix(A), np.ones(m), np.full(m, INF),
                np.zeros(n), np.ones(n), 0.0)
    if kind == "mixed":
        A = _short_rows(m, n, 2, 5, rng, lambda s: rng.choice([-1.0, 1.0], s) * 10 ** rng.uniform(-1, 1, s))
        A = _cover_all(A, n, rng)
        x0 = rng.uniform(0, 10, n)
        ax = A @ x0
        width = np.maximum(1.0, np.abs(ax)) * rng.uniform(0.0, 0.2, m)
        kind_r = rng.uniform(size=m)
        rlo = np.where(kind_r < 0.2, ax, np.where(kind_r < 0.6, ax - width, -INF))
        rup = np.where(kind_r < 0.2, ax, np.where(kind_r < 0.6, INF, ax + width))
        two = (kind_r > 0.9)
        rlo = np.where(two, ax - width, rlo)
        kind_c = rng.uniform(size=n)
        free = kind_c < 0.1
        lower = (kind_c >= 0.1) & (kind_c < 0.3)
        clo = np.where(free, -INF, 0.0)
        cup = np.where(free | lower, INF, x0 + rng.uniform(0.5, 10, n))
        hcols = np.union1d(np.sort(rng.choice(n, n // 5, replace=False)), np.flatnonzero(free))
        P = _lowrank(hcols, n, rng) + sp.diags(np.where(free, rng.uniform(0.1, 1.0, n), 0.0))
        q = rng.standard_normal(n) * 10
        q = np.where(lower, np.abs(q), q)  # bounded below: a lower-bounded column off the Hessian costs >= 0
        return sp.csc_matrix(P), q, sp.csc_matrix(A), rlo, rup, clo, cup, 0.0
    # semi-infinite: Chebyshev rows at m points of [-1, 1] between exp(t) - 0.05 and exp(t) + 0.05
    t = np.cos(np.pi * (np.arange(m) + 0.5) / m)
    V = np.polynomial.chebyshev.chebvander(t, n - 1)
    j = np.arange(1, n + 1)
    return (sp.diags(1.0 / j).tocsc(), rng.standard_normal(n) / j, sp.csc_matrix(V), np.exp(t) - 0.05,
            np.exp(t) + 0.05, np.full(n, -INF), np.full(n, INF), 0.0)


SHORT = ([(f"PACK-{n}-{m}", ("short", "pack", n, m, 11 + n)) for n, m in ((400, 350), (2000, 1500), (6000, 3000))]
         + [(f"COVER-{n}-{m}", ("short", "cover", n, m, 13 + n)) for n, m in ((400, 350), (2000, 1500), (6000, 3000))]
         + [(f"MIXED-{n}-{m}", ("short", "mixed", n, m, 17 + n))
            for n, m in ((83, 74), (384, 351), (1169, 490), (2172, 975), (142, 174), (500, 1200), (4000, 3000))]
         + [(f"SEMI-{m}-{n}", ("short", "semi", n, m, 19 + n)) for m, n in ((1001, 20), (2001, 30), (5001, 12))])


# ---- scaled copies of the public problems ----

def build_scaled(f, s):
    pb = qp.read(os.path.join(PUBLIC, f))
    rng = np.random.default_rng(50 * s + sum(map(ord, f)))
    m, n = pb["m"], pb["n"]
    if s in (1, 3):
        a, b = rng.uniform(-3, 3, m), rng.uniform(-3, 3, n)
    else:
        a, b = rng.integers(-1, 2, m) * 1.5, rng.integers(-1, 2, n) * 1.5
    R, C = 10.0 ** a, 10.0 ** b
    Dc = sp.diags(C)
    P = sp.csc_matrix(Dc @ pb["P"] @ Dc)
    A = sp.csc_matrix(sp.diags(R) @ pb["A"] @ Dc)
    # rows: R_i * side (a negative scale would swap the sides; they are positive); columns: bound / C_j
    return (P, pb["q"] * C, A, pb["rlo"] * R, pb["rup"] * R, pb["clo"] / C, pb["cup"] / C, pb["r"])


def public_refs():
    return {k: v["ref"] for k, v in qp.references(PUBLIC).items()}


def make_scaled(item):
    name, (_, f, s), out = item
    ref = public_refs().get(f[:-4])
    m, n, nnz = h2.write(os.path.join(out, name + ".mat"), *build_scaled(f, s))
    print(name, "reference", ref, flush=True)
    return None if ref is None else f"| {name} | {n} | {m} | {nnz} | {ref!r} |"


h2.BUILDERS.update(copies=build_copies, short=build_short)


def catalogue():
    items = []
    for f in q_files():
        items += [(f"{f[:-4]}-P{s}", ("moved", f, s)) for s in (3, 4)]
    for f in sorted(os.listdir(MIP)):
        if f.endswith(".mps"):
            items += [(f"{f[:-4].upper()}-{key}2", ("mip", f, key, 2100 + i)) for i, key in enumerate(h2.HESSIANS)]
    for f in q_files():
        items += [(f"{f[:-4]}-K{k}", ("copies", f, k)) for k in (3,)]
    items += SHORT
    for f in sorted(os.listdir(PUBLIC)):
        if f.endswith(".mat"):
            items += [(f"{f[:-4]}-S{s}", ("scaled", f, s)) for s in (1, 2, 3)]
    return items


def make(item):
    return make_scaled(item) if item[1][0] == "scaled" else h2.make(item)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--only", default="", help="name prefixes, comma separated")
    ap.add_argument("--list", action="store_true", help="print the names only")
    a = ap.parse_args()
    items = [(nm, rc, a.out) for nm, rc in catalogue()
             if not a.only or any(nm.startswith(p) for p in a.only.split(","))]
    if a.list:
        print("\n".join(nm for nm, _, _ in items))
        return
    os.makedirs(a.out, exist_ok=True)
    h2.build_set(items, make, a.out, a.jobs, bool(a.only))


if __name__ == "__main__":
    main()

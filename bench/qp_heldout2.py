"""A second held-out set of Maros-Meszaros-like convex QPs, built by recipes no tuning has seen, for bench/qp.py
(--dir). Four kinds:
- the LP relaxations of the public MIP instances (../shared/instances/mip) with other Hessians than
  bench/qp_lprelax.py's: a diagonal on every column (-D), a dense low-rank Gram on 3 % of the columns (-G), a chain
  of first differences over all columns (-C), a Hessian on a tenth of the columns whose bounds are dropped (-F);
- the public Q* problems (../shared/instances/qp) with their data moved by seeded amounts (-P1, -P2): the costs,
  the column bounds and the rows' sides moved around a point that stays feasible, the Hessian rescaled by a
  factor drawn from 1e-3 .. 1e3; and -N1, P1 with each equation made a range 1e-9 of its side wide;
- CVXQP-like problems at other sizes (CVXR<kind>-<n>): a random sparse Hessian over all columns, rows of three
  entries, equations met at a point inside the box;
- small dense ones (HSR-, DUALCR-, PRIMALCR-, DUALR-, PRIMALR-) at several sizes (bench/qp_shapes.py).
Writes <out>/<name>.mat and <out>/README.md. The reference is the least objective of the points, feasible within
1e-7, of Clarabel at its own tolerances (solved), Clarabel at 1e-12 (solved or almost) and HiGHS's QP solver
(optimal), where at least two of them gave one and all that did agree within 1e-6 relative; the others are left
out of the README, their files kept (at its own tolerances Clarabel stopped 5.8e-5 of the objective above the
optimum of a moved QBORE3D, where HiGHS's QP solver failed).

Run: python bench/qp_heldout2.py --out DIR [--jobs 3] [--only PREFIX,..], then
python bench/qp.py --dir DIR --tools quelvo,clarabel --repeat 3 --out bench/results/qp_heldout2.md
"""
import argparse
import math
import os
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np
import scipy.io
import scipy.sparse as sp

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import qp  # noqa: E402
import qp_shapes as sh  # noqa: E402
from qp_lprelax import MIP, lp_of  # noqa: E402

PUBLIC = qp.DEFAULT_DIR
INF = math.inf
REF_TIMELIMIT = 30.0  # the references' solves; a peer that needs more leaves the problem out
REF_TOL = 1e-12  # Clarabel's tolerances for its second answer


def _scale(c):
    nz = np.abs(c[c != 0])
    return float(np.median(nz)) if nz.size else 1.0


def _embed(Pk, cols, n):
    E = sp.csr_matrix((np.ones(len(cols)), (np.arange(len(cols)), cols)), shape=(len(cols), n))
    return sp.csc_matrix(E.T @ sp.csc_matrix(Pk) @ E)


# ---- Hessians added to a MIP instance's relaxation ----

def hess_diag(A, c, clo, cup, rng):
    n = A.shape[1]
    return sp.diags(_scale(c) * 10 ** rng.uniform(-2, 0, n)).tocsc(), clo, cup


def hess_gram(A, c, clo, cup, rng):
    n = A.shape[1]
    k = max(2, int(round(0.03 * n)))
    cols = np.sort(rng.choice(n, k, replace=False))
    V = rng.standard_normal((int(rng.integers(3, 6)), k))
    return _embed(V.T @ V * _scale(c), cols, n), clo, cup


def hess_chain(A, c, clo, cup, rng):
    n = A.shape[1]
    D = sp.diags([np.ones(n - 1), -np.ones(n - 1)], [0, 1], shape=(n - 1, n))
    w = sp.diags(_scale(c) * 10 ** rng.uniform(-1, 1, n - 1))
    return sp.csc_matrix(D.T @ w @ D), clo, cup


def hess_free(A, c, clo, cup, rng):
    """columns made free, strictly convex along them (so the problem keeps an optimum)"""
    n = A.shape[1]
    k = max(1, int(round(0.1 * n)))
    cols = np.sort(rng.choice(n, k, replace=False))
    B = sp.random(max(1, k // 2), k, density=min(1.0, 3.0 / k), random_state=rng, data_rvs=rng.standard_normal)
    Pk = (B.T @ B + sp.diags(rng.uniform(0.05, 1.0, k))) * _scale(c)
    clo, cup = clo.copy(), cup.copy()
    clo[cols], cup[cols] = -INF, INF
    return _embed(Pk, cols, n), clo, cup


HESSIANS = dict(D=hess_diag, G=hess_gram, C=hess_chain, F=hess_free)


def mip_problems():
    for f in sorted(os.listdir(MIP)):
        if f.endswith(".mps"):
            for i, key in enumerate(HESSIANS):
                yield f"{f[:-4].upper()}-{key}", ("mip", f, key, 2000 + i)


def build_mip(f, key, seed):
    A, c, clo, cup, rlo, rup = lp_of(os.path.join(MIP, f))
    P, clo, cup = HESSIANS[key](A, c, clo, cup, np.random.default_rng(seed))
    return P, c, A, rlo, rup, clo, cup, 0.0


# ---- public Q* problems with their data moved ----

def q_problems():
    for f in sorted(os.listdir(PUBLIC)):
        if f.startswith("Q") and f.endswith(".mat"):
            for s in (1, 2):
                yield f"{f[:-4]}-P{s}", ("moved", f, s)
            yield f"{f[:-4]}-N1", ("moved", f, 1, True)


def build_moved(f, s, narrow=False, point=False):
    """around the original's optimum x*: a point xt near it (inside the bounds, which move out to hold it), the rows'
    sides moved by A(xt - x*) and by a seeded slack on inequalities, costs moved by up to 20 %, the Hessian scaled;
    point: (the problem, xt)"""
    pb = qp.read(os.path.join(PUBLIC, f))
    rng = np.random.default_rng(100 * s + sum(map(ord, f)))
    cl = qp.run_clarabel(pb)
    if cl.get("x") is None:
        return None
    xs = np.asarray(cl["x"])
    n = pb["n"]
    clo, cup = pb["clo"].copy(), pb["cup"].copy()
    width = np.where(np.isfinite(clo) & np.isfinite(cup), cup - clo, np.maximum(1.0, np.abs(xs)))
    xt = xs + 0.01 * width * rng.standard_normal(n) * (rng.uniform(size=n) < 0.5)
    shift = 0.01 * np.maximum(1.0, np.abs(np.where(np.isfinite(clo), clo, np.where(np.isfinite(cup), cup, 0.0))))
    move = rng.uniform(size=n) < 0.3
    # (xt within the bounds as they were: the peer's point lies up to 1e-9 beyond a bound, which would
    # otherwise move to it)
    xt = np.clip(xt, clo, cup)
    near = lambda v, b: np.isfinite(b) & (np.abs(v - b) <= 1e-7 * np.maximum(1.0, np.abs(b)))  # noqa: E731
    xt = np.where(near(xt, clo), clo, np.where(near(xt, cup), cup, xt))
    clo = np.where(move & np.isfinite(clo), clo + shift * rng.standard_normal(n), clo)
    cup = np.where(move & np.isfinite(cup), cup + shift * rng.standard_normal(n), cup)
    clo, cup = np.minimum(clo, xt), np.maximum(cup, xt)
    ax_s, ax_t = pb["A"] @ xs, pb["A"] @ xt
    # equations stay equations, met at xt; the other sides move with it, some opened by a slack
    eq = pb["rlo"] == pb["rup"]
    slack = 0.01 * np.maximum(1.0, np.abs(ax_t)) * rng.uniform(0, 1, pb["m"]) * (rng.uniform(size=pb["m"]) < 0.3)
    rlo = pb["rlo"] + (ax_t - ax_s) - slack
    rup = pb["rup"] + (ax_t - ax_s) + slack
    rlo, rup = np.minimum(rlo, ax_t), np.maximum(rup, ax_t)
    rlo, rup = np.where(eq, ax_t, rlo), np.where(eq, ax_t, rup)
    if narrow:  # each equation a range of 1e-9 of its side around it
        half = 0.5e-9 * np.maximum(1.0, np.abs(ax_t))
        rlo, rup = np.where(eq, ax_t - half, rlo), np.where(eq, ax_t + half, rup)
    q = pb["q"] * (1 + 0.2 * rng.uniform(-1, 1, n))
    P = pb["P"] * 10 ** rng.uniform(-3, 3)
    data = P, q, pb["A"], rlo, rup, clo, cup, pb["r"]
    return (data, xt) if point else data


# ---- CVXQP-like at other sizes ----

def cvx_problems():
    for n in (400, 1800, 5000):
        for kind in (1, 2, 3):
            yield f"CVXR{kind}-{n}", ("cvx", kind, n)


def build_cvx(kind, n):
    rng = np.random.default_rng(7 * n + kind)
    m = {1: n // 2, 2: n // 4, 3: 3 * n // 4}[kind]
    cols = np.stack([rng.choice(n, 3, replace=False) for _ in range(n)])
    B = sp.csr_matrix((rng.uniform(0.5, 2.0, 3 * n), (np.repeat(np.arange(n), 3), cols.ravel())), shape=(n, n))
    P = sp.csc_matrix(B.T @ sp.diags(rng.uniform(1, n, n)) @ B)
    acols = np.stack([rng.choice(n, 3, replace=False) for _ in range(m)])
    A = sp.csc_matrix((np.tile([1.0, 2.0, 3.0], m), (np.repeat(np.arange(m), 3), acols.ravel())), shape=(m, n))
    x0 = rng.uniform(0.1, 10.0, n)
    b = A @ x0
    q = rng.standard_normal(n) * n
    return P, q, A, b, b, np.full(n, 0.1), np.full(n, 10.0), 0.0


# ---- small dense ones ----

def hs_random(n, seed):
    """a dense strictly convex objective over n columns, n // 2 dense inequality rows, a box on half the columns"""
    rng = np.random.default_rng(seed)
    M = rng.standard_normal((n, n))
    P = M.T @ M + 0.1 * np.eye(n)
    A = rng.standard_normal((max(1, n // 2), n))
    x0 = rng.standard_normal(n)
    up = A @ x0 + rng.uniform(0, 1, A.shape[0])
    box = rng.uniform(size=n) < 0.5
    return (sp.csc_matrix(P), 10 * rng.standard_normal(n), sp.csc_matrix(A), np.full(A.shape[0], -INF), up,
            np.where(box, x0 - 1, -INF), np.where(box, x0 + 1, INF), 0.0)


SMALL = ([(f"HSR-{n}", ("small", "hs", n)) for n in (3, 6, 10, 16, 25)]
         + [(f"DUALCR-{n}-{m}", ("small", "dualc", n, m)) for n, m in ((6, 150), (10, 350), (15, 600))]
         + [(f"PRIMALCR-{n}-{m}", ("small", "primalc", n, m)) for n, m in ((150, 6), (300, 10), (450, 12))]
         + [(f"DUALR-{n}", ("small", "dual", n)) for n in (60, 100, 140)]
         + [(f"PRIMALR-{n}-{m}", ("small", "primal", n, m)) for n, m in ((200, 60), (600, 100))])


def build_small(kind, *size):
    seed = 31 + sum(size)
    if kind == "hs":
        return hs_random(size[0], seed)
    if kind == "dualc":
        return sh.dualc(*size, seed) + (0.0,)
    if kind == "primalc":
        return sh.primal_dense(*size, seed, big=True) + (0.0,)
    if kind == "dual":
        return sh.dual_dense(size[0], seed) + (0.0,)
    return sh.primal_dense(*size, seed) + (0.0,)


BUILDERS = dict(mip=build_mip, moved=build_moved, cvx=build_cvx, small=build_small)


def catalogue():
    return list(mip_problems()) + list(q_problems()) + list(cvx_problems()) + SMALL


def write(path, P, q, A, rlo, rup, clo, cup, r):
    m, n = A.shape
    big = 1e20
    lo = np.concatenate([rlo, clo])
    up = np.concatenate([rup, cup])
    lo, up = np.where(np.isfinite(lo), lo, -big), np.where(np.isfinite(up), up, big)
    P = sp.csc_matrix(P)
    P = sp.csc_matrix(0.5 * (P + P.T))
    full = sp.vstack([sp.csc_matrix(A), sp.identity(n)], format="csc")
    scipy.io.savemat(path, dict(n=n, m=m + n, A=full, l=lo, u=up, P=P, q=np.asarray(q, float), r=float(r)))
    return m, n, A.nnz + P.nnz


def make(item):
    """builds one problem, writes it, returns its README line or None where the peers give no reference"""
    name, recipe, out = item
    os.environ.setdefault("QP_BENCH_TIMELIMIT", str(REF_TIMELIMIT))
    data = BUILDERS[recipe[0]](*recipe[1:])
    if data is None:
        print(name, "not built", flush=True)
        return None
    path = os.path.join(out, name + ".mat")
    m, n, nnz = write(path, *data)
    pb = qp.read(path)
    runs = dict(tight=qp.run_clarabel(pb, tol=REF_TOL), clarabel=qp.run_clarabel(pb), highs=qp.run_highspy(pb))
    good = dict(tight=("Solved", "AlmostSolved"), clarabel=("Solved",), highs=("Optimal",))
    found = {}
    for k, r in runs.items():
        f, viol = qp.measure(pb, r["x"]) if r.get("x") is not None else (None, INF)
        if f is not None and r["status"] in good[k] and viol <= 1e-7:
            found[k] = f
    print(name, {k: (r["status"], found.get(k)) for k, r in runs.items()}, flush=True)
    fc = min(found.values()) if len(found) >= 2 else None
    if fc is None or any(abs(f - fc) > 1e-6 * max(1.0, abs(fc)) for f in found.values()):
        return None
    return f"| {name} | {n} | {m} | {nnz} | {fc:.12g} |"


def build_set(items, maker, out, jobs, partial):
    """the items' files built by maker, and out/README.md their references' table (partial: a README's lines
    for other names stay)"""
    with ProcessPoolExecutor(jobs) as ex:
        lines = list(ex.map(maker, items))
    kept = [ln for ln in lines if ln]
    print(f"{len(kept)} of {len(items)} with a reference")
    readme = os.path.join(out, "README.md")
    built = {nm for nm, _, _ in items}
    if partial and os.path.exists(readme):
        with open(readme) as fh:
            kept += [ln.rstrip("\n") for ln in fh if ln.startswith("| ") and ln.split("|")[1].strip() not in built
                     and not ln.startswith("| name ")]
    kept.sort(key=lambda ln: ln.split("|")[1].strip())
    with open(readme, "w") as fh:
        fh.write("\n".join(["| name | cols | rows | nnz | objective |", "|---|---:|---:|---:|---:|"] + kept) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--only", default="", help="name prefixes, comma separated")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    items = [(nm, rc, a.out) for nm, rc in catalogue()
             if not a.only or any(nm.startswith(p) for p in a.only.split(","))]
    build_set(items, make, a.out, a.jobs, bool(a.only))


if __name__ == "__main__":
    main()

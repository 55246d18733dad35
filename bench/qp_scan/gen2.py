"""Harder families (same case format as gen.py)."""
import math

import numpy as np

import gen
from gen import INF, build, case, fobj, logn, pick, psd, sparse_mat, COLKINDS, ROWKINDS


def fam_colscale(seed):
    """a base case with columns x = S x~ (S = 10^U(-3,3)) and the objective times 10^U(-6,6)"""
    rng = np.random.default_rng(210000 + seed)
    c = [gen.fam_degen, gen.fam_nearpar, gen.fam_illcond, gen.fam_lptiny, gen.fam_boxrank][seed % 5](seed + 11000)
    n = c["n"]
    a = float(rng.choice([1, 2, 3]))
    S = 10 ** rng.uniform(-a, a, n)
    w = float(10 ** rng.uniform(-6, 6))
    P = w * (S[:, None] * c["P"] * S[None, :])
    q = w * S * c["q"]
    A = c["A"] * S[None, :]
    clo, cup = c["clo"] / S, c["cup"] / S
    xs = c["xs"] / S
    trip = gen.triplets(rng, P, "upper")
    return case(P, q, A, c["rlo"], c["rup"], clo, cup, xs, f"cols x 10^U(-{a:g},{a:g}), obj x {w:.1e}; " + c["desc"],
                trip=trip, sense=c["sense"])


def fam_mags(seed):
    """multipliers and reduced costs over 1e-6 .. 1e4, x* entries up to 1e5, rows of mixed sizes"""
    rng = np.random.default_rng(220000 + seed)
    n = logn(rng, 3, 200)
    m = int(rng.integers(1, 2 * n + 1))
    pk = str(rng.choice(["full", "rank", "diag", "ill"]))
    P = psd(rng, n, pk, rank=int(rng.integers(0, n)), cond=1e6)
    A = sparse_mat(rng, m, n, 0.3) * (10 ** rng.uniform(-2, 2, (m, 1)))
    x = rng.standard_normal(n) * 10 ** rng.uniform(-1, float(rng.choice([2, 3, 5])), n)
    rk = pick(rng, ROWKINDS[:11], [0.5, 1, 1, 1, 1, 1, 1, 0.5, 0.5, 0.5, 0.5], m)
    ck = pick(rng, COLKINDS, [1, 1, 1, 1, 1, 1, 0.3, 0.5, 0.5], n)
    q, rlo, rup, clo, cup, y, d = build(rng, P, A, x, rk, ck, ymag=1.0, dmag=1.0)
    # redraw multipliers with wide magnitudes, same signs
    ym = np.sign(y) * 10 ** rng.uniform(-6, 4, m)
    dm = np.sign(d) * 10 ** rng.uniform(-6, 4, n)
    q = -P @ x + A.T @ ym + dm
    desc = f"n {n} m {m} P {pk} |x*| max {np.max(np.abs(x)):.1e}"
    return case(P, q, A, rlo, rup, clo, cup, x, desc, rng=rng)


def fam_manyact(seed):
    """degenerate vertex: 1.5n .. 3n rows through x*, most with zero multiplier, a low-rank or tiny Hessian"""
    rng = np.random.default_rng(230000 + seed)
    n = logn(rng, 3, 150)
    m = int(rng.integers(int(1.5 * n) + 1, 3 * n + 2))
    pk = str(rng.choice(["rank", "tiny", "zero_plus", "diag"]))
    if pk == "tiny":
        P = psd(rng, n, "rank", rank=int(rng.integers(1, n + 1)), scale=1e-9)
    elif pk == "zero_plus":
        P = np.zeros((n, n)); P[0, 0] = 1.0
    else:
        P = psd(rng, n, pk, rank=int(rng.integers(0, n)))
    A = sparse_mat(rng, m, n, float(rng.choice([0.1, 0.3, 0.8])), ints=True)
    x = np.round(rng.standard_normal(n) * 3)
    rk = pick(rng, ["Gact", "Gdeg", "Lact", "Ldeg", "E", "Rdeg"], [1, 3, 1, 3, 0.3, 0.5], m)
    ck = pick(rng, ["lo", "lodeg", "up", "updeg", "box", "free"], [1, 2, 1, 2, 1, 0.5], n)
    q, rlo, rup, clo, cup, y, d = build(rng, P, A, x, rk, ck)
    # keep the equality rows below n in number
    desc = f"n {n} m {m} P {pk} zero-multiplier active rows {sum(k.endswith('deg') for k in rk)}"
    return case(P, q, A, rlo, rup, clo, cup, x, desc, rng=rng)


def fam_dupcols(seed):
    """copies of columns (same rows, same Hessian links, same costs): the optimum is a set, x* one point of it"""
    rng = np.random.default_rng(240000 + seed)
    n0 = logn(rng, 3, 100)
    m = int(rng.integers(1, n0 + 1))
    P0 = psd(rng, n0, str(rng.choice(["full", "rank", "diag"])), rank=int(rng.integers(1, n0 + 1)))
    A0 = sparse_mat(rng, m, n0, 0.4)
    k = int(rng.integers(1, n0 + 1))
    src = rng.choice(n0, k)
    T = np.vstack([np.eye(n0), np.eye(n0)[src]])  # x0 = T' x  (the copies add into the original)
    n = n0 + k
    P = T @ P0 @ T.T
    A = A0 @ T.T
    x = rng.standard_normal(n)
    # split each original value among its copies: columns box-free or with inactive boxes, rows any
    rk = pick(rng, ROWKINDS[:11], [1, 1, 1, 1, 1, 1, 1, 0.5, 0.5, 0.5, 0.5], m)
    ck = pick(rng, ["free", "box", "onelo", "oneup"], [1, 2, 1, 1], n)
    # copies must carry the same reduced cost as their original (0 here: no active bounds)
    q, rlo, rup, clo, cup, y, d = build(rng, P, A, x, rk, ck)
    return case(P, q, A, rlo, rup, clo, cup, x, f"n {n} ({k} copies) m {m}", rng=rng)


def fam_dense(seed):
    """dense Hessian and rows at n 100 .. 300"""
    rng = np.random.default_rng(250000 + seed)
    n = int(rng.integers(100, 301))
    m = int(rng.integers(10, n))
    P = psd(rng, n, str(rng.choice(["full", "rank"])), rank=int(rng.integers(n // 4, n)), dens=1.0) / n
    A = sparse_mat(rng, m, n, 1.0)
    x = rng.standard_normal(n)
    rk = pick(rng, ROWKINDS[:11], [1, 1, 1, 1, 1, 1, 1, 0.5, 0.5, 0.5, 0.5], m)
    ck = pick(rng, COLKINDS, [1, 1, 1, 1, 1, 1, 0.3, 0.5, 0.5], n)
    q, rlo, rup, clo, cup, y, d = build(rng, P, A, x, rk, ck)
    return case(P, q, A, rlo, rup, clo, cup, x, f"n {n} m {m} dense", rng=rng)


def fam_warm2(seed):
    """re-solves after Hessian changes (chgMQObj on every entry), sense kept; max QPs too; an infeasible step"""
    rng = np.random.default_rng(260000 + seed)
    n = logn(rng, 3, 120)
    m = int(rng.integers(1, n + 2))
    A = sparse_mat(rng, m, n, 0.3)
    types = list(rng.choice(["E", "G", "L", "R"], m, p=[0.15, 0.35, 0.35, 0.15]))
    sense = -1 if seed % 2 else 1
    mode = seed % 3  # 0: Hessian changes; 1: Hessian changes + an infeasible step; 2: Hessian to zero and back
    states = []
    for k in range(4):
        if mode == 2 and k == 1:
            P = np.zeros((n, n)); P[0, 0] = 1e-8
        else:
            P = psd(rng, n, str(rng.choice(["full", "rank", "diag"])), rank=int(rng.integers(0, n)))
        x = rng.standard_normal(n)
        q, rlo, rup, clo, cup, _, _ = gen._types_state(rng, P, A, types, n, x)
        st = dict(P=sense * P, q=sense * q, rlo=rlo, rup=rup, clo=clo, cup=cup, xs=x, fstar=sense * fobj(P, q, x),
                  expect="optimal")
        if mode == 1 and k == 2:
            # column 0 bounds crossed: lower above upper is refused by chgBounds? use a row instead: an E row
            # and its L copy beyond: make bound box empty through rows: shift an E row's copy... simplest: a
            # column box that the E rows cannot meet is hard to certify; use lo > up on one column
            st.update(clo=clo.copy(), cup=cup.copy(), expect="infeasible")
            st["clo"][0], st["cup"][0] = 1.0, 0.0
        states.append(st)
    first = states[0]
    c = case(first["P"], first["q"], A, first["rlo"], first["rup"], first["clo"], first["cup"], first["xs"],
             f"n {n} m {m} mode {mode} sense {sense}", sense=sense, rng=rng, warm=states[1:])
    c["types"] = types
    return c


def fam_unb2(seed):
    """unbounded: a ray u along which inequality rows strictly open (a'u > 0 on G rows), Hessian with a flat
    direction exactly u, costs of every size, bounded columns elsewhere"""
    rng = np.random.default_rng(270000 + seed)
    n = logn(rng, 3, 150)
    u = np.zeros(n)
    supp = rng.choice(n, int(rng.integers(1, min(n, 6) + 1)), replace=False)
    u[supp] = rng.choice([-1.0, 1.0, 0.5, 2.0], len(supp))
    r = int(rng.integers(0, n))
    B = sparse_mat(rng, r, n, 0.5) if r else np.zeros((0, n))
    B = B - np.outer(B @ u, u) / (u @ u)
    P = B.T @ B * float(10 ** rng.uniform(-3, 3))
    P = 0.5 * (P + P.T)
    m = int(rng.integers(1, 2 * n + 1))
    A = sparse_mat(rng, m, n, 0.4)
    x0 = rng.standard_normal(n)
    au = A @ u
    ax = A @ x0
    rlo, rup = np.full(m, -INF), np.full(m, INF)
    for i in range(m):
        s = rng.uniform(0, 1) * (rng.random() < 0.5)  # many rows tight at x0
        if au[i] > 1e-12:
            rlo[i] = ax[i] - s
        elif au[i] < -1e-12:
            rup[i] = ax[i] + s
        else:
            rlo[i], rup[i] = ax[i] - s, ax[i] + s
    clo, cup = x0 - rng.uniform(0, 2, n), x0 + rng.uniform(0, 2, n)
    clo[u > 0] = np.where(rng.random(int(np.sum(u > 0))) < 0.5, clo[u > 0], -INF)
    cup[u > 0] = INF
    cup[u < 0] = np.where(rng.random(int(np.sum(u < 0))) < 0.5, cup[u < 0], INF)
    clo[u < 0] = -INF
    slope = float(10 ** rng.uniform(-3, 2))
    q = rng.standard_normal(n) * float(10 ** rng.uniform(-2, 3))
    q = q - (q @ u + slope * (u @ u)) * u / (u @ u)
    sense = 1 if seed % 2 else -1
    P_l, q_l = (P, q) if sense == 1 else (-P, -q)
    desc = f"n {n} m {m} rank {r} |supp u| {len(supp)} slope {slope:.2g}" + (" max" if sense < 0 else "")
    return case(P_l, q_l, A, rlo, rup, clo, cup, x0, desc, sense=sense, rng=rng, expect="unbounded", ray=u)


def fam_infeas2(seed):
    """infeasible: E rows of full column rank with column boxes they miss (certificate: the box's
    range of a combination), or long chains of L rows against one G row, Hessian of any rank"""
    rng = np.random.default_rng(280000 + seed)
    n = logn(rng, 3, 150)
    P = psd(rng, n, str(rng.choice(["full", "rank", "diag"])), rank=int(rng.integers(0, n)))
    x0 = rng.standard_normal(n)
    if seed % 2 == 0:
        m = int(rng.integers(2, 3 * n + 2))
        A = sparse_mat(rng, m, n, 0.3)
        rup = A @ x0 + rng.uniform(0, 1, m) * (rng.random(m) < 0.5)
        k = int(rng.integers(2, min(m, 25) + 1))
        idx = rng.choice(m, k, replace=False)
        w = 10 ** rng.uniform(-2, 2, k)
        a = w @ A[idx]
        b = float(w @ rup[idx])
        gap = float(np.sum(w)) * max(1.0, abs(b) / np.sum(w)) * float(10 ** rng.uniform(-3, -1))
        A = np.vstack([A, a])
        rlo = np.append(np.full(m, -INF), b + gap)
        rup = np.append(rup, INF)
        clo, cup = np.full(n, -INF), np.full(n, INF)
        desc = f"n {n} m {m + 1}: {k} L rows (weights 1e-2..1e2) against a G row, gap {gap:.2g}"
    else:
        me = int(rng.integers(1, n + 1))
        A = sparse_mat(rng, me, n, 0.5)
        clo, cup = x0 - rng.uniform(0.1, 1, n), x0 + rng.uniform(0.1, 1, n)
        w = rng.standard_normal(me)
        a = w @ A
        hi = float(np.sum(np.where(a > 0, a * cup, a * clo)))
        b = A @ x0
        gap = max(1.0, abs(hi)) * float(10 ** rng.uniform(-3, -1))
        # shift the E sides so that w'(Ax) = w'b' > max over the box of a'x
        shift = (hi + gap - float(w @ b)) * w / (w @ w)
        rlo = rup = b + shift
        desc = f"n {n} m {me}: E rows whose combination misses the box by {gap:.2g}"
    q = rng.standard_normal(n)
    return case(P, q, A, rlo, rup, clo, cup, None, desc, rng=rng, expect="infeasible")


FAMILIES = dict(colscale=fam_colscale, mags=fam_mags, manyact=fam_manyact, dupcols=fam_dupcols, dense=fam_dense,
                warm2=fam_warm2, unb2=fam_unb2, infeas2=fam_infeas2)

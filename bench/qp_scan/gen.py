"""Generators of convex QPs with known answers. Each family(seed) returns a case dict:

  n, P (dense symmetric, the objective 0.5 x'Px + q'x *as loaded*, in the loaded sense), trip (the Hessian
  triplets to load: rows, cols, vals), q, A (dense m x n), rlo, rup (row sides as loaded, +-inf or +-1e20),
  clo, cup, sense (1 min, -1 max), expect ('optimal', 'unbounded', 'infeasible'), fstar (optimum of the loaded
  objective in its own sense), xs (a known optimal point), ray (for unbounded), desc,
  warm: list of later states (dicts with q, clo, cup, rlo, rup, fstar, xs) for re-solves.

Reference by construction: x* and multipliers with the right signs, q = -P x* + A'y + d (minimisation form).
"""
import math

import numpy as np

INF = math.inf


def logn(rng, lo=3, hi=300):
    return int(round(math.exp(rng.uniform(math.log(lo), math.log(hi)))))


def sparse_mat(rng, m, n, dens, ints=False):
    A = rng.standard_normal((m, n)) * (rng.random((m, n)) < dens)
    if ints:
        A = np.round(A * 3)
    for i in range(m):  # no empty row by accident
        if not A[i].any():
            A[i, rng.integers(n)] = 1.0 if ints else rng.standard_normal()
    return A


def psd(rng, n, kind, rank=None, scale=1.0, cond=1e8, dens=0.3):
    if kind == "zero":
        return np.zeros((n, n))
    if kind == "rank":
        r = rank if rank is not None else int(rng.integers(0, n))
        B = sparse_mat(rng, r, n, dens) if r > 0 else np.zeros((0, n))
        return scale * (B.T @ B)
    if kind == "full":
        B = sparse_mat(rng, n, n, dens)
        return scale * (B.T @ B + np.diag(rng.uniform(0.1, 1, n)))
    if kind == "diag":
        return scale * np.diag(rng.uniform(0.1, 2, n))
    if kind == "ill":
        Q, _ = np.linalg.qr(rng.standard_normal((n, n)))
        ev = np.logspace(0, -math.log10(cond), n)
        rng.shuffle(ev)
        P = (Q * ev) @ Q.T
        return scale * 0.5 * (P + P.T)
    raise ValueError(kind)


ROWKINDS = ["E", "Gact", "Gdeg", "Lact", "Ldeg", "Gin", "Lin", "Ract_lo", "Ract_up", "Rin", "Rdeg", "N"]
COLKINDS = ["free", "box", "lo", "lodeg", "up", "updeg", "fix", "onelo", "oneup"]


def build(rng, P, A, x, rowkinds, colkinds, ymag=1.0, dmag=1.0, slack=1.0):
    """sides, bounds, multipliers by kind; returns q, rlo, rup, clo, cup, y, d"""
    m, n = A.shape
    ax = A @ x
    rlo, rup, y = np.full(m, -INF), np.full(m, INF), np.zeros(m)
    for i, k in enumerate(rowkinds):
        s = slack * rng.uniform(0.1, 2)
        mag = ymag * rng.uniform(0.1, 2)
        if k == "E":
            rlo[i] = rup[i] = ax[i]; y[i] = mag * rng.choice([-1, 1]) * (rng.random() < 0.85)
        elif k == "Gact":
            rlo[i] = ax[i]; y[i] = mag
        elif k == "Gdeg":
            rlo[i] = ax[i]
        elif k == "Lact":
            rup[i] = ax[i]; y[i] = -mag
        elif k == "Ldeg":
            rup[i] = ax[i]
        elif k == "Gin":
            rlo[i] = ax[i] - s
        elif k == "Lin":
            rup[i] = ax[i] + s
        elif k == "Ract_lo":
            rlo[i], rup[i], y[i] = ax[i], ax[i] + s, mag
        elif k == "Ract_up":
            rlo[i], rup[i], y[i] = ax[i] - s, ax[i], -mag
        elif k == "Rin":
            rlo[i], rup[i] = ax[i] - s, ax[i] + s * rng.uniform(0.5, 2)
        elif k == "Rdeg":
            rlo[i], rup[i] = ax[i], ax[i] + s
        elif k == "N":
            pass
        else:
            raise ValueError(k)
    clo, cup, d = np.full(n, -INF), np.full(n, INF), np.zeros(n)
    for j, k in enumerate(colkinds):
        s = slack * rng.uniform(0.1, 2)
        mag = dmag * rng.uniform(0.1, 2)
        if k == "free":
            pass
        elif k == "box":
            clo[j], cup[j] = x[j] - s, x[j] + s * rng.uniform(0.5, 2)
        elif k == "lo":
            clo[j], d[j] = x[j], mag
            if rng.random() < 0.5:
                cup[j] = x[j] + s
        elif k == "lodeg":
            clo[j] = x[j]
            if rng.random() < 0.5:
                cup[j] = x[j] + s
        elif k == "up":
            cup[j], d[j] = x[j], -mag
            if rng.random() < 0.5:
                clo[j] = x[j] - s
        elif k == "updeg":
            cup[j] = x[j]
            if rng.random() < 0.5:
                clo[j] = x[j] - s
        elif k == "fix":
            clo[j] = cup[j] = x[j]; d[j] = mag * rng.choice([-1, 0, 1])
        elif k == "onelo":
            clo[j] = x[j] - s
        elif k == "oneup":
            cup[j] = x[j] + s
        else:
            raise ValueError(k)
    q = -P @ x + A.T @ y + d
    return q, rlo, rup, clo, cup, y, d


def fobj(P, q, x):
    return float(0.5 * x @ (P @ x) + q @ x)


def triplets(rng, P, mode="upper"):
    """triplets (r, c, v) whose sum per unordered pair is the symmetric P's entry (i <= j)"""
    n = P.shape[0]
    I, J = np.nonzero(np.triu(P))
    r, c, v = [], [], []
    for i, j in zip(I, J):
        val = P[i, j]
        if mode == "upper":
            r.append(i), c.append(j), v.append(val)
        elif mode == "lower":
            r.append(j), c.append(i), v.append(val)
        elif mode == "mixed":
            if rng.random() < 0.5:
                r.append(i), c.append(j), v.append(val)
            else:
                r.append(j), c.append(i), v.append(val)
        elif mode == "dup":
            k = int(rng.integers(1, 4))
            parts = rng.standard_normal(k - 1) * abs(val)
            parts = list(parts) + [val - float(np.sum(parts))]
            for pv in parts:
                if rng.random() < 0.5:
                    r.append(i), c.append(j), v.append(pv)
                else:
                    r.append(j), c.append(i), v.append(pv)
        else:
            raise ValueError(mode)
    if mode == "dup":  # pairs that cancel out exactly
        for _ in range(int(rng.integers(0, n + 1))):
            i, j = rng.integers(n, size=2)
            if P[i, j] == 0 and i != j:
                w = float(rng.standard_normal())
                r += [i, j]
                c += [j, i]
                v += [w, -w]
    order = rng.permutation(len(v))
    return (np.array(r, np.int64)[order], np.array(c, np.int64)[order], np.array(v, float)[order])


def P_from_triplets(n, trip):
    P = np.zeros((n, n))
    for i, j, v in zip(*trip):
        if i == j:
            P[i, i] += v
        else:
            P[i, j] += v
            P[j, i] += v
    return P


def case(P, q, A, rlo, rup, clo, cup, xs, desc, sense=1, trip=None, rng=None, expect="optimal", ray=None,
         warm=None, fstar=None):
    n = P.shape[0]
    if trip is None:
        trip = triplets(rng, P, "upper")
    if fstar is None and xs is not None:
        fstar = fobj(P, q, xs)
    return dict(n=n, P=P, trip=trip, q=q, A=A, rlo=rlo, rup=rup, clo=clo, cup=cup, xs=xs, fstar=fstar, desc=desc,
                sense=sense, expect=expect, ray=ray, warm=warm or [])


def pick(rng, kinds, probs, size):
    p = np.array(probs, float)
    return list(rng.choice(kinds, size=size, p=p / p.sum()))


# ---------------------------------------------------------------- families

def fam_degen(seed):
    """inequality rows, many active at x* with zero multiplier, some rows through x* beyond n (degenerate vertex)"""
    rng = np.random.default_rng(10000 + seed)
    n = logn(rng)
    m = int(rng.integers(1, 2 * n + 2))
    pk = str(rng.choice(["full", "rank", "diag", "rank"]))
    P = psd(rng, n, pk, rank=int(rng.integers(0, n)))
    A = sparse_mat(rng, m, n, float(rng.choice([0.05, 0.2, 0.6])), ints=bool(rng.random() < 0.5))
    x = np.round(rng.standard_normal(n) * 4) / 4
    rk = pick(rng, ROWKINDS[:11], [0.5, 1, 2, 1, 2, 0.5, 0.5, 0.5, 0.5, 0.3, 1], m)
    ck = pick(rng, COLKINDS, [1, 1, 1, 2, 1, 2, 0.3, 0.5, 0.5], n)
    q, rlo, rup, clo, cup, y, d = build(rng, P, A, x, rk, ck)
    desc = f"n {n} m {m} P {pk} deg rows {sum(k.endswith('deg') for k in rk)}"
    return case(P, q, A, rlo, rup, clo, cup, x, desc, rng=rng)


def fam_boxrank(seed):
    """row-free, box bounds (some one-sided / free), rank-deficient Hessian"""
    rng = np.random.default_rng(20000 + seed)
    n = logn(rng)
    r = int(rng.integers(0, n))
    P = psd(rng, n, "rank", rank=r, dens=float(rng.choice([0.1, 0.5, 1.0])), scale=float(10 ** rng.uniform(-3, 3)))
    x = np.round(rng.standard_normal(n) * 8) / 8
    # a column with no curvature must sit at a bound or have zero net cost
    ck = pick(rng, ["box", "lo", "lodeg", "up", "updeg", "fix", "onelo", "oneup", "free"], [2, 2, 1, 2, 1, 0.3, 0.5, 0.5, 0.5], n)
    q, rlo, rup, clo, cup, y, d = build(rng, P, np.zeros((0, n)), x, [], ck, dmag=float(10 ** rng.uniform(-2, 2)))
    desc = f"n {n} rank {r}"
    return case(P, q, np.zeros((0, n)), rlo, rup, clo, cup, x, desc, rng=rng)


def fam_nearpar(seed):
    """mixed equality / inequality rows with near-parallel pairs (a, a + eps v), both through x*"""
    rng = np.random.default_rng(30000 + seed)
    n = logn(rng, 4, 200)
    mb = int(rng.integers(1, max(2, n // 2)))
    pk = str(rng.choice(["full", "rank", "diag"]))
    P = psd(rng, n, pk, rank=int(rng.integers(1, n)))
    base = sparse_mat(rng, mb, n, float(rng.choice([0.1, 0.5, 1.0])))
    rows, rk = [], []
    for a in base:
        rows.append(a), rk.append(str(rng.choice(["E", "Gact", "Lact", "Gdeg", "Ract_lo"])))
        for _ in range(int(rng.integers(1, 3))):
            eps = float(10 ** rng.uniform(-9, -3))
            v = np.zeros(n)
            v[rng.choice(np.flatnonzero(a) if a.any() else np.arange(n))] = 1.0
            b = (a + eps * np.linalg.norm(a) * v) * float(rng.choice([1, -1, 2.5, 1e-2, 1e2]))
            rows.append(b), rk.append(str(rng.choice(["E", "Gact", "Lact", "Gdeg", "Ldeg", "Gin", "Rdeg"])))
    A = np.array(rows)
    order = rng.permutation(len(rows))
    A, rk = A[order], [rk[i] for i in order]
    # equality rows must not exceed the columns in rank: keep E among at most n - 1 rows
    x = rng.standard_normal(n)
    ck = pick(rng, COLKINDS, [3, 2, 1, 1, 1, 1, 0.2, 0.5, 0.5], n)
    q, rlo, rup, clo, cup, y, d = build(rng, P, A, x, rk, ck)
    desc = f"n {n} m {len(rows)} P {pk}"
    return case(P, q, A, rlo, rup, clo, cup, x, desc, rng=rng)


def fam_max(seed):
    """a degenerate / near-parallel / boxrank QP maximised: -P, -q, sense maximize"""
    rng = np.random.default_rng(40000 + seed)
    sub = [fam_degen, fam_boxrank, fam_nearpar, fam_illcond][seed % 4]
    c = sub(seed + 5000)
    P, q = -c["P"], -c["q"]
    trip = (c["trip"][0], c["trip"][1], -c["trip"][2])
    return case(P, q, c["A"], c["rlo"], c["rup"], c["clo"], c["cup"], c["xs"], f"max of {sub.__name__}: " + c["desc"],
                sense=-1, trip=trip, rng=rng)


def fam_tri(seed):
    """Hessian passed as lower triangle, mixed triangles or split into duplicates (some cancelling)"""
    rng = np.random.default_rng(50000 + seed)
    mode = ["lower", "mixed", "dup", "dup"][seed % 4]
    sub = [fam_degen, fam_boxrank, fam_nearpar][seed % 3]
    c = sub(seed + 6000)
    trip = triplets(rng, c["P"], mode)
    return case(c["P"], c["q"], c["A"], c["rlo"], c["rup"], c["clo"], c["cup"], c["xs"],
                f"{mode} triplets ({len(trip[2])}) of {sub.__name__}: " + c["desc"], trip=trip, rng=rng)


def fam_inf(seed):
    """infinite sides written as +-1e20 (and beyond): column bounds, one-sided rows, ranges"""
    rng = np.random.default_rng(60000 + seed)
    c = fam_degen(seed + 7000) if seed % 2 else fam_nearpar(seed + 7000)
    big = float(rng.choice([1e20, 1e20, 1e21, 1e30]))
    for key, sgn in (("clo", -1), ("cup", 1), ("rlo", -1), ("rup", 1)):
        v = c[key].copy()
        v[np.isinf(v)] = sgn * big
        c[key] = v
    c["desc"] = f"+-{big:g} for infinity; " + c["desc"]
    return c


def fam_fixed(seed):
    """many fixed columns (lb = ub) with reduced costs of any sign and size, some with curvature links"""
    rng = np.random.default_rng(70000 + seed)
    n = logn(rng)
    m = int(rng.integers(0, n + 1))
    pk = str(rng.choice(["full", "rank", "diag"]))
    P = psd(rng, n, pk, rank=int(rng.integers(0, n)))
    A = sparse_mat(rng, m, n, 0.3)
    x = rng.standard_normal(n) * 3
    ck = pick(rng, COLKINDS, [1, 1, 1, 1, 1, 1, 4, 0.5, 0.5], n)
    rk = pick(rng, ROWKINDS, [0.5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.5], m)
    q, rlo, rup, clo, cup, y, d = build(rng, P, A, x, rk, ck, dmag=float(10 ** rng.uniform(-3, 4)))
    if rng.random() < 0.3:  # every column fixed
        clo, cup = x.copy(), x.copy()
    desc = f"n {n} m {m} P {pk} fixed {int(np.sum(clo == cup))}"
    return case(P, q, A, rlo, rup, clo, cup, x, desc, rng=rng)


def fam_empty(seed):
    """empty rows (E 0, L >= 0, G <= 0, R around 0, N) and empty columns (no row, no curvature)"""
    rng = np.random.default_rng(80000 + seed)
    c = [fam_degen, fam_fixed, fam_boxrank][seed % 3](seed + 8000)
    n = c["n"]
    A, rlo, rup = c["A"], list(c["rlo"]), list(c["rup"])
    rows = list(A)
    ne = int(rng.integers(1, 6))
    for _ in range(ne):
        k = rng.integers(5)
        rows.append(np.zeros(n))
        s = float(rng.uniform(0, 3))
        lo, up = [(0.0, 0.0), (-INF, s), (-s, INF), (-s, s * 2), (-INF, INF)][k]
        rlo.append(lo), rup.append(up)
    A = np.array(rows).reshape(len(rows), n)
    perm = rng.permutation(len(rows))
    A, rlo, rup = A[perm], np.array(rlo)[perm], np.array(rup)[perm]
    # empty columns: zero their rows and curvature, cost decides the bound
    P, q, clo, cup, xs = c["P"].copy(), c["q"].copy(), c["clo"].copy(), c["cup"].copy(), c["xs"].copy()
    A = A.copy()
    ec = rng.choice(n, int(rng.integers(1, max(2, n // 4) + 1)), replace=False)
    for j in ec:
        # removing a column's entries changes the others' stationarity: give them back through q
        q = q + P[:, j] * xs[j] + 0.0
        q -= 0  # keep float
        A_col = A[:, j].copy()
        A[:, j] = 0.0
        P[j, :] = 0.0
        P[:, j] = 0.0
        # rows through this column: their activity at xs shifts by A_col * xs[j]; move their sides with it
        shift = A_col * xs[j]
        rlo = rlo - shift
        rup = rup - shift
        lo, up = float(rng.uniform(-3, 0)), float(rng.uniform(0, 3))
        kind = rng.integers(4)
        if kind == 0:
            clo[j], cup[j], q[j], xs[j] = lo, up, 1.5, lo
        elif kind == 1:
            clo[j], cup[j], q[j], xs[j] = lo, up, -0.7, up
        elif kind == 2:
            clo[j], cup[j], q[j], xs[j] = lo, up, 0.0, 0.5 * (lo + up)
        else:
            clo[j], cup[j], q[j], xs[j] = lo, INF, 2.0, lo
    # the gradient of the others must not have changed: q_i += P_ij x_j was added above; recheck the KKT form
    desc = f"{ne} empty rows, {len(ec)} empty columns; " + c["desc"]
    out = case(P, q, A, rlo, rup, clo, cup, xs, desc, rng=rng)
    return out


def fam_lptiny(seed):
    """LPs with a tiny Hessian (1e-12 .. 1e-6 times B'B, or a few tiny diagonal entries), degenerate vertex"""
    rng = np.random.default_rng(90000 + seed)
    n = logn(rng)
    m = int(rng.integers(1, 2 * n + 1))
    eps = float(10 ** rng.uniform(-12, -6))
    if rng.random() < 0.5:
        P = psd(rng, n, "rank", rank=int(rng.integers(1, n + 1)), scale=eps)
    else:
        P = np.zeros((n, n))
        idx = rng.choice(n, int(rng.integers(1, n + 1)), replace=False)
        P[idx, idx] = eps * rng.uniform(0.5, 2, len(idx))
    A = sparse_mat(rng, m, n, float(rng.choice([0.1, 0.4])), ints=True)
    x = np.round(rng.standard_normal(n) * 2)
    rk = pick(rng, ROWKINDS[:11], [0.5, 2, 2, 2, 2, 1, 1, 0.5, 0.5, 0.3, 0.5], m)
    ck = pick(rng, COLKINDS, [0.3, 0.5, 3, 1, 3, 1, 0.2, 0.3, 0.3], n)
    q, rlo, rup, clo, cup, y, d = build(rng, P, A, x, rk, ck)
    desc = f"n {n} m {m} eps {eps:.1e}"
    return case(P, q, A, rlo, rup, clo, cup, x, desc, rng=rng)


def fam_illcond(seed):
    """strictly convex Hessian with condition number 1e6 .. 1e10, rows and bounds mixed"""
    rng = np.random.default_rng(100000 + seed)
    n = logn(rng, 3, 150)
    m = int(rng.integers(0, n + 1))
    cond = float(10 ** rng.uniform(6, 10))
    P = psd(rng, n, "ill", cond=cond, scale=float(10 ** rng.uniform(-2, 2)))
    A = sparse_mat(rng, m, n, 0.4)
    x = rng.standard_normal(n)
    rk = pick(rng, ROWKINDS, [1, 1, 0.5, 1, 0.5, 1, 1, 0.5, 0.5, 0.5, 0.3, 0.2], m)
    ck = pick(rng, COLKINDS, [3, 2, 1, 0.5, 1, 0.5, 0.2, 0.5, 0.5], n)
    q, rlo, rup, clo, cup, y, d = build(rng, P, A, x, rk, ck)
    desc = f"n {n} m {m} cond {cond:.1e}"
    return case(P, q, A, rlo, rup, clo, cup, x, desc, rng=rng)


def fam_rowscale(seed):
    """rows (and sides) scaled by 10^U(-4, 4); multipliers scaled back, so x* is unchanged"""
    rng = np.random.default_rng(110000 + seed)
    c = [fam_degen, fam_nearpar, fam_illcond, fam_lptiny][seed % 4](seed + 9000)
    m = c["A"].shape[0]
    s = 10 ** rng.uniform(-4, 4, m)
    neg = s < 0
    c["A"] = c["A"] * s[:, None]
    c["rlo"], c["rup"] = c["rlo"] * s, c["rup"] * s
    c["rlo"][np.isnan(c["rlo"])] = -INF
    c["rup"][np.isnan(c["rup"])] = INF
    c["desc"] = "rows x 10^U(-4,4); " + c["desc"]
    del neg
    return c


def _types_state(rng, P, A, types, n, x):
    """a state for fixed row types: sides, bounds, q around x (new activity pattern each time)"""
    rk = []
    for t in types:
        if t == "E":
            rk.append("E")
        elif t == "G":
            rk.append(str(rng.choice(["Gact", "Gdeg", "Gin"])))
        elif t == "L":
            rk.append(str(rng.choice(["Lact", "Ldeg", "Lin"])))
        else:
            rk.append(str(rng.choice(["Ract_lo", "Ract_up", "Rin", "Rdeg"])))
    ck = pick(rng, ["box", "lo", "lodeg", "up", "updeg", "fix"], [2, 2, 1, 2, 1, 0.3], n)
    return build(rng, P, A, x, rk, ck)


def fam_warm(seed):
    """solve, then change costs, bounds and sides (row types kept) and solve again, 3 times"""
    rng = np.random.default_rng(120000 + seed)
    n = logn(rng, 3, 200)
    m = int(rng.integers(1, n + 2))
    pk = str(rng.choice(["full", "rank", "diag"]))
    P = psd(rng, n, pk, rank=int(rng.integers(0, n)))
    A = sparse_mat(rng, m, n, 0.3)
    types = list(rng.choice(["E", "G", "L", "R"], m, p=[0.15, 0.35, 0.35, 0.15]))
    costs_only = seed % 3 == 0
    x = rng.standard_normal(n)
    q, rlo, rup, clo, cup, y, d = _types_state(rng, P, A, types, n, x)
    warm = []
    for _ in range(3):
        if costs_only:
            # same point, same sides; multipliers redrawn on what is active there (signs kept by side)
            ax = A @ x
            y2 = np.zeros(m)
            for i in range(m):
                atlo, atup = rlo[i] == ax[i], rup[i] == ax[i]
                mag = rng.uniform(0, 2) * (rng.random() < 0.7)
                y2[i] = mag * rng.choice([-1, 1]) if (atlo and atup) else mag if atlo else -mag if atup else 0.0
            d2 = np.zeros(n)
            for j in range(n):
                atlo, atup = clo[j] == x[j], cup[j] == x[j]
                mag = rng.uniform(0, 2) * (rng.random() < 0.7)
                d2[j] = mag * rng.choice([-1, 1]) if (atlo and atup) else mag if atlo else -mag if atup else 0.0
            q2 = -P @ x + A.T @ y2 + d2
            warm.append(dict(q=q2, rlo=rlo, rup=rup, clo=clo, cup=cup, xs=x, fstar=fobj(P, q2, x)))
        else:
            x2 = x + rng.standard_normal(n) * float(rng.choice([1e-3, 0.1, 1.0]))
            q2, rlo2, rup2, clo2, cup2, _, _ = _types_state(rng, P, A, types, n, x2)
            warm.append(dict(q=q2, rlo=rlo2, rup=rup2, clo=clo2, cup=cup2, xs=x2, fstar=fobj(P, q2, x2)))
    desc = f"n {n} m {m} P {pk} {'costs only' if costs_only else 'costs, bounds, sides'}"
    c = case(P, q, A, rlo, rup, clo, cup, x, desc, rng=rng, warm=warm)
    c["types"] = types
    return c


def fam_unbounded(seed):
    """a feasible QP with a ray u: P u = 0, rows allow u, bounds allow u, q'u < 0 (maximised copies too)"""
    rng = np.random.default_rng(130000 + seed)
    n = logn(rng, 3, 200)
    u = np.zeros(n)
    supp = rng.choice(n, int(rng.integers(1, n + 1)), replace=False)
    u[supp] = rng.standard_normal(len(supp))
    u /= np.max(np.abs(u))
    r = int(rng.integers(0, n))
    B = sparse_mat(rng, r, n, 0.5) if r else np.zeros((0, n))
    B = B - np.outer(B @ u, u) / (u @ u)
    P = B.T @ B * float(10 ** rng.uniform(-2, 2))
    P = 0.5 * (P + P.T)
    m = int(rng.integers(0, 2 * n + 1))
    A = sparse_mat(rng, m, n, 0.3) if m else np.zeros((0, n))
    x0 = rng.standard_normal(n)
    ax, au = A @ x0, A @ u
    rlo, rup = np.full(m, -INF), np.full(m, INF)
    for i in range(m):
        k = rng.integers(4)
        if k == 0:  # equality: project the row onto u's complement
            A[i] -= au[i] * u / (u @ u)
            A[i][np.abs(A[i]) < 1e-14] = 0.0
            v = A[i] @ x0
            rlo[i] = rup[i] = v
            continue
        s = rng.uniform(0, 2)
        if au[i] > 1e-9:
            rlo[i] = ax[i] - s
        elif au[i] < -1e-9:
            rup[i] = ax[i] + s
        else:
            rlo[i] = ax[i] - s
            if k == 3:
                rup[i] = ax[i] + s
    clo, cup = np.full(n, -INF), np.full(n, INF)
    for j in range(n):
        s = rng.uniform(0, 2)
        if u[j] > 0:
            clo[j] = x0[j] - s if rng.random() < 0.7 else -INF
        elif u[j] < 0:
            cup[j] = x0[j] + s if rng.random() < 0.7 else INF
        else:
            if rng.random() < 0.7:
                clo[j], cup[j] = x0[j] - s, x0[j] + s
    slope = float(10 ** rng.uniform(-2, 1))
    q = rng.standard_normal(n)
    q = q - (q @ u + slope * (u @ u)) * u / (u @ u)  # q'u = -slope |u|^2
    sense = 1 if seed % 3 else -1
    P_l, q_l = (P, q) if sense == 1 else (-P, -q)
    desc = f"n {n} m {m} rank {r} |supp u| {len(supp)} slope {slope:.2g}" + (" max" if sense < 0 else "")
    return case(P_l, q_l, A, rlo, rup, clo, cup, x0, desc, sense=sense, rng=rng, expect="unbounded", ray=u,
                fstar=None)


def fam_infeasible(seed):
    """rows that cannot hold together: a positive combination w of L rows set against a G row beyond it
    (certificate w), or a row over boxed columns whose range misses its side"""
    rng = np.random.default_rng(140000 + seed)
    n = logn(rng, 3, 200)
    m = int(rng.integers(1, n + 1))
    P = psd(rng, n, str(rng.choice(["full", "rank", "diag"])), rank=int(rng.integers(0, n)))
    A = sparse_mat(rng, m, n, 0.4)
    x0 = rng.standard_normal(n)
    ax = A @ x0
    rlo, rup = np.full(m, -INF), np.full(m, INF)
    slack = rng.uniform(0, 1, m)
    kind = seed % 3
    if kind < 2:
        rup = ax + slack  # L rows
        k = int(rng.integers(1, min(m, 5) + 1))
        idx = rng.choice(m, k, replace=False)
        w = rng.uniform(0.5, 2, k)
        a = w @ A[idx]
        b = float(w @ rup[idx])
        gap = max(1.0, abs(b)) * float(10 ** rng.uniform(-3, 0))
        if kind == 0:
            A = np.vstack([A, a]); rlo = np.append(rlo, b + gap); rup = np.append(rup, INF)
        else:  # the same as an equality row
            A = np.vstack([A, -a]); rlo = np.append(rlo, -b - gap); rup = np.append(rup, -b - gap)
        desc = f"n {n} m {m + 1} combination of {k} rows, gap {gap:.2g}" + (" (E)" if kind else "")
    else:
        rup = ax + slack
        rlo = ax - slack
        clo, cup = x0 - 1, x0 + 1
        a = rng.uniform(0.5, 2, n) * rng.choice([-1, 1], n)
        top = float(np.sum(np.where(a > 0, a * cup, a * clo)))
        gap = max(1.0, abs(top)) * float(10 ** rng.uniform(-3, 0))
        A = np.vstack([A, a]); rlo = np.append(rlo, top + gap); rup = np.append(rup, INF)
        q = rng.standard_normal(n)
        desc = f"n {n} m {m + 1} row beyond the box by {gap:.2g}"
        return case(P, q, A, rlo, rup, clo, cup, None, desc, rng=rng, expect="infeasible", fstar=None)
    clo, cup = np.full(n, -INF), np.full(n, INF)
    q = rng.standard_normal(n)
    perm = rng.permutation(A.shape[0])
    return case(P, q, A[perm], rlo[perm], rup[perm], clo, cup, None, desc, rng=rng, expect="infeasible", fstar=None)


FAMILIES = dict(degen=fam_degen, boxrank=fam_boxrank, nearpar=fam_nearpar, max=fam_max, tri=fam_tri, inf=fam_inf,
                fixed=fam_fixed, empty=fam_empty, lptiny=fam_lptiny, illcond=fam_illcond, rowscale=fam_rowscale,
                warm=fam_warm, unbounded=fam_unbounded, infeasible=fam_infeasible)

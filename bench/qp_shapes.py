"""More convex QP generators with the shapes of Maros-Meszaros families (used by qp_families.py).

Each generator returns (P, q, A, row lo, row up, col lo, col up) for: minimise 0.5 x'Px + q'x subject to
row lo <= Ax <= row up and the column bounds; P symmetric positive semidefinite (both triangles stored).
Random data always come from numpy's default_rng with a fixed seed, so a name always means the same problem.
"""
import math

import numpy as np
import scipy.sparse as sp

INF = math.inf


def _csc(r, c, v, shape):
    return sp.csc_matrix((np.asarray(v, float), (np.asarray(r), np.asarray(c))), shape=shape)


# ---- small problems of the Hock-Schittkowski collection and its generalisations (published optima) ----

def hs76():
    P = np.array([[2.0, 0, -1, 0], [0, 1, 0, 0], [-1, 0, 2, 1], [0, 0, 1, 1]])
    A = np.array([[1.0, 2, 1, 1], [3, 1, 2, -1], [0, 1, 4, 0]])
    return (sp.csc_matrix(P), np.array([-1.0, -3, 1, -1]), sp.csc_matrix(A), np.array([-INF, -INF, 1.5]),
            np.array([5.0, 4, INF]), np.zeros(4), np.full(4, INF))


def hs268():
    """14463 + x'Dx - 2b'x over five cuts; the optimum 0 is at (1, 2, -1, 3, -4) where the gradient vanishes"""
    D = np.array([[10197, -12454, -1013, 1948, 329], [-12454, 20909, -1733, -4914, -186], [-1013, -1733, 1755, 1089, -174],
                  [1948, -4914, 1089, 1515, -22], [329, -186, -174, -22, 27]], float)
    b = np.array([-9170, 17099, -2271, -4336, -43], float)
    A = np.array([[-1.0, -1, -1, -1, -1], [10, 10, -3, 5, 4], [-8, 1, -2, -5, 3], [8, -1, 2, 5, -3], [-4, -2, 3, -5, 1]])
    return (sp.csc_matrix(2 * D), -2 * b, sp.csc_matrix(A), np.array([-5.0, 20, -40, 11, -30]), np.full(5, INF),
            np.full(5, -INF), np.full(5, INF), 14463.0)


def hs52(bounded=False):
    """(4x1 - x2)^2 + (x2 + x3 - 2)^2 + (x4 - 1)^2 + (x5 - 1)^2 with three equations (HS52); bounded: the objective
    of HS51 with |x| <= 10 (HS53)"""
    a = [np.array([4.0, -1, 0, 0, 0]) if not bounded else np.array([1.0, -1, 0, 0, 0]), np.array([0, 1.0, 1, 0, 0]),
         np.array([0, 0, 0, 1.0, 0]), np.array([0, 0, 0, 0, 1.0])]
    t = [0.0, 2.0, 1.0, 1.0]
    P = 2 * sum(np.outer(v, v) for v in a)
    q = -2 * sum(ti * v for ti, v in zip(t, a))
    A = np.array([[1.0, 3, 0, 0, 0], [0, 0, 1, 1, -2], [0, 1, 0, 0, -1]])
    lo = np.full(5, -10.0 if bounded else -INF)
    return sp.csc_matrix(P), q, sp.csc_matrix(A), np.zeros(3), np.zeros(3), lo, -lo, sum(ti * ti for ti in t)


def hs118():
    """production over five periods: quadratic costs, ramping limits between periods, demands"""
    n = 15
    P = sp.diags(np.tile([0.0002, 0.0002, 0.0003], 5)).tocsc()
    q = np.tile([2.3, 1.7, 2.2], 5)
    r, c, v, lo, up = [], [], [], [], []
    row = 0
    for j in range(1, 5):
        for k, top in enumerate((13.0, 14.0, 13.0)):
            r += [row, row]
            c += [3 * j + k, 3 * j + k - 3]
            v += [1.0, -1.0]
            lo.append(-7.0), up.append(top - 7.0)
            row += 1
    for j, dem in enumerate((60.0, 50.0, 70.0, 85.0, 100.0)):
        r += [row] * 3
        c += [3 * j, 3 * j + 1, 3 * j + 2]
        v += [1.0] * 3
        lo.append(dem), up.append(INF)
        row += 1
    clo = np.array([8.0, 43, 3] + [0.0] * 12)
    cup = np.array([21.0, 57, 16] + [90.0, 120, 60] * 4)
    return P, q, _csc(r, c, v, (row, n)), np.array(lo), np.array(up), clo, cup


def genhs28(n=10):
    """sum (x_i + x_{i+1})^2 subject to x_i + 2 x_{i+1} + 3 x_{i+2} = 1"""
    H = sp.lil_matrix((n, n))
    for i in range(n - 1):
        H[i, i] += 2.0
        H[i + 1, i + 1] += 2.0
        H[i, i + 1] += 2.0
        H[i + 1, i] += 2.0
    k = np.arange(n - 2)
    A = _csc(np.repeat(k, 3), (k[:, None] + np.arange(3)).ravel(), np.tile([1.0, 2, 3], n - 2), (n - 2, n))
    return H.tocsc(), np.zeros(n), A, np.ones(n - 2), np.ones(n - 2), np.full(n, -INF), np.full(n, INF)


def tame():
    """(x - y)^2 subject to x + y = 1, x, y >= 0"""
    return (sp.csc_matrix(np.array([[2.0, -2], [-2, 2]])), np.zeros(2), sp.csc_matrix(np.ones((1, 2))), np.ones(1),
            np.ones(1), np.zeros(2), np.full(2, INF))


# ---- structured families ----

def huestis(n=10000, scale=1.0):
    """sum x_i^2 over x >= 0 meeting two moments: x_i weighs the integrals of t^2 and t^4 over the i-th of n equal
    cells of [0, 1]; scale multiplies both rows (the optimum divides by scale^2)"""
    h = 1.0 / n
    i = np.arange(1, n + 1, dtype=float)
    r2 = h ** 3 * (i ** 3 - (i - 1) ** 3) / 3
    r4 = h ** 5 * (i ** 5 - (i - 1) ** 5) / 5
    A = sp.csc_matrix(np.vstack([r2, r4]) * scale)
    rhs = np.array([1835.2, 909.8])
    return 2 * sp.identity(n, format="csc"), np.zeros(n), A, rhs, rhs, np.zeros(n), np.full(n, INF)


def huestis_optimum(n=10000, scale=1.0):
    """the optimum of huestis(n, scale) from its two-variable dual: x = max(0, A'l / 2) where l maximises
    b'l - |max(0, A'l)|^2 / 4 (concave, solved by Newton's method with a step halving)"""
    P, q, A, b, _, _, _ = huestis(n, scale)
    A = A.toarray()

    def dual(lam):
        return b @ lam - 0.25 * np.sum(np.maximum(0.0, A.T @ lam) ** 2)
    lam = np.linalg.lstsq(0.5 * A @ A.T, b, rcond=None)[0]
    for _ in range(100):
        s = A.T @ lam
        on = s > 0
        grad = b - 0.5 * A[:, on] @ s[on]
        H = 0.5 * A[:, on] @ A[:, on].T
        step = np.linalg.solve(H, grad)
        t = 1.0
        while dual(lam + t * step) < dual(lam) and t > 1e-12:
            t /= 2
        lam = lam + t * step
        if np.all(np.abs(t * step) <= 1e-15 * np.abs(lam)):
            break
    x = np.maximum(0.0, A.T @ lam) / 2
    return float(x @ x)


def gouldqp(N=350, extra=False, growth=1.01):
    """x_1..x_N in [a_i, a_{i+1}] (a_i = 1 + growth^(i-1)), y_i = x_{i+1} - x_i kept in [0.4, 0.6] times
    (a_{i+2} - a_i), minimising the sum of (y_{i+1} - y_i)^2 / 2; extra: plus the sum of y_i^2 / 2"""
    a = 1 + growth ** np.arange(N + 2)
    m = N - 1
    k = np.arange(m)
    A = _csc(np.repeat(k, 3), np.stack([k, k + 1, N + k], axis=1).ravel(), np.tile([1.0, -1.0, 1.0], m), (m, N + m))
    dy = np.full(m, 2.0)
    dy[[0, -1]] = 1.0
    if extra:
        dy += 1.0
    Py = sp.diags([dy, -np.ones(m - 1), -np.ones(m - 1)], [0, 1, -1])
    P = sp.block_diag([sp.csc_matrix((N, N)), Py]).tocsc()
    span = a[2:m + 2] - a[:m]
    clo = np.concatenate([a[:N], 0.4 * span])
    cup = np.concatenate([a[1:N + 1], 0.6 * span])
    return P, np.zeros(N + m), A, np.zeros(m), np.zeros(m), clo, cup


def convex_fit(y, k, lo=-INF):
    """0.5 |x - y|^2 with k-th differences of x >= 0 (LISWET/YAO shape); lo: a lower bound on x"""
    n = len(y)
    m = n - k
    coef = np.array([(-1.0) ** (k - j) * math.comb(k, j) for j in range(k + 1)])
    i = np.arange(m)
    A = _csc(np.repeat(i, k + 1), (i[:, None] + np.arange(k + 1)).ravel(), np.tile(coef, m), (m, n))
    return sp.identity(n, format="csc"), -y, A, np.zeros(m), np.full(m, INF), np.full(n, lo), np.full(n, INF)


def fit_data(fn, n, noise=0.1):
    t = np.linspace(0, 1, n)
    g = {"sin": np.sin(4 * math.pi * t), "sq": (t - 0.3) ** 2, "exp": np.exp(-5 * t), "saw": (7 * t) % 1.0,
         "tan": np.tan(1.4 * t - 0.7)}[fn]
    return g + noise * np.sin(np.arange(1, n + 1))


def mosar(K, m, seed):
    """K x K grid, 5-point rows 4x_c - (neighbours) >= one of -0.5, 0, 0.5 at m nodes, x >= 0, a diagonal Hessian
    in [1, e] with ten dense-ish coupling columns, random linear costs (MOSARQP shape)"""
    rng = np.random.default_rng(seed)
    n = K * K
    nodes = rng.choice(n, m, replace=False)
    r, c, v = [], [], []
    for row, node in enumerate(nodes):
        i, j = divmod(int(node), K)
        r.append(row), c.append(node), v.append(4.0)
        for a, b in ((i - 1, j), (i + 1, j), (i, j - 1), (i, j + 1)):
            if 0 <= a < K and 0 <= b < K:
                r.append(row), c.append(a * K + b), v.append(-1.0)
    A = _csc(r, c, v, (m, n))
    d = np.exp(rng.uniform(0, 1, n))
    pr, pc, pv = list(range(n)), list(range(n)), list(d)
    for col in rng.choice(n, 10, replace=False):
        for other in rng.choice(n, 9, replace=False):
            if other != col:
                w = rng.uniform(-0.29, 0.29)
                pr += [col, other]
                pc += [other, col]
                pv += [w, w]
    P = _csc(pr, pc, pv, (n, n))
    P = P + sp.diags(np.asarray(abs(P - sp.diags(P.diagonal())).sum(axis=1)).ravel())  # stays diagonally dominant
    return P.tocsc(), rng.uniform(-2.7, 2.7, n), A, rng.choice([-0.5, 0.0, 0.5], m), np.full(m, INF), np.zeros(n), np.full(n, INF)


def stadat(N, seed):
    """column 0 a level t, x_1..x_N: 2000 (x_{i-1} - 2x_i + x_{i+1}) <= 0 (concave), |x_i - t| <= 24, a small
    ridge 0.0005 |x|^2 and random linear costs (STADAT shape)"""
    rng = np.random.default_rng(seed)
    n = N + 1
    r, c, v = [], [], []
    for i in range(2, N):
        r += [i - 2] * 3
        c += [i - 1, i, i + 1]
        v += [2000.0, -4000.0, 2000.0]
    m1 = N - 2
    for i in range(1, n):
        r += [m1 + i - 1] * 2
        c += [i, 0]
        v += [1.0, -1.0]
    m = m1 + N
    A = _csc(r, c, v, (m, n))
    d = np.concatenate([[0.0], np.full(N, 0.001)])
    q = np.concatenate([[0.0], rng.uniform(-0.083, 0.085, N)])
    rlo = np.concatenate([np.full(m1, -INF), np.full(N, -24.0)])
    rup = np.concatenate([np.zeros(m1), np.full(N, 24.0)])
    return sp.diags(d).tocsc(), q, A, rlo, rup, np.full(n, -INF), np.full(n, INF)


def dual_dense(n, seed):
    """dense integer Gram Hessian on the simplex's face sum x = 1, 0 <= x <= 1 (DUAL shape)"""
    rng = np.random.default_rng(seed)
    G = rng.integers(-2, 3, size=(n, n // 2)).astype(float)
    Q = G @ G.T + 0.1 * np.eye(n)
    return (sp.csc_matrix(Q), rng.uniform(0, 0.07, n), sp.csc_matrix(np.ones((1, n))), np.ones(1), np.ones(1),
            np.zeros(n), np.ones(n))


def primal_dense(n, m, seed, big=False):
    """max t - |w|^2 / 2 subject to t + a_i'w <= b_i (PRIMAL shape: sparse +-1 rows; big: dense integer rows with
    w >= 0, PRIMALC shape)"""
    rng = np.random.default_rng(seed)
    if big:
        W = rng.integers(-439, 2008, size=(m, n)).astype(float)
        t = rng.integers(1, 2008, size=(m, 1)).astype(float)
        b = np.sort(rng.uniform(0, 3e4, m))
        b[0] = 0.0
        wlo = np.where(rng.uniform(size=n) < 0.97, 0.0, -INF)
    else:
        W = np.where(rng.uniform(size=(m, n)) < 0.2, rng.choice([-1.0, 1.0], size=(m, n)), 0.0)
        t = np.ones((m, 1))
        b = rng.uniform(0.03, 0.07, m)
        b[0] = 0.0
        wlo = np.full(n, -INF)
    A = sp.csc_matrix(np.hstack([t, W]))
    P = sp.block_diag([sp.csc_matrix((1, 1)), sp.identity(n)]).tocsc()
    q = np.concatenate([[-1.0], np.zeros(n)])
    return P, q, A, np.full(m, -INF), b, np.concatenate([[-INF if big else 0.0], wlo]), np.full(n + 1, INF)


def dualc(n, m, seed):
    """n weights on the simplex (sum x = 1, x >= 0), a dense Gram Hessian of m data rows and those rows as cuts
    Dx <= b, some of them tight at a feasible point (DUALC shape)"""
    rng = np.random.default_rng(seed)
    D = rng.integers(-500, 2000, size=(m, n)).astype(float)
    x0 = rng.dirichlet(np.ones(n))
    b = D @ x0 + np.where(rng.uniform(size=m) < 0.1, 0.0, rng.uniform(0, 500, m))
    A = sp.csc_matrix(np.vstack([D, np.ones((1, n))]))
    Q = D.T @ D / m
    return (sp.csc_matrix(Q), -D.T @ b / m, A, np.concatenate([np.full(m, -INF), [1.0]]), np.concatenate([b, [1.0]]),
            np.zeros(n), np.full(n, INF))


def exdata_like(k=1500, rank=200, seed=7):
    """constrained lasso: 0.5 x'Gx - b'x with a dense Gram G of given rank on x (k columns), |x_i| <= s_i,
    sum s_i <= tau, s >= 0 (EXDATA shape: a dense Hessian block, as many free columns, 2k + 1 rows)"""
    rng = np.random.default_rng(seed)
    B = rng.standard_normal((rank, k)) / math.sqrt(rank)
    G = B.T @ B
    xt = np.where(rng.uniform(size=k) < 0.05, rng.standard_normal(k), 0.0)
    y = B @ xt + 0.1 * rng.standard_normal(rank)
    P = sp.block_diag([sp.csc_matrix(G), sp.csc_matrix((k, k))]).tocsc()
    q = np.concatenate([-(B.T @ y), np.zeros(k)])
    I = sp.identity(k)
    A = sp.vstack([sp.hstack([I, -I]), sp.hstack([-I, -I]), sp.hstack([sp.csc_matrix((1, k)), np.ones((1, k))])]).tocsc()
    tau = 0.5 * np.abs(xt).sum()
    m = 2 * k + 1
    return (P, q, A, np.full(m, -INF), np.concatenate([np.zeros(2 * k), [tau]]), np.concatenate([np.full(k, -INF), np.zeros(k)]),
            np.full(2 * k, INF))


def ksip(m=1001, n=20):
    """semi-infinite cut: sum_j t^(j-1) x_j >= sin(t) at m points t of [0, 1], minimising the sum of
    x_j^2 / (2j) + x_j / j (KSIP; m = 1001 is the set's problem)"""
    t = np.linspace(0, 1, m)
    j = np.arange(1, n + 1)
    V = t[:, None] ** (j - 1)
    return (sp.diags(1.0 / j).tocsc(), 1.0 / j, sp.csc_matrix(V), np.sin(t), np.full(m, INF), np.full(n, -INF),
            np.full(n, INF))


def ubh1_like(N=2000, h=0.25):
    """optimal control of three double integrators over N steps of h (UBH1 shape): columns the six states then the
    three controls at each of the N + 1 times (state t, k at 6t + k; control t, k at 6(N+1) + 3t + k),
    x_k(t+1) = x_k(t) + h v_k(t), v_k(t+1) = v_k(t) + h u_k(t); the states start at 0 and end at given positions
    at rest, |v| <= 10, |u| <= 1; the trapezoid sum of |u|^2 / 2 (weights 1, end points 1/2)"""
    ns = 6 * (N + 1)
    n = ns + 3 * (N + 1)
    r, c, v = [], [], []
    row = 0
    for t in range(N):
        for k in range(3):
            r += [row] * 3
            c += [6 * (t + 1) + k, 6 * t + k, 6 * t + 3 + k]
            v += [1.0, -1.0, -h]
            row += 1
            r += [row] * 3
            c += [6 * (t + 1) + 3 + k, 6 * t + 3 + k, ns + 3 * t + k]
            v += [1.0, -1.0, -h]
            row += 1
    A = _csc(r, c, v, (row, n))
    clo, cup = np.full(n, -INF), np.full(n, INF)
    st = np.arange(N + 1)
    for k in range(3):
        clo[6 * st + 3 + k], cup[6 * st + 3 + k] = -10.0, 10.0
    clo[ns:], cup[ns:] = -1.0, 1.0
    clo[:6] = cup[:6] = 0.0
    end = 6 * N
    clo[end:end + 3] = cup[end:end + 3] = [1000.0, -500.0, 250.0]
    clo[end + 3:end + 6] = cup[end + 3:end + 6] = 0.0
    w = np.ones(3 * (N + 1))
    w[:3] = w[-3:] = 0.5
    d = np.concatenate([np.zeros(ns), w])
    return sp.diags(d).tocsc(), np.zeros(n), A, np.zeros(row), np.zeros(row), clo, cup


def boyd2_like(n=93263, seed=5):
    """mostly LP: 0 <= x <= u, limits on the steps x_{i+1} - x_i both ways, a cut on a weighted sum, a quadratic
    term on two columns only (BOYD2 shape: twice as many rows as columns)"""
    rng = np.random.default_rng(seed)
    k = np.arange(n - 1)
    step = rng.uniform(0.5, 2.0, n - 1)
    u = rng.uniform(5.0, 50.0, n)
    r = np.concatenate([np.repeat(k, 2), np.repeat(k + n - 1, 2), np.full(n, 2 * n - 2)])
    c = np.concatenate([np.stack([k + 1, k], axis=1).ravel(), np.stack([k, k + 1], axis=1).ravel(), np.arange(n)])
    v = np.concatenate([np.tile([1.0, -1.0], 2 * (n - 1)), rng.uniform(0.5, 1.5, n)])
    m = 2 * n - 1
    A = _csc(r, c, v, (m, n))
    rup = np.concatenate([step, step, [0.25 * u.sum()]])
    d = np.zeros(n)
    d[[0, n // 2]] = 1e-3
    q = -rng.uniform(0.0, 1.0, n)
    q[rng.uniform(size=n) < 0.3] = 0.0
    return sp.diags(d).tocsc(), q, A, np.full(m, -INF), rup, np.zeros(n), u


def qpband_like(n=50000, seed=11):
    """a pentadiagonal positive definite Hessian, x_i + x_{i+n/2} >= 1 for the first half, 0 <= x <= 2"""
    rng = np.random.default_rng(seed)
    d0 = 4 + rng.uniform(0, 1, n)
    P = sp.diags([d0, -np.ones(n - 1), -np.ones(n - 1), 0.5 * np.ones(n - 2), 0.5 * np.ones(n - 2)], [0, 1, -1, 2, -2]).tocsc()
    h = n // 2
    k = np.arange(h)
    A = _csc(np.repeat(k, 2), np.stack([k, k + h], axis=1).ravel(), np.ones(2 * h), (h, n))
    return P, rng.uniform(-1, 1, n), A, np.ones(h), np.full(h, INF), np.zeros(n), np.full(n, 2.0)


def stcqp_like(p=12, equal=True, seed=13):
    """n = 2^p + 1; Hessian the sum over i of (x_i + x_{i+1} + x_{i+2^(p-2)})^2 (singular, long bands); 2^(p-1) + 4
    sparse rows x_i - x_{2i} + x_{i+1} (= 0 with |x| <= 1 when equal, else >= -0.5 with 0 <= x <= 2)"""
    rng = np.random.default_rng(seed)
    n = 2 ** p + 1
    far = 2 ** (p - 2)
    i = np.arange(n - far)
    E = _csc(np.repeat(i, 3), np.stack([i, i + 1, i + far], axis=1).ravel(), np.ones(3 * len(i)), (len(i), n))
    P = (E.T @ E).tocsc()
    m = 2 ** (p - 1) + 4
    r, c, v = [], [], []
    for row in range(m):
        a = row % (n - 1)
        cols = {a: 1.0, (2 * a + 1) % n: -1.0, (a + 1) % n: 1.0}
        for col, w in cols.items():
            r.append(row), c.append(col), v.append(w)
    A = _csc(r, c, v, (m, n))
    q = rng.uniform(-1, 1, n)
    if equal:
        return P, q, A, np.zeros(m), np.zeros(m), -np.ones(n), np.ones(n)
    return P, q, A, np.full(m, -0.5), np.full(m, INF), np.zeros(n), np.full(n, 2.0)


def kkt_built(m, n, seed, k=40, dense_block=True, degenerate=0.3, spread=2.0, multipliers=False):
    """a sparse LP plus a PSD Hessian on k columns (Q-netlib shape), built around a chosen point x0 and multipliers
    so that x0 is optimal: q = A'y + z - P x0 with y, z of the right signs on active rows and bounds only (some
    active ones with zero multipliers: degenerate). Its optimum is the objective at x0.
    spread: the entries of A range over 10^(+-spread); multipliers: (y, z) returned too."""
    rng = np.random.default_rng(seed)
    per = rng.integers(2, 7, n)
    cols = np.repeat(np.arange(n), per)
    rows = rng.integers(0, m, cols.size)
    vals = rng.choice([-1.0, 1.0], cols.size) * 10 ** rng.uniform(-spread, spread, cols.size)
    unit = rng.uniform(size=cols.size) < 0.4
    vals[unit] = np.sign(vals[unit])
    A = sp.csc_matrix((vals, (rows, cols)), shape=(m, n))
    A.sum_duplicates()
    # columns: lower bound 0 (70%), box (20%), free (10%, only among the quadratic ones when possible)
    kind = rng.choice(3, n, p=[0.7, 0.2, 0.1])
    quad = rng.choice(n, k, replace=False)
    isq = np.zeros(n, bool)
    isq[quad] = True
    kind[(kind == 2) & ~isq] = 0
    clo = np.where(kind == 2, -INF, 0.0)
    cup = np.where(kind == 1, rng.uniform(1, 100, n), INF)
    at_lo = (rng.uniform(size=n) < 0.5) & (kind != 2)
    at_up = (kind == 1) & ~at_lo & (rng.uniform(size=n) < 0.3)
    x0 = np.where(at_lo, 0.0, np.where(at_up, cup, np.minimum(rng.uniform(0.5, 10.0, n), 0.5 * cup)))
    if dense_block:
        B = rng.standard_normal((k // 2, k))
        Pk = B.T @ B
    else:
        Pk = np.diag(rng.uniform(0.1, 10, k))
    P = sp.csc_matrix((n, n)).tolil()
    P[np.ix_(quad, quad)] = Pk
    P = P.tocsc()
    ax = A @ x0
    rtype = rng.choice(4, m, p=[0.4, 0.3, 0.2, 0.1])  # E, L, G, R
    tight = rng.uniform(size=m) < 0.6
    slack = np.where(tight, 0.0, rng.uniform(0.1, 10, m))
    rlo = np.where(rtype == 0, ax, np.where(rtype == 1, -INF, np.where(rtype == 2, ax - slack, ax - slack - 5)))
    rup = np.where(rtype == 0, ax, np.where(rtype == 1, ax + slack, np.where(rtype == 2, INF, ax + slack)))
    # multipliers: y > 0 at an active lower side, < 0 at an active upper side (HiGHS's sign), zero on a share
    mag = np.where(rng.uniform(size=m) < degenerate, 0.0, rng.uniform(0.1, 10, m))
    act_lo = tight & (rtype == 2)
    act_up = tight & ((rtype == 1) | (rtype == 3))
    y = np.where(rtype == 0, rng.choice([-1.0, 1.0], m) * mag, np.where(act_lo, mag, np.where(act_up, -mag, 0.0)))
    zmag = np.where(rng.uniform(size=n) < degenerate, 0.0, rng.uniform(0.1, 10, n))
    z = np.where(at_lo, zmag, np.where(at_up, -zmag, 0.0))
    q = A.T @ y + z - P @ x0
    return (P, q, A, rlo, rup, clo, cup, 0.0, x0) + ((y, z) if multipliers else ())


def kkt_random(seed, wide=False):
    """kkt_built with its size and kind drawn from the seed: 100 to 1500 rows, 1.2 to 4 times as many columns,
    a Hessian block on 10, 40 or 100 columns (dense or diagonal), none, 30 % or 80 % of the active constraints
    with zero multipliers, entries of A over 10^(+-1), 10^(+-2) or 10^(+-3); wide: 60 to 600 rows, 1.2 to 3 times
    as many columns, blocks of 5, 20 or 60 columns, entries over 10^(+-3) or 10^(+-4)"""
    rg = np.random.default_rng(seed)
    m = int(rg.integers(60, 600) if wide else rg.integers(100, 1500))
    n = int(m * rg.uniform(1.2, 3.0 if wide else 4.0))
    spread = float(rg.choice([3.0, 4.0] if wide else [1.0, 2.0, 3.0]))
    deg = float(rg.choice([0.0, 0.3, 0.8]))
    dense = bool(rg.integers(0, 2))
    k = int(rg.choice([5, 20, 60] if wide else [10, 40, 100]))
    return kkt_built(m, n, seed, k=k, dense_block=dense, degenerate=deg, spread=spread)

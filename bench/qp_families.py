"""quelvo's optimize() on convex QPs built here with the shapes of Maros-Meszaros families at the sizes of the
set's problems not held in ../shared/instances/qp (and beyond), side by side with highspy, default controls and a
time limit of 60 s, each run a fresh process (only the solve call timed).

Families (statement: minimise 0.5 x'Px + q'x subject to l <= Ax <= u, bounds on x):
- cvxqp1/2/3_{s,m,l}: the set's CVXQP definition (n = 100, 1,000, 10,000; n/2, n/4 or 3n/4 rows): this generator
  gives CVXQP1_M and CVXQP3_L of the set exactly; judged against the set's published optima;
- contb-N: boundary control on an (N+1)^2 grid without its corners (5-point Laplace rows at the inner nodes,
  a tracking objective inside and the boundary values' cost; at N = 50 its optimum is CONT-050's within 1e-7);
  contr-N: the same grid with Robin rows on three sides and a target on an inner square (CONT-101's shape);
- aug2-K / aug3-K: flows on a K x K (K^3) grid's edges (AUG2D/AUG3D shape: a node's out- minus in-flow is 1,
  the inner edges' squares and the boundary edges free), "qp": lower bounds on the edges (AUG2DQP shape);
- liswet-F: least-squares fit of 10,002 values of F plus noise whose second differences are >= 0 (LISWET shape);
- dtoc3-N: the discrete optimal control problem DTOC3 over N steps;
- powell20: the set's POWELL20 (10,000 columns and rows), judged against its published optimum;
- boyd1: 93,261 columns, 18 rows of six entries per column, a tiny diagonal Hessian (BOYD1 shape);
and from qp_shapes.py:
- hs76, hs118, hs268, hs52, hs53, genhs28, tame: small problems of the Hock-Schittkowski collection and its
  generalisations, with their published optima (hs268: 14463 + x'Dx - 2b'x, optimum 0 at a point of zero gradient);
- huestis, hues-mod (rows times 100), huestis-100000: x >= 0 with two moment rows, sum of squares; their optima
  solved here by hand from the two-variable dual;
- gouldqp2-N / gouldqp3-N: GOULDQP2's chain (N = 350 is the set's problem) and a variant adding |y|^2 / 2;
- yao-2002, fitK-F: least-squares fits with K-th differences >= 0 (YAO/LISWET shape, orders 1 to 3);
- mosarqp1/2-like, stadat1/2/3-like, dual2/3/4-like, primal2/3/4-like, primalc1/2/5-like, dualc1/2/5/8-like,
  exdata-like, boyd2-like, qpband-like, stcqp1/2-like: the sizes and structure of those problems, random data;
- qlp-MxN: a sparse LP with a PSD Hessian block (Q-netlib shape) built around a point and multipliers meeting
  the first-order conditions, so that its optimum is known (degenerate: some active rows carry zero multipliers);
  qxS, qyS: the same with size, Hessian block, degeneracy and spread of A's entries drawn from the seed S
  (qy: smaller, entries over up to eight decades).
- infbox-N, infcopies-N, unbrank-N, unbnear-N, unbsparse-N-R, infsparse-N-R, case-NAME (qp_verdict_shapes.py):
  QPs without an optimum, infeasible or unbounded by construction (and the qp-cases files); an answer "reaches"
  there when it gives that verdict (the tool "rowlp", HiGHS's simplex on the LP of the rows and bounds with no
  costs, the time to measure them against: it reaches when it tells the rows infeasible, or feasible for the
  unbounded ones).
An answer "reaches" when its point is feasible within 1e-6 (scaled by max(1, |bound|)) and its objective is
within 1e-6 relative of the reference: the published optimum, the optimum known by construction or by hand, or
else the objective of a point certified optimal here by the first-order conditions checked in NumPy with the
multipliers quelvo returned (stationarity and complementarity within 1e-7 relative), when there is one. The
quelvo column "certified" tells whether its OPTIMAL answer passes that check. Tool "ipopt" (Ipopt through casadi)
gives a third, independent objective (its points may violate rows by ~1e-8, which on long difference chains
lowers the objective measurably).

Run: python bench/qp_families.py [--only contb-200,cvxqp2_l] [--tools quelvo,highspy,ipopt,clarabel] [--jobs 3]
[--out bench/results/qp_families.md]; --only verdicts: the QPs without an optimum alone, with the tools
quelvo,rowlp,highspy by default
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import qp as heldqp  # noqa: E402  (the held problems' runner: the same solve calls and measurement)
import qp_shapes as sh  # noqa: E402  (further families)
import qp_verdict_shapes as vs  # noqa: E402  (QPs without an optimum)

TIMELIMIT = 60.0
TOL = 1e-6
INF = math.inf

# published optima of the set's problems that these generators reproduce exactly
PUBLISHED = {"cvxqp1_s": 11590.718119, "cvxqp2_s": 8120.9404773, "cvxqp3_s": 11943.432202, "cvxqp1_m": 1087511.5713,
             "cvxqp2_m": 820155.43102, "cvxqp3_m": 1362828.7416, "cvxqp1_l": 108704800.14, "cvxqp2_l": 81842458.263,
             "cvxqp3_l": 115711104.59, "powell20": 52089582812.5,
             "hs76": -103 / 22, "hs118": 664.82045, "hs268": 0.0, "hs52": 1859 / 349, "hs53": 176 / 43,
             "genhs28": 0.9271736937663911, "tame": 0.0}


def _sp():
    import scipy.sparse as sp
    return sp


def cvxqp(kind, n):
    sp = _sp()
    m = {1: n // 2, 2: n // 4, 3: 3 * n // 4}[kind]
    i = np.arange(1, n + 1)
    js = np.stack([i, (2 * i - 1) % n + 1, (3 * i - 1) % n + 1], axis=1) - 1
    rows = np.repeat(js, 3, axis=1).ravel()
    cols = np.tile(js, (1, 3)).ravel()
    P = sp.csc_matrix((np.repeat(i, 9).astype(float), (rows, cols)), shape=(n, n))
    k = np.arange(1, m + 1)
    ac = np.stack([k, (4 * k - 1) % n + 1, (5 * k - 1) % n + 1], axis=1) - 1
    A = sp.csc_matrix((np.tile([1.0, 2.0, 3.0], m), (np.repeat(k - 1, 3), ac.ravel())), shape=(m, n))
    return P, np.zeros(n), A, np.full(m, 6.0), np.full(m, 6.0), np.full(n, 0.1), np.full(n, 10.0)


def _grid_laplace(N):
    coords = [(i, j) for i in range(N + 1) for j in range(N + 1) if not (i in (0, N) and j in (0, N))]
    idx = {c: k for k, c in enumerate(coords)}
    r, c, v = [], [], []
    row = 0
    for i in range(1, N):
        for j in range(1, N):
            for (a, b), w in (((i, j), 4.0), ((i - 1, j), -1.0), ((i + 1, j), -1.0), ((i, j - 1), -1.0), ((i, j + 1), -1.0)):
                r.append(row), c.append(idx[(a, b)]), v.append(w)
            row += 1
    return r, c, v, row, coords, idx


def cont_boundary(N):
    sp = _sp()
    r, c, v, m, coords, _ = _grid_laplace(N)
    n, h = len(coords), 1.0 / N
    A = sp.csc_matrix((v, (r, c)), shape=(m, n))
    d, q, cup = np.zeros(n), np.zeros(n), np.zeros(n)
    for k, (i, j) in enumerate(coords):
        x, y = i * h, j * h
        if 0 < i < N and 0 < j < N:
            d[k], q[k], cup[k] = h * h, -h * h * (3.0 + 5.0 * x * (x - 1) * y * (y - 1)), 3.5
        else:
            d[k], cup[k] = h * h / 2, 10.0
    rhs = np.full(m, 20 * h * h)
    return sp.diags(d).tocsc(), q, A, rhs, rhs, np.zeros(n), cup


def cont_robin(N):
    sp = _sp()
    r, c, v, m, coords, idx = _grid_laplace(N)
    n, h = len(coords), 1.0 / N
    rhs = [0.0] * m
    for j in range(1, N):
        for b, a in (((0, j), (1, j)), ((N, j), (N - 1, j)), ((j, N), (j, N - 1))):
            r += [m, m]
            c += [idx[a], idx[b]]
            v += [0.99, -1.0]
            rhs.append(-0.05)
            m += 1
    A = sp.csc_matrix((v, (r, c)), shape=(m, n))
    d, q = np.zeros(n), np.zeros(n)
    for k, (i, j) in enumerate(coords):
        if max(1, N // 4) <= i < 3 * N // 4 and max(1, N // 4) <= j < 3 * N // 4:
            d[k], q[k] = h * h, -h * h
    rhs = np.array(rhs)
    return sp.diags(d).tocsc(), q, A, rhs, rhs, np.zeros(n), np.full(n, 10.0)


def aug(dims, bounded):
    """flow on the edges of a grid (to a ghost node outside each side too): out- minus in-flow 1 at each node"""
    sp = _sp()
    shape = tuple(dims)
    N = int(np.prod(shape))
    idx = np.arange(N).reshape(shape)
    er, ec, ev, boundary = [], [], [], []
    ne = 0
    for ax in range(len(shape)):
        cnt = N // shape[ax]
        for k in range(-1, shape[ax]):
            e = np.arange(ne, ne + cnt)
            if k >= 0:
                er.append(np.take(idx, k, axis=ax).ravel()), ec.append(e), ev.append(np.ones(cnt))
            if k + 1 < shape[ax]:
                er.append(np.take(idx, k + 1, axis=ax).ravel()), ec.append(e), ev.append(-np.ones(cnt))
            boundary.append(np.full(cnt, k < 0 or k + 1 >= shape[ax]))
            ne += cnt
    A = sp.csc_matrix((np.concatenate(ev), (np.concatenate(er), np.concatenate(ec))), shape=(N, ne))
    bnd = np.concatenate(boundary)
    d = np.where(bnd, 0.0, 1.0)
    q = np.where(bnd, 0.0, -1.0)
    clo = np.full(ne, -INF)
    if bounded:
        clo = np.zeros(ne)
        clo[np.random.default_rng(0).choice(ne, max(1, ne // 200), replace=False)] = 1.0
        d = np.ones(ne)
        q = -np.ones(ne)
    return sp.diags(d).tocsc(), q, A, np.ones(N), np.ones(N), clo, np.full(ne, INF)


def liswet(fn, N=10000):
    sp = _sp()
    t = np.linspace(0, 1, N + 2)
    g = {"exp": np.exp(t), "poly": t ** 3 - t, "abs": np.abs(t - 0.5), "sqrt": np.sqrt(t), "cos": np.cos(10 * t),
         "step": np.where(t < 0.5, 0.0, 1.0), "log": np.log(1 + 10 * t), "wave": 5 * np.sin(6 * np.pi * t),
         "wave1": np.sin(6 * np.pi * t), "wave2": 2 * np.sin(6 * np.pi * t),
         "par": -100 * (t - 0.5) ** 2}[fn]
    y = g + 0.1 * np.sin(np.arange(1, N + 3))
    k = np.arange(N)
    A = sp.csc_matrix((np.tile([1.0, -2.0, 1.0], N), (np.repeat(k, 3), (k[:, None] + np.arange(3)).ravel())), shape=(N, N + 2))
    return sp.identity(N + 2, format="csc"), -y, A, np.zeros(N), np.full(N, INF), np.full(N + 2, -INF), np.full(N + 2, INF)


def dtoc3(N):
    sp = _sp()
    h, n = 1.0 / N, 3 * N - 1
    r, c, v = [], [], []
    for t in range(N - 1):
        r += [2 * t] * 3 + [2 * t + 1] * 4
        c += [t + 1, t, N + t, N + t + 1, N + t, t, 2 * N + t]
        v += [1.0, -1.0, -h, 1.0, -1.0, h, -h]
    m = 2 * (N - 1)
    A = sp.csc_matrix((v, (r, c)), shape=(m, n))
    d = np.concatenate([np.full(N, h), np.full(N, 2 * h), np.full(N - 1, 6 * h)])
    clo, cup = np.full(n, -INF), np.full(n, INF)
    clo[0] = cup[0] = 15.0
    clo[N] = cup[N] = 5.0
    return sp.diags(d).tocsc(), np.zeros(n), A, np.zeros(m), np.zeros(m), clo, cup


def powell20(n=10000):
    sp = _sp()
    k = np.arange(1, n)
    r = np.concatenate([np.repeat(k - 1, 2), [n - 1, n - 1]])
    c = np.concatenate([np.stack([k, k - 1], axis=1).ravel(), [0, n - 1]])
    v = np.concatenate([np.tile([1.0, -1.0], n - 1), [1.0, -1.0]])
    lo = np.concatenate([-0.5 + (-1.0) ** k * k, [n - 0.5]])
    A = sp.csc_matrix((v, (r, c)), shape=(n, n))
    return sp.identity(n, format="csc"), np.zeros(n), A, lo, np.full(n, INF), np.full(n, -INF), np.full(n, INF)


def boyd1(n=93261, m=18):
    sp = _sp()
    rng = np.random.default_rng(3)
    rr = rng.integers(0, m, size=(n, 6))
    A = sp.csc_matrix((rng.uniform(0.1, 10, n * 6), (rr.ravel(), np.repeat(np.arange(n), 6))), shape=(m, n))
    u = rng.uniform(1, 100, n)
    b = A @ (u * rng.uniform(0, 1, n) * 0.3)
    q = -rng.uniform(0.1, 10, n)
    return sp.diags(rng.uniform(1e-8, 1e-5, n)).tocsc(), q, A, np.full(m, -INF), b, np.zeros(n), u


FAMILIES = {
    **{f"cvxqp{k}_{s}": (lambda k=k, n=n: cvxqp(k, n)) for k in (1, 2, 3) for s, n in (("s", 100), ("m", 1000), ("l", 10000))},
    **{f"contb-{N}": (lambda N=N: cont_boundary(N)) for N in (200, 300)},
    **{f"contr-{N}": (lambda N=N: cont_robin(N)) for N in (201, 300)},
    "aug2-200": lambda: aug((200, 200), False), "aug2qp-100": lambda: aug((100, 100), True),
    "aug3-25": lambda: aug((25, 25, 25), False), "aug3qp-12": lambda: aug((12, 12, 12), True),
    "aug3-10": lambda: aug((10, 10, 10), False), "aug3qp-10": lambda: aug((10, 10, 10), True),
    "aug2qp-150": lambda: aug((150, 150), True),
    **{f"liswet-{f}": (lambda f=f: liswet(f)) for f in ("exp", "abs", "cos", "step", "wave", "wave1", "wave2", "par")},
    "dtoc3-20000": lambda: dtoc3(20000), "powell20": powell20, "boyd1": boyd1,
    # small problems with published optima
    "hs76": sh.hs76, "hs118": sh.hs118, "hs268": sh.hs268, "hs52": sh.hs52, "hs53": lambda: sh.hs52(True),
    "genhs28": sh.genhs28, "tame": sh.tame,
    # structured families
    "huestis": sh.huestis, "hues-mod": lambda: sh.huestis(scale=100.0), "huestis-100000": lambda: sh.huestis(100000),
    "gouldqp2-1000": lambda: sh.gouldqp(1000), "gouldqp3-350": lambda: sh.gouldqp(350, True),
    "gouldqp2-5000": lambda: sh.gouldqp(5000, growth=1.001), "gouldqp3-5000": lambda: sh.gouldqp(5000, True, 1.001),
    "yao-2002": lambda: sh.convex_fit(sh.fit_data("sin", 2002), 2),
    **{f"fit{k}-{f}": (lambda k=k, f=f: sh.convex_fit(sh.fit_data(f, 10002), k)) for k, f in ((1, "saw"), (3, "sin"), (3, "tan"), (2, "sq"))},
    **{f"fit2-{f}-lo": (lambda f=f: sh.convex_fit(sh.fit_data(f, 10002), 2, lo=0.0)) for f in ("exp", "sin", "sq")},
    **{f"fit{k}-{f}-2002": (lambda k=k, f=f: sh.convex_fit(sh.fit_data(f, 2002), k)) for k, f in ((3, "exp"), (3, "sin"), (4, "saw"))},
    "mosarqp1-like": lambda: sh.mosar(50, 700, 1), "mosarqp2-like": lambda: sh.mosar(30, 600, 2),
    "stadat1-like": lambda: sh.stadat(2000, 1), "stadat2-like": lambda: sh.stadat(2000, 2), "stadat3-like": lambda: sh.stadat(4000, 3),
    **{f"dual{k}-like": (lambda n=n, k=k: sh.dual_dense(n, k)) for k, n in ((2, 96), (3, 111), (4, 75))},
    **{f"primal{k}-like": (lambda n=n, m=m, k=k: sh.primal_dense(n, m, k)) for k, n, m in ((2, 648, 96), (3, 744, 111), (4, 1488, 75))},
    **{f"primalc{k}-like": (lambda n=n, m=m, k=k: sh.primal_dense(n, m, k, big=True)) for k, n, m in ((1, 229, 9), (2, 230, 7), (5, 286, 8))},
    **{f"dualc{k}-like": (lambda n=n, m=m, k=k: sh.dualc(n, m, k)) for k, n, m in ((1, 9, 215), (2, 7, 229), (5, 8, 278), (8, 8, 503))},
    "ubh1-like": sh.ubh1_like, "ubh1-like-500": lambda: sh.ubh1_like(500, 1.0), "ubh1-tight": lambda: sh.ubh1_like(2000, 0.06),
    "ksip": sh.ksip, "ksip-10001": lambda: sh.ksip(10001), "ksip-40": lambda: sh.ksip(2001, 40),
    "exdata-like": sh.exdata_like, "boyd2-like": sh.boyd2_like, "qpband-like": sh.qpband_like,
    "stcqp1-like": sh.stcqp_like, "stcqp2-like": lambda: sh.stcqp_like(equal=False),
    # LP plus a small Hessian block, built around a known optimum
    **{f"qlp-{m}x{n}": (lambda m=m, n=n, s=s: sh.kkt_built(m, n, s)) for m, n, s in ((778, 4283, 1), (1151, 5427, 2), (975, 2172, 3), (990, 1371, 4), (1227, 2036, 5), (356, 467, 6))},
    "qlp-diag-616x1092": lambda: sh.kkt_built(616, 1092, 7, dense_block=False),
    "qlp-wide-1480x2480": lambda: sh.kkt_built(1480, 2480, 8, spread=3.0),
    "qlp-degen-820x1571": lambda: sh.kkt_built(820, 1571, 9, degenerate=0.8),
    **{f"qx{s}": (lambda s=s: sh.kkt_random(s)) for s in range(100, 140)},
    **{f"qy{s}": (lambda s=s: sh.kkt_random(s, wide=True)) for s in range(200, 230)},
    # without an optimum: (P, q, A, rlo, rup, clo, cup), the verdict in VERDICTS
    **{name: (lambda g=g: g()) for name, (g, _) in vs.SHAPES.items()},
}
VERDICTS = {name: v for name, (_, v) in vs.SHAPES.items()}
# how each tool words a verdict
WORDS = {"infeasible": ("INFEASIBLE", "Infeasible", "PrimalInfeasible"),
         "unbounded": ("UNBOUNDED", "Unbounded", "DualInfeasible")}


def run_rowlp(pb):
    """HiGHS's simplex on the LP of the rows and bounds with no costs (presolve off, as quelvo asks it)"""
    import highspy
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("presolve", "off")
    lp = highspy.HighsLp()
    n, A = pb["n"], pb["A"]
    lp.num_col_, lp.num_row_ = n, pb["m"]
    lp.col_cost_ = np.zeros(n)
    fin = lambda v, s: np.where(np.isfinite(v), v, s * highspy.kHighsInf)  # noqa: E731
    lp.col_lower_, lp.col_upper_ = fin(pb["clo"], -1), fin(pb["cup"], 1)
    lp.row_lower_, lp.row_upper_ = fin(pb["rlo"], -1), fin(pb["rup"], 1)
    lp.a_matrix_.format_ = highspy.MatrixFormat.kColwise
    lp.a_matrix_.start_, lp.a_matrix_.index_, lp.a_matrix_.value_ = A.indptr, A.indices, A.data
    lp.a_matrix_.num_col_, lp.a_matrix_.num_row_ = n, pb["m"]
    h.passModel(lp)
    t = time.perf_counter()
    h.run()
    return dict(status=h.modelStatusToString(h.getModelStatus()), time=time.perf_counter() - t, x=None)


def verdict_reached(name, tool, status):
    want = VERDICTS[name]
    if tool == "rowlp":
        return status == ("Infeasible" if want == "infeasible" else "Optimal")
    return any(w in status for w in WORDS[want])


def problem(name):
    """the problem as a dict; a generator may add a constant r and a point x0 known optimal ("known": its objective)"""
    P, q, A, rlo, rup, clo, cup, *more = FAMILIES[name]()
    sp = _sp()
    pb = dict(n=P.shape[0], m=A.shape[0], P=sp.csc_matrix(P), q=np.asarray(q, float), r=float(more[0]) if more else 0.0,
              A=sp.csc_matrix(A), rlo=np.asarray(rlo, float), rup=np.asarray(rup, float), clo=np.asarray(clo, float),
              cup=np.asarray(cup, float))
    if len(more) > 1:
        pb["known"] = heldqp.measure(pb, more[1])[0]
    return pb


def reference(name):
    """(objective, how) known without solving: published, or by construction"""
    if name in PUBLISHED:
        return PUBLISHED[name], "published"
    if name.startswith(("qlp-", "qx", "qy")):
        return problem(name)["known"], "built"
    if name.startswith("hues"):
        return sh.huestis_optimum(*{"huestis": (10000,), "hues-mod": (10000, 100.0), "huestis-100000": (100000,)}[name]), "dual"
    return None, None


def certified(pb, x, y, z):
    """True when (x, y, z) meets the first-order conditions: Px + q = A'y + z, y > 0 only at a row's lower side,
    < 0 only at its upper side, z likewise for the bounds (within 1e-7 relative)."""
    P, A = pb["P"], pb["A"]
    g = P @ x + pb["q"]
    terms = np.abs(pb["q"]) + abs(P) @ np.abs(x) + abs(A).T @ np.abs(y) + np.abs(z)
    if np.max(np.abs(g - A.T @ y - z) / (1 + terms), initial=0) > 1e-7:
        return False
    scale = 1 + max(np.abs(g).max(initial=0), np.abs(y).max(initial=0))
    for v, lo, up, w in ((A @ x, pb["rlo"], pb["rup"], y), (x, pb["clo"], pb["cup"], z)):
        gap = np.where(w > 0, v - lo, np.where(w < 0, up - v, 0.0))
        if np.any(np.abs(w) * np.where(np.isfinite(gap), np.abs(gap), 1.0) > 1e-7 * scale):
            return False
    return True


def one(tool, name):
    pb = problem(name)
    if tool == "quelvo":
        import quelvo as qv
        out = heldqp.run_quelvo(pb, with_problem=True)
        p = out.pop("problem", None)
        if p is not None and out["x"] is not None and out["status"].endswith("OPTIMAL"):
            try:
                y = np.array(p.getDuals(), float) if pb["m"] else np.zeros(0)
                out["certified"] = bool(certified(pb, np.array(out["x"]), y, np.array(p.getRedCosts(), float)))
            except qv.SolverError:
                out["certified"] = False
    elif tool == "ipopt":
        out = run_ipopt(pb)
    elif tool == "clarabel":
        out = heldqp.run_clarabel(pb)
    elif tool == "rowlp":
        out = run_rowlp(pb)
    else:
        out = heldqp.run_highspy(pb)
    f, viol = heldqp.measure(pb, out.pop("x")) if out.get("x") is not None else (None, math.inf)
    out.update(obj=f, viol=viol)
    print("RESULT " + json.dumps(out), flush=True)


def run_ipopt(pb):
    """Ipopt through casadi (an independent interior point solver), its default tolerances"""
    import casadi as ca
    sp = _sp()

    def dm(M):
        M = sp.csc_matrix(M)
        M.sort_indices()
        return ca.DM(ca.Sparsity(M.shape[0], M.shape[1], M.indptr.tolist(), M.indices.tolist()), M.data.tolist())
    x = ca.MX.sym("x", pb["n"])
    f = 0.5 * ca.dot(x, ca.mtimes(dm(pb["P"]), x)) + ca.dot(ca.DM(pb["q"]), x) + pb["r"]
    g = ca.densify(ca.mtimes(dm(pb["A"]), x))
    opts = {"print_time": False, "ipopt": {"print_level": 0, "sb": "yes", "max_cpu_time": TIMELIMIT,
                                           "hessian_constant": "yes", "jac_c_constant": "yes", "jac_d_constant": "yes"}}
    s = ca.nlpsol("s", "ipopt", {"x": x, "f": f, "g": g}, opts)
    t = time.perf_counter()
    r = s(x0=np.clip(np.zeros(pb["n"]), pb["clo"], pb["cup"]), lbx=pb["clo"], ubx=pb["cup"], lbg=pb["rlo"], ubg=pb["rup"])
    sec = time.perf_counter() - t
    return dict(status=s.stats().get("return_status", "?"), time=sec, x=np.array(r["x"]).ravel().tolist())


def spawn(tool, name):
    return heldqp.spawn(tool, name, script=__file__, timeout=4 * TIMELIMIT)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--one", nargs=2, metavar=("TOOL", "NAME"))
    ap.add_argument("--only", default="")
    ap.add_argument("--tools", default="quelvo,highspy")
    ap.add_argument("--out", default=os.path.join(HERE, "results", "qp_families.md"))
    ap.add_argument("--jobs", type=int, default=1, help="runs side by side")
    a = ap.parse_args()
    if a.one:
        return one(*a.one)
    names = list(VERDICTS) if a.only == "verdicts" else a.only.split(",") if a.only else list(FAMILIES)
    tools = (a.tools if a.tools != "quelvo,highspy" or a.only != "verdicts" else "quelvo,rowlp,highspy").split(",")
    rows, times, reach = [], {t: [] for t in tools}, {t: 0 for t in tools}
    done = {}
    if a.jobs > 1:  # runs side by side (their times then count the others' load too)
        from concurrent.futures import ThreadPoolExecutor
        with ThreadPoolExecutor(a.jobs) as ex:
            pairs = [(t, nm) for nm in names for t in tools]
            done = dict(zip(pairs, ex.map(lambda pair: spawn(*pair), pairs)))
    for name in names:
        res = {tool: done.get((tool, name)) or spawn(tool, name) for tool in tools}
        ref, how = reference(name) if name not in VERDICTS else (None, VERDICTS[name])
        if ref is None and res.get("quelvo", {}).get("certified") and res["quelvo"]["viol"] <= TOL:
            ref, how = res["quelvo"]["obj"], "certified"
        line = f"| {name} | {how if ref is not None or name in VERDICTS else '-'} | {'-' if ref is None else f'{ref:.10g}'} |"
        for tool in tools:
            r = res[tool]
            r["ok"] = (verdict_reached(name, tool, r["status"]) if name in VERDICTS else
                       ref is not None and r["obj"] is not None and r["viol"] <= TOL and abs(r["obj"] - ref) <= TOL * max(1.0, abs(ref)))
            reach[tool] += r["ok"]
            times[tool].append(r["time"])
            obj = "-" if r["obj"] is None else f"{r['obj']:.10g}"
            viol = "-" if not math.isfinite(r["viol"]) else f"{r['viol']:.1e}"
            line += f" {r['status']} | {obj} | {viol} | {r['time']:.3f} | {'yes' if r['ok'] else '**no**'} |"
            if tool == "quelvo":
                line += f" {'-' if 'certified' not in r else ('yes' if r['certified'] else '**no**')} |"
        rows.append(line)
        print(line, flush=True)
    head = "| problem | reference | objective |" + "".join(f" {t} status | {t} objective | {t} violation | {t} s | {t} reached |"
                                                          + (" quelvo certified |" if t == "quelvo" else "") for t in tools)
    sep = "|---|---|---:|" + "".join("---|---:|---:|---:|---|" + ("---|" if t == "quelvo" else "") for t in tools)
    summary = [f"- {t}: {reach[t]} of {len(names)} reached; median {statistics.median(times[t]):.3f} s, longest "
               f"{max(times[t]):.3f} s, total {sum(times[t]):.1f} s" for t in tools]
    print("\n".join(summary))
    if a.out != "-":
        os.makedirs(os.path.dirname(a.out), exist_ok=True)
        with open(a.out, "w") as fh:
            fh.write("\n".join(["# Convex QPs shaped like Maros-Meszaros families: " + ", ".join(tools), "",
                                f"Default controls, a time limit of {TIMELIMIT:g} s, one fresh process per run; only the "
                                "solve call is timed" + (f", {a.jobs} runs side by side" if a.jobs > 1 else "") +
                                ". See the script's docstring for the families and the references.",
                                "", head, sep] + rows + [""] + summary) + "\n")


if __name__ == "__main__":
    main()

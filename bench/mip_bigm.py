"""Big-M MILPs whose continuous columns reach beyond 2^12 (capacities and outputs of 1e4 to 1e5), on
HiGHS's MIP run: facility locations (fac), unit commitments (uc), fixed-charge networks (fcnf), and
the last two with their outputs' and flows' costs at 2^-12 (ucT, fcnfT: the columns HiGHS's MIP run
then takes in units of their reach). One thread, relative gap 1e-6, a time limit of 60 s.

Prints per model: objective, bound, seconds, nodes. Run it with each build's interpreter in turn
(interleaved, least of several runs) to compare two builds:

    .venv-bench/bin/python bench/mip_bigm.py              # every model
    .venv-bench/bin/python bench/mip_bigm.py fcnfT0 ucT1  # some
"""
import sys, time, math
import numpy as np
import scipy.sparse as sp
import quelvo

def row_sides(rlo, rup):
    types, rhs, rng = [], [], []
    for lo, up in zip(rlo, rup):
        if lo == up: types.append("E"), rhs.append(up), rng.append(0.0)
        elif math.isinf(lo): types.append("L"), rhs.append(up), rng.append(0.0)
        elif math.isinf(up): types.append("G"), rhs.append(lo), rng.append(0.0)
        else: types.append("R"), rhs.append(up), rng.append(up - lo)
    return types, rhs, rng

class M:
    def __init__(s): s.c, s.lo, s.up, s.intg, s.rows = [], [], [], [], []
    def col(s, c, lo, up, i):
        s.c.append(c), s.lo.append(lo), s.up.append(up), s.intg.append(i); return len(s.c) - 1
    def row(s, coefs, lo, up): s.rows.append((coefs, lo, up))
    def load(s):
        n, m = len(s.c), len(s.rows)
        A = sp.lil_matrix((m, n))
        for i, (co, lo, up) in enumerate(s.rows):
            for j, v in co.items(): A[i, j] = v
        A = A.tocsc()
        types, rhs, rng = row_sides([r[1] for r in s.rows], [r[2] for r in s.rows])
        p = quelvo.problem(); p.setOutputEnabled(False)
        ints = np.flatnonzero(s.intg).astype(np.int64)
        inf = quelvo.infinity
        p.loadMIP("", types, rhs, rng, np.array(s.c), A.indptr[:-1].astype(np.int64), np.diff(A.indptr).astype(np.int64),
                  A.indices.astype(np.int64), A.data, np.where(np.isinf(s.lo), -inf, s.lo), np.where(np.isinf(s.up), inf, s.up),
                  ["I"] * len(ints), ints)
        return p

def facility(seed, sites=12, cust=30, capscale=2e5):
    rng = np.random.default_rng(seed); m = M()
    dem = rng.integers(5000, 30000, cust).astype(float)
    cap = rng.integers(1, 4, sites) * capscale
    y = [m.col(float(rng.integers(50000, 150000)), 0, 1, True) for _ in range(sites)]
    x = [[m.col(float(rng.integers(1, 20)), 0, dem[c], False) for c in range(cust)] for _ in range(sites)]
    for c in range(cust): m.row({x[i][c]: 1.0 for i in range(sites)}, dem[c], dem[c])
    for i in range(sites):
        r = {x[i][c]: 1.0 for c in range(cust)}; r[y[i]] = -cap[i]; m.row(r, -math.inf, 0)
        for c in range(cust): m.row({x[i][c]: 1.0, y[i]: -dem[c]}, -math.inf, 0)
    return m

def uc(seed, gens=10, T=24, cscale=1.0):
    rng = np.random.default_rng(seed); m = M()
    pmax = rng.integers(5000, 20000, gens).astype(float); pmin = pmax * rng.uniform(0.2, 0.4, gens)
    cost = rng.uniform(10, 40, gens) * cscale; fix = rng.uniform(1e4, 5e4, gens); st = rng.uniform(2e4, 1e5, gens)
    ramp = pmax * rng.uniform(0.3, 0.6, gens)
    D = pmax.sum() * (0.45 + 0.3 * np.sin(np.arange(T) / T * 2 * np.pi))
    u = [[m.col(fix[g], 0, 1, True) for t in range(T)] for g in range(gens)]
    s = [[m.col(st[g], 0, 1, True) for t in range(T)] for g in range(gens)]
    p = [[m.col(cost[g], 0, pmax[g], False) for t in range(T)] for g in range(gens)]
    for t in range(T):
        m.row({p[g][t]: 1.0 for g in range(gens)}, D[t], math.inf)
        m.row({u[g][t]: pmax[g] for g in range(gens)}, 1.1 * D[t], math.inf)  # reserve
        for g in range(gens):
            m.row({p[g][t]: 1.0, u[g][t]: -pmax[g]}, -math.inf, 0)
            m.row({p[g][t]: 1.0, u[g][t]: -pmin[g]}, 0, math.inf)
            if t:
                m.row({s[g][t]: 1.0, u[g][t]: -1.0, u[g][t - 1]: 1.0}, 0, math.inf)
                m.row({p[g][t]: 1.0, p[g][t - 1]: -1.0}, -ramp[g], ramp[g])
    return m

def fcnf(seed, nodes=25, arcs=90, capscale=5e4, cscale=1.0):
    rng = np.random.default_rng(seed); m = M()
    sup = np.zeros(nodes); 
    for _ in range(8):
        a, b = rng.choice(nodes, 2, replace=False); v = float(rng.integers(2000, 9000)); sup[a] += v; sup[b] -= v
    ends = set((v, (v + 1) % nodes) for v in range(nodes)) | set(((v + 1) % nodes, v) for v in range(nodes))
    while len(ends) < arcs:
        a, b = rng.choice(nodes, 2, replace=False); ends.add((int(a), int(b)))
    flow = {}
    for (a, b) in sorted(ends):
        capa = float(rng.integers(1, 4)) * capscale
        f = m.col(float(rng.integers(1, 10)) * cscale, 0, capa, False); y = m.col(float(rng.integers(10000, 60000)), 0, 1, True)
        m.row({f: 1.0, y: -capa}, -math.inf, 0); flow[(a, b)] = f
    for v in range(nodes):
        r = {}
        for (a, b), f in flow.items():
            if a == v: r[f] = r.get(f, 0) + 1.0
            if b == v: r[f] = r.get(f, 0) - 1.0
        m.row(r, sup[v], sup[v])
    return m

MODELS = [(f"fac{s}", lambda s=s: facility(s)) for s in range(3)] + [(f"uc{s}", lambda s=s: uc(s)) for s in range(3)] + \
         [(f"fcnf{s}", lambda s=s: fcnf(s)) for s in range(3)] + \
         [(f"ucT{s}", lambda s=s: uc(s, cscale=2.0**-12)) for s in range(3)] + [(f"fcnfT{s}", lambda s=s: fcnf(s, cscale=2.0**-12)) for s in range(3)]
if __name__ == "__main__":
    names = sys.argv[1:] or [n for n, _ in MODELS]
    for name, make in MODELS:
        if name not in names: continue
        p = make().load(); p.controls.timelimit = 60; p.controls.miprelstop = 1e-6; p.controls.threads = 1
        t = time.perf_counter(); p.optimize(); t = time.perf_counter() - t
        a = p.attributes
        print(f"{name} {a.mipobjval:.8g} {a.bestbound:.8g} {t:.3f} {a.nodes}", flush=True)

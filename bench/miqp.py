"""Convex mixed-integer QPs: quelvo against SCIP (pyscipopt).

Models, each made from a seed with NumPy:
- portfolio N: the cardinality-constrained mean-variance portfolio min w'Sw - 0.5 mu'w, sum w = 1, at
  most K assets held, a buy-in of 2 % (binaries z with 0.02 z <= w <= z); S from three factors plus
  a diagonal, N = 30 (K 5), 50 (K 8) and 100 (K 10), seeds 1 and 2;
- unit commitment: 8 units over 12 periods and 10 units over 24, seeds 1 and 2, on/off binaries, output within [Pmin, Pmax] when on,
  demand met, a spinning reserve, start-up costs, and a convex quadratic cost a p^2 + b p + c per
  unit and period;
- closest vector (integer least squares): min ||Bx - y||^2 over integers x in [-100, 100]^N, the
  lattice's basis B = B0 U skewed (B0 with normal entries, U unimodular: 2N random elementary column
  operations), y = B0 times a point of [-3, 3]^N plus normal noise (0.3), N = 5, 8 and 10, seeds 1 and 2;
- closest points of ../shared/instances/miqp-cases (cvp12_cond100_s501.lp ...: 12 integers in [-10, 10], a
  dense Hessian of condition about 100), read from their files (their objective parsed here for SCIP and
  for the evaluation).

Every solve runs in a fresh child process with one thread, quelvo's and SCIP's relative gap at 1e-7
and absolute gap at 0, the tools interleaved (quelvo then SCIP on each model, the order flipped on
every other run). SCIP takes the quadratic objective through a column of its own (t >= the form).
Per model: both proven optima, each evaluated from the tool's point (they must agree to 1e-6 relative), the median solve time of each and
the ratio quelvo / SCIP. Results in bench/results/miqp.md.

    python bench/miqp.py                   # every model, three runs each
    python bench/miqp.py --runs 1 uc8x12-s1  # some models, one run
    python bench/miqp.py --limit 600       # time limit per solve (default 300 s)
"""
import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
CASES = HERE.parent.parent / "shared" / "instances" / "miqp-cases"
GAP = 1e-7


def portfolio_data(n, seed):
    r = np.random.default_rng(seed)
    F = r.normal(size=(n, 3)) * 0.1
    S = F @ F.T + np.diag(r.uniform(0.01, 0.05, n))
    mu = r.uniform(0.02, 0.15, n)
    return S, mu


def uc_data(seed, G=10, T=24):
    r = np.random.default_rng(seed)
    pmax = r.uniform(50, 200, G)
    pmin = pmax * r.uniform(0.2, 0.4, G)
    a = r.uniform(0.002, 0.02, G)
    b = r.uniform(10, 30, G)
    c = r.uniform(50, 200, G)
    su = r.uniform(100, 500, G)
    base = 0.55 * pmax.sum()
    demand = base * (1 + 0.35 * np.sin(np.arange(T) / T * 2 * np.pi - 1.5)) * r.uniform(0.95, 1.05, T)
    return dict(pmax=pmax, pmin=pmin, a=a, b=b, c=c, su=su, demand=demand, reserve=0.1 * demand, G=G, T=T)


def cvp_data(n, seed):
    r = np.random.default_rng(seed)
    B0 = r.normal(size=(n, n))
    U = np.eye(n, dtype=np.int64)
    for _ in range(2 * n):
        i, j = r.choice(n, 2, replace=False)
        U[:, i] += r.integers(-2, 3) * U[:, j]
    y = B0 @ r.uniform(-3, 3, n) + 0.3 * r.normal(size=n)
    return B0 @ U, y


def lp_file_objective(path):
    """The objective of an LP file whose only parts are a linear and a quadratic objective ([...] / 2),
    its constant and integer bounds: (c, Q, constant, bounds) with the objective c'x + x'Qx + constant."""
    import re
    text = pathlib.Path(path).read_text()
    obj = text[text.index("Minimize"):text.index("Bounds")].split(":", 1)[1]
    lin, rest = obj.split("[", 1)
    quad, const = rest.split("]", 1)
    names = sorted(set(re.findall(r"C(\d+)", text)), key=int)
    n = len(names)
    c, Q = np.zeros(n), np.zeros((n, n))
    num = r"([+-]?)\s*([0-9.eE+-]+)"
    for sign, v, j in re.findall(num + r"\s+C(\d+)", lin):
        c[int(j)] += float(sign + v)
    for sign, v, i, j in re.findall(num + r"\s+C(\d+)\s*(?:\^\s*2|\*\s*C(\d+))", quad):
        a = float(sign + v) / 2
        if j:
            Q[int(i), int(j)] += a / 2
            Q[int(j), int(i)] += a / 2
        else:
            Q[int(i), int(i)] += a
    k = re.search(r"/\s*2\s*([+-])\s*([0-9.eE+-]+)", "]" + const)
    bounds = [tuple(map(float, b)) for b in re.findall(r"([-0-9.]+)\s*<=\s*C\d+\s*<=\s*([-0-9.]+)", text)]
    return c, Q, float(k.group(1) + k.group(2)) if k else 0.0, bounds


MODELS = {}
for n, k in ((30, 5), (50, 8), (100, 10)):
    for seed in (1, 2):
        MODELS[f"portfolio{n}-s{seed}"] = ("portfolio", n, k, seed)
for g, t in ((8, 12), (10, 24)):
    for seed in (1, 2):
        MODELS[f"uc{g}x{t}-s{seed}"] = ("uc", seed, g, t)
for n in (5, 8, 10):
    for seed in (1, 2):
        MODELS[f"cvp{n}-s{seed}"] = ("cvp", n, seed)
for seed in (501, 503, 504, 505):
    MODELS[f"cvp12-cond100-s{seed}"] = ("cvpfile", str(CASES / f"cvp12_cond100_s{seed}.lp"))


def evaluate(spec, v):
    """The objective at a point (a flat list: w then z, or u, s, q by unit and period), exactly."""
    v = np.asarray(v, float)
    if spec[0] == "cvpfile":
        c, Q, k, _ = lp_file_objective(spec[1])
        return float(c @ v + v @ Q @ v + k)
    if spec[0] == "cvp":
        B, y = cvp_data(*spec[1:])
        return float(((B @ v - y) ** 2).sum())
    if spec[0] == "portfolio":
        _, n, k, seed = spec
        S, mu = portfolio_data(n, seed)
        w = v[:n]
        return float(w @ S @ w - 0.5 * mu @ w)
    d = uc_data(*spec[1:])
    G, T = d["G"], d["T"]
    u, s, q = v[:G * T].reshape(G, T), v[G * T:2 * G * T].reshape(G, T), v[2 * G * T:].reshape(G, T)
    return float((d["a"][:, None] * q ** 2 + d["b"][:, None] * q + d["c"][:, None] * u + d["su"][:, None] * s).sum())


# ---- quelvo ---------------------------------------------------------------------------------------

def quelvo_model(spec):
    import quelvo
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.threads = 1
    p.controls.miprelstop = GAP
    p.controls.mipabsstop = 0
    if spec[0] == "cvpfile":
        p.readProb(spec[1])
        cols = p.getVariable()
    elif spec[0] == "cvp":
        B, y = cvp_data(*spec[1:])
        n = len(y)
        G, h = B.T @ B, B.T @ y
        x = p.addVariables(n, lb=-100, ub=100, vartype=quelvo.integer)
        p.setObjective(quelvo.Sum(G[i, j] * x[i] * x[j] for i in range(n) for j in range(n))
                       - 2 * quelvo.Sum(h[i] * x[i] for i in range(n)) + float(y @ y))
        cols = list(x)
    elif spec[0] == "portfolio":
        _, n, k, seed = spec
        S, mu = portfolio_data(n, seed)
        w = p.addVariables(n, lb=0, ub=1)
        z = p.addVariables(n, vartype=quelvo.binary)
        p.addConstraint(quelvo.Sum(w) == 1)
        p.addConstraint(quelvo.Sum(z) <= k)
        p.addConstraint(w[i] <= z[i] for i in range(n))
        p.addConstraint(w[i] >= 0.02 * z[i] for i in range(n))
        p.setObjective(quelvo.Sum(S[i, j] * w[i] * w[j] for i in range(n) for j in range(n))
                       - 0.5 * quelvo.Sum(mu[i] * w[i] for i in range(n)))
        cols = list(w) + list(z)
    else:
        d = uc_data(*spec[1:])
        G, T = d["G"], d["T"]
        u = p.addVariables(G, T, vartype=quelvo.binary)
        s = p.addVariables(G, T, lb=0, ub=1)
        q = p.addVariables(G, T, lb=0)
        for g in range(G):
            for t in range(T):
                p.addConstraint(q[g, t] <= d["pmax"][g] * u[g, t])
                p.addConstraint(q[g, t] >= d["pmin"][g] * u[g, t])
                p.addConstraint(s[g, t] >= u[g, t] - (u[g, t - 1] if t else 0))
        for t in range(T):
            p.addConstraint(quelvo.Sum(q[g, t] for g in range(G)) >= d["demand"][t])
            p.addConstraint(quelvo.Sum(d["pmax"][g] * u[g, t] for g in range(G)) >= d["demand"][t] + d["reserve"][t])
        p.setObjective(quelvo.Sum(d["a"][g] * q[g, t] ** 2 + d["b"][g] * q[g, t] + d["c"][g] * u[g, t]
                                  + d["su"][g] * s[g, t] for g in range(G) for t in range(T)))
        cols = [v[g, t] for v in (u, s, q) for g in range(G) for t in range(T)]
    return p, cols


def run_quelvo(spec, limit):
    p, cols = quelvo_model(spec)
    p.controls.timelimit = limit
    t0 = time.perf_counter()
    status = p.optimize()
    t = time.perf_counter() - t0
    a = p.attributes
    ok = a.solstatus in (1, 2)
    return dict(time=t, obj=a.objval if ok else None, exact=evaluate(spec, p.getSolution(cols)) if ok else None,
                bound=a.bestbound, proven=status[0].name == "COMPLETED" and status[1].name == "OPTIMAL",
                nodes=a.nodes)


# ---- SCIP -----------------------------------------------------------------------------------------

def run_scip(spec, limit):
    from pyscipopt import Model, quicksum
    m = Model()
    m.hideOutput()
    m.setParam("parallel/maxnthreads", 1)
    m.setParam("limits/gap", GAP)
    m.setParam("limits/absgap", 0.0)
    # its rows within 1e-9 (at its default 1e-6 its proven value undercuts its own point's by 1e-5 relative
    # on the portfolios)
    m.setParam("numerics/feastol", 1e-9)
    m.setParam("limits/time", limit)
    t = m.addVar(lb=None, name="t")
    if spec[0] == "cvpfile":
        c, Q, k, bounds = lp_file_objective(spec[1])
        n = len(c)
        x = [m.addVar(vtype="I", lb=bounds[i][0], ub=bounds[i][1]) for i in range(n)]
        m.addCons(quicksum(Q[i, j] * x[i] * x[j] for i in range(n) for j in range(n) if Q[i, j] != 0)
                  + quicksum(c[i] * x[i] for i in range(n)) + k <= t)
        cols = x
    elif spec[0] == "cvp":
        B, y = cvp_data(*spec[1:])
        n = len(y)
        G, h = B.T @ B, B.T @ y
        x = [m.addVar(vtype="I", lb=-100, ub=100) for _ in range(n)]
        m.addCons(quicksum(G[i, j] * x[i] * x[j] for i in range(n) for j in range(n))
                  - 2 * quicksum(h[i] * x[i] for i in range(n)) + float(y @ y) <= t)
        cols = x
    elif spec[0] == "portfolio":
        _, n, k, seed = spec
        S, mu = portfolio_data(n, seed)
        w = [m.addVar(lb=0, ub=1) for _ in range(n)]
        z = [m.addVar(vtype="B") for _ in range(n)]
        m.addCons(quicksum(w) == 1)
        m.addCons(quicksum(z) <= k)
        for i in range(n):
            m.addCons(w[i] <= z[i])
            m.addCons(w[i] >= 0.02 * z[i])
        m.addCons(quicksum(S[i, j] * w[i] * w[j] for i in range(n) for j in range(n))
                  - 0.5 * quicksum(mu[i] * w[i] for i in range(n)) <= t)
        cols = w + z
    else:
        d = uc_data(*spec[1:])
        G, T = d["G"], d["T"]
        u = {(g, k): m.addVar(vtype="B") for g in range(G) for k in range(T)}
        s = {(g, k): m.addVar(lb=0, ub=1) for g in range(G) for k in range(T)}
        q = {(g, k): m.addVar(lb=0) for g in range(G) for k in range(T)}
        for g in range(G):
            for k in range(T):
                m.addCons(q[g, k] <= d["pmax"][g] * u[g, k])
                m.addCons(q[g, k] >= d["pmin"][g] * u[g, k])
                m.addCons(s[g, k] >= u[g, k] - (u[g, k - 1] if k else 0))
        for k in range(T):
            m.addCons(quicksum(q[g, k] for g in range(G)) >= d["demand"][k])
            m.addCons(quicksum(d["pmax"][g] * u[g, k] for g in range(G)) >= d["demand"][k] + d["reserve"][k])
        m.addCons(quicksum(d["a"][g] * q[g, k] * q[g, k] + d["b"][g] * q[g, k] + d["c"][g] * u[g, k]
                           + d["su"][g] * s[g, k] for g in range(G) for k in range(T)) <= t)
        cols = [v[g, k] for v in (u, s, q) for g in range(G) for k in range(T)]
    m.setObjective(t, "minimize")
    t0 = time.perf_counter()
    m.optimize()
    el = time.perf_counter() - t0
    ok = m.getNSols() > 0
    return dict(time=el, obj=m.getObjVal() if ok else None,
                exact=evaluate(spec, [m.getVal(c) for c in cols]) if ok else None, bound=m.getDualbound(),
                proven=m.getStatus() in ("optimal", "gaplimit"), nodes=m.getNNodes())


# ---- the driver -----------------------------------------------------------------------------------

def child(tool, name, limit):
    out = subprocess.run([sys.executable, __file__, "--one", tool, name, "--limit", str(limit)], capture_output=True,
                         text=True, env=dict(os.environ, OMP_NUM_THREADS="1"))
    if out.returncode != 0:
        return dict(error=out.stderr.strip().splitlines()[-1] if out.stderr.strip() else f"exit {out.returncode}")
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("names", nargs="*")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--limit", type=float, default=300)
    ap.add_argument("--one", nargs=2)
    ap.add_argument("--out", default=str(HERE / "results" / "miqp.md"))
    a = ap.parse_args()
    if a.one:
        tool, name = a.one
        fn = run_quelvo if tool == "quelvo" else run_scip
        print(json.dumps(fn(MODELS[name], a.limit)))
        return
    names = a.names or list(MODELS)
    res = {(n, t): [] for n in names for t in ("quelvo", "scip")}
    load0 = os.getloadavg()[0]
    for r in range(a.runs):
        for n in names:
            order = ("quelvo", "scip") if (r + names.index(n)) % 2 == 0 else ("scip", "quelvo")
            for tool in order:
                out = child(tool, n, a.limit)
                res[n, tool].append(out)
                print(n, tool, out, flush=True)
    load1 = os.getloadavg()[0]
    lines = ["| model | quelvo optimum | SCIP optimum | agree (1e-6 rel.) | quelvo s | SCIP s | ratio | quelvo nodes | SCIP nodes |",
             "|---|---|---|---|---|---|---|---|---|"]
    ratios = []
    for n in names:
        q, s = res[n, "quelvo"], res[n, "scip"]
        def best(rs):
            ok = [x for x in rs if "error" not in x and x["proven"]]
            return ok[0]["exact"] if ok else None
        qo, so = best(q), best(s)
        agree = qo is not None and so is not None and abs(qo - so) <= 1e-6 * abs(so)
        qt = statistics.median(x["time"] for x in q if "error" not in x) if any("error" not in x for x in q) else None
        st = statistics.median(x["time"] for x in s if "error" not in x) if any("error" not in x for x in s) else None
        ratio = qt / st if qt and st else None
        if ratio:
            ratios.append(ratio)
        fmt = lambda v, f: "-" if v is None else format(v, f)  # noqa: E731
        lines.append(f"| {n} | {fmt(qo, '.8g')} | {fmt(so, '.8g')} | {'yes' if agree else 'NO'} | {fmt(qt, '.3f')} | "
                     f"{fmt(st, '.3f')} | {fmt(ratio, '.2f')} | {q[0].get('nodes', '-')} | {s[0].get('nodes', '-')} |")
    text = (f"# Convex MIQPs: quelvo against SCIP\n\n`python bench/miqp.py --runs {a.runs}`: one thread, relative gap "
            f"{GAP:g}, absolute gap 0, each solve in a fresh process, interleaved; median solve times over "
            f"{a.runs} runs; load average {load0:.1f} at the start, {load1:.1f} at the end.\n\n" + "\n".join(lines) +
            (f"\n\nMedian ratio quelvo / SCIP: {statistics.median(ratios):.2f} (largest {max(ratios):.2f}).\n"
             if ratios else "\n"))
    print(text)
    if not a.names:
        pathlib.Path(a.out).write_text(text)


if __name__ == "__main__":
    main()

"""quelvo's optimize() on a family of least-squares fits whose k-th differences are held >= 0 (the LISWET shape:
min 0.5 |x - y|^2 subject to k-th differences of x >= 0, many short rows nearly dependent), side by side with
Clarabel, over data of several kinds, orders k = 1..3 and sizes 2,002..10,002.

Data y on t in [0, 1] (each kind from numpy's default_rng with a fixed seed):
- smooth: a smooth curve plus 0.1 sin(i) (the public LISWETs' kind of perturbation);
- noisy: the curve plus normal noise of 0.3;
- kinked: a piecewise linear curve with kinks against the order's sign, small noise;
- spiked: the smooth data with 1 % of the samples moved by up to 5;
- offset: the smooth data plus 1e4 and a slope of 1e3 (an affine term, in the null space of the rows for k >= 2).

Each problem is solved in this process (a time limit of 60 s), the tools interleaved, --repeat times; the least time counts. Every
answer is judged by weak duality, independently of the solvers: for y >= 0 the dual function
-0.5 |A'w - q|^2 (no column bounds) bounds the optimum from below, at the multipliers each tool returns made
nonnegative; the least of those bounds' gaps to the answers' objectives is printed, and an answer "reaches" when
its point meets the rows within 1e-6 and its objective lies within 1e-6 relative of the best lower bound found.
The ratio of the times is given wherever quelvo reached (Clarabel's time also where its answer did not).
quelvo's steps (bariter) and whether HiGHS's QP solver answered (simplexiter > 0) are shown.

Run: python bench/qp_difference_fits.py [--only smooth-k2-10002,...] [--repeat 3]
"""
import argparse
import math
import statistics
import time

import numpy as np
import scipy.sparse as sp

INF = math.inf
TIMELIMIT = 60.0
KINDS = ("smooth", "noisy", "kinked", "spiked", "offset")


def data(kind, n, seed):
    rng = np.random.default_rng(seed)
    t = np.linspace(0, 1, n)
    base = np.sin(3 * t + rng.uniform(0, 3)) + rng.uniform(-1, 1) * t ** 2
    wiggle = 0.1 * np.sin(np.arange(1, n + 1))
    if kind == "smooth":
        return base + wiggle
    if kind == "noisy":
        return base + rng.normal(scale=0.3, size=n)
    if kind == "kinked":
        knots = np.sort(rng.uniform(0, 1, 6))
        slopes = rng.uniform(-3, 3, 7)
        y = np.zeros(n)
        for a, s in zip(np.concatenate([[0.0], knots]), np.diff(np.concatenate([[0.0], slopes]))):
            y += s * np.maximum(t - a, 0)
        return y + 0.01 * rng.normal(size=n)
    if kind == "spiked":
        y = base + wiggle
        at = rng.choice(n, n // 100, replace=False)
        y[at] += rng.uniform(-5, 5, at.size)
        return y
    if kind == "offset":
        return base + wiggle + 1e4 + 1e3 * t
    raise ValueError(kind)


def fit(kind, k, n, seed=0):
    """(q, A): min 0.5 |x|^2 + q'x subject to A x >= 0, A the k-th differences"""
    y = data(kind, n, seed + 97 * k + n)
    coef = np.array([(-1.0) ** (k - j) * math.comb(k, j) for j in range(k + 1)])
    m = n - k
    i = np.arange(m)
    A = sp.csc_matrix((np.tile(coef, m), (np.repeat(i, k + 1), (i[:, None] + np.arange(k + 1)).ravel())), shape=(m, n))
    return -y, A


FAMILY = [f"{kind}-k{k}-{n}" for kind in KINDS for k in (1, 2, 3) for n in (2002, 10002)] + \
         [f"{kind}-k2-5002" for kind in KINDS]


def problem(name):
    kind, k, n = name.split("-")
    return fit(kind, int(k[1:]), int(n))


def run_quelvo(q, A):
    import quelvo as qv
    n, m = A.shape[1], A.shape[0]
    p = qv.problem()
    p.setOutputEnabled(False)
    p.loadQP("", ["G"] * m, np.zeros(m), np.zeros(m), q, A.indptr[:-1].astype(np.int64), np.diff(A.indptr).astype(np.int64),
             A.indices.astype(np.int64), A.data, np.full(n, -qv.infinity), np.full(n, qv.infinity),
             np.arange(n, dtype=np.int64), np.arange(n, dtype=np.int64), np.ones(n))
    p.controls.timelimit = TIMELIMIT
    t = time.perf_counter()
    st = p.optimize()
    sec = time.perf_counter() - t
    try:
        x, w = np.array(p.getSolution()), np.array(p.getDuals())
    except qv.ModelError:
        x, w = None, None
    return dict(status=st[1].name, time=sec, x=x, w=w, steps=p.getAttrib("bariter"), highs=p.getAttrib("simplexiter") > 0)


def run_clarabel(q, A):
    import clarabel
    n, m = A.shape[1], A.shape[0]
    s = clarabel.DefaultSettings()
    s.verbose = False
    s.time_limit = TIMELIMIT
    t = time.perf_counter()
    sol = clarabel.DefaultSolver(sp.identity(n, format="csc"), q, sp.csc_matrix(-A), np.zeros(m),
                                 [clarabel.NonnegativeConeT(m)], s).solve()
    sec = time.perf_counter() - t
    return dict(status=str(sol.status), time=sec, x=np.array(sol.x), w=np.array(sol.z), steps=sol.iterations, highs=False)


def judge(q, A, r):
    """(objective, violation, dual bound) of a tool's answer"""
    x = r["x"]
    if x is None or x.shape != q.shape or not np.all(np.isfinite(x)):
        return math.inf, math.inf, -math.inf
    f = 0.5 * x @ x + q @ x
    viol = float(max(0.0, -np.min(A @ x)))
    v = A.T @ np.maximum(r["w"], 0.0) - q
    return f, viol, -0.5 * v @ v


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", default="")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--tools", default="quelvo,clarabel")
    a = ap.parse_args()
    names = a.only.split(",") if a.only else FAMILY
    tools = a.tools.split(",")
    run = dict(quelvo=run_quelvo, clarabel=run_clarabel)
    ratios = []
    print("| problem | quelvo s | steps | HiGHS | clarabel s | its | ratio | quelvo gap | clarabel gap |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name in names:
        q, A = problem(name)
        best = {}
        for _ in range(a.repeat):
            for tool in tools:
                r = run[tool](q, A)
                if tool not in best or r["time"] < best[tool]["time"]:
                    best[tool] = r
        judged = {tool: judge(q, A, r) for tool, r in best.items()}
        lower = max(j[2] for j in judged.values())
        ok = {tool: j[1] <= 1e-6 and abs(j[0] - lower) <= 1e-6 * max(1.0, abs(lower)) for tool, j in judged.items()}
        gap = {tool: (j[0] - lower) / max(1.0, abs(lower)) for tool, j in judged.items()}
        qv, cl = best.get("quelvo"), best.get("clarabel")
        # (also where Clarabel's answer fell short: on long chains of third differences its points break the rows
        # by 1e-8, which moves the objective by 1e-5 of itself; its time is then that of an answer short of ours)
        ratio = qv["time"] / cl["time"] if qv and cl and ok["quelvo"] else math.nan
        if not math.isnan(ratio):
            ratios.append((ratio, name, ok["clarabel"]))
        cell = lambda tool, key, f: f(best[tool][key]) if tool in best else "-"  # noqa: E731
        print(f"| {name} | {cell('quelvo', 'time', lambda v: f'{v:.3f}')}{'' if ok.get('quelvo', True) else ' (not reached: ' + qv['status'] + ')'}"
              f" | {cell('quelvo', 'steps', str)} | {cell('quelvo', 'highs', lambda v: 'yes' if v else '')}"
              f" | {cell('clarabel', 'time', lambda v: f'{v:.3f}')}{'' if ok.get('clarabel', True) else ' (not reached: ' + cl['status'] + ')'}"
              f" | {cell('clarabel', 'steps', str)} | {ratio:.2f} | {gap.get('quelvo', math.nan):.1e} | {gap.get('clarabel', math.nan):.1e} |",
              flush=True)
    for what, sel in (("both reached", [r for r in ratios if r[2]]), ("quelvo reached", ratios)):
        if sel:
            sel.sort()
            print(f"\nquelvo / clarabel where {what} ({len(sel)}): median {statistics.median(r for r, _, _ in sel):.2f}, "
                  f"above 3x: {sum(r > 3 for r, _, _ in sel)}, the largest: " + ", ".join(f"{nm} {r:.1f}" for r, nm, _ in sel[::-1][:5]))
    missed = [nm for nm in names if nm not in {r[1] for r in ratios}]
    if missed:
        print("quelvo did not reach: " + ", ".join(missed))


if __name__ == "__main__":
    main()

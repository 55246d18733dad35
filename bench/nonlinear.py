"""quelvo's nonlinear solver side by side with CasADi's Ipopt, SciPy's SLSQP and trust-constr and
(for the quadratic problems) SCIP, on the small problems of nlp_problems.py.

Every problem is stated once (nlp_problems.py) and translated to each tool here. Each tool starts
from the problem's published starting point; a run "reaches" the optimum when its point is
feasible (bounds and rows within 1e-6, scaled by the row's size) and its objective is within
1e-6 * max(1, |f*|) of the published value f*, both recomputed here from the point the tool
returns, not taken from the tool. Time is the wall time of the solve call alone (the median of
--repeat runs, each on a freshly built model); iterations are the tool's own count (SLP
iterations, Ipopt's and SciPy's iterations, SCIP's branch-and-bound nodes). SciPy gets exact
first derivatives (CasADi functions); trust-constr a BFGS Hessian. SCIP finds global optima, so on
the non-convex problems it may end below a published local optimum ("better").

Run: python bench/nonlinear.py [--repeat 3] [--only hs071,hs100] [--out bench/results]
"""
import argparse
import contextlib
import csv
import io
import math
import os
import statistics
import sys
import time
import warnings

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from nlp_problems import LARGE, PROBLEMS  # noqa: E402

LARGE_TIME = 300.0  # quelvo's time limit on the large set (--large-time)

TOL = 1e-6


# ---- checking a returned point against the statement ----

def check(pb, x, feas_tol=TOL):
    """(objective, reached, max violation) of the point x, recomputed from the statement."""
    if x is None or any(v is None or not math.isfinite(v) for v in x):
        return None, False, math.inf
    viol = 0.0
    for j, v in enumerate(x):
        viol = max(viol, pb.lb[j] - v, v - pb.ub[j])
        if j in pb.integer:
            viol = max(viol, abs(v - round(v)))
    for g, lo, hi in pb.rows:
        try:
            a = g(x, math)
        except (ValueError, OverflowError, ZeroDivisionError):
            return None, False, math.inf
        s = max(1.0, abs(lo or 0.0), abs(hi or 0.0))
        if lo is not None:
            viol = max(viol, (lo - a) / s)
        if hi is not None:
            viol = max(viol, (a - hi) / s)
    try:
        f = pb.f(x, math)
    except (ValueError, OverflowError, ZeroDivisionError):
        return None, False, viol
    reached = viol <= feas_tol and abs(f - pb.fstar) <= TOL * max(1.0, abs(pb.fstar))
    return f, reached, viol


# ---- tools: each returns (x, iterations, seconds) or raises Skip ----

class Skip(Exception):
    pass


def run_quelvo(pb, multistart=0, threads=0):
    import quelvo
    p = quelvo.problem()
    p.setOutputEnabled(False)
    if threads:
        p.controls.threads = threads  # fixed for the process at its first solve
    inf = quelvo.infinity
    x = [p.addVariable(lb=-inf if math.isinf(lo) else lo, ub=inf if math.isinf(up) else up,
                       vartype=quelvo.integer if j in pb.integer else quelvo.continuous)
         for j, (lo, up) in enumerate(zip(pb.lb, pb.ub))]
    for g, lo, hi in pb.rows:
        e = g(x, quelvo)
        if lo is not None and hi is not None and lo == hi:
            p.addConstraint(e == lo)
        else:
            if lo is not None:
                p.addConstraint(e >= lo)
            if hi is not None:
                p.addConstraint(e <= hi)
    p.setObjective(pb.f(x, quelvo), sense=quelvo.minimize)
    p.nlpSetInitVal(x, pb.x0)
    if pb.large:
        p.controls.timelimit = LARGE_TIME
    if multistart:
        p.msAddPreset(1, multistart)  # random starting points; the best local solution is kept
    msgs = []
    p.addMessageCallback(lambda prob, data, msg, *rest: msgs.append(msg), None, 0)
    t0 = time.perf_counter()
    try:
        p.optimize()
    except quelvo.SolverError as e:
        return None, None, time.perf_counter() - t0, str(e)
    t = time.perf_counter() - t0
    p.nlpPrintEvalInfo()
    iters = None
    for msg in msgs:
        if "last solve" in msg:
            iters = int(msg.rsplit("last solve", 1)[1].split()[0])
    sol = p.getSolution(x) if p.attributes.solstatus in (1, 2) else None
    if p.attributes.solvestatus != 3 or sol is None:
        return sol, iters, t, f"status {p.attributes.solvestatus}/{p.attributes.solstatus}"
    return list(sol), iters, t, ""


def _casadi(pb):
    import casadi as ca
    x = ca.MX.sym("x", pb.n)
    xs = ca.vertsplit(x)
    f = pb.f(xs, ca)
    g = ca.vertcat(*[r(xs, ca) for r, _, _ in pb.rows]) if pb.rows else ca.MX(0, 1)
    lbg = [-np.inf if lo is None else lo for _, lo, _ in pb.rows]
    ubg = [np.inf if hi is None else hi for _, _, hi in pb.rows]
    return ca, x, f, g, lbg, ubg


def run_ipopt(pb):
    if pb.integer:
        raise Skip
    ca, x, f, g, lbg, ubg = _casadi(pb)
    opts = {"print_time": False, "ipopt": {"print_level": 0, "sb": "yes"}}
    s = ca.nlpsol("s", "ipopt", {"x": x, "f": f, "g": g}, opts)
    t0 = time.perf_counter()
    r = s(x0=pb.x0, lbx=pb.lb, ubx=pb.ub, lbg=lbg, ubg=ubg)
    t = time.perf_counter() - t0
    st = s.stats()
    return [float(v) for v in np.array(r["x"]).ravel()], st.get("iter_count"), t, \
        "" if st.get("success") else st.get("return_status", "")


def _scipy_funcs(pb):
    ca, x, f, g, lbg, ubg = _casadi(pb)
    F = ca.Function("f", [x], [f, ca.gradient(f, x)])
    G = ca.Function("g", [x], [g, ca.jacobian(g, x)])

    def fun(v):
        a, b = F(v)
        return float(a), np.array(b).ravel()

    def gval(v):
        return np.array(G(v)[0]).ravel()

    def gjac(v):
        return np.array(G(v)[1])
    return fun, gval, gjac, lbg, ubg


def run_slsqp(pb):
    if pb.integer:
        raise Skip
    from scipy.optimize import minimize
    fun, gval, gjac, lbg, ubg = _scipy_funcs(pb)
    cons = []
    for i, (lo, hi) in enumerate(zip(lbg, ubg)):
        if lo == hi:
            cons.append({"type": "eq", "fun": lambda v, i=i, c=lo: gval(v)[i] - c,
                         "jac": lambda v, i=i: gjac(v)[i]})
            continue
        if np.isfinite(lo):
            cons.append({"type": "ineq", "fun": lambda v, i=i, c=lo: gval(v)[i] - c,
                         "jac": lambda v, i=i: gjac(v)[i]})
        if np.isfinite(hi):
            cons.append({"type": "ineq", "fun": lambda v, i=i, c=hi: c - gval(v)[i],
                         "jac": lambda v, i=i: -gjac(v)[i]})
    bounds = [(None if math.isinf(lo) else lo, None if math.isinf(up) else up) for lo, up in zip(pb.lb, pb.ub)]
    t0 = time.perf_counter()
    r = minimize(fun, np.array(pb.x0), jac=True, method="SLSQP", bounds=bounds, constraints=cons,
                 options={"maxiter": 1000, "ftol": 1e-12})
    t = time.perf_counter() - t0
    return list(r.x), r.nit, t, "" if r.success else r.message


def run_trust_constr(pb):
    if pb.integer:
        raise Skip
    from scipy.optimize import BFGS, Bounds, NonlinearConstraint, minimize
    fun, gval, gjac, lbg, ubg = _scipy_funcs(pb)
    cons = [NonlinearConstraint(gval, lbg, ubg, jac=gjac, hess=BFGS())] if lbg else []
    t0 = time.perf_counter()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        r = minimize(fun, np.array(pb.x0), jac=True, hess=BFGS(), method="trust-constr",
                     bounds=Bounds(pb.lb, pb.ub), constraints=cons,
                     options={"maxiter": 3000, "gtol": 1e-10, "xtol": 1e-12})
    t = time.perf_counter() - t0
    return list(r.x), r.nit, t, "" if r.success else r.message


def run_scip(pb):
    if not pb.quadratic:
        raise Skip
    import pyscipopt as ps
    from pyscipopt.recipes.nonlinear import set_nonlinear_objective
    m = ps.Model()
    m.hideOutput()
    x = [m.addVar(lb=None if math.isinf(lo) else lo, ub=None if math.isinf(up) else up,
                  vtype="I" if j in pb.integer else "C")
         for j, (lo, up) in enumerate(zip(pb.lb, pb.ub))]
    for g, lo, hi in pb.rows:
        e = g(x, ps)
        if lo is not None and lo == hi:
            m.addCons(e == lo)
        else:
            if lo is not None:
                m.addCons(e >= lo)
            if hi is not None:
                m.addCons(e <= hi)
    obj = pb.f(x, ps)
    if isinstance(obj, ps.Expr) and obj.degree() <= 1:
        m.setObjective(obj, "minimize")
    else:
        set_nonlinear_objective(m, obj, "minimize")
    m.setParam("limits/time", 60.0)
    t0 = time.perf_counter()
    m.optimize()
    t = time.perf_counter() - t0
    if m.getNSols() == 0:
        return None, m.getNNodes(), t, m.getStatus()
    return [m.getVal(v) for v in x], m.getNNodes(), t, "" if m.getStatus() == "optimal" else m.getStatus()


# ---- facility location: the peers suite's model (bench/peers), solved to the end ----

def facility(tool, n, timelimit):
    """(objective, seconds, finished) of the facility-location model of size n: n facilities in
    the unit square, each point of the (n+1) x (n+1) grid within distance d of its facility (binary
    choice z, s = d + M (1 - z), cone rows r1^2 + r2^2 <= s^2); least d."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers"))
    from common import FAC_M
    G = F = n
    keys = [(i, j, f) for i in range(G + 1) for j in range(G + 1) for f in range(F)]
    if tool == "quelvo":
        import quelvo
        m = quelvo.problem()
        m.setOutputEnabled(False)
        inf = quelvo.infinity
        var = lambda lb=0.0, ub=inf, binary=False: m.addVariable(  # noqa: E731
            lb=lb, ub=ub, vartype=quelvo.binary if binary else quelvo.continuous)
        add, total = m.addConstraint, quelvo.Sum
    else:
        import pyscipopt as ps
        m = ps.Model()
        m.hideOutput()
        inf = None
        var = lambda lb=0.0, ub=None, binary=False: m.addVar(  # noqa: E731
            lb=lb, ub=ub, vtype="B" if binary else "C")
        add, total = m.addCons, ps.quicksum
    y = {(f, k): var(0, 1) for f in range(F) for k in (1, 2)}
    d = var(-inf if inf else None)
    z = {k: var(binary=True) for k in keys}
    s = {k: var() for k in keys}
    r1 = {k: var(-inf if inf else None) for k in keys}
    r2 = {k: var(-inf if inf else None) for k in keys}
    for i in range(G + 1):
        for j in range(G + 1):
            add(total(z[i, j, f] for f in range(F)) == 1)
    for (i, j, f) in keys:
        k = (i, j, f)
        add(s[k] == d + FAC_M * (1 - z[k]))
        add(r1[k] == i / G - y[f, 1])
        add(r2[k] == j / G - y[f, 2])
        add(r1[k] ** 2 + r2[k] ** 2 <= s[k] ** 2)
    t0 = time.perf_counter()
    if tool == "quelvo":
        m.setObjective(d, sense=quelvo.minimize)
        m.setControl("timelimit", float(timelimit))
        m.optimize()
        t = time.perf_counter() - t0
        a = m.attributes
        done = a.solvestatus == 3 and a.solstatus == 1
        return (a.objval if a.solstatus in (1, 2) else None), t, done
    m.setObjective(d, "minimize")
    m.setParam("limits/time", float(timelimit))
    m.optimize()
    t = time.perf_counter() - t0
    return (m.getObjVal() if m.getNSols() else None), t, m.getStatus() == "optimal"


def run_facility(sizes, timelimit):
    lines = ["| size | binaries | cone rows | quelvo objective / s | SCIP objective / s | relative difference |",
             "|---|---|---|---|---|---|"]
    for n in sizes:
        cells = {}
        for tool in ("quelvo", "scip"):
            try:
                cells[tool] = facility(tool, n, timelimit)
            except Exception as e:  # noqa: BLE001 - a tool's failure is the cell's result
                cells[tool] = (None, 0.0, False)
                print(f"facility {n} {tool}: {e}", flush=True)

        def show(c):
            obj, t, done = c
            v = "none" if obj is None else f"{obj:.8g}"
            return f"{v} / {t:.1f}" + ("" if done else f" (stopped at {timelimit:g} s)")
        q, sc = cells["quelvo"], cells["scip"]
        diff = (f"{abs(q[0] - sc[0]) / max(1e-12, abs(sc[0])):.1e}" if q[0] is not None and sc[0] is not None
                else "-")
        nb = (n + 1) ** 2 * n
        lines.append(f"| {n} | {nb} | {nb} | {show(q)} | {show(sc)} | {diff} |")
        print(lines[-1], flush=True)
    return "\n".join(lines)


def run_quelvo_ms(pb):
    return run_quelvo(pb, multistart=10)


TOOLS = [("quelvo", run_quelvo), ("quelvo-ms10", run_quelvo_ms), ("ipopt", run_ipopt), ("slsqp", run_slsqp),
         ("trust-constr", run_trust_constr), ("scip", run_scip)]


def run_cell(pb, tool, repeat):
    times, res = [], None
    for _ in range(repeat):
        with contextlib.redirect_stdout(io.StringIO()):
            try:
                res = tool(pb)
            except Skip:
                return None
            except Exception as e:  # a tool's own failure is a result of the cell
                res = (None, None, 0.0, f"{type(e).__name__}: {e}")
        times.append(res[2])
    x, iters, _, note = res
    f, reached, viol = check(pb, x)
    if f is not None and not reached and pb.source != "HS" and f < pb.fstar - TOL * max(1, abs(pb.fstar)):
        note = note or "below f*"
    return {"f": f, "reached": reached, "viol": viol, "iters": iters, "time": statistics.median(times),
            "note": str(note)[:60]}


def fmt_cell(c):
    if c is None:
        return "-"
    mark = "yes" if c["reached"] else "**no**"
    it = "" if c["iters"] is None else f"{c['iters']}"
    return f"{mark} / {it} / {1000 * c['time']:.1f}"


def run_large(names, repeat, out, show_only):
    """The large set: quelvo (with multistart where the problem asks for it) against Ipopt from the
    same start; time ratio quelvo / Ipopt. The machine's load average is taken before and after."""
    load0 = os.getloadavg()
    lines = ["| problem | n | rows | f* (source) | quelvo: f / reached / iterations / s | s per iteration "
             "| Ipopt: f / reached / iterations / s | time ratio | notes |", "|" + "---|" * 9]
    print(lines[0], flush=True)
    ratios, reached, both = [], [0, 0], []
    for name in names:
        pb = LARGE[name]
        q = run_cell(pb, run_quelvo_ms if pb.multistart else run_quelvo, repeat)
        ip = run_cell(pb, run_ipopt, repeat)

        def show(c):
            f = "none" if c["f"] is None else f"{c['f']:.10g}"
            return f"{f} / {'yes' if c['reached'] else 'no'} / {c['iters']} / {c['time']:.2f}"
        per = f"{q['time'] / q['iters']:.4f}" if q["iters"] else "-"
        ratio = q["time"] / ip["time"] if ip["time"] else math.inf
        ratios.append(ratio)
        reached[0] += q["reached"]
        reached[1] += ip["reached"]
        if ip["reached"] and not q["reached"]:
            both.append(name)
        notes = "; ".join(f"{t}: {c['note']}" for t, c in (("quelvo", q), ("Ipopt", ip)) if c["note"])
        lines.append(f"| {name} | {pb.n} | {len(pb.rows)} | {pb.fstar:.10g} ({pb.source}) | {show(q)} | {per} | "
                     f"{show(ip)} | {ratio:.2f} | {notes} |")
        print(lines[-1], flush=True)
    load1 = os.getloadavg()
    if ratios:
        lines += ["", f"reached: quelvo {reached[0]} of {len(names)}, Ipopt {reached[1]} of {len(names)}; "
                  f"reached by Ipopt and not by quelvo: {', '.join(both) or 'none'}",
                  f"time ratio quelvo / Ipopt: median {statistics.median(ratios):.2f}, largest {max(ratios):.2f} "
                  f"({names[ratios.index(max(ratios))]})",
                  f"load average (1, 5, 15 min): {' '.join(f'{v:.1f}' for v in load0)} at the start, "
                  f"{' '.join(f'{v:.1f}' for v in load1)} at the end; --repeat {repeat}"]
        print("\n".join(lines[-3:]))
    if not show_only:
        with open(os.path.join(out, "nonlinear_large.md"), "w") as fh:
            fh.write("\n".join(lines) + "\n")


def main():
    global LARGE_TIME
    ap = argparse.ArgumentParser()
    ap.add_argument("--large", action="store_true", help="the large set of nlp_problems.py, quelvo against Ipopt")
    ap.add_argument("--large-time", type=float, default=LARGE_TIME, help="quelvo's time limit per large solve (s)")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--only", default="")
    ap.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "results"))
    ap.add_argument("--tools", default="", help="comma-separated subset of " + ",".join(t for t, _ in TOOLS))
    ap.add_argument("--facility", default="2,3,4,5,10", help="sizes of the facility-location model ('' none)")
    ap.add_argument("--facility-time", type=float, default=600.0, help="time limit per facility solve (s)")
    ap.add_argument("--print", action="store_true", help="print the table, write no files")
    a = ap.parse_args()
    if a.large:
        LARGE_TIME = a.large_time
        run_large([n for n in LARGE if not a.only or n in a.only.split(",")], a.repeat, a.out, a.print)
        return
    names = [n for n in PROBLEMS if not a.only or n in a.only.split(",")]
    chosen = a.tools.split(",") if a.tools else [t for t, _ in TOOLS]
    load0 = os.getloadavg()
    rows = []
    for name in names:
        pb = PROBLEMS[name]
        cells = {t: run_cell(pb, fn, a.repeat) if t in chosen else None for t, fn in TOOLS}
        rows.append((pb, cells))
        q = cells["quelvo"]
        if q is not None:
            print(f"{name:16s} f*={pb.fstar:<14.10g} quelvo f={q['f']!s:.14} {fmt_cell(q)} {q['note']}  "
                  f"ipopt {fmt_cell(cells['ipopt'])}", flush=True)
    load1 = os.getloadavg()
    summary = summarise(rows) + (f"\n- load average (1, 5, 15 min): {' '.join(f'{v:.1f}' for v in load0)} at the start, "
                                 f"{' '.join(f'{v:.1f}' for v in load1)} at the end; --repeat {a.repeat}")
    print(summary)
    fac = run_facility([int(v) for v in a.facility.split(",") if v], a.facility_time) if a.facility else ""
    if not fac:
        fac = earlier_facility(a.out)
    if a.print:
        return
    write(rows, summary, fac, a.out)


def earlier_facility(out):
    """The facility-location table of the last run that had one (--facility '' leaves it as it was)."""
    try:
        with open(os.path.join(out, "nonlinear.md")) as fh:
            old = fh.read()
    except OSError:
        return ""
    head = "## Facility location\n"
    if head not in old:
        return ""
    body = old.split(head, 1)[1].strip().split("\n\n")
    table = [b for b in body if b.startswith("| size")]
    if not table:
        return ""
    return table[0] + "\n\n(Carried over from the earlier run: this run left the facility model out.)"


def summarise(rows):
    lines = []
    for t, _ in TOOLS:
        cs = [c[t] for _, c in rows if c[t] is not None]
        ok = sum(c["reached"] for c in cs)
        lines.append(f"- {t}: reached {ok} of {len(cs)} ({100 * ok / max(1, len(cs)):.0f} %)")
    ratios = [c["quelvo"]["time"] / c["ipopt"]["time"] for _, c in rows
              if c["quelvo"] is not None and c["ipopt"] is not None and c["ipopt"]["time"] > 0]
    if ratios:
        lines.append(f"- quelvo time / Ipopt time over the {len(ratios)} continuous problems: median "
                     f"{statistics.median(ratios):.2f}, range {min(ratios):.2f} to {max(ratios):.2f}")
    return "\n".join(lines)


def write(rows, summary, fac, out):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "nonlinear.csv"), "w", newline="") as fh:
        w = csv.writer(fh)
        w.writerow(["problem", "source", "n", "rows", "fstar", "tool", "reached", "objective", "violation",
                    "iterations", "seconds", "note"])
        for pb, cells in rows:
            for t, _ in TOOLS:
                c = cells[t]
                if c is None:
                    continue
                w.writerow([pb.name, pb.source, pb.n, len(pb.rows), repr(pb.fstar), t, int(c["reached"]),
                            "" if c["f"] is None else repr(c["f"]), f"{c['viol']:.3g}",
                            "" if c["iters"] is None else c["iters"], f"{c['time']:.6f}", c["note"]])
    head = "| problem | n | rows | f* | " + " | ".join(t for t, _ in TOOLS) + " |"
    lines = [
        "# Nonlinear problems: quelvo's nonlinear solver and its peers",
        "",
        "Generated by `bench/nonlinear.py` (`make bench-nonlinear`). Each cell: reached the published",
        "optimum (objective within 1e-6 relative, point feasible within 1e-6, both recomputed from the",
        "returned point) / iterations (quelvo's, of the method its default controls chose; Ipopt, SLSQP, trust-constr iterations; SCIP nodes) /",
        "milliseconds of the solve call (median of repeated runs). `-`: the tool does not take the problem",
        "(integer columns for Ipopt and SciPy; SCIP runs the quadratic problems only). Standard starting",
        "points throughout. SCIP solves globally, so on a non-convex problem it may end below a published",
        "local optimum.",
        "",
        summary,
        "",
        head,
        "|" + "---|" * (4 + len(TOOLS)),
    ]
    for pb, cells in rows:
        lines.append(f"| {pb.name} | {pb.n} | {len(pb.rows)} | {pb.fstar:.10g} | "
                     + " | ".join(fmt_cell(cells[t]) for t, _ in TOOLS) + " |")
    notes = [(pb.name, t, cells[t]) for pb, cells in rows for t, _ in TOOLS
             if cells[t] is not None and not cells[t]["reached"]]
    if notes:
        lines += ["", "Runs that did not reach the optimum (objective found, violation, the tool's note):", ""]
        for name, t, c in notes:
            f = "none" if c["f"] is None else f"{c['f']:.10g}"
            lines.append(f"- {name}, {t}: {f}, {c['viol']:.2g}, {c['note'] or '-'}")
    if fac:
        lines += ["", "## Facility location", "",
                  "The facility-location model of the peers suite (bench/peers), solved to the end here: "
                  "binaries choose a facility per grid point, cone rows bound the distances. quelvo solves it "
                  "by outer approximation (MIP subproblems over HiGHS with the cones' supporting planes); "
                  "SCIP by its spatial branch and bound. Both proven optimal unless marked stopped.", "", fac]
    with open(os.path.join(out, "nonlinear.md"), "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

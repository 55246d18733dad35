"""quelvo against the strongest Python modelling layers, side by side, on one machine.

Every cell (tool x model x size) runs in a fresh process (cell.py), --reps times (3 by
default).  The tools are interleaved: for each model and size, every repetition runs each
tool's cell once, in an order that rotates from one repetition to the next, so that a drift
of the machine reaches all the tools compared in a cell alike.  Reported per cell: the median
of the repetitions and their spread (min-max); memory as peak RSS and as peak RSS above the
tool's import baseline (the RSS once the tool is imported), which is what the goal judges.
Results go to bench/results/: cells.csv (one line per cell and repetition: every phase, the
memory figures and the counts), ratios.md (quelvo / peer) and time_vs_size.png.  Counts
(variables, rows, quadratic rows, nonzeros, quadratic nonzeros where the tool stores them)
are asserted in every cell and the objective values of the solved models compared across
tools; the run exits 1 when either fails.

    python bench/peers/run.py                      # the whole suite
    python bench/peers/run.py --tools quelvo,linopy --models knapsack --sizes 100000 --reps 5
    python bench/peers/run.py --report-only        # redo the tables and chart from cells.csv
"""
import argparse
import csv
import json
import os
import platform
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from common import COUNTS, PHASES, SIZES, SOLVED, base_of  # noqa: E402

RESULTS = HERE.parent / "results"
TOOLS = ["quelvo", "pyoptinterface", "highspy", "pyscipopt", "linopy"]
PEERS = TOOLS[1:]
# quelvo's cells; "@array" variants are compared with the peers' cell of the base model
QUELVO_MODELS = ["fac", "fac@array", "lqcp", "lqcp@array", "pmedian", "pmedian-array", "queens",
                 "queens@array", "knapsack", "knapsack@array"]
PEER_MODELS = ["fac", "lqcp", "pmedian", "pmedian-array", "queens", "knapsack"]
FIELDS = ["tool", "model", "size", "rep", "status", "build", "add", "handoff", "solve", "readback",
          "model_time", "wall_s", "peak_rss_mib", "base_rss_mib", "above_base_mib", *COUNTS,
          "objective", "version", "note"]
NUMERIC = PHASES + ("model_time", "wall_s", "peak_rss_mib", "base_rss_mib", "above_base_mib")


def model_time(r):
    """build + add + hand-off: what the goal compares."""
    vals = [r.get(k) for k in ("build", "add", "handoff")]
    if r.get("status") != "ok" or vals[0] is None:
        return None
    return sum(v or 0.0 for v in vals)


def run_cell(tool, model, size, timeout):
    cmd = [sys.executable, str(HERE / "cell.py"), tool, model, str(size)]
    env = dict(os.environ, PYTHONHASHSEED="0")
    t0 = time.perf_counter()
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return {"tool": tool, "model": model, "size": size, "status": "timeout",
                "note": f"over {timeout:.0f} s (killed)"}
    for line in p.stdout.splitlines():
        if line.startswith("CELL "):
            return json.loads(line[5:])
    tail = (p.stderr or p.stdout).strip().splitlines()[-3:]
    return {"tool": tool, "model": model, "size": size, "status": "error",
            "note": f"exit {p.returncode} after {time.perf_counter() - t0:.1f} s: " + " | ".join(tail)[:300]}


def groups(tools, models, sizes):
    """[(base model, size, [(tool, model), ...])]: the cells compared with one another."""
    out = []
    for base in PEER_MODELS:
        if models and base not in models and not any(base_of(m) == base for m in models):
            continue
        for size in SIZES[base]:
            if sizes and size not in sizes:
                continue
            cells = []
            for tool in tools:
                for m in (QUELVO_MODELS if tool == "quelvo" else PEER_MODELS):
                    if base_of(m) == base and (not models or m in models or base in models):
                        cells.append((tool, m))
            if cells:
                out.append((base, size, cells))
    return out


def slow_peers(rows, base, size, factor):
    """{peer: note} for the peers whose median time at this size is `factor` times quelvo's
    best form's or more: they cannot come near the goal at the larger sizes, where their
    cells take the longest; the tables say so instead of a ratio."""
    summ = summarise([r for r in rows if base_of(r["model"]) == base and int(r["size"]) == size])
    forms = [s for (t, _, _), s in summ.items() if t == "quelvo" and s["status"] == "ok"]
    if not forms:
        return {}
    best = min(s["model_time"] for s in forms)
    peers = {t: s["model_time"] for (t, _, _), s in summ.items() if t != "quelvo" and s["status"] == "ok"}
    # The fastest peer always runs at the next size: a fixed start-up cost (linopy's) makes a
    # peer look slow at small sizes that it no longer has at large ones.
    fastest = min(peers, key=peers.get) if peers else None
    out = {}
    for (t, _, _), s in summ.items():
        if t != "quelvo" and t != fastest and s["status"] == "ok" and s["model_time"] >= factor * best:
            out[t] = f"not run: {s['model_time'] / best:.1f} x quelvo's time at size {size:,}"
    return out


def fmt(v, spec=".3f"):
    return "" if v is None else format(v, spec)


def median(vals):
    vals = [v for v in vals if v is not None]
    return statistics.median(vals) if vals else None


def summarise(rows):
    """One summary per (tool, model, size): the medians of the ok repetitions (every phase,
    the model time, the memory figures), the spread of the model time, and the status (that
    of the first failed repetition when any failed)."""
    by = {}
    for r in rows:
        by.setdefault((r["tool"], r["model"], int(r["size"])), []).append(r)
    out = {}
    for key, reps in by.items():
        ok = [r for r in reps if r.get("status") == "ok"]
        bad = [r for r in reps if r.get("status") != "ok"]
        s = {"tool": key[0], "model": key[1], "size": key[2], "reps": len(reps), "ok": len(ok)}
        if not ok or (bad and bad[0]["status"] not in ("not supported by tool", "not available", "skipped")
                      and len(ok) < len(reps)):
            first = bad[0]
            s.update(status=first["status"], note=first.get("note") or "")
            if ok:
                s["status"] = f"{first['status']} in {len(bad)} of {len(reps)}"
            out[key] = s
            continue
        s["status"] = "ok"
        for k in NUMERIC:
            s[k] = median(r.get(k) for r in ok)
        times = [model_time(r) for r in ok]
        s["t_min"], s["t_max"] = min(times), max(times)
        for k in COUNTS:
            s[k] = ok[0].get(k)
        s["objective"] = ok[0].get("objective")
        s["note"] = ok[0].get("note") or ""
        out[key] = s
    return out


def check(rows):
    """Counts (checked in the cells) and objectives (here); returns a list of problems."""
    problems = []
    for r in rows:
        if r["status"] in ("count mismatch", "error", "timeout"):
            problems.append(f"{r['tool']} {r['model']}-{r['size']} rep {r.get('rep')}: {r['status']}: {r.get('note')}")
    for model in SOLVED:
        for size in SIZES[model]:
            objs = {(r["tool"], r["model"], r.get("rep")): float(r["objective"]) for r in rows
                    if base_of(r["model"]) == model and int(r["size"]) == size and r["status"] == "ok"
                    and r.get("objective") not in (None, "")}
            if objs:
                lo, hi = min(objs.values()), max(objs.values())
                if hi - lo > 1e-6 * max(1.0, abs(hi)):
                    problems.append(f"{model}-{size}: objectives differ: {objs}")
    return problems


def form_of(model):
    return "array" if ("@array" in model or model.endswith("-array")) else "scalar"


def ratios(q, p):
    """(time ratio, ratio of memory above baseline) of two ok summaries."""
    t = q["model_time"] / p["model_time"] if p["model_time"] else float("inf")
    m = q["above_base_mib"] / p["above_base_mib"] if p["above_base_mib"] > 0 else float("inf")
    return t, m


def cell_text(q, p):
    if p is None:
        return "-"
    if p["status"] == "skipped":
        return p["note"]
    if p["status"] != "ok":
        return p["status"]
    if q is None or q["status"] != "ok":
        return "(quelvo " + (q["status"] if q else "missing") + ")"
    t, m = ratios(q, p)
    mark = "" if t <= GOAL_TIME and m <= GOAL_MEMORY else " **"
    return f"{t:.2f} / {m:.2f}{mark}"


def spread(s):
    return f"{s['model_time']:.3f} ({s['t_min']:.3f}-{s['t_max']:.3f})"


def peers_of(summ, model, size):
    base = base_of(model)
    return {p: summ.get((p, base, size)) for p in PEERS}


def ratio_table(summ):
    lines = ["| model | size | quelvo form | quelvo s, median (min-max) | quelvo MiB above base (peak) | "
             + " | ".join(f"vs {p}" for p in PEERS) + " |",
             "|" + "---|" * (5 + len(PEERS))]
    for model in QUELVO_MODELS:
        base = base_of(model)
        for size in SIZES[base]:
            q = summ.get(("quelvo", model, size))
            if q is None:
                continue
            peers = peers_of(summ, model, size)
            qt = spread(q) if q["status"] == "ok" else q["status"]
            qm = f"{q['above_base_mib']:.0f} ({q['peak_rss_mib']:.0f})" if q["status"] == "ok" else ""
            lines.append(f"| {base} | {size:,} | {form_of(model)} | {qt} | {qm} | "
                         + " | ".join(cell_text(q, peers[p]) for p in PEERS) + " |")
    return "\n".join(lines)


def family(model):
    """The model whatever its form: p-median's loop and array forms are one model."""
    return base_of(model).replace("-array", "")


def best_forms(summ):
    """{(model, size): (quelvo's fastest form, linopy, leanest peer)} over ok summaries:
    every tool by its best form (linopy None where it has no ok cell)."""
    out = {}
    for base in dict.fromkeys(family(m) for m in PEER_MODELS):
        for size in SIZES[base]:
            forms = [summ[k] for k in summ if k[0] == "quelvo" and family(k[1]) == base and k[2] == size
                     and summ[k]["status"] == "ok"]
            peers = {}
            for k in summ:
                if k[0] != "quelvo" and family(k[1]) == base and k[2] == size and summ[k]["status"] == "ok":
                    if k[0] not in peers or summ[k]["model_time"] < peers[k[0]]["model_time"]:
                        peers[k[0]] = summ[k]
            if not forms or not peers:
                continue
            out[base, size] = (min(forms, key=lambda s: s["model_time"]), peers.get(GOAL_PEER),
                               min(peers.values(), key=lambda s: s["above_base_mib"]))
    return out


# The goal: quelvo's best form at most GOAL_TIME of linopy's time and its memory above baseline
# at most GOAL_MEMORY times the leanest peer's.
GOAL_PEER, GOAL_TIME, GOAL_MEMORY = "linopy", 0.9, 1.3


def goal_table(summ):
    lines = ["| model | size | quelvo's best form | s, median (min-max) | linopy | time ratio | "
             "leanest peer (MiB above base) | memory ratio | goal |", "|" + "---|" * 9]
    for (base, size), (q, lin, lean) in best_forms(summ).items():
        t = q["model_time"] / lin["model_time"] if lin else float("nan")
        m = q["above_base_mib"] / lean["above_base_mib"] if lean["above_base_mib"] > 0 else float("inf")
        ok = "met" if t <= GOAL_TIME and m <= GOAL_MEMORY else "**not met**"
        lines.append(f"| {base} | {size:,} | {form_of(q['model'])} | {spread(q)} | "
                     f"{spread(lin) if lin else 'not run'} | {t:.2f} | {lean['tool']} {lean['above_base_mib']:.0f} | "
                     f"{m:.2f} | {ok} |")
    return "\n".join(lines)


def phase_table(summ):
    lines = ["| tool | model | size | status | reps | build | add | hand-off | solve | read-back | "
             "peak MiB | above base | vars | rows | quad rows | nonzeros | quad nonzeros | objective | note |",
             "|" + "---|" * 19]
    order = list(PEER_MODELS)
    for key in sorted(summ, key=lambda k: (order.index(base_of(k[1])), k[2], base_of(k[1]) != k[1], k[1],
                                           TOOLS.index(k[0]))):
        r = summ[key]
        g = lambda k: r.get(k)
        cnt = " | ".join("" if g(k) in (None, "") else f"{g(k)}" for k in COUNTS)
        lines.append(f"| {key[0]} | {key[1]} | {key[2]:,} | {r['status']} | {r['reps']} | "
                     + " | ".join(fmt(g(k)) for k in PHASES)
                     + f" | {fmt(g('peak_rss_mib'), '.0f')} | {fmt(g('above_base_mib'), '.0f')} | {cnt}"
                     + f" | {g('objective') or ''} | {g('note') or ''} |")
    return "\n".join(lines)


def chart(summ, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    models = PEER_MODELS
    fig, axes = plt.subplots(2, 3, figsize=(15, 8.5))
    styles = {"quelvo": ("tab:red", "o"), "pyoptinterface": ("tab:blue", "s"),
              "highspy": ("tab:green", "^"), "pyscipopt": ("tab:purple", "D"),
              "linopy": ("tab:orange", "v")}
    for ax, model in zip(axes.flat, models):
        series = {}
        for (tool, m, size), r in summ.items():
            if base_of(m) != model or r["status"] != "ok":
                continue
            label = tool + (" (array)" if "@array" in m else "")
            series.setdefault(label, []).append((size, r["model_time"], r["t_min"], r["t_max"]))
        for label, pts in sorted(series.items()):
            pts.sort()
            color, marker = styles[label.split()[0]]
            xs = [p[0] for p in pts]
            ys = [p[1] for p in pts]
            err = [[p[1] - p[2] for p in pts], [p[3] - p[1] for p in pts]]
            ax.errorbar(xs, ys, yerr=err, marker=marker, color=color, capsize=3,
                        linestyle="--" if "array" in label else "-", label=label)
        ax.set_title(model)
        ax.set_xlabel("size")
        ax.set_ylabel("build + add + hand-off (s)")
        ax.set_yscale("log")
        if model == "knapsack":
            ax.set_xscale("log")
        ax.set_xticks(SIZES[model], [f"{s:,}" for s in SIZES[model]])
        ax.grid(True, which="both", alpha=0.3)
        if series:
            ax.legend(fontsize=7)
    fig.suptitle("Model time against size, per tool: median of the repetitions, bars min-max (log scale)")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def baselines(rows):
    """{tool: median import baseline (MiB)} over the cells that measured one."""
    out = {}
    for t in sorted({r["tool"] for r in rows}):
        b = sorted(float(r["base_rss_mib"]) for r in rows if r["tool"] == t and r.get("base_rss_mib") not in (None, ""))
        if b:
            out[t] = b[len(b) // 2]
    return out


def report(rows, started=None, elapsed=None, load=None):
    summ = summarise(rows)
    problems = check(rows)
    versions = {r["tool"]: r.get("version") for r in rows if r.get("version")}
    reps = sorted({s["reps"] for s in summ.values() if s["status"] == "ok"})
    head = [
        "# quelvo against peers: build + add + hand-off time and memory above the import baseline",
        "",
        f"Machine: {platform.machine()}, {os.cpu_count()} cores, Python {platform.python_version()}."
        + (f" Run {started}, {elapsed:.0f} s." if started else ""),
        "Versions: " + ", ".join(f"{t} {v}" for t, v in sorted(versions.items())) + "."
        + (f" Load average (1 min) at the start and the end of the run: {load[0]:.1f}, {load[1]:.1f}"
           " (other work on the machine slows every tool; the interleaving keeps the ratios comparable)."
           if load else ""),
        f"Repetitions per cell: {', '.join(map(str, reps))}, each in a fresh process, the tools interleaved "
        "within each model and size.",
        "",
        "Time is build + add + hand-off (the median of the repetitions); the solve itself (time limit",
        "0, or the knapsack's full solve) is in the phase table; HiGHS's own run clock is the solve, and the",
        "rest of its run call's wall time (its set-up) is charged to the hand-off, for every tool alike.",
        "Memory is the peak RSS above the tool's import baseline (the RSS once the tool is imported: "
        + ", ".join(f"{t} {b:.0f} MiB" for t, b in baselines(rows).items()) + "),",
        "median of the repetitions.",
        "",
        "## The goal: quelvo's best form against linopy and the leanest peer",
        "",
        f"Met when the time ratio against {GOAL_PEER} is at most {GOAL_TIME} and the memory ratio against the",
        f"leanest peer at most {GOAL_MEMORY}.",
        "",
        goal_table(summ),
        "",
        "## Every quelvo form against every peer",
        "",
        "Each cell: quelvo / peer, time ratio / ratio of memory above baseline.  ** marks a cell above",
        f"the goal's thresholds (time above {GOAL_TIME} or memory above {GOAL_MEMORY}).  \"not available\": the",
        "form is not in this build of quelvo; \"not supported by tool\": the tool cannot state the model; \"not run: k x",
        "quelvo's time at size s\": a peer that slow at a smaller size of the model is not run at the",
        "larger ones, unless it was the fastest peer there (`--all-sizes` runs every peer).",
        "",
        ratio_table(summ),
        "",
        "Counts (variables, rows, quadratic rows, nonzeros, quadratic nonzeros where stored) asserted in",
        "every cell; objective values of solved models "
        + ("agree across tools." if not problems else "CHECK FAILED:"),
    ]
    head += [f"- {p}" for p in problems]
    head += ["", "## Phases (seconds, medians) per cell", "", phase_table(summ), ""]
    (RESULTS / "ratios.md").write_text("\n".join(head))
    chart(summ, RESULTS / "time_vs_size.png")
    return problems


def read_csv(path):
    with open(path) as f:
        rows = list(csv.DictReader(f))
    for r in rows:
        r["size"] = int(r["size"])
        for k in NUMERIC:
            r[k] = float(r[k]) if r.get(k) not in (None, "") else None
        for k in COUNTS:
            r[k] = int(r[k]) if r.get(k) not in (None, "") else None
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tools", default=",".join(TOOLS))
    ap.add_argument("--models", default="", help="base models or quelvo forms, comma-separated")
    ap.add_argument("--sizes", default="")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=150.0, help="seconds per cell")
    ap.add_argument("--slow", type=float, default=3.0,
                    help="a peer this many times slower than quelvo's best form at one size of a model "
                         "is not run at its larger sizes, unless it is the fastest peer at that size")
    ap.add_argument("--all-sizes", action="store_true", help="run every peer at every size")
    ap.add_argument("--report-only", action="store_true")
    a = ap.parse_args()
    RESULTS.mkdir(parents=True, exist_ok=True)
    csv_path = RESULTS / "cells.csv"
    if a.report_only:
        problems = report(read_csv(csv_path))
    else:
        tools = [t for t in a.tools.split(",") if t]
        models = set(filter(None, a.models.split(",")))
        sizes = {int(s) for s in a.sizes.split(",") if s}
        plan = groups(tools, models, sizes)
        total = sum(len(cells) for _, _, cells in plan) * a.reps
        started = time.strftime("%Y-%m-%d %H:%M")
        load0 = os.getloadavg()[0]
        t0 = time.perf_counter()
        rows = []
        slow = {}     # base model -> {peer: why it is skipped at the larger sizes}
        for base, size, cells in plan:
            skip = slow.get(base, {}) if not a.all_sizes else {}
            for tool, model in cells:
                if tool in skip:
                    rows.append({"tool": tool, "model": model, "size": size, "rep": 0,
                                 "status": "skipped", "note": skip[tool]})
            cells = [c for c in cells if c[0] not in skip]
            for rep in range(a.reps):
                k = rep % len(cells)
                for tool, model in cells[k:] + cells[:k]:     # a rotated order each repetition
                    r = run_cell(tool, model, size, a.timeout)
                    r["rep"] = rep
                    r["model_time"] = model_time(r)
                    rows.append(r)
                    mt = r["model_time"]
                    print(f"[{len(rows):3d}/{total}] {tool:15s} {model:15s} {size:>9,} rep {rep}  {r['status']:22s} "
                          f"{'' if mt is None else f'{mt:8.3f} s'}  "
                          f"{fmt(r.get('above_base_mib'), '.0f'):>6s} MiB  {r.get('note') or ''}"[:200], flush=True)
            slow.setdefault(base, {}).update(slow_peers(rows, base, size, a.slow))
        with open(csv_path, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=FIELDS, extrasaction="ignore")
            w.writeheader()
            w.writerows(rows)
        problems = report(rows, started, time.perf_counter() - t0, (load0, os.getloadavg()[0]))
        print(f"suite: {len(rows)} cells in {time.perf_counter() - t0:.0f} s")
    print((RESULTS / "ratios.md").read_text().split("## Phases")[0])
    if problems:
        print("FAILED:\n" + "\n".join(problems))
        sys.exit(1)


if __name__ == "__main__":
    main()

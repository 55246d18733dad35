"""quelvo against the strongest Python modelling layers, side by side, one run on one machine.

Every cell (tool x model x size) runs in a fresh process (cell.py).  Results go to
bench/results/: cells.csv (one line per cell and repetition, every phase and the peak RSS),
ratios.md (quelvo / peer for build+add+hand-off time and for peak RSS) and
time_vs_size.png.  Counts are asserted in every cell and the objective values of the solved
models compared across tools; the run exits 1 when either fails.

    python bench/peers/run.py                      # the whole suite
    python bench/peers/run.py --tools quelvo,linopy --models knapsack --sizes 100000
    python bench/peers/run.py --report-only        # redo the table and chart from cells.csv
"""
import argparse
import csv
import json
import os
import platform
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from common import PHASES, SIZES, SOLVED, base_of  # noqa: E402

RESULTS = HERE.parent / "results"
TOOLS = ["quelvo", "pyoptinterface", "highspy", "pyscipopt", "linopy"]
PEERS = TOOLS[1:]
# quelvo's cells; "@array" variants are compared with the peers' cell of the base model
QUELVO_MODELS = ["fac", "lqcp", "pmedian", "pmedian-array", "queens", "queens@array",
                 "knapsack", "knapsack@array"]
PEER_MODELS = ["fac", "lqcp", "pmedian", "pmedian-array", "queens", "knapsack"]
FIELDS = ["tool", "model", "size", "rep", "status", "build", "add", "handoff", "solve", "readback",
          "model_time", "wall_s", "peak_rss_mib", "base_rss_mib", "vars", "rows", "qrows",
          "objective", "version", "note"]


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


def plan(tools, models, sizes):
    cells = []
    for model in PEER_MODELS + [m for m in QUELVO_MODELS if m not in PEER_MODELS]:
        if models and base_of(model) not in models and model not in models:
            continue
        for size in SIZES[base_of(model)]:
            if sizes and size not in sizes:
                continue
            for tool in tools:
                if model in (QUELVO_MODELS if tool == "quelvo" else PEER_MODELS):
                    cells.append((tool, model, size))
    return cells


def fmt(v, spec=".3f"):
    return "" if v is None else format(v, spec)


def best_rows(rows):
    """One result per (tool, model, size): the fastest ok repetition, else the last one."""
    best = {}
    for r in rows:
        key = (r["tool"], r["model"], int(r["size"]))
        old = best.get(key)
        if old is None or (model_time(r) is not None
                           and (model_time(old) is None or model_time(r) < model_time(old))):
            best[key] = r
    return best


def check(best):
    """Counts (checked in the cells) and objectives (here); returns a list of problems."""
    problems = []
    for (tool, model, size), r in sorted(best.items()):
        if r["status"] == "count mismatch":
            problems.append(f"{tool} {model}-{size}: {r['note']}")
    for model in SOLVED:
        for size in SIZES[model]:
            objs = {(t, m): float(r["objective"]) for (t, m, s), r in best.items()
                    if base_of(m) == model and s == size and r["status"] == "ok"
                    and r.get("objective") not in (None, "")}
            if objs:
                lo, hi = min(objs.values()), max(objs.values())
                if hi - lo > 1e-6 * max(1.0, abs(hi)):
                    problems.append(f"{model}-{size}: objectives differ: {objs}")
    return problems


def cell_text(q, p):
    if p is None:
        return "-"
    if p["status"] != "ok":
        return p["status"]
    if q is None or q["status"] != "ok":
        return "(quelvo " + (q["status"] if q else "missing") + ")"
    tq, tp = model_time(q), model_time(p)
    t = tq / tp if tp else float("inf")
    mem = float(q["peak_rss_mib"]) / float(p["peak_rss_mib"])
    mark = "" if t <= 1.0 and mem <= 1.5 else " **"
    return f"{t:.2f} / {mem:.2f}{mark}"


def ratio_table(best):
    lines = ["| model | size | quelvo form | quelvo s (build+add+hand-off) | quelvo peak MiB | "
             + " | ".join(f"vs {p}" for p in PEERS) + " | fastest peer |",
             "|" + "---|" * (6 + len(PEERS))]
    for model in QUELVO_MODELS:
        base = base_of(model)
        for size in SIZES[base]:
            q = best.get(("quelvo", model, size))
            if q is None:
                continue
            peers = {p: best.get((p, base, size)) for p in PEERS}
            ok = {p: r for p, r in peers.items() if r is not None and r["status"] == "ok"}
            fastest = min(ok, key=lambda p: model_time(ok[p])) if ok else None
            form = "array" if ("@array" in model or model.endswith("-array")) else "scalar"
            qt = f"{model_time(q):.3f}" if q["status"] == "ok" else q["status"]
            qm = fmt(q.get("peak_rss_mib"), ".0f") if q["status"] == "ok" else ""
            fast = f"{fastest}: {cell_text(q, ok[fastest])}" if fastest else "-"
            lines.append(f"| {base} | {size:,} | {form} | {qt} | {qm} | "
                         + " | ".join(cell_text(q, peers[p]) for p in PEERS) + f" | {fast} |")
    return "\n".join(lines)


def phase_table(best):
    lines = ["| tool | model | size | status | build | add | hand-off | solve | read-back | "
             "peak MiB | vars | rows | quad rows | objective | note |", "|" + "---|" * 15]
    for (tool, model, size), r in sorted(best.items(), key=lambda kv: (
            list(SIZES).index(base_of(kv[0][1]).replace("-array", "")) if base_of(kv[0][1]) in SIZES else 0,
            kv[0][1], kv[0][2], TOOLS.index(kv[0][0]))):
        g = lambda k: r.get(k)
        lines.append(f"| {tool} | {model} | {size:,} | {r['status']} | "
                     + " | ".join(fmt(None if g(k) in (None, "") else float(g(k))) for k in PHASES)
                     + f" | {fmt(None if g('peak_rss_mib') in (None, '') else float(g('peak_rss_mib')), '.0f')}"
                     + f" | {g('vars') or ''} | {g('rows') or ''} | {g('qrows') if g('qrows') not in (None, '') else ''}"
                     + f" | {g('objective') or ''} | {g('note') or ''} |")
    return "\n".join(lines)


def chart(best, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    models = list(SIZES)
    fig, axes = plt.subplots(2, 3, figsize=(15, 8.5))
    styles = {"quelvo": ("tab:red", "o"), "pyoptinterface": ("tab:blue", "s"),
              "highspy": ("tab:green", "^"), "pyscipopt": ("tab:purple", "D"),
              "linopy": ("tab:orange", "v")}
    for ax, model in zip(axes.flat, models):
        series = {}
        for (tool, m, size), r in best.items():
            if base_of(m) != model or r["status"] != "ok":
                continue
            label = tool + (" (array)" if "@array" in m else "")
            series.setdefault(label, []).append((size, model_time(r)))
        for label, pts in sorted(series.items()):
            pts.sort()
            color, marker = styles[label.split()[0]]
            ax.plot([p[0] for p in pts], [p[1] for p in pts], marker=marker, color=color,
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
    fig.suptitle("Model time against size, per tool (log scale; lower is better)")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def report(rows, started=None, elapsed=None):
    best = best_rows(rows)
    problems = check(best)
    versions = {r["tool"]: r.get("version") for r in rows if r.get("version")}
    head = [
        "# quelvo against peers: build + add + hand-off time and peak RSS",
        "",
        f"Machine: {platform.machine()}, {os.cpu_count()} cores, Python {platform.python_version()}."
        + (f" Run {started}, {elapsed:.0f} s." if started else ""),
        "Versions: " + ", ".join(f"{t} {v}" for t, v in sorted(versions.items())) + ".",
        "",
        "Each cell: quelvo / peer, time ratio / peak-RSS ratio (best of the repetitions, each in a fresh",
        "process). ** marks a cell off the goal (time ratio above 1.0 or memory ratio above 1.5).",
        "Time is build + add + hand-off; the solve itself (time limit 0, or the knapsack's full",
        "solve) is in the phase table below.  \"not available\": the array form is not in this",
        "build of quelvo yet; \"not supported by tool\": the tool cannot state the model.",
        "",
        ratio_table(best),
        "",
        "Counts asserted in every cell; objective values of solved models "
        + ("agree across tools." if not problems else "CHECK FAILED:"),
    ]
    head += [f"- {p}" for p in problems]
    head += ["", "## Phases (seconds) per cell", "", phase_table(best), ""]
    (RESULTS / "ratios.md").write_text("\n".join(head))
    chart(best, RESULTS / "time_vs_size.png")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tools", default=",".join(TOOLS))
    ap.add_argument("--models", default="")
    ap.add_argument("--sizes", default="")
    ap.add_argument("--reps", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=150.0, help="seconds per cell")
    ap.add_argument("--report-only", action="store_true")
    a = ap.parse_args()
    RESULTS.mkdir(parents=True, exist_ok=True)
    csv_path = RESULTS / "cells.csv"
    if a.report_only:
        with open(csv_path) as f:
            rows = list(csv.DictReader(f))
        for r in rows:
            r["size"] = int(r["size"])
            for k in PHASES + ("peak_rss_mib", "base_rss_mib", "wall_s"):
                r[k] = float(r[k]) if r.get(k) not in (None, "") else None
        problems = report(rows)
    else:
        tools = [t for t in a.tools.split(",") if t]
        models = set(filter(None, a.models.split(",")))
        sizes = {int(s) for s in a.sizes.split(",") if s}
        cells = plan(tools, models, sizes)
        started = time.strftime("%Y-%m-%d %H:%M")
        t0 = time.perf_counter()
        rows = []
        for k, (tool, model, size) in enumerate(cells, 1):
            for rep in range(a.reps):
                r = run_cell(tool, model, size, a.timeout)
                r["rep"] = rep
                r["model_time"] = model_time(r)
                rows.append(r)
                mt = r["model_time"]
                print(f"[{k:3d}/{len(cells)}] {tool:15s} {model:15s} {size:>9,}  {r['status']:22s} "
                      f"{'' if mt is None else f'{mt:8.3f} s'}  "
                      f"{fmt(r.get('peak_rss_mib'), '.0f'):>6s} MiB  {r.get('note') or ''}"[:200], flush=True)
        with open(csv_path, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=FIELDS, extrasaction="ignore")
            w.writeheader()
            w.writerows(rows)
        problems = report(rows, started, time.perf_counter() - t0)
        print(f"suite: {len(rows)} cells in {time.perf_counter() - t0:.0f} s")
    print((RESULTS / "ratios.md").read_text().split("## Phases")[0])
    if problems:
        print("FAILED:\n" + "\n".join(problems))
        sys.exit(1)


if __name__ == "__main__":
    main()

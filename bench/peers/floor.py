"""quelvo's array and bulk forms against the floor: the same model's arrays built by NumPy and
handed to HiGHS in one passModel (highspy), with nothing in between.

Models: knapsack (n binaries, one row) and transport (n x n shipments, 2n rows, 2n^2
nonzeros).  Every cell runs in a fresh process (cell.py) and is timed as the peer suite's cells
are (build + add + hand-off); none is solved (a run with a time limit of 0 follows the
hand-off).  Every tool's hand-off is charged alike: the wall time of HiGHS's run call outside
HiGHS's own run clock (its set-up) joins the hand-off, as it does in quelvo's optimize().
Repetitions are interleaved: each repetition runs every form of one model and size once, in an
order that rotates from one repetition to the next.  Counts are asserted in every
cell.  Results: bench/results/floor.md (medians, ratios to the floor) and floor.csv.

    python bench/peers/floor.py [--reps 5] [--models knapsack,transport] [--sizes 100000]
"""
import argparse
import csv
import os
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from run import FIELDS, RESULTS, fmt, model_time, run_cell, summarise  # noqa: E402

FLOOR = ("highspy", "floor")
# model -> (sizes, [(tool, form, what the form is)])
PLAN = {
    "knapsack": ([100_000, 1_000_000], [
        (*FLOOR, "NumPy arrays into passModel"),
        ("quelvo", "dot", "addVariables(n), Dot rows and objective"),
        ("quelvo", "bulk", "loadMIP"),
        ("quelvo", "addcols", "addRows, addCols, chgColType"),
    ]),
    "transport": ([1_000], [
        (*FLOOR, "NumPy arrays into passModel"),
        ("quelvo", "dot", "addVariables(n, n), Dot rows and objective"),
        ("quelvo", "sum", "addVariables(n, n), x.sum(axis) rows, Dot objective"),
        ("quelvo", "bulk", "loadLP"),
        ("quelvo", "addcols", "addRows, addCols"),
    ]),
}
BULK = ("bulk", "addcols")


def table(rows):
    summ = summarise(rows)
    lines = ["| model | size | form | s, median (min-max) | x floor | MiB above base | x floor |",
             "|" + "---|" * 7]
    for model, (sizes, forms) in PLAN.items():
        for size in sizes:
            floor = summ.get((FLOOR[0], f"{model}@{FLOOR[1]}", size))
            for tool, form, what in forms:
                s = summ.get((tool, f"{model}@{form}", size))
                if s is None:
                    continue
                if s["status"] != "ok":
                    lines.append(f"| {model} | {size:,} | {form}: {what} | {s['status']} | | | |")
                    continue
                t = m = ""
                if floor and floor["status"] == "ok":
                    t = f"{s['model_time'] / floor['model_time']:.2f}"
                    m = f"{s['above_base_mib'] / floor['above_base_mib']:.2f}" if floor["above_base_mib"] > 0 else ""
                lines.append(f"| {model} | {size:,} | {form}: {what} | {s['model_time']:.3f} "
                             f"({s['t_min']:.3f}-{s['t_max']:.3f}) | {t} | {s['above_base_mib']:.0f} | {m} |")
    return "\n".join(lines), summ


def phases(summ):
    lines = ["| tool | model | size | build | add | hand-off | vars | rows | nonzeros |", "|" + "---|" * 9]
    for (tool, model, size), s in sorted(summ.items()):
        if s["status"] == "ok":
            lines.append(f"| {tool} | {model} | {size:,} | {fmt(s.get('build'))} | {fmt(s.get('add'))} | "
                         f"{fmt(s.get('handoff'))} | {s['vars']} | {s['rows']} | {s['nnz']} |")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--models", default=",".join(PLAN))
    ap.add_argument("--sizes", default="")
    ap.add_argument("--forms", default="", help="forms to run besides the floor (default: all)")
    ap.add_argument("--timeout", type=float, default=300.0)
    a = ap.parse_args()
    sizes = {int(s) for s in a.sizes.split(",") if s}
    forms_wanted = set(filter(None, a.forms.split(",")))
    load0 = os.getloadavg()[0]
    started = time.strftime("%Y-%m-%d %H:%M")
    rows = []
    for model in filter(None, a.models.split(",")):
        all_sizes, forms = PLAN[model]
        cells = [(t, f"{model}@{f}") for t, f, _ in forms if not forms_wanted or f in forms_wanted or t == FLOOR[0]]
        for size in all_sizes:
            if sizes and size not in sizes:
                continue
            for rep in range(a.reps):
                k = rep % len(cells)
                for tool, m in cells[k:] + cells[:k]:
                    r = run_cell(tool, m, size, a.timeout)
                    r["rep"] = rep
                    r["model_time"] = model_time(r)
                    rows.append(r)
                    mt = r["model_time"]
                    print(f"{tool:8s} {m:20s} {size:>9,} rep {rep}  {r['status']:16s} "
                          f"{'' if mt is None else f'{mt:7.3f} s'} {fmt(r.get('above_base_mib'), '.0f'):>6s} MiB "
                          f"{r.get('note') or ''}"[:160], flush=True)
    load1 = os.getloadavg()[0]
    text, summ = table(rows)
    RESULTS.mkdir(parents=True, exist_ok=True)
    with open(RESULTS / "floor.csv", "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=FIELDS, extrasaction="ignore")
        w.writeheader()
        w.writerows(rows)
    out = ["# quelvo's array and bulk forms against the floor (NumPy arrays into highspy's passModel)", "",
           f"Run {started}; {os.cpu_count()} cores; load average (1 min) {load0:.1f} at the start, {load1:.1f} at "
           f"the end. Medians of {a.reps} interleaved repetitions in fresh processes; time is build + add + "
           "hand-off (for highspy: passModel and the run's set-up outside HiGHS's run clock, charged as in "
           "quelvo's optimize()), memory the peak RSS above the tool's import baseline.", "", text, "",
           "## Phases (seconds, medians)", "", phases(summ), ""]
    (RESULTS / "floor.md").write_text("\n".join(out))
    print("\n".join(out[:5]))
    bad = [r for r in rows if r.get("status") != "ok"]
    if bad:
        print("FAILED:\n" + "\n".join(f"{r['tool']} {r['model']} {r['size']}: {r['status']} {r.get('note')}"
                                       for r in bad))
        sys.exit(1)


if __name__ == "__main__":
    main()

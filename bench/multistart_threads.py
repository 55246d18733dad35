"""Multistart jobs one after another against at once on the library's threads: quelvo with 10 jobs
from random starting points (the quelvo-ms10 cell of nonlinear.py) on every small problem of
nlp_problems.py, and on the large set's non-convex problem. Each thread count runs in a fresh
process (the thread count is fixed for a process at its first solve). Time is the wall time of the
solve call (median of --repeat runs); "same" says whether the runs ended at the same objective
(the winner does not depend on the thread count).

Run: python bench/multistart_threads.py [--threads 1,4] [--repeat 3] [--only hs071,camel]
Writes bench/results/multistart_threads.md (--print: the table only).
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def child(threads, repeat, only, jobs):
    import contextlib
    import io

    from nlp_problems import LARGE, PROBLEMS
    from nonlinear import check, run_quelvo
    problems = [pb for pb in PROBLEMS.values()] + [pb for pb in LARGE.values() if pb.multistart]
    for pb in problems:
        if only and pb.name not in only:
            continue
        times, res = [], None
        for _ in range(repeat):
            with contextlib.redirect_stdout(io.StringIO()):
                res = run_quelvo(pb, multistart=jobs, threads=threads)
            times.append(res[2])
        f, reached, _ = check(pb, res[0])
        print(json.dumps({"name": pb.name, "n": pb.n, "time": statistics.median(times), "f": f,
                          "reached": bool(reached)}), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--threads", default="1,4")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--jobs", type=int, default=10)
    ap.add_argument("--only", default="")
    ap.add_argument("--child", type=int, default=0)
    ap.add_argument("--print", action="store_true")
    a = ap.parse_args()
    only = set(a.only.split(",")) - {""}
    if a.child:
        return child(a.child, a.repeat, only, a.jobs)
    counts = [int(t) for t in a.threads.split(",")]
    runs, cpu = {}, {}
    load = [os.getloadavg()[0]]
    for t in counts:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        out = subprocess.run([sys.executable, __file__, "--child", str(t), "--repeat", str(a.repeat), "--jobs",
                              str(a.jobs), "--only", a.only], capture_output=True, text=True, check=True).stdout
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu[t] = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
        runs[t] = {r["name"]: r for r in map(json.loads, out.splitlines())}
        load.append(os.getloadavg()[0])
    base, names = counts[0], list(runs[counts[0]])
    head = "| problem | n | " + " | ".join(f"s, {t} thread{'s' * (t > 1)}" for t in counts) + " | speed-up | same |"
    lines = [head, "|" + "---|" * (len(counts) + 4)]
    ups = []
    for name in names:
        cells = [runs[t][name] for t in counts]
        up = cells[0]["time"] / cells[-1]["time"] if cells[-1]["time"] > 0 else float("inf")
        ups.append(up)
        same = all(c["f"] is not None and cells[0]["f"] is not None and
                   abs(c["f"] - cells[0]["f"]) <= 1e-9 * max(1.0, abs(cells[0]["f"])) for c in cells)
        lines.append(f"| {name} | {cells[0]['n']} | " + " | ".join(f"{c['time']:.3f}" for c in cells) +
                     f" | {up:.2f} | {'yes' if same else '**no**'} |")
    total = [sum(runs[t][n]["time"] for n in names) for t in counts]
    lines.append("")
    lines.append(f"total s: " + ", ".join(f"{t} thread{'s' * (t > 1)} {s:.2f}" for t, s in zip(counts, total)) +
                 f"; speed-up of the total {total[0] / total[-1]:.2f}, median per problem "
                 f"{statistics.median(ups):.2f}; reached f* with {base} / {counts[-1]} threads: "
                 f"{sum(runs[base][n]['reached'] for n in names)} / {sum(runs[counts[-1]][n]['reached'] for n in names)}"
                 f" of {len(names)}")
    lines.append(f"CPU s of each whole run (import and model building included): " +
                 ", ".join(f"{t} thread{'s' * (t > 1)} {cpu[t]:.1f}" for t in counts) +
                 f"; machine load average {min(load):.1f} to {max(load):.1f} on {os.cpu_count()} hardware threads")
    print("\n".join(lines))
    if not a.print:
        with open(os.path.join(HERE, "results", "multistart_threads.md"), "w") as fh:
            fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

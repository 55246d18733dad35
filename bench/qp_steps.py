"""The interior point method's steps on convex QPs beside Clarabel's iterations: the Maros-Meszaros problems
of ../shared/instances/qp (bench/qp.py reads them) and the QPs of bench/qp_families.py, each run in a fresh
process. quelvo's steps are its barrier iterations (the attribute bariter after optimize(); 0 where its QP
route answered without the method), Clarabel's its iterations; both with default controls. A step count is
judged by shape rather than by problem: the summary gives the median of quelvo's steps over Clarabel's and the
five largest ratios, over the problems where both reached the reference objective (within 1e-6 relative,
feasible within 1e-6, as bench/qp.py and bench/qp_families.py judge).

Run: python bench/qp_steps.py [--only QGROW7,LASER] [--families qlp-356x467,huestis|default|none]
[--out bench/results/qp_steps.md] in the bench environment (make bench-wheel), which has Clarabel.
--families default: the families of a few seconds at most (no 10,000-column instances).
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import qp as heldqp  # noqa: E402

TOL = 1e-6
# the families left out of --families default (10,000 columns or more, or tens of seconds a run)
LARGE = ("cvxqp1_l", "cvxqp2_l", "cvxqp3_l", "boyd1", "powell20", "contb-300", "contr-300", "aug2-200",
         "dtoc3-20000", "huestis-100000", "ksip-10001", "fit3-sin", "fit3-tan", "qlp-wide-1480x2480")


def problem(name, folder):
    """(problem dict, reference objective or None)"""
    if name.startswith("fam:"):
        import qp_families as qf
        nm = name[4:]
        pb = qf.problem(nm)
        return pb, qf.reference(nm)[0]
    return heldqp.read(os.path.join(folder, name + ".mat")), heldqp.references(folder)[name]["ref"]


def one(tool, name, folder):
    pb, ref = problem(name, folder)
    if tool == "quelvo":
        out = heldqp.run_quelvo(pb, with_problem=True)
        p = out.pop("problem", None)
        out["iters"] = int(p.getAttrib("bariter")) if p is not None else -1
    else:
        out = heldqp.run_clarabel(pb)
    f, viol = heldqp.measure(pb, out.pop("x")) if out.get("x") is not None else (None, math.inf)
    out.update(obj=f, viol=viol, ref=ref)
    print("RESULT " + json.dumps(out), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--one", nargs=3, metavar=("TOOL", "NAME", "DIR"))
    ap.add_argument("--dir", default=heldqp.DEFAULT_DIR)
    ap.add_argument("--only", default="", help="Maros-Meszaros problems (default: all of --dir; none: skip)")
    ap.add_argument("--families", default="default", help="families of qp_families.py (default, none, or names)")
    ap.add_argument("--out", default=os.path.join(HERE, "results", "qp_steps.md"))
    a = ap.parse_args()
    if a.one:
        return one(*a.one)
    names = [] if a.only == "none" else a.only.split(",") if a.only else sorted(heldqp.references(a.dir))
    if a.families == "default":
        import qp_families as qf
        names += ["fam:" + n for n in qf.FAMILIES if n not in qf.VERDICTS and n not in LARGE and not n.startswith("liswet")]
    elif a.families != "none":
        names += ["fam:" + n for n in a.families.split(",")]
    rows, ratios = [], []
    for name in names:
        res = {}
        for tool in ("quelvo", "clarabel"):
            res[tool] = heldqp.child_result(__file__, [tool, name, a.dir], 4 * heldqp.TIMELIMIT,
                                            dict(iters=-1, obj=None, viol=math.inf, ref=None))
        ref = res["quelvo"].get("ref")
        if ref is None and res["clarabel"].get("obj") is not None and res["clarabel"]["viol"] <= TOL:
            ref = res["clarabel"]["obj"]  # (no reference known: Clarabel's answer stands for it)
        for r in res.values():
            r["ok"] = ref is not None and r.get("obj") is not None and r["viol"] <= TOL and \
                abs(r["obj"] - ref) <= TOL * max(1.0, abs(ref))
        q, c = res["quelvo"], res["clarabel"]
        ratio = q["iters"] / c["iters"] if q["ok"] and c["ok"] and q["iters"] > 0 and c.get("iters", 0) > 0 else None
        if ratio is not None:
            ratios.append((ratio, name))
        rows.append(f"| {name} | {q['iters']}{'' if q['ok'] else ' (not reached)'} | {c.get('iters', -1)}"
                    f"{'' if c['ok'] else ' (not reached)'} | {'-' if ratio is None else f'{ratio:.2f}'} | "
                    f"{q['time']:.3f} | {c['time']:.3f} |")
        print(rows[-1], flush=True)
    worst = sorted(ratios, reverse=True)[:5]
    summary = (f"median steps ratio {statistics.median(r for r, _ in ratios):.2f} over {len(ratios)} problems; "
               f"largest: {', '.join(f'{n} {r:.2f}' for r, n in worst)}" if ratios else "no problem reached by both")
    print(summary)
    with open(a.out, "w") as fh:
        fh.write("| problem | quelvo steps | Clarabel iterations | ratio | quelvo s | Clarabel s |\n|---|---|---|---|---|---|\n")
        fh.write("\n".join(rows) + "\n\n" + summary + "\n")


if __name__ == "__main__":
    main()

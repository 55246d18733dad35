"""Where quelvo's time goes on convex QPs, and which problems of a bench table are slow.

- python bench/qp_where.py --table FILE [--over 3]: the rows of a bench/qp.py or bench/qp_families.py table (its
  .md output or its log) where quelvo took more than --over times Clarabel's time (one of them above 10 ms), or
  did not reach the reference.
- python bench/qp_where.py --split FILE.mat|NAME ...: per problem (a .mat file run as bench/qp.py does, else a
  family of bench/qp_families.py), the primal-dual method's end (QLVO_PDIPM_TRACE) and perf's inclusive share of
  the QP layer's top-level parts (the primal-dual method, the filter method ipmSolve, the finish, HiGHS, the
  factorisations...) in the solve (runConvexQp). Needs perf and the unstripped library: --lib (default: the
  build's libqlvo.so) is put beside a copy of the installed package in a scratch directory, so the installed one
  stays as it is. --freq: perf's samples a second.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PARTS = re.compile(r"^qlvo::(runConvexQp|qpPdipm|ipmSolve|qpInterior|qpFinish|qpCheck|settleOnSides|descendAlone|"
                   r"settleSigns|qpSolveActive|qpFlatDescent|qpRowsFeasible|qpFeasibleLp|qpHighsSpare|qpPresolve|"
                   r"QpRoute::\w+|Ldlt::factor\w*|Ldlt::analyse)$|^Highs::run$")
LABELS = ("published", "built", "certified", "dual", "-", "infeasible", "unbounded")


def table(path, over):
    for ln in open(path):
        if not ln.startswith("| ") or ln.startswith(("| problem", "| name")):
            continue
        c = [x.strip() for x in ln.strip().strip("|").split("|")]
        fam = c[1] in LABELS  # a families table: a "certified" column after quelvo's
        qs, _, _, qt, qr = c[3:8]
        k = 8 + fam
        cs, ct, cr = c[k], c[k + 3], c[k + 4]
        qt, ct = float(qt), float(ct)
        ratio = qt / max(ct, 1e-3)
        if (ratio > over and max(qt, ct) > 0.01) or qr != "yes":
            print(f"{c[0]:24s} {qs:24s} quelvo {qt:8.3f} s  clarabel {ct:8.3f} s  {ratio:6.1f}x  reached {qr}  "
                  f"clarabel {cs} {cr}" + (f"  certified {c[8]}" if fam else ""))


def package(lib):
    import quelvo
    src = os.path.dirname(quelvo.__file__)
    tmp = tempfile.mkdtemp(prefix="qp_where")
    shutil.copytree(src, os.path.join(tmp, "quelvo"))
    shutil.copy(lib, os.path.join(tmp, "quelvo", "libqlvo.so"))
    for name in os.listdir(os.path.dirname(src)):  # the libraries the module finds beside its package
        if name.startswith("highsbox") and not name.endswith("-info"):
            os.symlink(os.path.join(os.path.dirname(src), name), os.path.join(tmp, name))
    return tmp


def split(what, pkg, freq):
    cmd = ([sys.executable, os.path.join(HERE, "qp.py"), "--one", "quelvo", what] if what.endswith(".mat") else
           [sys.executable, os.path.join(HERE, "qp_families.py"), "--one", "quelvo", what])
    env = dict(os.environ, QLVO_PDIPM_TRACE="1")
    run = subprocess.run(cmd, env=env, capture_output=True, text=True)
    ends = [ln[7:] for ln in run.stderr.splitlines() if re.match(r"pdipm: [a-z]", ln) and "factor of" not in ln]
    res = next((ln[7:] for ln in run.stdout.splitlines() if ln.startswith("RESULT ")), "-")
    with tempfile.NamedTemporaryFile(suffix=".data") as data:
        env = dict(os.environ, PYTHONPATH=pkg)
        subprocess.run(["perf", "record", "-q", "-F", str(freq), "--call-graph", "dwarf,32768", "-o", data.name, "--"]
                       + cmd, env=env, capture_output=True)
        rep = subprocess.run(["perf", "report", "-i", data.name, "--children", "--stdio", "-g", "none", "--sort",
                              "symbol", "--percent-limit", "0.5"], capture_output=True, text=True).stdout
    seen, parts = set(), []
    for ln in rep.splitlines():
        m = re.match(r"\s*([0-9.]+)%\s+([0-9.]+)%\s+\[.\]\s+(.*)", ln)
        if not m:
            continue
        name = re.sub(r"\(.*", "", m.group(3).strip().split("  ")[0])
        if PARTS.match(name) and name not in seen:
            seen.add(name)
            parts.append((float(m.group(1)), name.replace("qlvo::", "")))
    total = max([v for v, nm in parts if nm == "runConvexQp"] or [100.0])
    print(f"{os.path.basename(what)}: {res[:100]}\n  pdipm: {'; '.join(ends) or 'not run'}\n  "
          + "  ".join(f"{nm} {100 * v / total:.0f}%" for v, nm in parts), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--table")
    ap.add_argument("--over", type=float, default=3.0)
    ap.add_argument("--split", nargs="*")
    ap.add_argument("--lib", default=os.path.join(ROOT, "build", "cp313-cp313-linux_x86_64", "libqlvo", "libqlvo.so"))
    ap.add_argument("--freq", type=int, default=250)
    a = ap.parse_args()
    if a.table:
        table(a.table, a.over)
    if a.split:
        pkg = package(a.lib)
        try:
            for what in a.split:
                split(what, pkg, a.freq)
        finally:
            shutil.rmtree(pkg, ignore_errors=True)


if __name__ == "__main__":
    main()

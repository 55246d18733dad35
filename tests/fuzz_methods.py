"""Every method of quelvo.problem called with edge arguments on small problems (linear, integer,
quadratic, nonlinear, and one with callbacks registered that call back into the problem): empty
arrays, None, huge and negative indices and counts, NumPy arrays of odd dtypes, shapes and
strides, lengths that disagree, NaN and infinities; most calls start from arguments the method
would take (indices within the problem, lengths that agree) with some of them broken. Each call
must return or raise; run it against the sanitizer build of `make sanitize`:

    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \\
        LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)" \\
        PYTHONPATH=build/asan/pkg .venv/bin/python tests/fuzz_methods.py [calls] [seed] [method ...]

The calls run in a child process; when it dies or hangs, the driver prints the call it was
making and goes on with the next method. Exit status 1 when any call crashed or hung.
"""
import math
import os
import random
import re
import select
import subprocess
import sys
import tempfile
import warnings

# Methods that block, wait for input, or end the process.
SKIP = {"interrupt"}
HANG_SECONDS = 120


class Lying:
    """A sequence whose __len__ claims more items than it yields."""

    def __init__(self, claimed, items):
        self.claimed, self.items = claimed, list(items)

    def __len__(self):
        return self.claimed

    def __iter__(self):
        return iter(self.items)

    def __getitem__(self, i):
        return self.items[i]


def pools(np, p, other):
    big = [2**31 - 1, -2**31, 2**31, 2**63, -10**6, 10**6, 2**64]
    ints = [0, 1, 2, -1, -2, 3, True, np.int64(1), np.uint64(2**64 - 1), np.int8(-1), 1.5] + big
    dbls = [0.0, 1.0, -1.0, 0.5, 1e300, -1e300, math.inf, -math.inf, math.nan, 1e-300, np.float32(2), 2**70]
    arrays = [[], [0], [0, 1], [-1], [0, 0, 0], [2**31 - 1], [1, 0], [2, 1, 0], list(range(6)), [0, -1, 10**6],
              [0.5, 1.0], [math.nan], [math.inf, -1.0], [1e300, 0.0], [None], [[0, 1]], "LG", b"ab", {0: 1},
              (x for x in [0, 1]), Lying(5, [0]), Lying(0, [0, 1, 2]),
              np.array([], dtype=np.int32), np.array([], dtype=object), np.empty((0, 3)),
              np.array([0, 1], dtype=np.int8), np.array([1, 0], dtype=np.uint8), np.array([0, 1], dtype=np.uint64),
              np.array([2**40, 1], dtype=np.int64), np.array([-2**31, 0], dtype=np.int64),
              np.array([0.0, 1.0], dtype=np.float32), np.array([math.nan, math.inf]), np.array([True, False]),
              np.array([1 + 2j, 0]), np.array(["L", "G"]), np.array([b"L", b"G"]), np.array([0, 1], dtype=object),
              np.arange(8)[::3], np.arange(6.0)[::-2], np.arange(4).reshape(2, 2), np.arange(12.0).reshape(3, 4).T,
              np.zeros(3, dtype=[("a", "i4"), ("b", "f8")]), np.float64(1.0) * np.ones(100000)]
    chars = ["L", "G", "E", "R", "N", "X", "", "LG", ["L", "G"], ["LL"], [b"L"], [1], "B", "I", "S", "P", "C",
             "1", "2", "\0", "é", np.array(["E"])]
    strs = ["", "x", "x" * 5000, "\0", "é", "a\nb", b"bytes", "C0", "R0", "nosuch", "-", "maxtime",
            "../x", "/", ".", "x.lp", "x.mps"]
    objs = [None, object(), p, other, p.getVariable() if p.attributes.cols else None, lambda *a: None,
            lambda *a: 1 / 0, lambda *a: (1, 2, 3, 4), lambda *a: math.nan, print, str, float("nan")]
    try:
        objs += list(p.getVariable()[:2]) + list(p.getConstraint()[:2]) + list(other.getVariable()[:1])
    except Exception:
        pass
    return {"int": ints, "dbl": dbls, "arr": arrays, "char": chars, "str": strs, "obj": objs}


SCALAR_NUMBERS = {"coef", "val", "value", "factor", "delta", "weight", "threshold", "abstol", "reltol", "penalty",
                  "phase2", "x", "bndval", "objsense", "violtarget", "lerelax", "gerelax", "lbrelax", "ubrelax"}


def kind(name):
    n = name.lower()
    if n in ("filename", "name", "probname", "methodfile", "setfile", "description", "property", "flags",
             "formula", "src", "names", "options", "filetype"):
        return "str"
    if n.endswith("type") or n in ("sense", "dir", "bndtype", "rowstat", "colstat"):
        return "char"
    if n in ("first", "last", "row", "col", "index", "objidx", "solveidx", "iterlim", "maxjobs", "priority",
             "control", "mode", "status", "norm", "flag", "ifmip", "respectbasis", "updatemult", "enter", "leave",
             "msgcode", "scaled", "iis", "complement", "nodups", "unlinked", "varind", "origcolind"):
        return "int"
    if n in ("callback", "data", "objective", "basis") or n.startswith("*"):
        return "obj"
    if n in SCALAR_NUMBERS:
        return "dbl"
    if n.endswith("s") or any(w in n for w in ("ind", "start", "col", "row", "coef", "val", "rhs", "rng", "lb", "ub")):
        return "arr"
    return "dbl"


def near_valid(p, name, n, rng, files):
    """A value of the argument `name` that a method would likely take (indices within the problem)."""
    cols, rows = max(p.attributes.cols, 1), max(p.attributes.rows, 1)
    a = name.lower().lstrip("*")
    k = kind(name)
    isrow = "row" in a and "col" not in a
    top = rows if isrow else cols
    if k == "int":
        return top - 1 if a == "last" else rng.choice([0, 1, top - 1]) if a != "first" else 0
    if k == "str":
        return rng.choice(files)
    if k == "char":
        return rng.choice(["L", "G", "E"] if "row" in a else ["C", "I", "B"] if "col" in a else ["1", "L", "U", "B"])
    if k == "obj":
        return lambda *args: None
    if k == "arr":
        if "start" in a:
            return list(range(n + 1))
        if "type" in a:
            return ["L"] * n
        if "ind" in a or "col" in a or "row" in a or a in ("indices", "resultant"):
            if "coef" in a or "val" in a:
                return [1.0] * n
            return [rng.randrange(top) for _ in range(n)]
        return [float(rng.randint(-2, 3)) for _ in range(n)]
    return 1.0


def signature(method):
    """The keyword names of the method (None: positional arguments of unknown number)."""
    doc = method.__doc__ or ""
    current = re.search(r"Use problem\.(\w+) instead", doc)
    if current and hasattr(method, "__self__"):
        return signature(getattr(method.__self__, current.group(1)))
    lines = [line.strip() for line in doc.splitlines()]
    text = None
    if "Synopsis:" in lines:
        text = lines[lines.index("Synopsis:") + 1]
    elif lines:
        text = lines[0]
    m = re.search(r"\w+\((.*)\)", text or "")
    if not m:
        return None
    names = []
    for a in m.group(1).split(","):
        a = a.strip().split("=")[0].strip()
        if not a or a == "..." or not re.fullmatch(r"\*{0,2}\w+", a):
            if a:
                return None
            continue
        names.append(a)
    return names


def problems(q, np):
    """The small problems every method is called on: (label, builder)."""
    def lp():
        p = q.problem(name="lp")
        x = p.addVariables(3, ub=10, name="x")
        p.addConstraint(x[0] + 2 * x[1] + x[2] <= 14, name="cap")
        p.addConstraint(q.constraint(body=x[0] - x[1], lb=-2, ub=5, name="rng"))
        p.setObjective(3 * x[0] + 4 * x[1] - x[2], sense=q.maximize)
        return p

    def mip():
        p = lp()
        y = p.addVariable(vartype=q.integer, ub=5, name="y")
        b = p.addVariable(vartype=q.binary, name="b")
        s = p.addVariable(vartype=q.semicontinuous, lb=1, ub=4, threshold=1, name="s")
        xs = p.getVariable()[:3]
        p.addConstraint(y + b + s <= 6)
        p.addSOS(xs, [1, 2, 3], type=1)
        p.addIndicator(b == 1, xs[0] + y <= 3)
        return p

    def qp():
        p = q.problem(name="qp")
        x = p.addVariables(3, lb=-5, ub=5, name="x")
        p.addConstraint(x[0] + x[1] + x[2] >= 1)
        p.addConstraint(x[0] * x[0] + x[1] * x[1] <= 4)
        p.setObjective(x[0] * x[0] + x[1] * x[1] + x[2] * x[2] - x[0])
        return p

    def nlp():
        p = q.problem(name="nl")
        x = p.addVariables(2, lb=0.1, ub=4, name="x")
        p.addConstraint(q.exp(x[0]) + q.log(x[1]) <= 5)
        p.addConstraint(x[0] * x[1] >= 0.5)
        p.setObjective(q.sin(x[0]) + (x[1] - 1) ** 2)
        return p

    def cb():
        p = mip()
        rng = random.Random(1)
        names = [m for m in dir(p) if m.startswith("get") and not m.endswith("Callback")]

        def nasty(prob, *a):
            # reads and edits the problem the callback is given
            for _ in range(2):
                m = rng.choice(names + ["chgObj", "chgBounds", "delCols", "addCols", "loadLP", "optimize"])
                try:
                    getattr(prob, m)(*[rng.choice([0, -1, [0], [], 2**31, None]) for _ in range(rng.randint(0, 3))])
                except Exception:
                    pass
            return rng.choice([None, 0, 1, (1, 2), math.nan, "x"])

        for m in dir(p):
            if m.startswith("add") and m.endswith("Callback"):
                try:
                    getattr(p, m)(nasty)
                except Exception:
                    pass
        return p

    return [("lp", lp), ("mip", mip), ("qp", qp), ("nl", nlp), ("cb", cb)]


def write_files(builders):
    """Files of every kind the readers take, written from the small problems."""
    files = ["f", "nosuch", ""]
    for label, build in builders[:4]:
        p = build()
        for name, write in [(f"{label}.lp", lambda f: p.writeProb(f, "l")), (f"{label}.mps", lambda f: p.writeProb(f)),
                            (f"{label}", lambda f: p.saveAs(f)), (f"{label}.slx", lambda f: p.writeSlxSol(f)),
                            (f"{label}.bss", lambda f: p.writeBasis(f)), (f"{label}.dir", lambda f: p.writeDirs(f))]:
            try:
                if name.endswith((".slx", ".bss")):
                    p.optimize()
                write(name)
                files.append(name)
            except Exception:
                pass
    return files


def child(calls, seed, start, only):
    import numpy as np

    import quelvo as q
    warnings.simplefilter("ignore")
    os.chdir(tempfile.mkdtemp(prefix="qfuzz"))
    probe = q.problem()
    methods = sorted(m for m in dir(probe) if not m.startswith("_") and callable(getattr(probe, m)) and m not in SKIP)
    if only:
        methods = [m for m in methods if m in only]
    builders = problems(q, np)
    other = builders[0][1]()
    files = write_files(builders)
    for i in range(start, len(methods)):
        name = methods[i]
        print(f"METHOD {i} {name}", flush=True)
        rng = random.Random(f"{seed}/{name}")
        ok = 0
        for label, build in builders:
            p = build()
            pool = pools(np, p, other)
            for k in range(calls):
                fn = getattr(p, name)
                sig = signature(fn)
                args, kwargs = [], {}
                if sig is None:
                    args = [rng.choice(pool[rng.choice(list(pool))]) for _ in range(rng.randint(0, 5))]
                else:
                    nargs = len(sig)
                    r = rng.random()
                    if r < 0.1:
                        nargs = max(nargs - 1, 0)
                    elif r < 0.15:
                        nargs += 1
                    valid, n = rng.random() < 0.6, rng.randint(1, 3)
                    cut = rng.randint(0, nargs) if rng.random() < 0.3 else nargs
                    for j in range(nargs):
                        a = sig[j] if j < len(sig) else "extra"
                        group = kind(a) if rng.random() < 0.6 else rng.choice(list(pool))
                        if valid and rng.random() < 0.8:
                            v = near_valid(p, a, n, rng, files)
                        else:
                            v = rng.choice(pool[group])
                        if j >= cut and j < len(sig) and not a.startswith("*"):
                            kwargs[a] = v
                        else:
                            args.append(v)
                print(f"CALL {label} {name} {safe(args)} {safe(kwargs)}", flush=True)
                try:
                    fn(*args, **kwargs)
                    ok += 1
                except Exception as e:
                    if os.environ.get("FUZZ_DEBUG"):
                        print("RAISED", type(e).__name__, safe(str(e)), flush=True)
                if rng.random() < 0.1:
                    try:
                        p.optimize()
                    except Exception:
                        pass
        print(f"RETURNED {name} {ok}", flush=True)
    print("DONE", flush=True)


def safe(v):
    try:
        text = repr(v)
    except Exception:
        text = "<unprintable>"
    return text if len(text) < 300 else text[:300] + "..."


def driver(calls, seed, only):
    start, failures, never = 0, [], []
    while True:
        cmd = [sys.executable, __file__, "--child", str(calls), str(seed), str(start)] + list(only)
        errfile = tempfile.TemporaryFile("w+")
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=errfile, text=True)
        method, last, hung = None, None, False
        while True:
            ready, _, _ = select.select([proc.stdout], [], [], HANG_SECONDS)
            if not ready:
                hung = True
                proc.kill()
                break
            line = proc.stdout.readline()
            if not line:
                break
            line = line.rstrip("\n")
            if line.startswith("METHOD "):
                method, last = line, None
            elif line.startswith("CALL "):
                last = line
            elif line.startswith("RETURNED ") and line.endswith(" 0"):
                never.append(line.split()[1])
            elif line == "DONE":
                method = "DONE"
        proc.wait()
        errfile.seek(0)
        err = errfile.read()
        errfile.close()
        if method == "DONE":
            break
        if method is None:
            print("child failed before the first method:\n" + err[-3000:])
            return 1
        what = "HANG" if hung else f"CRASH (status {proc.returncode})"
        failures.append((what, last or method))
        print(f"{what}: {last or method}\n{err[-2000:]}", flush=True)
        start = int(method.split()[1]) + 1
    print(f"{len(never)} methods never returned normally: {' '.join(never)}")
    print(f"{len(failures)} crashes or hangs")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), set(sys.argv[5:]))
    else:
        calls = int(sys.argv[1]) if len(sys.argv) > 1 else 20
        seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
        sys.exit(driver(calls, seed, sys.argv[3:]))

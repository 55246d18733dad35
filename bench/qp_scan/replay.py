"""Replay a saved case: python replay.py cases/X.npz [flags]. Loads it with loadQP (Hessian triplets as saved:
objective 0.5 x'Qx + q'x, each triplet adding to the symmetric pair), optimizes, prints the status, the
objective recomputed from the point, the known optimum f(x*) and the worst relative violation of both points."""
import sys, numpy as np, quelvo as qv
d = np.load(sys.argv[1]); flags = sys.argv[2] if len(sys.argv) > 2 else ""
A, n = d["A"], len(d["q"])
m = A.shape[0]
P = np.zeros((n, n))
for i, j, v in zip(d["qrow"], d["qcol"], d["qval"]):
    P[i, j] += v
    if i != j: P[j, i] += v
types, rhs, rng = [], [], []
for lo, up in zip(d["rlo"], d["rup"]):
    if lo == up: types.append("E"); rhs.append(up); rng.append(0.0)
    elif lo <= -1e20 and up >= 1e20: types.append("N"); rhs.append(0.0); rng.append(0.0)
    elif lo <= -1e20: types.append("L"); rhs.append(up); rng.append(0.0)
    elif up >= 1e20: types.append("G"); rhs.append(lo); rng.append(0.0)
    else: types.append("R"); rhs.append(up); rng.append(up - lo)
starts, rows, vals = [0], [], []
for j in range(n):
    nz = np.flatnonzero(A[:, j]); rows += list(nz); vals += list(A[nz, j]); starts.append(len(rows))
p = qv.problem(); p.setOutputEnabled(False)
clip = lambda v: np.clip(v, -1e20, 1e20)
p.loadQP("", types, rhs, rng, d["q"], np.array(starts, np.int64), None, np.array(rows, np.int64), np.array(vals, float),
         clip(d["clo"]), clip(d["cup"]), d["qrow"].astype(np.int64), d["qcol"].astype(np.int64), d["qval"])
if int(d["sense"]) == -1: p.chgObjSense(qv.maximize)
st = p.optimize(flags)
f = lambda x: 0.5 * x @ P @ x + d["q"] @ x
def viol(x):
    w = 0.0
    for v, lo, up in ((A @ x, d["rlo"], d["rup"]), (x, d["clo"], d["cup"])):
        for a, l, u in zip(v, lo, up):
            if l > -1e20: w = max(w, (l - a) / max(1, abs(l)))
            if u < 1e20: w = max(w, (a - u) / max(1, abs(u)))
    return w
print(str(d["desc"]), "| flags", repr(flags))
print("status", st[0].name, st[1].name)
try:
    x = np.array(p.getSolution()); print(f"point: f = {f(x):.12g}, violation {viol(x):.1e}")
except Exception as e: print("no point:", e)
if len(d["xs"]): print(f"x*:    f = {f(d['xs']):.12g}, violation {viol(d['xs']):.1e} (sense {int(d['sense'])})")

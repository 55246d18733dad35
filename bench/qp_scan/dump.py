"""Save a generated case as a self-contained npz (python dump.py FAMILY SEED) in ./cases/."""
import sys, os, numpy as np
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen, gen2, gen3, gen4
fam, seed = sys.argv[1], int(sys.argv[2])
c = dict(gen.FAMILIES, **gen2.FAMILIES, **gen3.FAMILIES, **gen4.FAMILIES)[fam](seed)
step = int(sys.argv[3]) if len(sys.argv) > 3 else 0
if step:
    w = c["warm"][step - 1]
    c.update({k: w[k] for k in ("q", "clo", "cup", "rlo", "rup", "xs", "fstar")})
    if "P" in w:
        c["P"] = w["P"]; c["trip"] = gen.triplets(np.random.default_rng(0), w["P"], "upper")
    seed = f"{seed}-step{step}"
os.makedirs("cases", exist_ok=True)
path = f"cases/{fam}-{seed}.npz"
np.savez(path, qrow=c["trip"][0], qcol=c["trip"][1], qval=c["trip"][2], q=c["q"], A=c["A"], rlo=c["rlo"], rup=c["rup"],
         clo=c["clo"], cup=c["cup"], sense=c["sense"], xs=c["xs"] if c["xs"] is not None else np.zeros(0),
         fstar=np.nan if c["fstar"] is None else c["fstar"], desc=c["desc"])
print(path)

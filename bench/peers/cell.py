"""Runs one cell (tool x model x size) in this fresh process and prints one JSON line.

    python bench/peers/cell.py TOOL MODEL SIZE
"""
import gc
import importlib
import json
import os
import resource
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from common import COUNTS, PHASES, NotAvailable, Phases, base_of, expected_counts  # noqa: E402


def rss_mib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def main(tool, model, size):
    out = {"tool": tool, "model": model, "size": size}
    try:
        mod = importlib.import_module(f"tool_{tool.replace('-', '_')}")
        out["version"] = mod.version()
    except ImportError as e:
        out.update(status="not installed", note=str(e))
        return out
    fn = mod.MODELS.get(model)
    if fn is None:
        out.update(status="not supported by tool", note=getattr(mod, "UNSUPPORTED", {}).get(model, ""))
        return out
    gc.collect()
    out["base_rss_mib"] = round(rss_mib(), 1)
    ph = Phases()
    t0 = time.perf_counter()
    try:
        fn(size, ph)
    except NotAvailable as e:
        out.update(status="not available", note=str(e))
        return out
    except Exception as e:  # a failed cell is reported, the suite goes on
        traceback.print_exc()
        out.update(status="error", note=f"{type(e).__name__}: {e}"[:300])
        return out
    out["wall_s"] = round(time.perf_counter() - t0, 4)
    # the peak is taken before the counts are read: reading them may allocate
    out["peak_rss_mib"] = round(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024, 1)
    out["above_base_mib"] = round(out["peak_rss_mib"] - out["base_rss_mib"], 1)
    for k in PHASES:
        out[k] = None if ph.t[k] is None else round(ph.t[k], 4)
    out["objective"] = ph.objective
    # counts: the tool's own numbers against the model's
    want = expected_counts(base_of(model), size)
    try:
        nz = ph.nonzeros() if ph.nonzeros else (None, None)
    except Exception as e:
        traceback.print_exc()
        nz = (None, None)
        ph.note(f"nonzeros not read: {type(e).__name__}: {e}")
    got = tuple(ph.counts) + tuple(nz)
    for k, g in zip(COUNTS, got):
        out[k] = g
    # every count but the quadratic ones must be read; those only where the tool stores them
    ok = (all(g is not None for g in got[:2] + got[3:4])
          and all(g is None or g == w + e for g, w, e in zip(got, want, ph.extra_counts)))
    out["note"] = "; ".join(ph.notes)
    out["status"] = ph.status if ok else "count mismatch"
    if not ok:
        out["note"] = (out["note"] + f"; expected {want}, got {got}").strip("; ")
    return out


if __name__ == "__main__":
    tool, model, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    res = main(tool, model, size)
    sys.stdout.flush()
    print("CELL " + json.dumps(res), flush=True)

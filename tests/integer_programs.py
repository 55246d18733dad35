"""Small integer programs given as (n, lb, ub, c, rows, sense), rows as (coefficients, "L"/"G"/"E",
right-hand side): the model built from them, and the optimum found by enumerating every integer point."""
import itertools

import numpy as np

import quelvo


def build(n, lb, ub, c, rows, sense):
    """The problem (output off, gaps 0) and its columns."""
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    p.controls.mipabsstop = 0
    x = [p.addVariable(lb=lb[j], ub=ub[j], vartype=quelvo.integer) for j in range(n)]
    for a, k, r in rows:
        e = quelvo.Sum(a[j] * x[j] for j in range(n))
        p.addConstraint(e <= r if k == "L" else e >= r if k == "G" else e == r)
    p.setObjective(quelvo.Sum(c[j] * x[j] for j in range(n)), sense=sense)
    return p, x


def optimum(n, lb, ub, c, rows, sense):
    """The best objective over the integer points that meet every row; None when none does."""
    pts = np.array(list(itertools.product(*[range(l, u + 1) for l, u in zip(lb, ub)])))
    ok = np.ones(len(pts), bool)
    for a, k, r in rows:
        act = pts @ np.array(a)
        ok &= act <= r if k == "L" else act >= r if k == "G" else act == r
    vals = pts[ok] @ np.array(c)
    return None if not len(vals) else (vals.min() if sense == quelvo.minimize else vals.max())

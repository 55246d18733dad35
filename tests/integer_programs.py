"""Small integer programs given as (n, lb, ub, c, rows, sense), rows as (coefficients, "L"/"G"/"E",
right-hand side): the model built from them, and the optimum found by enumerating every integer point."""
import itertools
import random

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


def rows3(seed, n=18, sense=quelvo.maximize):
    """Binaries under three rows of weights 5..60, knapsack rows (<= 15 n) maximised or covering rows
    (>= 15 n) minimised, values of 10 to 80 with fractions: searches of up to a hundred nodes at n = 18.
    The problem (output off, relative gap 0), its values, and its statement as optimum() takes it."""
    rnd = random.Random(seed)
    w = [rnd.randint(10, 60) for _ in range(n)]
    v = [wi + rnd.random() * 20 for wi in w]
    a = [[rnd.randint(5, 60) for _ in range(n)] for _ in range(3)]
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    x = [p.addVariable(vartype=quelvo.binary) for _ in range(n)]
    for row in a:
        act = quelvo.Sum(c * xj for c, xj in zip(row, x))
        p.addConstraint(act <= 15 * n if sense == quelvo.maximize else act >= 15 * n)
    p.setObjective(quelvo.Sum(c * xj for c, xj in zip(v, x)), sense=sense)
    kind = "L" if sense == quelvo.maximize else "G"
    return p, v, (n, [0] * n, [1] * n, v, [(row, kind, 15 * n) for row in a], sense)

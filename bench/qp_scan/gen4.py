"""Hand-made edge QPs with answers by hand: family 'edge', seed = case index."""
import numpy as np

from gen import INF, case

E = np.empty((0, 0))


def T(r, c, v):
    return (np.array(r, np.int64), np.array(c, np.int64), np.array(v, float))


def P_of(n, trip):
    import gen
    return gen.P_from_triplets(n, trip)


def mk(n, trip, q, A, rlo, rup, clo, cup, xs, fstar, desc, sense=1, expect="optimal", ray=None):
    A = np.array(A, float).reshape(-1, n)
    return case(P_of(n, trip), np.array(q, float), A, np.array(rlo, float), np.array(rup, float), np.array(clo, float),
                np.array(cup, float), None if xs is None else np.array(xs, float), desc, sense=sense, trip=trip,
                expect=expect, ray=None if ray is None else np.array(ray, float), fstar=fstar)


def cases():
    out = []
    out.append(mk(1, T([0], [0], [1.0]), [-1], [], [], [], [-INF], [INF], [1], -0.5, "1 col free"))
    out.append(mk(2, T([0], [0], [1e-300]), [1, -1], [], [], [], [0, 0], [1, 1], [0, 1], -1.0, "subnormal Hessian"))
    out.append(mk(2, T([0, 0, 1], [1, 1, 0], [3.0, 2.0, -5.0]), [1, 1], [], [], [], [0, 0], [INF, INF], [0, 0], 0.0,
                  "Hessian triplets cancel to zero (an LP)"))
    out.append(mk(1, T([0], [0], [1e15]), [-1e15], [], [], [], [-INF], [INF], [1], -5e14, "huge curvature"))
    out.append(mk(4, T([0, 1], [0, 1], [2.0, 2.0]), [-2, 2, 0, 0], [], [], [], [-INF] * 4, [INF] * 4, [1, -1, 0, 0], -2.0,
                  "two free columns with no cost or curvature"))
    out.append(mk(2, T([0, 0, 1], [0, 1, 1], [1, 1, 1]), [-1, -1], [], [], [], [-INF, -INF], [INF, INF], [0.5, 0.5], -0.5,
                  "rank-1 Hessian, a line of optima"))
    out.append(mk(2, T([0], [0], [1.0]), [0, 0], [[0, 0]], [1], [1], [-INF, -INF], [INF, INF], None, None,
                  "empty E row with rhs 1: infeasible", expect="infeasible"))
    out.append(mk(2, T([1], [1], [1.0]), [-1, 0], [], [], [], [0, -INF], [INF, INF], [0, 0], None, "LP part unbounded",
                  expect="unbounded", ray=[1, 0]))
    out.append(mk(2, T([0, 1], [0, 1], [-2.0, -2.0]), [2, -2], [[1, 1]], [-INF], [0.5], [-INF, -INF], [INF, INF],
                  [1, -1], 2.0, "max concave with an L row", sense=-1))
    out.append(mk(3, T([0, 1, 2, 0], [0, 1, 2, 0], [1.0, 1, 1, -1]), [-1, -1, -1], [[1, 1, 1]], [3], [3], [0] * 3,
                  [5] * 3, [3, 0, 0], -3.0, "duplicate diagonal cancelling column 0's curvature (LP in x0)"))
    out.append(mk(2, T([0, 1], [0, 1], [1.0, 1.0]), [0, 0], [[1, 1], [1, 1 + 1e-12]], [2, 2], [2, 2], [-INF, -INF],
                  [INF, INF], [2, 0], 2.0, "two near-identical E rows (1e-12)"))
    out.append(mk(3, T([0, 1, 2], [0, 1, 2], [1.0, 1.0, 1.0]), [0, 0, 0], [], [], [], [1, 2, 3], [1, 2, 3], [1, 2, 3], 7.0,
                  "all columns fixed, no rows"))
    out.append(mk(2, T([0, 1], [0, 1], [1.0, 1.0]), [-1, -1], [[1, 1]], [-INF], [INF], [-INF, -INF], [INF, INF], [1, 1],
                  -1.0, "one N row"))
    out.append(mk(1, T([0], [0], [1e-20]), [-1], [], [], [], [0], [1e10], [1e10], None, "tiny curvature, far bound"))
    out.append(mk(2, T([0, 0, 1], [0, 1, 1], [1e8, -1e8 + 1, 1e8]), [0, -1], [], [], [], [-10, -10], [10, 10],
                  [(1e8 - 1) / (2e8 - 1), 1e8 / (2e8 - 1)], -0.5 * 1e8 / (2e8 - 1), "nearly singular 2x2"))
    return out


def fam_edge(seed):
    c = cases()[seed]
    if c["fstar"] is None and c["xs"] is not None:
        from gen import fobj
        c["fstar"] = fobj(c["P"], c["q"], c["xs"])
    return c


import gen as _g
FAMILIES = dict(edge=fam_edge, inf2=_g.fam_inf)

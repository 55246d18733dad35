"""Scaled variants: rows and columns rescaled, objective rescaled, around the gen/gen2 bases."""
import numpy as np

import gen
import gen2
from gen import case


def _rescale(c, rng, a_col, a_row, a_obj, tag):
    n = c["n"]
    S = 10 ** rng.uniform(-a_col, a_col, n)
    m = c["A"].shape[0]
    R = 10 ** rng.uniform(-a_row, a_row, m)
    w = float(10 ** rng.uniform(-a_obj, a_obj))
    P = w * (S[:, None] * c["P"] * S[None, :])
    q = w * S * c["q"]
    A = R[:, None] * c["A"] * S[None, :]
    rlo, rup = c["rlo"] * R, c["rup"] * R
    trip = gen.triplets(rng, P, "upper")
    out = case(P, q, A, rlo, rup, c["clo"] / S, c["cup"] / S, c["xs"] / S if c["xs"] is not None else None,
               f"{tag}: cols 10^U(-{a_col},{a_col}) rows 10^U(-{a_row},{a_row}) obj x {w:.1e}; " + c["desc"],
               trip=trip, sense=c["sense"], expect=c["expect"],
               ray=None if c["ray"] is None else c["ray"] / S)
    return out


def fam_csnear(seed):
    rng = np.random.default_rng(310000 + seed)
    c = gen.fam_nearpar(seed + 12000)
    return _rescale(c, rng, 3, 0, 8, "nearpar")


def fam_csany(seed):
    rng = np.random.default_rng(320000 + seed)
    bases = [gen.fam_degen, gen.fam_boxrank, gen.fam_max, gen.fam_fixed, gen.fam_empty, gen.fam_lptiny,
             gen.fam_illcond, gen2.fam_mags, gen2.fam_manyact, gen2.fam_dupcols]
    f = bases[seed % len(bases)]
    c = f(seed + 13000)
    return _rescale(c, rng, int(rng.choice([2, 3])), int(rng.choice([0, 2, 4])), 8, f.__name__)


def fam_csunb(seed):
    rng = np.random.default_rng(330000 + seed)
    f = [gen.fam_unbounded, gen2.fam_unb2, gen.fam_infeasible, gen2.fam_infeas2][seed % 4]
    c = f(seed + 14000)
    return _rescale(c, rng, 3, 3, 6, f.__name__)


FAMILIES = dict(csnear=fam_csnear, csany=fam_csany, csunb=fam_csunb)


def fam_csnear2(seed):
    """near-parallel rows, rows and columns rescaled, maximised every third seed"""
    rng = np.random.default_rng(340000 + seed)
    c = gen.fam_nearpar(seed + 15000)
    out = _rescale(c, rng, int(rng.choice([1, 2, 3])), int(rng.choice([1, 2, 4])), 4, "nearpar")
    if seed % 3 == 2:
        out["P"], out["q"] = -out["P"], -out["q"]
        out["trip"] = (out["trip"][0], out["trip"][1], -out["trip"][2])
        out["sense"] = -1
        out["fstar"] = -out["fstar"]
        out["desc"] = "max; " + out["desc"]
    return out


def fam_cswarm(seed):
    """warm re-solves (costs, bounds, sides) of a QP with columns x 10^U(-3,3)"""
    rng = np.random.default_rng(350000 + seed)
    c = gen.fam_warm(seed + 16000)
    n = c["n"]
    S = 10 ** rng.uniform(-3, 3, n)
    w = float(10 ** rng.uniform(-4, 4))
    P = w * (S[:, None] * c["P"] * S[None, :])
    A = c["A"] * S[None, :]
    warm = []
    for st in c["warm"]:
        warm.append(dict(q=w * S * st["q"], rlo=st["rlo"], rup=st["rup"], clo=st["clo"] / S, cup=st["cup"] / S,
                         xs=st["xs"] / S, fstar=w * st["fstar"]))
    out = case(P, w * S * c["q"], A, c["rlo"], c["rup"], c["clo"] / S, c["cup"] / S, c["xs"] / S,
               f"cols 10^U(-3,3) obj x {w:.1e}; " + c["desc"], trip=gen.triplets(rng, P, "upper"), warm=warm)
    out["types"] = c["types"]
    return out


FAMILIES.update(csnear2=fam_csnear2, cswarm=fam_cswarm)


def fam_nearsmall(seed):
    """near-parallel rows at 4 .. 16 columns; columns rescaled on odd seeds"""
    rng = np.random.default_rng(360000 + seed)
    import gen as g
    # reuse nearpar's construction with a small size: draw until the size fits
    for k in range(200):
        c = g.fam_nearpar(100000 + seed * 200 + k)
        if c["n"] <= 16:
            break
    if seed % 2:
        c = _rescale(c, rng, 3, 0, 4, "nearpar")
    c["desc"] = f"(nearpar {100000 + seed * 200 + k}) " + c["desc"]
    return c


FAMILIES.update(nearsmall=fam_nearsmall)


def fam_nearwarm(seed):
    """near-parallel rows (columns rescaled on odd seeds), then 3 re-solves after cost changes: the same x*,
    multipliers redrawn on the sides active there"""
    rng = np.random.default_rng(370000 + seed)
    c = gen.fam_nearpar(seed + 17000)
    if seed % 2:
        c = _rescale(c, rng, 3, 0, 2, "nearpar")
    P, A, x = c["P"], c["A"], c["xs"]
    ax = A @ x
    m, n = A.shape
    warm = []
    for _ in range(3):
        y = np.zeros(m)
        for i in range(m):
            atlo = abs(ax[i] - c["rlo"][i]) <= 1e-13 * max(1, abs(ax[i]))
            atup = abs(ax[i] - c["rup"][i]) <= 1e-13 * max(1, abs(ax[i]))
            mag = rng.uniform(0, 2) * (rng.random() < 0.7)
            y[i] = mag * rng.choice([-1, 1]) if (atlo and atup) else mag if atlo else -mag if atup else 0.0
        d = np.zeros(n)
        for j in range(n):
            atlo, atup = c["clo"][j] == x[j], c["cup"][j] == x[j]
            mag = rng.uniform(0, 2) * (rng.random() < 0.7)
            d[j] = mag * rng.choice([-1, 1]) if (atlo and atup) else mag if atlo else -mag if atup else 0.0
        # in the rescaled copy the multipliers keep their signs; sizes are free
        q2 = -P @ x + A.T @ y + d
        warm.append(dict(q=q2, rlo=c["rlo"], rup=c["rup"], clo=c["clo"], cup=c["cup"], xs=x, fstar=gen.fobj(P, q2, x)))
    c["warm"] = warm
    c["desc"] = "warm costs; " + c["desc"]
    return c


FAMILIES.update(nearwarm=fam_nearwarm)

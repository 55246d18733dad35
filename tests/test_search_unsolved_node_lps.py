"""Node LPs HiGHS fails on in the library's own search (closest lattice points: a convex quadratic
objective of a dense, ill-conditioned Hessian, held by tangent planes nearly parallel to each
other): such an LP is solved again other ways and the search goes on to its optimum. Checked on four
public cases at their published optima and on a seeded family against exact enumeration
(Schnorr-Euchner on the basis's R factor)."""
import pathlib

import numpy as np
import pytest

import quelvo
from quelvo import enums

CASES = pathlib.Path(__file__).resolve().parents[2] / "shared" / "instances" / "miqp-cases"
OPTIMAL = (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)


def solve(p):
    p.setOutputEnabled(False)
    p.controls.threads = 1
    p.controls.miprelstop = 1e-9
    p.controls.mipabsstop = 0
    return p.optimize()


@pytest.mark.skipif(not CASES.is_dir(), reason="the closest-point cases are not here")
@pytest.mark.parametrize("seed,optimum", [(501, 101.078572054), (503, 104.419907217), (504, 100.793922990),
                                          (505, 138.920753728)])
def test_closest_point_cases_of_condition_100_reach_their_optima(seed, optimum):
    p = quelvo.problem()
    p.readProb(str(CASES / f"cvp12_cond100_s{seed}.lp"))
    assert solve(p) == OPTIMAL
    assert p.attributes.objval == pytest.approx(optimum, rel=1e-8)
    assert p.attributes.bestbound <= optimum * (1 + 1e-8)


def lattice(seed, n, cond):
    """A basis of condition sqrt(cond) (Hessian: cond) and a target near a lattice point."""
    r = np.random.default_rng(seed)
    q, _ = np.linalg.qr(r.normal(size=(n, n)))
    v, _ = np.linalg.qr(r.normal(size=(n, n)))
    basis = q @ np.diag(np.geomspace(1, np.sqrt(cond), n)) @ v.T * 10
    return basis, basis @ r.uniform(-6, 6, n) + r.normal(size=n)


def closest(basis, y, lo=-10, hi=10):
    """min ||B x - y||^2 over the integers of [lo, hi]^n, by enumeration within a shrinking sphere."""
    n = basis.shape[1]
    q, rf = np.linalg.qr(basis)
    z = q.T @ y
    rest = float(y @ y - z @ z)
    x0 = np.clip(np.round(np.linalg.lstsq(basis, y, rcond=None)[0]), lo, hi)
    best = [float(np.sum((rf @ x0 - z) ** 2)) * (1 + 1e-12) + 1e-12]
    x = np.zeros(n)

    def down(k, part):
        c = (z[k] - rf[k, k + 1:] @ x[k + 1:]) / rf[k, k]
        w = np.sqrt(max(best[0] - part, 0.0)) / abs(rf[k, k])
        for v in range(max(lo, int(np.ceil(c - w))), min(hi, int(np.floor(c + w))) + 1):
            x[k] = v
            d = part + (rf[k, k] * (v - c)) ** 2
            if d < best[0]:
                if k == 0:
                    best[0] = d
                else:
                    down(k - 1, d)

    down(n - 1, 0.0)
    return best[0] + rest


@pytest.mark.parametrize("cond", [1e3, 1e4])
@pytest.mark.parametrize("seed", range(8))
def test_ill_conditioned_closest_points_against_enumeration(seed, cond):
    basis, y = lattice(seed, 8, cond)
    n = basis.shape[1]
    g, h = basis.T @ basis, basis.T @ y
    p = quelvo.problem()
    x = p.addVariables(n, lb=-10, ub=10, vartype=quelvo.integer)
    p.setObjective(quelvo.Sum(g[i, j] * x[i] * x[j] for i in range(n) for j in range(n))
                   - 2 * quelvo.Sum(h[i] * x[i] for i in range(n)) + float(y @ y))
    assert solve(p) == OPTIMAL
    assert p.attributes.objval == pytest.approx(closest(basis, y), rel=1e-8)

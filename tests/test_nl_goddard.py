"""A discretised rocket ascent (the Goddard rocket of the COPS set) by the nonlinear solver's interior
point method: its bounds hold a height at the ground and a speed at rest beside the start, so the
multipliers of the first steps' rows run to 1e5 while the barrier parameter is large, and a Newton
system that is not solved to the accuracy of the rows' violation stalls the method. The optimum is
the one published (a final height of 1.01283, COPS 3.0) and Ipopt's from the same start at tol 1e-10."""
import math

import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus

H0, V0, M0, G0 = 1.0, 0.0, 1.0, 1.0
HC, MC, VC = 500.0, 0.6, 620.0
C = 0.5 * math.sqrt(G0 * H0)
MF = MC * M0
DC = 0.5 * VC * M0 / G0
TMAX = 3.5 * G0 * M0
# the greatest final height, by Ipopt 3.14 (MUMPS) from the published start at tol 1e-10
IPOPT = {200: 1.0128356885367689}


def accel(h, v, mass, T, m):
    """dv/dt: thrust less drag over the mass, less gravity (m: the module of exp, quelvo or math)."""
    return (T - DC * v ** 2 * m.exp(-HC * (h - H0) / H0)) / mass - G0 * (H0 / h) ** 2


def build(nh):
    """The model on nh intervals: h, v, m, T per node, the step tf / nh a column, the trapezoidal
    dynamics as rows; the published start (h = 1, v = t (1 - t), m linear, T = Tmax / 2, step 1 / nh)."""
    p = quelvo.problem()
    p.setOutputEnabled(False)
    inf = quelvo.infinity
    node = range(nh + 1)
    h = [p.addVariable(lb=H0, ub=H0 if i == 0 else inf) for i in node]
    v = [p.addVariable(lb=0.0, ub=V0 if i == 0 else inf) for i in node]
    mass = [p.addVariable(lb=M0 if i == 0 else MF, ub=MF if i == nh else M0) for i in node]
    T = [p.addVariable(lb=0.0, ub=TMAX) for i in node]
    step = p.addVariable(lb=0.0, ub=inf)
    a = [accel(h[i], v[i], mass[i], T[i], quelvo) for i in node]
    for i in range(1, nh + 1):
        p.addConstraint(h[i] - h[i - 1] - 0.5 * step * (v[i] + v[i - 1]) == 0)
        p.addConstraint(v[i] - v[i - 1] - 0.5 * step * (a[i] + a[i - 1]) == 0)
        p.addConstraint(mass[i] - mass[i - 1] + 0.5 * step * (T[i] + T[i - 1]) / C == 0)
    p.setObjective(h[nh], sense=quelvo.maximize)
    t = [i / nh for i in node]
    cols = h + v + mass + T + [step]
    start = [1.0] * (nh + 1) + [s * (1 - s) for s in t] + [(MF - M0) * s + M0 for s in t] + [TMAX / 2] * (nh + 1)
    p.nlpSetInitVal(cols, start + [1.0 / nh])
    return p, cols


def violation(x, nh):
    """The largest violation of the dynamics and bounds at x, recomputed here."""
    h, v, mass, T, step = x[:nh + 1], x[nh + 1:2 * nh + 2], x[2 * nh + 2:3 * nh + 3], x[3 * nh + 3:4 * nh + 4], x[-1]
    a = [accel(h[i], v[i], mass[i], T[i], math) for i in range(nh + 1)]
    worst = max(abs(h[0] - H0), abs(v[0] - V0), abs(mass[0] - M0), abs(mass[nh] - MF), -step)
    for i in range(1, nh + 1):
        worst = max(worst, abs(h[i] - h[i - 1] - 0.5 * step * (v[i] + v[i - 1])),
                    abs(v[i] - v[i - 1] - 0.5 * step * (a[i] + a[i - 1])),
                    abs(mass[i] - mass[i - 1] + 0.5 * step * (T[i] + T[i - 1]) / C))
    for i in range(nh + 1):
        worst = max(worst, H0 - h[i], -v[i], MF - mass[i], mass[i] - M0, -T[i], T[i] - TMAX)
    return worst


def test_goddard_rocket_reaches_the_published_height():
    nh = 200
    p, cols = build(nh)
    p.controls.qslp_iterlimit = 200  # Ipopt takes 26 iterations; the stall ran to thousands
    p.controls.timelimit = 120
    p.optimize()
    assert p.attributes.solvestatus == SolveStatus.COMPLETED
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    x = p.getSolution(cols)
    assert violation(x, nh) <= 1e-6
    assert x[nh] == pytest.approx(p.attributes.objval, abs=1e-12)
    assert p.attributes.objval == pytest.approx(IPOPT[nh], rel=1e-6)
    assert p.attributes.objval == pytest.approx(1.0128, abs=1e-4)

"""The local search over integer columns under stops: a point shown to the integer solution callback is
kept whatever ends the solve (a time limit of a few milliseconds included), and the checktime callback
fires during the search and stops it. Feasibility and objectives worked out here from the formulas."""
import math

import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus, StopType

from test_nl_integer_search_callbacks import ISSUE_MODEL, quiet, two_integers, watch

pytestmark = pytest.mark.serial  # stopped by time limits


@pytest.mark.parametrize("limit", [0.0, 0.002, 0.005, 0.01, 0.015, 0.02, 0.025, 0.03, 0.05])
def test_a_point_shown_is_kept_under_a_short_time_limit(limit):
    for _ in range(3):
        p = quiet()
        cols, feasible, objective = two_integers(p, ISSUE_MODEL)
        seen = watch(p, cols)
        p.controls.timelimit = limit
        p.optimize()
        if not seen:
            continue
        assert p.attributes.solstatus == SolStatus.FEASIBLE
        u, v = p.getSolution(cols)
        assert (u, v) == (round(u), round(v)) and feasible(u, v)
        assert p.attributes.objval == pytest.approx(objective(u, v), abs=1e-9)
        assert p.attributes.objval <= seen[-1][1] + 1e-9


def large_box(p):
    """Three integers in [-1e9, 1e9] under two indefinite quadratic rows (x = (2, 5, 2) meets
    them): a search of many nodes that a limit ends."""
    x = [p.addVariable(lb=-1e9, ub=1e9, vartype=quelvo.integer) for _ in range(3)]
    p.addConstraint(x[0] * x[1] - x[2] * x[2] >= 5.5)
    p.addConstraint(x[0] * x[0] - x[1] * x[2] <= -3.5)
    p.setObjective(x[0] * x[1] + x[2])
    return x


@pytest.mark.parametrize("entry", ["optimize", "nlpOptimize"])
def test_checktime_fires_during_the_search_and_stops_it(entry):
    p = quiet()
    x = large_box(p)
    calls = []

    def checktime(q, data):
        calls.append(q.attributes.nodes)
        q.interrupt()

    p.addCheckTimeCallback(checktime)
    p.controls.timelimit = 20
    getattr(p, entry)()
    assert len(calls) == 1
    assert p.attributes.solvestatus == SolveStatus.STOPPED
    assert p.attributes.stopstatus == StopType.USER
    assert p.attributes.solvetime < 10
    if p.attributes.solstatus == SolStatus.FEASIBLE:
        u = p.getSolution(x)
        assert u[0] * u[1] - u[2] ** 2 >= 5.5 - 1e-6 and u[0] ** 2 - u[1] * u[2] <= -3.5 + 1e-6

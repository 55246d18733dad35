"""Solve callbacks firing in real solves: the values they carry (checked against facts known
independently of the solver: feasibility by hand, a knapsack optimum by dynamic programming), how
they steer or stop a solve, and the life of the problem a callable is given."""
import pytest

import quelvo
from quelvo import enums
from test_callbacks_solve import knapsack


def test_usersolnotify_reports_each_added_solution_once():
    p, x, w, v, cap, opt = knapsack()
    seen = []
    p.addUserSolNotifyCallback(lambda prob, data, name, status: seen.append((name, status, data)), "d")
    p.addMipSol([1] * 60, None, "all")  # weighs sum(w) > cap: rejected
    p.addMipSol([0] * 60, None, "none")  # the empty knapsack is feasible
    p.addMipSol([1], [x[0]], "part")  # partial: passed on for HiGHS to complete
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(opt)
    assert seen == [("all", 1, "d"), ("none", 0, "d"), ("part", 0, "d")]
    seen.clear()
    p.optimize()
    assert seen == []  # reported once
    p.addMipSol([0] * 60)
    p.lpOptimize()  # no MIP search takes it
    assert seen == [("", 2, "d")]

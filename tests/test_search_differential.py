"""The own search against enumeration, as a class: seeded random MIPs and convex MIQPs, each under a
random script of node callbacks (narrowings, closings, rejections with and without cuts, branching
objects) and a random stop (tests/search_fuzz.py draws them and checks each answer). The seeds stopped
by time limits or interrupt() run alone (serial); `make fuzz-search SEEDS=N` runs many more."""
import pytest

from search_fuzz import Case, Enumeration, Script, check, known, run

# (and seeds whose answers were wrong once: 304251, a MIQP whose node with every integer settled ran
# out of tangent-plane rounds and was dropped, the solve ending STOPPED with no limit set)
SEEDS = list(range(240)) + [304251]


def stop_of(seed):
    return Script(Case(seed), seed).stop


TIMED = [s for s in SEEDS if stop_of(s) in ("time", "interrupt")]
UNTIMED = [s for s in SEEDS if s not in TIMED]


def judge(seed):
    case = Case(seed)
    script = Script(case, seed)
    got, did = run(case, script)
    diffs = check(case, script, got, did)
    if diffs and known(case, script):
        pytest.xfail(f"known: {known(case, script)}: {diffs}")
    assert not diffs, f"seed {seed}: {script.describe()}: {diffs}"


@pytest.mark.parametrize("seed", UNTIMED)
def test_the_search_against_enumeration(seed):
    judge(seed)


def test_the_search_stopped_by_time_or_interrupt_against_enumeration():
    # one test of every such seed: they run alone, as the tests of limits and interrupts do
    assert len(TIMED) > 30
    for seed in TIMED[:30]:
        judge(seed)



@pytest.mark.parametrize("hook", ["prenode", "optnode"])
@pytest.mark.parametrize("narrowing", [(0, "U", 0.0), (8, "L", 2.62)])
def test_a_narrowing_at_the_root_leaves_highss_root_run_the_box_as_narrowed(hook, narrowing):
    # two equality rows with fractional sides over integers and one continuous column: closing x0
    # (or raising x8) at the root, which leaves the optimum where it is, had the root's box propagated
    # to x8 within [2.7560910, 2.7560918]; HiGHS's root run on it proved -11.29 "optimal", which ended
    # the search there
    case = Case.given("BBIIIIIBC", [0, 0, -2, -1, -1, 1, 0, 0, 0], [1, 1, 0, 0, 3, 2, 4, 1, 3],
                      [([-2, -3, 0, 1, 0, 0, 1, 1, 1], "E", 7.756091419576888),
                       ([9, 9, 17, 12, 5, 7, 14, 8, 1], "E", 78.75609141957689),
                       ([5, -2, -2, 8, 5, -1, -3, 4, 8], "L", 29.04873135661511)],
                      [-2, -1, 2, -4, -4, 1, 3, -1, -7])
    col, kind, value = narrowing
    lb, ub = case.lb.copy(), case.ub.copy()
    (lb if kind == "L" else ub)[col] = value
    enum = Enumeration(case, lb, ub)
    best = enum.best(False, enum.allowed(lb[:8], ub[:8], [], []))
    assert best == pytest.approx(-20.2926399, abs=1e-6)
    p = case.build()
    calls = []

    def narrow(prob, data):
        if not calls:
            prob.chgBounds([col], [kind], [value])
        calls.append(1)

    getattr(p, {"prenode": "addPrenodeCallback", "optnode": "addOptnodeCallback"}[hook])(narrow, None)
    p.optimize()
    assert p.attributes.objval == pytest.approx(best, abs=1e-6)
    assert p.attributes.bestbound <= best + 1e-6


# HiGHS's root cut run (no presolve, no primal heuristics) found points here anyway (-77.74,
# -78.61), and 4 of the 9 cuts of its pool cut off the optimum, -87.74, a better point; the search
# took them once it held -83.74 and ended "optimal" at -83.74. The run's own two points break those
# four (and the LP of the model with all nine, -80.82, is above the bound the run reported, -92.35).
def test_root_cuts_of_a_run_that_found_points_keep_the_optimum():
    case = Case.given("IIIBBBCCC", [-1, 0, 0, 0, 0, 0, 0, -2, -2], [2, 4, 4, 1, 1, 1, 10, 3, 1],
                      [([-1, 2, 9, 7, 2, -4, 0, -4, 9], "G", -4.964739291050245),
                       ([5, 14, 11, 11, 4, 11, 0, 0, 1], "E", 44.05206826618669)],
                      [-1, 6, 3, -3, 0, -7, -6, -8, 5])
    best = Enumeration(case).best(False)
    assert best == pytest.approx(-87.7396587, abs=1e-6)
    p = case.build()
    p.addOptnodeCallback(lambda prob, data: None, None)
    p.optimize()
    assert p.attributes.objval == pytest.approx(best, abs=1e-5)


# A convex MIQP with one integer point that meets its rows (two equality rows fix the continuous
# columns): HiGHS's presolve found the root run's model (the model with the objective's tangent
# planes) infeasible, and the search ended INFEASIBLE at the root, with or without callbacks.
@pytest.mark.parametrize("scripted", [False, True])
def test_a_root_run_found_infeasible_by_highss_presolve_ends_nothing(scripted):
    case = Case(65523)
    best = Enumeration(case).best(False)
    assert best == pytest.approx(74.1051717, abs=1e-6)
    if scripted:  # the script the differential test met it with: a prenode callback narrowing nodes
        judge(65523)
        return
    p = case.build()
    p.optimize()
    assert p.attributes.objval == pytest.approx(best, abs=1e-5)
    assert p.attributes.bestbound <= best + 1e-5

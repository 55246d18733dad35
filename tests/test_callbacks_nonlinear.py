"""Callbacks of the nonlinear solver and of multistart: where they fire, what their results do, the
kinds' own result rules, and the job data handed back to the multistart callbacks (the very object
given, kept alive by the problem until msClear). Optima by hand (calculus) or by numpy's roots."""
import gc
import math
import sys
import warnings
import weakref

import numpy as np
import pytest

import quelvo

# f(a) = a^4 - 4a^2 + a on [-3, 3]: two local minima, at the roots of f'(a) = 4a^3 - 8a + 1 = 0
ROOTS = sorted(r.real for r in np.roots([4, 0, -8, 1]) if abs(r.imag) < 1e-12)
F = lambda a: a ** 4 - 4 * a ** 2 + a  # noqa: E731
GLOBAL_A, LOCAL_A = ROOTS[0], ROOTS[2]


def quartic(start):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    a = p.addVariable(lb=-3, ub=3)
    p.setObjective(a ** 4 - 4 * a ** 2 + a)
    p.nlpSetInitVal([a], [start])
    return p, a


def disc():
    # min (x - 2)^2 + (y - 1)^2 inside the unit disc: (2, 1)/sqrt(5)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-5, ub=5), p.addVariable(lb=-5, ub=5)
    p.addConstraint(x * x + y * y <= 1)
    p.setObjective((x - 2) ** 2 + (y - 1) ** 2)
    p.nlpSetInitVal([x, y], [0.5, -0.5])
    return p, x, y


@pytest.mark.parametrize("model", [-1, 3])   # the successive linearisation, the interior point method
def test_iteration_callbacks_fire_in_order(model):
    p, x, y = disc()
    p.controls.qslp_hessian = model
    events = []
    p.addSlpIterStartCallback(lambda q, d: events.append(("start", d)), "s")
    p.addSlpIterEndCallback(lambda q, d: events.append(("end", d)), "e")
    p.addSlpIterVarCallback(lambda q, d, col: events.append(("var", col)) or 0)
    p.addSlpConstructCallback(lambda q, d: events.append(("construct",)) or 0)
    p.nlpOptimize()
    assert p.attributes.objval == pytest.approx(6 - 2 * math.sqrt(5), abs=1e-7)
    assert events[0] == ("construct",) and events[1] == ("start", "s")
    starts = [k for k, e in enumerate(events) if e[0] == "start"]
    ends = [k for k, e in enumerate(events) if e[0] == "end"]
    assert len(starts) == len(ends) >= 2
    assert all(s < e for s, e in zip(starts, ends))
    for s, e in zip(starts, ends):   # each iteration: the two columns tested, then its end
        assert events[e - 2:e] == [("var", 0), ("var", 1)]


def test_itervar_verdict_is_kept_per_column():
    p, x, y = disc()
    p.addSlpIterVarCallback(lambda q, d, col: 11 + col)
    p.nlpOptimize()
    assert (p.slpGetColInfo(8, x), p.slpGetColInfo(8, y)) == (11, 12)


def test_value_where_none_expected_warns_and_the_solve_goes_on():
    p, x, y = disc()
    p.addSlpIterEndCallback(lambda q, d: True)
    with pytest.warns(quelvo.ModelWarning, match="Callback 'slpiterend' returned a value when None was expected"):
        p.nlpOptimize()
    assert p.attributes.objval == pytest.approx(6 - 2 * math.sqrt(5), abs=1e-7)


@pytest.mark.parametrize("kind, result, text", [
    ("SlpIterVar", lambda q, d, c: None, "Problem in 'slpitervar' callback: must return an integer"),
    ("SlpIterVar", lambda q, d, c: 1.0, "Problem in 'slpitervar' callback: must return an integer"),
    ("SlpIterVar", lambda q, d, c: np.uint8(1), "Problem in 'slpitervar' callback: must return an integer"),
    ("SlpConstruct", lambda q, d: 2 ** 31, "Value 2147483648 is out of range for 32-bit integer"),
    ("SlpConstruct", lambda q, d: 5, "slpconstruct callback returned 5"),
    ("SlpPreUpdateLinearization", lambda q, d, w: "x",
     "Problem in slppreupdatelinearization callback: must return an integer or None"),
    ("SlpIterStart", lambda q, d: 1 / 0, "division by zero"),
])
def test_bad_results_end_the_solve_with_their_error(kind, result, text):
    p, x, y = disc()
    getattr(p, f"add{kind}Callback")(result)
    with pytest.raises((quelvo.InterfaceError, quelvo.SolverError, ZeroDivisionError), match=text):
        p.nlpOptimize()


def test_integer_results_accept_true_and_numpy_ints():
    p, x, y = disc()
    p.addSlpConstructCallback(lambda q, d: True)    # taken as 1: a value that ends the construction
    with pytest.raises(quelvo.SolverError, match="returned 1"):
        p.nlpOptimize()
    p, x, y = disc()
    p.addSlpConstructCallback(lambda q, d: np.int32(0))
    p.nlpOptimize()
    assert p.attributes.objval == pytest.approx(6 - 2 * math.sqrt(5), abs=1e-7)


def test_construct_asking_for_a_rebuild_is_called_again():
    p, x, y = disc()
    answers = [-1, -2, 0]
    p.addSlpConstructCallback(lambda q, d: answers.pop(0))
    p.nlpOptimize()
    assert answers == []
    assert p.attributes.objval == pytest.approx(6 - 2 * math.sqrt(5), abs=1e-7)


def test_preupdatelinearization_numbers_its_calls():
    p, x, y = disc()
    whens = []

    def pre(q, d, when):
        whens.append(when)
        return when == 1        # one more call after the first

    p.addSlpPreUpdateLinearizationCallback(pre)
    p.nlpOptimize()
    assert whens[:3] == [1, 2, -1] and len(whens) % 3 == 0


@pytest.mark.parametrize("result, text", [
    ([1, 2.0], "Callback 'slpdrcol' must return a tuple of 2 values"),
    ((1, 2.0, 3), "Callback 'slpdrcol' must return a tuple of 2 values"),
    ((1.0, 2.0), "Problem in 'slpdrcol' callback: return value 'result' must be an integer"),
    ((1, "a"), "Problem in slpdrcol callback: return value 'value' must be a number"),
])
def test_drcol_result_rules(result, text):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=1, ub=2), p.addVariable(lb=-10, ub=10)
    c = p.addConstraint(y - quelvo.exp(x) == 0)
    p.setObjective(y)
    p.slpSetDetRow([y], [c])
    p.addSlpDrColCallback(lambda *a: result)
    with pytest.raises(quelvo.InterfaceError, match=text):
        p.nlpOptimize()


def determined():
    # y = x^2 on [0, 3], x maximised, y determined by its row: a y held at 4 from the start makes
    # the row force x = 2 (hand)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=0, ub=3), p.addVariable(lb=0, ub=100)
    c = p.addConstraint(y - x * x == 0)
    p.setObjective(x)
    p.slpSetDetRow([y], [c])
    p.nlpSetInitVal([x, y], [1.0, 1.0])
    return p, x, y


def test_drcol_value_holds_the_column():
    p, x, y = determined()
    p.addSlpDrColCallback(lambda q, d, col, drcol, drval, vlb, vub: (1, 4))
    p.nlpOptimize()
    assert p.getSolution(y) == 4.0
    assert p.getSolution(x) == pytest.approx(2.0, abs=1e-7)


# ---- multistart ----

class Data:
    pass


def test_jobs_find_the_global_minimum_and_hand_back_their_data():
    p, a = quartic(1.0)
    d1, d2 = Data(), Data()
    p.msAddJob(description="left", colind=[a], initial=[-1.0], data=d1)
    p.msAddJob(initial=[0.9], data=d2)
    seen = []
    p.addMsJobStartCallback(lambda q, d, job, desc: seen.append(("start", job, desc)))
    p.addMsJobEndCallback(lambda q, d, job, desc: seen.append(("end", job, desc, q.getAttrib("qslp_objval"))))
    p.addMsWinnerCallback(lambda q, d, job, desc: seen.append(("win", job, desc)) or 0)
    p.nlpOptimize()
    assert p.getSolution(a) == pytest.approx(GLOBAL_A, abs=1e-6)
    assert p.attributes.objval == pytest.approx(F(GLOBAL_A), abs=1e-9)
    # the jobs may run at once on the library's threads: each job's own events in order
    # (one after another, tests/test_multistart_threads.py)
    first = [s for s in seen if s[1] is d1]
    second = [s for s in seen if s[1] is d2]
    assert len(first) + len(second) == len(seen) == 5
    assert [s[0] for s in first] == ["start", "end", "win"] and [s[0] for s in second] == ["start", "end"]
    assert first[0][2] == first[1][2] == first[2][2] == "left" and second[0][2] is None
    assert first[1][3] == pytest.approx(F(GLOBAL_A), abs=1e-9)
    assert second[1][3] == pytest.approx(F(LOCAL_A), abs=1e-9)


def test_without_jobs_the_local_minimum_is_found():
    p, a = quartic(1.0)
    p.nlpOptimize()
    assert p.getSolution(a) == pytest.approx(LOCAL_A, abs=1e-6)


@pytest.mark.parametrize("preset", [1, 2])
def test_presets_of_random_starting_points(preset):
    p, a = quartic(1.0)
    d = Data()
    jobs = []
    p.msAddPreset(preset, 6, data=d)
    p.addMsJobStartCallback(lambda q, dd, job, desc: jobs.append(job))
    p.nlpOptimize()
    assert len(jobs) == 6 and all(j is d for j in jobs)
    assert p.attributes.objval == pytest.approx(F(GLOBAL_A), abs=1e-9)


def test_custom_preset_tops_up_every_job():
    p, a = quartic(1.0)
    p.msAddCustomPreset(1, 3, description="c", colind=[a], initial=[-1.0], control={"feastol": 1e-7})
    descs = []
    p.addMsJobEndCallback(lambda q, d, job, desc: descs.append((desc, q.getControl("feastol"))))
    p.nlpOptimize()
    assert descs == [("c", 1e-7)] * 3
    assert p.attributes.objval == pytest.approx(F(GLOBAL_A), abs=1e-9)


@pytest.mark.parametrize("status, solved", [(1, 0), (2, 0), (None, 2), (0, 2)])
def test_jobstart_status_skips_or_stops(status, solved):
    p, a = quartic(1.0)
    p.msAddJob(initial=[-1.0])
    p.msAddJob(initial=[2.0])
    ends = []
    p.addMsJobStartCallback(lambda q, d, job, desc: status)
    p.addMsJobEndCallback(lambda q, d, job, desc: ends.append(1))
    p.nlpOptimize()
    assert len(ends) == solved
    assert p.attributes.objval == pytest.approx(F(GLOBAL_A if solved else LOCAL_A), abs=1e-9)


def test_jobend_status_disregards_a_result():
    p, a = quartic(1.0)
    p.msAddJob(initial=[-1.0])
    p.addMsJobEndCallback(lambda q, d, job, desc: 1)
    p.nlpOptimize()
    assert p.attributes.objval == pytest.approx(F(LOCAL_A), abs=1e-9)


@pytest.mark.parametrize("kind, result, text", [
    ("MsJobStart", 1.5, "Problem in msjobstart callback: must return an integer or None"),
    ("MsJobEnd", 2 ** 31, "Value 2147483648 is out of range for 32-bit integer"),
    ("MsWinner", None, "Problem in 'mswinner' callback: must return an integer"),
])
def test_multistart_result_rules(kind, result, text):
    p, a = quartic(1.0)
    p.msAddJob(initial=[-1.0])
    p.msAddJob(initial=[-1.0])
    calls = []
    getattr(p, f"add{kind}Callback")(lambda *args: calls.append(1) or result)
    with pytest.raises(quelvo.InterfaceError, match=text):
        p.nlpOptimize()
    assert calls == [1]            # the failure stops the multistart


def test_job_data_lives_until_msclear():
    p, a = quartic(1.0)
    d = Data()
    ref = weakref.ref(d)
    before = sys.getrefcount(d)
    with pytest.raises(quelvo.InterfaceError, match="Arguments 'colind' and 'initial' must have the same length"):
        p.msAddJob(colind=[0, 0], initial=[1.0], data=d)
    with pytest.raises(quelvo.SolverError):
        p.msAddPreset(99, 3, data=d)           # refused by the library: nothing kept
    assert sys.getrefcount(d) == before
    p.msAddJob(initial=[-1.0], data=d)
    p.msAddPreset(1, 2, data=d)
    del d
    gc.collect()
    assert ref() is not None                   # the problem keeps it for the library
    got = []
    p.addMsJobStartCallback(lambda q, dd, job, desc: got.append(job))
    p.nlpOptimize()
    assert len(got) == 3 and all(j is ref() for j in got)
    got.clear()
    p.msClear()
    gc.collect()
    assert ref() is None
    p.nlpOptimize()
    assert got == []


@pytest.mark.parametrize("control, text", [
    ({"no_such_control": 1}, "Unknown control no_such_control in msAddJob"),
    ([1], "Incorrect argument 'control' in msAddJob: must be a dictionary"),
    ({1: 1}, "Incorrect key in parameter 'control' \\(all keys must be strings\\) of msAddJob"),
    ({"feastol": "a"}, "Value for control feastol must be a number"),
    ({"threads": 1.5}, "Value for control threads must be an integer"),
    ({"threads": 2 ** 40}, "Value 1099511627776 for control threads is out of range"),
])
def test_control_dictionary_rules(control, text):
    p, a = quartic(1.0)
    with pytest.raises(quelvo.InterfaceError, match=text):
        p.msAddJob(control=control)
    p.msAddJob(control={"threads": 1, "feastol": 1e-6})


def test_jobs_added_inside_a_callback_are_refused_and_nothing_dangles():
    p, a = quartic(1.0)
    p.msAddJob(initial=[-1.0])
    errors = []

    def start(q, d, job, desc):
        try:
            q.msAddJob(data=Data())
        except quelvo.SolverError as e:
            errors.append(str(e))

    p.addMsJobStartCallback(start)
    p.nlpOptimize()
    assert len(errors) == 1
    assert p.attributes.objval == pytest.approx(F(GLOBAL_A), abs=1e-9)


def test_older_nonlinear_kinds_fire_with_the_current_ones():
    p, x, y = disc()
    events = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        p.setcbslpstart(lambda q, d: events.append("slpstart") or 0, None)
        p.setcbiterstart(lambda q, d: events.append("old start") or 0, None)
        p.setcbitervar(lambda q, d, c: events.append(("old var", c)) or 0, None)
        p.setcbslpend(lambda q, d: events.append("slpend") or 0, None)
    p.addSlpIterStartCallback(lambda q, d: events.append("start"))
    p.nlpOptimize()
    assert p.attributes.objval == pytest.approx(6 - 2 * math.sqrt(5), abs=1e-7)
    assert events[:3] == ["slpstart", "start", "old start"] and events[-1] == "slpend"
    assert events.count("start") == events.count("old start") >= 2
    assert ("old var", 0) in events and ("old var", 1) in events

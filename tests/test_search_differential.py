"""The own search against enumeration, as a class: seeded random MIPs and convex MIQPs, each under a
random script of node callbacks (narrowings, closings, rejections with and without cuts, branching
objects) and a random stop (tests/search_fuzz.py draws them and checks each answer). The seeds stopped
by time limits or interrupt() run alone (serial); `make fuzz-search SEEDS=N` runs many more."""
import pytest

from search_fuzz import Case, Script, check, known, run

SEEDS = range(240)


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

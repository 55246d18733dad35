"""HiGHS's root cuts in the own search: every cut of HiGHS's root LP joins the node LP, and the
root's LP, solved again once cuts that waited for their run's points have joined, fixes columns by
its reduced costs against each better incumbent. Equality rows over columns of 0..1 and 0..2 (the
root is fractional, HiGHS cuts it and the search still branches on most of them), against the
optimum found by enumerating every integer point."""
import random

import pytest

import quelvo
from integer_programs import build, optimum
from quelvo import enums


def split_ip(seed, equalities):
    rnd = random.Random(seed)
    n = 13
    ub = [rnd.choice([1, 1, 2]) for _ in range(n)]
    pt = [rnd.randint(0, u) for u in ub]  # a point every row holds
    rows = []
    for _ in range(equalities):
        a = [rnd.randint(1, 40) for _ in range(n)]
        rows.append((a, "E", sum(x * y for x, y in zip(a, pt))))
    a = [rnd.randint(0, 9) for _ in range(n)]
    rows.append((a, "L", sum(x * y for x, y in zip(a, pt)) + rnd.randint(0, 5)))
    c = [rnd.randint(-10, 10) for _ in range(n)]
    return n, [0] * n, ub, c, rows, rnd.choice([quelvo.minimize, quelvo.maximize])


def solve_against_enumeration(ip):
    best = optimum(*ip)
    p, _ = build(*ip)
    p.addOptnodeCallback(lambda prob, data: None, None)  # the own search, with its root run and cuts
    p.optimize()
    assert p.attributes.mipstatus == enums.MIPStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(best)
    sol = p.getSolution()
    assert all(abs(v - round(v)) < 1e-6 for v in sol)


# two equalities: HiGHS's root cuts most of them (26 of these 30), and most still branch
@pytest.mark.parametrize("seed", range(30))
def test_the_search_with_root_cuts_reaches_the_enumerated_optimum(seed):
    solve_against_enumeration(split_ip(seed, 2))


# one equality, seeds whose cut run finds points: its cuts join after the root has branched, and
# the root's LP solved again with them fixes columns (a key overstated by half the gap to the
# incumbent loses the optimum of 129 and 143)
@pytest.mark.parametrize("seed", [2, 10, 19, 22, 23, 41, 50, 56, 58, 61, 65, 69, 73, 86, 96, 97, 99, 100, 103, 106,
                                  111, 123, 127, 129, 143])
def test_the_roots_lp_with_late_cuts_fixes_no_optimum_away(seed):
    solve_against_enumeration(split_ip(seed, 1))

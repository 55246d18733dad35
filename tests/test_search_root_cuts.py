"""The root cuts the own search takes from HiGHS's root run: on seeded small MIPs (tests/search_fuzz.py
draws them) no cut the search takes into its LP cuts off an optimal point, which enumeration finds:
for each cut, the greatest a'x over the model's points whose objective is optimal is within the cut.
vpm2 is solved to its published optimum with them."""
import copy
import pathlib

import numpy as np
import pytest

import quelvo
from quelvo import _quelvo, enums

from search_fuzz import Case, Enumeration

MIPDIR = pathlib.Path(__file__).resolve().parents[2] / "shared" / "instances" / "mip"

# seeds whose root pools held cuts that cut off every optimum: with a continuous column of one row
# (663, 983, 27164) and without (171, 27705, 27875; 27286, 27313, 27358 under the differential
# test's narrowings), then the first linear cases from 27000
BAD_POOLS = [171, 663, 983, 27164, 27705, 27875, 27286, 27313, 27358]
FAMILY = BAD_POOLS + [s for s in range(27000, 27300) if s not in BAD_POOLS and not Case(s).quadratic][:50]

def root_cuts(p):
    """The cuts the last search took into its root LP: (sense, side, {column: value})."""
    cuts = []
    for line in _quelvo._searchRootCuts(p).splitlines():
        sense, side, *entries = line.split()
        coefs = {int(e.split(":")[0]): float(e.split(":")[1]) for e in entries}
        cuts.append((sense, float(side), coefs))
    return cuts


def widest(case, optimum, a):
    """The greatest a'x over the points of the case whose objective is optimal (enumeration)."""
    sign = -1.0 if case.sense == quelvo.maximize else 1.0
    at = copy.copy(case)
    at.rows = case.rows + [(sign * case.c, "L", sign * optimum + 1e-7 * max(1.0, abs(optimum)))]
    at.c, at.sense = np.asarray(a, float), quelvo.maximize
    return Enumeration(at).best(False)


def search(case):
    p = case.build()
    p.controls.miprelstop = 0
    p.addOptnodeCallback(lambda prob, data: None, None)
    p.optimize()
    return p


@pytest.mark.parametrize("seed", FAMILY)
def test_no_root_cut_taken_cuts_off_an_optimum(seed):
    case = Case(seed)
    assert not case.quadratic
    optimum = Enumeration(case).best(False)
    p = search(case)
    if optimum is None:
        assert p.attributes.solstatus != enums.SolStatus.OPTIMAL
        return
    assert p.attributes.objval == pytest.approx(optimum, abs=1e-6 * max(1.0, abs(optimum)))
    for sense, side, coefs in root_cuts(p):
        a = np.zeros(case.n)
        for j, v in coefs.items():
            a[j] = v
        if sense == "G":
            a, side = -a, -side
        most = widest(case, optimum, a)
        assert most <= side + 1e-6 * max(1.0, abs(side)), (sense, side, coefs, most)


def test_the_family_takes_cuts():
    # the check above is not empty: many of the family's searches take cuts of the root pool
    taken = sum(bool(root_cuts(search(Case(s)))) for s in FAMILY[:20])
    assert taken >= 5


@pytest.mark.serial
@pytest.mark.skipif(not (MIPDIR / "vpm2.mps").exists(), reason="the public MIPs are not beside the repository")
def test_vpm2_by_the_own_search_with_its_root_cuts():
    # the instance's README: optimum 13.75
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.readProb(str(MIPDIR / "vpm2.mps"))
    p.controls.threads = 1
    p.controls.miprelstop = 0
    p.addOptnodeCallback(lambda prob, data: None, None)
    p.optimize()
    assert p.attributes.solstatus == enums.SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(13.75, abs=1e-6)
    assert p.attributes.bestbound == pytest.approx(13.75, abs=1e-5)
    assert len(root_cuts(p)) > 100

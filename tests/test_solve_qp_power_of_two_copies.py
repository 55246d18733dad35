"""Copies of convex QPs whose optimum is known independently, their columns scaled by 2^k (k in -8..8)
and their objective by 2^o (o in -6..6), seeded: exact in binary, so each copy's optimum is the
built point rescaled and its objective the copy's scale times the model's.

- QPs with nearly parallel rows built about their optimum (qp_near_rows_*.npz, see
  test_solve_qp_near_rows_optimum.py), the built point checked there in exact rationals;
- QPs whose optimum lies far out along flat directions (1e8 to 1e10), with rows (qp_far_*.npz,
  qp_two_flat_directions.npz, certified in exact arithmetic by test_solve_qp_flat.py) and without
  (a graph Laplacian, the optimum found there by enumerating active sets).

The objectives are compared in exact rationals: far out along a flat direction a floating sum of the
terms (1e24) is off by more than the objective. A claim of optimality on a copy is never worse than
the built point; where the model is answered optimal, its copies are as well."""
import os
from fractions import Fraction

import numpy as np
import pytest

import test_solve_qp_flat as flat
from test_solve_qp_far_valley_scaled import rescaled
from test_solve_qp_near_copies_verdicts import load, worst_violation
from test_solve_qp_near_rows_optimum import case as near_rows

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
SEEDS = range(1, 9)


def dense(P, q, A, rlo, rup, clo, cup, xs):
    iu = np.triu_indices(len(q))
    keep = P[iu] != 0
    return dict(qrow=iu[0][keep], qcol=iu[1][keep], qval=P[iu][keep], q=q, A=A, rlo=rlo, rup=rup, clo=clo, cup=cup,
                xs=xs)


def model(name):
    if name.startswith("near_rows_"):
        return near_rows(name[len("near_rows_"):])
    if name.startswith("laplacian_"):
        n, kind, seed, big = name.split("_")[1:]
        q, c, lo, up, (x0, y) = flat.case(int(n), kind, int(seed), float(big))
        return dense(q, c, np.zeros((0, len(c))), np.zeros(0), np.zeros(0), lo, up, x0 + y)
    f = np.load(os.path.join(DATA, name + ".npz"))
    return dense(*(f[k] for k in ("P", "q", "A", "rlo", "rup", "clo", "cup", "xstar")))


def exact_objective(d, x):
    xf = [Fraction(float(v)) for v in x]
    total = sum(Fraction(float(c)) * v for c, v in zip(d["q"], xf))
    for i, j, v in zip(d["qrow"], d["qcol"], d["qval"]):
        total += Fraction(float(v)) * xf[i] * xf[j] * (Fraction(1, 2) if i == j else 1)
    return total


def answers(name):
    """(seed, status, point) of each copy, the model's own as seed 0."""
    d = model(name)
    for seed in [0, *SEEDS]:
        e = rescaled(d, seed) if seed else d
        p = load(e)
        status = p.optimize("")[1].name
        yield seed, e, status, None if status == "NOTFOUND" else np.array(p.getSolution())


KEEP = ["near_rows_equality_held", "qp_far_along_flat", "qp_two_flat_directions",
        "qp_far_flat_first_face", "laplacian_4_box_1_3e8", "laplacian_6_box_0_1e10", "laplacian_5_lower_0_1e9",
        "laplacian_5_box_2_1e8", "laplacian_6_box_4_1e8", "laplacian_12_lowrank_4_1e10"]
# copies answered without the claim (at or above the optimum): one of 8 copies of scaled_copy
# (4e-9 above), four of model_units (two without a point, two 0.6 and 0.8 above), two of three_blocks
# (second_block's copies 4 and 6 were claimed optimal 17 % above the optimum with one block left near
# 0, until an answer whose check is doubtful was searched for a lower point near it; one copy of
# tiny_slope loses its claim to that search)
LOSE = ["near_rows_scaled_copy", "qp_far_flat_model_units", "qp_far_flat_three_blocks", "qp_far_flat_second_block",
        "near_rows_tiny_slope"]
WRONG = []


@pytest.mark.parametrize("name", KEEP + LOSE + [pytest.param(n, marks=pytest.mark.xfail(
    reason="a block left near 0 along its flat direction passes the check")) for n in WRONG])
def test_a_claim_on_a_power_of_two_copy_is_no_worse_than_its_built_optimum(name):
    for seed, e, status, x in answers(name):
        assert status in ("OPTIMAL", "FEASIBLE", "NOTFOUND"), seed
        if x is None:
            continue
        assert worst_violation(e, x) <= 1e-6, seed
        if status == "OPTIMAL":
            best = exact_objective(e, e["xs"])
            assert float(exact_objective(e, x) - best) <= 1e-6 * max(1.0, abs(float(best))), seed


@pytest.mark.parametrize("name", KEEP + [pytest.param(n, marks=pytest.mark.xfail(
    reason="some copies answered without the claim")) for n in LOSE])
def test_the_copies_of_a_model_answered_optimal_are_answered_optimal(name):
    statuses = {seed: status for seed, _, status, _ in answers(name)}
    assert statuses[0] == "OPTIMAL"
    assert all(s == "OPTIMAL" for s in statuses.values()), statuses

"""A convex QP of nearly parallel rows under a Hessian of rank 4 (qp_near_rows_far_valley.npz: 67
columns, 19 rows, its optimum built), its columns and objective rescaled by powers of 2 (exact in
binary: the built point, rescaled, is the optimum of each copy, its objective the copy's scale times
the model's).

Along the Hessian's valley the objective changes by next to nothing 1e4 to 1e5 of a column's units
out, where the sides reach 10 to 1e3: interior points stalled there meet the check's first-order
measures against the terms such a point makes large (its curvature's terms 1e15 against an objective
of 4e3). An answer may come without the claim; with it, never at a worse point."""
import numpy as np
import pytest

from test_solve_qp_near_copies_verdicts import load, objective, worst_violation
from test_solve_qp_near_rows_optimum import case


def rescaled(d, seed):
    """d with column j as 2^k_j of the copy's (k_j in -8..8) and its objective times 2^o (o in -6..6)."""
    rng = np.random.default_rng(seed)
    col = 2.0 ** rng.integers(-8, 9, len(d["q"]))
    obj = 2.0 ** rng.integers(-6, 7)
    e = dict(d)
    e["A"] = d["A"] * col
    e["q"] = obj * d["q"] * col
    e["qval"] = obj * d["qval"] * col[d["qrow"]] * col[d["qcol"]]
    e["clo"], e["cup"], e["xs"] = d["clo"] / col, d["cup"] / col, d["xs"] / col
    return e


def test_the_rescaled_built_point_keeps_its_objective():
    d = case("far_valley")
    for seed in (8, 16):
        e = rescaled(d, seed)
        ratio = objective(e, e["xs"]) / objective(d, d["xs"])
        assert ratio == pytest.approx(2.0 ** round(np.log2(ratio)), rel=1e-12)
        assert worst_violation(e, e["xs"]) <= 1e-12


# Copies 8, 16 and 18 were claimed optimal 2.9e-4, 2.9e-6 and 7.7e-5 of the objective above the
# optimum: their points lay 1e4 of a column's own units out where its sides reach 10, within the one
# reach the check measured all columns by (the widest column's), their residuals on such columns
# 1e5 times those columns' rounding. Now refused; a point without the claim (or none) may come.
@pytest.mark.parametrize("seeds", [range(1, 9), range(9, 17), range(17, 25)])
def test_a_claim_on_a_rescaled_copy_is_no_worse_than_its_built_point(seeds):
    d = case("far_valley")
    for seed in seeds:
        e = rescaled(d, seed)
        p = load(e)
        status = p.optimize("")
        assert status[1].name in ("OPTIMAL", "FEASIBLE", "NOTFOUND"), seed
        if status[1].name == "NOTFOUND":
            continue
        x = np.array(p.getSolution())
        assert worst_violation(e, x) <= 1e-6, seed
        if status[1].name == "OPTIMAL":
            best = objective(e, e["xs"])
            assert objective(e, x) <= best + 1e-6 * max(1.0, abs(best)), seed

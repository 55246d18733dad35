"""Equations written as ranges whose sides lie a rounding apart (each side moved by up to 1e-13 of it, as a
model built from data computed elsewhere holds them) are answered as the equations are: LP-like QPs of the
Maros-Meszaros set (../shared/instances/qp, skipped when absent) so written reach the set's reference
objective (a range holds its equation's point; the ranges' optimum lies below the equations' by at most the
ranges' widths times the multipliers, far within the tolerance), and degenerate QPs built around a known
first-order point (tests/test_solve_qp_degenerate_lp.py) reach its objective. With the ranges as given the
set had no interior; the method's steps were refused in every unit, and QBORE3D, QSHARE1B and QFORPLAN so
written ended STOPPED without an answer."""
import os
import re

import numpy as np
import pytest

from test_solve_qp_checked import QP_DIR, load, read
from test_solve_qp_degenerate_lp import assert_answered, one_sided_lp_like, staircase_qp


def narrowed(rlo, rup, width, seed):
    """the equations (rlo == rup) as ranges: each side moved out by up to width of 1 + its magnitude"""
    rng = np.random.default_rng(seed)
    eq = rlo == rup
    s = width * (1 + np.abs(rlo))
    return (np.where(eq, rlo - rng.uniform(0, 1, len(rlo)) * s, rlo),
            np.where(eq, rup + rng.uniform(0, 1, len(rup)) * s, rup))


def reference(name):
    """the reference objective of the set's README"""
    with open(os.path.join(QP_DIR, "README.md")) as fh:
        for line in fh:
            m = re.match(r"\|\s*" + name + r"\s*\|(?:[^|]*\|){3}\s*([-0-9.eE+]+)\s*\|", line)
            if m:
                return float(m.group(1))
    pytest.skip(f"no reference for {name}")


@pytest.mark.parametrize("name", ["QBORE3D", "QSHARE1B", "QFORPLAN", "QSHIP04S", "QSCTAP2", "QPCSTAIR", "QGROW7"])
def test_equations_as_ranges_of_rounding_width_reach_the_reference(name):
    P, q, r, A, rlo, rup, clo, cup = read(name)
    rlo, rup = narrowed(rlo, rup, 1e-13, 7)
    assert ((rlo < rup) & np.isfinite(rlo)).sum() > 50  # ranges, not equations
    p = load(P, q, A, rlo, rup, clo, cup)
    p.setControl("timelimit", 30.0)
    assert_answered(p, P, q, r, A, rlo, rup, clo, cup, reference(name))


@pytest.mark.parametrize("make, seed", [(one_sided_lp_like, s) for s in (1, 2)] + [(staircase_qp, s) for s in (3, 4)])
def test_built_qps_with_equations_as_narrow_ranges_reach_their_optimum(make, seed):
    P, q, A, rlo, rup, clo, cup, x0, y0, z0 = make(seed)
    optimum = 0.5 * x0 @ (P @ x0) + q @ x0  # (x0 meets every range: they hold its equations' point)
    rlo, rup = narrowed(rlo, rup, 1e-13, seed)
    p = load(P, q, A, rlo, rup, clo, cup)
    p.setControl("timelimit", 30.0)
    assert_answered(p, P, q, 0.0, A, rlo, rup, clo, cup, optimum)

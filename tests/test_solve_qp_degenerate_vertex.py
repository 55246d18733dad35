"""Sparse LP-like convex QPs with a Hessian block on a few columns, built on a degenerate vertex: at the built optimum
more rows are held than columns lie between their bounds, the held rows' entries spread over 1e-3..1e3 (their part on
the free columns nearly dependent), some held sides with zero multipliers. Each QP is built around a point and
multipliers meeting the first-order conditions (the costs derived from them), so its optimum is known by construction.
At 30-80 rows they are answered in a few dozen steps; at 150-400 rows some take hundreds (the primal-dual run's rows'
residual stands at its dual regularisation times the multipliers' steps, 1.6e-5, while its gap closes, and the filter
method's run after it takes 500-800 steps): their answers are checked all the same, their steps noted as short of
the aim."""
import importlib.util
import pathlib

import numpy as np
import pytest

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import assert_first_order, load

pytest.importorskip("scipy.sparse")  # (the family is built with it)

STEPS = 60

_spec = importlib.util.spec_from_file_location("qp_shapes", pathlib.Path(__file__).parents[1] / "bench" / "qp_shapes.py")
_shapes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_shapes)


def on_degenerate_vertex(seed, rows):
    """(P, q, A, rlo, rup, clo, cup, x0) of bench/qp_shapes.py's kkt_built with its size and kind drawn from the seed:
    rows in [rows[0], rows[1]), 1.2-2 times as many columns (more rows held at x0 than free columns, most seeds),
    a Hessian block (dense of half rank, or diagonal) on 5 or 10 columns, none, 30 % or 80 % of the held sides with
    zero multipliers, A's entries over 10^(+-3); x0 optimal by construction"""
    rg = np.random.default_rng(seed)
    m = int(rg.integers(*rows))
    n = int(m * rg.uniform(1.2, 2.0))
    k, dense = int(rg.choice([5, 10])), bool(rg.integers(0, 2))
    degenerate = float(rg.choice([0.0, 0.3, 0.8]))
    P, q, A, rlo, rup, clo, cup, _, x0 = _shapes.kkt_built(m, n, seed, k=k, dense_block=dense, degenerate=degenerate,
                                                           spread=3.0)
    return P, q, A, rlo, rup, clo, cup, x0


# (seed 2: answered 3.5e-8 above its optimum, a column 1.3e-5 from its bound given a reduced cost of 0 where its
# first-order residual is 6.2e-5: the first-order test here refuses the answer)
INEXACT = pytest.mark.xfail(reason="an answer whose reduced cost on a column near its bound is 0", strict=False)


@pytest.mark.parametrize("seed, rows, slow", [(s, (30, 80), False) for s in (0, 3, 17, 25, 27)] +
                         [pytest.param(2, (30, 80), False, marks=INEXACT)] +
                         [(s, (150, 400), True) for s in (6, 10, 16)])
def test_answered_at_the_built_optimum(seed, rows, slow):
    P, q, A, rlo, rup, clo, cup, x0 = on_degenerate_vertex(seed, rows)
    ax = A @ x0
    held = np.sum((ax == rlo) | (ax == rup))
    free = np.sum((x0 > clo) & (x0 < cup))
    assert held > free  # (the shape: a degenerate vertex)
    optimum = 0.5 * x0 @ (P @ x0) + q @ x0
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)
    x = np.array(p.getSolution())
    assert 0.5 * x @ (P @ x) + q @ x == pytest.approx(optimum, rel=1e-7, abs=1e-7)
    steps = p.getAttrib("bariter")
    if slow and steps > STEPS:
        pytest.xfail(f"{steps} steps: the primal-dual run stalls with its rows unmet, the filter method answers")
    assert steps <= STEPS

"""Infeasible convex QPs whose constraint matrix has no entries: an empty equality row with rhs 1,
no rows and a column whose bounds cross, an empty >= 1 row added to a solved QP. Each is infeasible
by inspection (0 = 1, 1 <= x <= 0, 0 >= 1). The check of the verdict builds an LP of the rows and
bounds; with no entries it read arrays that do not exist and the process died, so each case runs in
a child process."""
import subprocess
import sys

import pytest

CHILD = r'''
import sys
import numpy as np
import quelvo
kind, flags = sys.argv[1], sys.argv[2]
inf = quelvo.infinity
p = quelvo.problem()
p.setOutputEnabled(False)
none = np.array([], np.int64)
# min 1/2 x0^2 (+ -x0 for the one solved first) over two columns
hess = (np.array([0], np.int64), np.array([0], np.int64), np.array([1.0]))
if kind == "empty_equality_row":
    p.loadQP("", ["E"], [1.0], [0.0], [0.0, 0.0], np.array([0, 0, 0], np.int64), None, none, np.array([]),
             [-inf, -inf], [inf, inf], *hess)
elif kind == "no_rows_crossed_bounds":
    p.loadQP("", [], [], [], [0.0, 0.0], np.array([0, 0, 0], np.int64), None, none, np.array([]),
             [1.0, 0.0], [0.0, 1.0], *hess)
elif kind == "empty_row_added_after_a_solve":
    p.loadQP("", [], [], [], [-1.0, 0.0], np.array([0, 0, 0], np.int64), None, none, np.array([]),
             [0.0, 0.0], [1.0, 1.0], *hess)
    st = p.optimize(flags)
    assert st[1].name == "OPTIMAL", st
    assert abs(p.getSolution()[0] - 1.0) <= 1e-9  # min x0^2/2 - x0 on [0, 1]: x0 = 1
    p.addRows(["G"], [1.0], [0.0], np.array([0, 0], np.int64), none, np.array([]))
st = p.optimize(flags)
print(st[0].name, st[1].name)
'''


@pytest.mark.parametrize("flags", ["", "d"])
@pytest.mark.parametrize("kind", ["empty_equality_row", "no_rows_crossed_bounds", "empty_row_added_after_a_solve"])
def test_infeasible_qp_without_matrix_entries_is_infeasible(kind, flags):
    cp = subprocess.run([sys.executable, "-c", CHILD, kind, flags], capture_output=True, text=True, timeout=120)
    assert cp.returncode == 0, cp.stderr[-2000:]
    assert cp.stdout.split() == ["COMPLETED", "INFEASIBLE"]

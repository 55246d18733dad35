"""Lines HiGHS prints to the standard output itself (past its log): postsolve's report of a duplicate
column among them. Convex QPs of 6 columns and 3 rows, two columns multiples of others in the rows
and the costs, columns unbounded below with a finite upper bound, solved with the flag 'd'. Each runs
in a child whose standard output is captured: with the output off nothing reaches it; with the output
on, the line goes through the message callback, and the standard output holds what the callback got."""
import json
import subprocess
import sys

import pytest

QPS = {
    "duplicate pair in one row block": dict(
        c=[-4, 2, 3, 4, -2, -2], lb=[None] * 5 + [-1], ub=[1, 1, 3, 1, 2, 2],
        a=[[-2, 1, 1, 2, 1, 1], [-2, 1, 1, 2, 2, -2], [2, -1, -1, -2, 2, -1]], types="EGL", rhs=[0, 0, 0],
        q=[[4, -4, -2, 2, 4, 0], [-4, 5, 2, -1, -2, 0], [-2, 2, 1, -1, -2, 0], [2, -1, -1, 2, 4, 0],
           [4, -2, -2, 4, 8, 0], [0] * 6]),
    "flat columns": dict(
        c=[0, 0, 0, 1, -1, 1], lb=[-2, None, None, None, None, 0], ub=[1, 1, 2, 1, 1, 1],
        a=[[-1, 2, -2, -1, 2, -1], [1, 2, -2, 1, 2, 1], [1, 1, -1, -1, -1, -1]], types="ELG", rhs=[-1, -3, 1],
        q=[[5, 0, -2, 0, 0, 0], [0] * 6, [-2, 0, 1, 0, 0, 0], [0] * 6, [0] * 6, [0] * 6]),
    "free first column": dict(
        c=[-2, -3, 0, -4, 2, -3], lb=[None, -3, None, 0, None, -2], ub=[1, 1, 3, 1, 3, 1],
        a=[[2, 2, 1, 4, -2, -1], [1, 0, 1, 2, -1, 2], [-2, 0, 0, -4, 2, 0]], types="GEG", rhs=[3, -2, 1],
        q=[[0] * 6, [0] * 6, [0, 0, 5, 3, 0, 0], [0, 0, 3, 2, -1, 0], [0, 0, 0, -1, 5, 0], [0] * 6]),
}

CHILD = """
import json, sys
import quelvo
m, output = json.loads(sys.argv[1]), sys.argv[2] == "on"
p = quelvo.problem()
p.setOutputEnabled(output)
got = []
if output:
    p.addMessageCallback(lambda prob, data, msg, msgtype: got.append(msg))
n = len(m["c"])
p.addCols(m["c"], [0] * (n + 1), [], [], [-1e20 if v is None else v for v in m["lb"]], m["ub"])
p.addRows(list(m["types"]), m["rhs"], None, [0, n, 2 * n, 3 * n], list(range(n)) * 3,
          [float(v) for row in m["a"] for v in row])
rows, cols, vals = zip(*[(i, j, m["q"][i][j]) for i in range(n) for j in range(i, n) if m["q"][i][j]])
p.chgMQObj(list(rows), list(cols), [float(v) for v in vals])
p.optimize("d")
sys.stderr.write(json.dumps(got))
"""

REPORT = "HighsPostsolveStack::DuplicateColumn::undo"


def child(model, output):
    r = subprocess.run([sys.executable, "-c", CHILD, json.dumps(model), output], capture_output=True, text=True,
                       timeout=300)
    assert r.returncode == 0, r.stderr[-3000:]
    return r.stdout, json.loads(r.stderr)


@pytest.mark.parametrize("name", QPS)
def test_nothing_reaches_stdout_with_the_output_off(name):
    out, got = child(QPS[name], "off")
    assert out == "" and got == []


@pytest.mark.parametrize("name", QPS)
def test_printed_lines_go_through_the_message_callback(name):
    out, got = child(QPS[name], "on")
    assert [m for m in got if m.startswith(REPORT)]
    assert out.splitlines() == [m for m in got if m]  # an empty message prints nothing

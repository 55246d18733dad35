"""Running out of memory, on any thread, is an error of the call that ran out, never the end of the
process; the pool of model blocks takes address space as it needs it, so that a limit on the
process's address space (RLIMIT_AS) leaves the rest to the solver and to thread stacks."""
import os

import pytest

from conftest import SANITIZED

GiB = 1 << 30

# n binaries, Sum(x) <= 10, maximise Dot(x, 0 .. n-1): the ten largest weights, 10 n - 55 by hand.
# The run prints the optimum, or the error and that the problem still holds its columns and row.
BINARIES = """
import numpy as np, quelvo
n = {n}
p = quelvo.problem(); p.setOutputEnabled(False)
x = p.addVariables(n, vartype=quelvo.binary)
p.addConstraint(quelvo.Sum(x) <= 10)
p.setObjective(quelvo.Dot(x, np.arange(n, dtype=float)), sense=quelvo.maximize)
try:
    p.optimize()
    print("solved", p.attributes.objval)
except (quelvo.SolverError, MemoryError) as e:
    print("error", type(e).__name__, e, p.attributes.cols, p.attributes.rows)
"""


@pytest.mark.parametrize("n,limit,must_solve", [
    (10 ** 6, 1 * GiB, False),       # about 1.5 GiB of addresses without a limit: may not fit
    (10 ** 6, 17 * GiB, True),       # the pool once reserved 16 GiB up front: this failed
    (10 ** 5, 33 * GiB // 2, True),  # ... and this ended "cannot allocate memory for thread-local data"
    # HiGHS runs out at different points (its presolve, its MIP set-up, a throw on a thread that
    # had never thrown): an error each time, never the end of the process
    (10 ** 6, 6 * GiB // 5, False), (10 ** 6, 7 * GiB // 5, False),
] + [(10 ** 6, GiB, False)] * 2)
def test_out_of_memory_is_an_error_never_an_abort(fresh, n, limit, must_solve):
    r = fresh(BINARIES.format(n=n), timeout=600, address_space=limit)
    assert r.returncode == 0, r.stderr[-2000:]
    out = r.stdout.split()
    if out[0] == "solved" or must_solve:
        assert out[:2] == ["solved", repr(10.0 * n - 55)], r.stdout + r.stderr[-2000:]
    else:
        assert "out of memory" in r.stdout and out[-2:] == [str(n), "1"], r.stdout


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's shadow memory takes terabytes of addresses")
def test_a_limit_lowered_after_the_first_expression_leaves_room_for_threads(fresh):
    # The first expression makes the pool take its first addresses; the limit is then lowered to
    # 4 GiB (the pool once held 16 GiB of addresses from here on, and no thread could start). A knapsack by hand: weights 3, 4, 5, 6, values 4, 5, 6, 7, room 10:
    # any three weigh over 10; of the pairs, weights 4 + 6 give the most, 5 + 7 = 12.
    code = """
import resource, quelvo
p = quelvo.problem(); p.setOutputEnabled(False)
x = [p.addVariable(vartype=quelvo.binary) for _ in range(4)]
e = x[0] + 2 * x[1]
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, resource.RLIM_INFINITY))
p.addConstraint(3 * x[0] + 4 * x[1] + 5 * x[2] + 6 * x[3] <= 10)
p.setObjective(4 * x[0] + 5 * x[1] + 6 * x[2] + 7 * x[3], sense=quelvo.maximize)
p.controls.threads = 4
p.optimize()
print(p.attributes.objval)
"""
    r = fresh(code)
    assert r.returncode == 0, r.stderr[-2000:]
    assert float(r.stdout.split()[0]) == 12.0, r.stdout


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's shadow memory takes terabytes of addresses")
def test_a_solve_that_ran_out_leaves_the_problem_as_it_was(fresh):
    # Under a soft limit the solve runs out; with the limit lifted the same problem solves.
    code = BINARIES.format(n=10 ** 6).replace(
        "try:", "import resource\nresource.setrlimit(resource.RLIMIT_AS, (1 << 30, resource.RLIM_INFINITY))\ntry:", 1)
    code += """
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
p.optimize()
print("solved", p.attributes.objval)
"""
    r = fresh(code, timeout=600)
    assert r.returncode == 0, r.stderr[-2000:]
    lines = r.stdout.splitlines()
    assert "out of memory" in lines[0] and lines[0].split()[-2:] == ["1000000", "1"], r.stdout
    assert lines[1] == "solved 9999945.0"

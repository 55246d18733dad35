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
p = quelvo.problem(); p.setOutputEnabled(False); p.controls.threads = {threads}
x = p.addVariables(n, vartype=quelvo.binary)
p.addConstraint(quelvo.Sum(x) <= 10)
p.setObjective(quelvo.Dot(x, np.arange(n, dtype=float)), sense=quelvo.maximize)
try:
    p.optimize()
    print("solved", p.attributes.objval)
except (quelvo.SolverError, MemoryError) as e:
    print("error", type(e).__name__, e, p.attributes.cols, p.attributes.rows)
"""


@pytest.mark.parametrize("n,limit,must_solve,threads", [
    (10 ** 6, 1 * GiB, False, -1),       # about 1.5 GiB of addresses without a limit: may not fit
    (10 ** 6, 17 * GiB, True, -1),       # the pool once reserved 16 GiB up front: this failed
    (10 ** 5, 33 * GiB // 2, True, -1),  # ... and this ended "cannot allocate memory for thread-local data"
    # HiGHS runs out at different points (its presolve, its MIP set-up, a throw on a thread that
    # had never thrown): an error each time, never the end of the process
    (10 ** 6, 6 * GiB // 5, False, -1), (10 ** 6, 7 * GiB // 5, False, -1),
] + [(10 ** 6, GiB, False, -1)] * 2 + [
    # 15 workers for HiGHS's scheduler: it ended the process when one could not be started after
    # another was (each takes a stack and a heap arena as it starts), or clearing a callback for a
    # million columns threw in a destructor; 1.37 to 1.48 GiB, one of three runs or more
    (10 ** 6, int(g * GiB), False, 16) for g in (1.37, 1.39, 1.41, 1.43, 1.45, 1.46, 1.48)])
def test_out_of_memory_is_an_error_never_an_abort(fresh, n, limit, must_solve, threads):
    r = fresh(BINARIES.format(n=n, threads=threads), timeout=600, address_space=limit)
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
    code = BINARIES.format(n=10 ** 6, threads=-1).replace(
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


# A two-column LP by hand: max x + 2 y, x <= 2, y <= 3, x + y <= 4: y = 3, x = 1, 7.
SMALL_LP = """
q = quelvo.problem(); q.setOutputEnabled(False); q.controls.threads = {threads}
a = q.addVariable(ub=2); b = q.addVariable(ub=3)
q.addConstraint(a + b <= 4); q.setObjective(a + 2 * b, sense=quelvo.maximize)
def solve():
    try:
        q.optimize()
        print("solved", q.attributes.objval)
    except (quelvo.SolverError, MemoryError) as e:
        print("error", type(e).__name__, e)
"""
VMSIZE = """
def vm():
    with open("/proc/self/status") as f:
        return int(f.read().split("VmSize:")[1].split()[0]) << 10
"""


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's shadow memory takes terabytes of addresses")
@pytest.mark.parametrize("limit", [GiB, 2 * GiB])
def test_the_pool_gives_back_the_addresses_of_dropped_expressions(fresh, limit):
    # Arrays of expressions fill the limit; dropped, the pool's chunks go back to the system: the
    # LP then starts HiGHS's threads (it ended the process at 1 GiB, "terminate called without an
    # active exception", and failed "Resource temporarily unavailable" at 2 GiB).
    code = "import gc, resource, quelvo\n" + VMSIZE + SMALL_LP.format(threads=-1) + f"""
p = quelvo.problem(); p.setOutputEnabled(False)
x = p.addVariables(10 ** 5)
base = vm()
resource.setrlimit(resource.RLIMIT_AS, ({limit}, resource.RLIM_INFINITY))
keep = []
try:
    while True:
        keep.append(x * 2.0 + 1.0)
except MemoryError:
    pass
full = vm()
del keep
gc.collect()
print(base >> 20, full >> 20, vm() >> 20)
solve()
"""
    r = fresh(code, timeout=300)
    assert r.returncode == 0, r.stderr[-2000:]
    lines = r.stdout.splitlines()
    base, full, after = map(int, lines[0].split())  # MiB of addresses
    assert full - base > (limit >> 20) // 3, r.stdout  # the arrays took the room ...
    assert after - base < (full - base) // 2, r.stdout  # ... and most of it came back
    assert lines[1] == "solved 7.0", r.stdout


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's shadow memory takes terabytes of addresses")
@pytest.mark.parametrize("room_mib,threads", [
    (2, -1), (6, -1), (10, -1), (14, -1), (20, -1), (26, -1), (40, -1),
    (20, 16), (60, 16), (100, 16), (130, 16), (200, 16), (1300, 16)])
def test_no_room_for_the_threads_of_highs_is_an_error(fresh, room_mib, threads):
    # All but room_mib MiB of the limit is taken; the first solve starts HiGHS's scheduler. With room
    # for some of its workers' stacks but not all, HiGHS ended the process (14 and 20 MiB with four
    # threads; with 16, up to 200 MiB: the workers' heap arenas took the room of the later stacks);
    # with less, it failed "Resource temporarily unavailable". Then the room is given back and the
    # same problem solves.
    code = "import mmap, resource, quelvo\n" + VMSIZE + SMALL_LP.format(threads=threads) + f"""
limit = vm() + (1536 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
filler = mmap.mmap(-1, limit - vm() - ({room_mib} << 20))
solve()
filler.close()
solve()
"""
    r = fresh(code, timeout=120)
    assert r.returncode == 0, r.stderr[-2000:]
    first, second = r.stdout.splitlines()
    assert first == "solved 7.0" or (first.startswith("error") and "out of memory" in first), r.stdout
    assert second == "solved 7.0", r.stdout


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's shadow memory takes terabytes of addresses")
@pytest.mark.parametrize("n,extra_mib", [(3 * 10 ** 5, m) for m in (40, 80, 120, 160, 240, 320, 400)] +
                         [(10 ** 6, m) for m in (150, 300, 450)])
def test_copies_that_run_out_leave_the_problem_as_it_was(fresh, n, extra_mib):
    # Copies of a problem until the limit is reached. The copy that runs out is released half made:
    # its list of variables had slots never filled, which the release read (a segmentation fault);
    # when the library's copy of the model ran out, the error was "Unidentified error". (The same
    # faults as with 3,000,000 columns under 1.5 to 4 GiB, at a tenth of the size.)
    code = "import resource, quelvo\n" + VMSIZE + f"""
p = quelvo.problem(); p.setOutputEnabled(False)
x = p.addVariables({n}, ub=1)
p.addConstraint(x[0] + x[1] <= 1)
resource.setrlimit(resource.RLIMIT_AS, (vm() + ({extra_mib} << 20), resource.RLIM_INFINITY))
keep = []
try:
    for _ in range(100):
        keep.append(p.copy())
    print("copied")
except (quelvo.SolverError, MemoryError) as e:
    print("error", type(e).__name__, "out of memory" in str(e) or type(e) is MemoryError)
del keep
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
q = p.copy()
print(p.attributes.cols, p.attributes.rows, q.attributes.cols, q.attributes.rows, x[5].index)
"""
    r = fresh(code, timeout=300)
    assert r.returncode == 0, r.stderr[-2000:]
    first, second = r.stdout.splitlines()
    assert first.startswith("error") and first.endswith("True"), r.stdout
    assert second.split() == [str(n), "1", str(n), "1", "5"], r.stdout

import itertools
import os
import random
import re
import subprocess
import sys
import warnings

import numpy as np
import pytest

import quelvo as q


@pytest.mark.parametrize("indices, kwargs, names", [
    ((2, 3), {}, ["x(0,0)", "x(0,1)", "x(0,2)", "x(1,0)", "x(1,1)", "x(1,2)"]),
    ((5,), dict(name="v"), [f"v({i})" for i in range(5)]),
    ((np.int32(2), 1), {}, ["x(0,0)", "x(1,0)"]),
])
def test_integer_indices_give_an_array(indices, kwargs, names):
    p = q.problem()
    p.addVariable()
    a = p.addVariables(*indices, **kwargs)
    assert isinstance(a, q.ndarray) and a.shape == tuple(int(i) for i in indices)
    assert [v.name for v in a.flat] == names
    assert [v.index for v in a.flat] == list(range(1, len(names) + 1))
    assert p.getVariable()[1:] == list(a.flat)


@pytest.mark.parametrize("indices, keys, names", [
    (([0, 1], ["a", "b", "c"]), [(i, c) for i in (0, 1) for c in "abc"],
     [f"x({i},{c})" for i in (0, 1) for c in "abc"]),
    ((["a", "b"],), ["a", "b"], ["x(a)", "x(b)"]),
    (([0, 1], 3), [(i, j) for i in (0, 1) for j in range(3)], [f"x({i},{j})" for i in (0, 1) for j in range(3)]),
    ((range(3),), [0, 1, 2], ["x(0)", "x(1)", "x(2)"]),
    (([2.5, (1, 2)],), [2.5, (1, 2)], ["x(2.5)", "x((1, 2))"]),
    (("ab",), ["a", "b"], ["x(a)", "x(b)"]),
    (({"k": 1, "m": 2}, (7,)), [("k", 7), ("m", 7)], ["x(k,7)", "x(m,7)"]),
    ((np.array([4, 6]),), [4, 6], ["x(4)", "x(6)"]),
])
def test_other_indices_give_a_dict(indices, keys, names):
    p = q.problem()
    d = p.addVariables(*indices)
    assert isinstance(d, dict) and list(d) == keys
    assert [v.name for v in d.values()] == names
    assert [v.index for v in d.values()] == list(range(len(keys)))


@pytest.mark.parametrize("make", [
    lambda lying: lying(2, ["a", "b", "c"]),                     # more items than claimed
    lambda lying: lying(3, ["a", "b", "c"], then=list("abcdefgh")),  # more on every later pass
])
def test_index_set_is_read_once(lying, make):
    p = q.problem()
    d = p.addVariables(make(lying), [0, 1])
    assert list(d) == [(c, i) for c in "abc" for i in (0, 1)]
    assert [v.name for v in d.values()] == [f"x({c},{i})" for c in "abc" for i in (0, 1)]
    assert p.attributes.cols == 6


@pytest.mark.parametrize("name", [None, ""])
def test_unnamed(name):
    p = q.problem()
    a = p.addVariables(2, name=name)
    assert [v.name for v in a] == ["C0", "C1"]


@pytest.mark.parametrize("indices, kwargs, exc, text", [
    (([1, 1],), {}, q.ModelError, "Duplicate item in argument 1: each argument must contain unique elements"),
    ((2, [3, 3]), {}, q.ModelError, "Duplicate item in argument 2"),
    ((0,), {}, q.ModelError, "integer argument must be positive"),
    ((-2,), {}, q.ModelError, "integer argument must be positive"),
    (([],), {}, q.ModelError, "Invalid index: empty dimension in creation of variables"),
    (((x for x in range(3)),), {}, q.ModelError, "arguments must be lists, sets, iterable objects, or integer numbers"),
    ((1.5,), {}, q.ModelError, "arguments must be lists, sets, iterable objects, or integer numbers"),
    (([[1], [2]],), {}, TypeError, "unhashable"),
    ((2,), dict(name=5), q.ModelError, "Variable name must be a string"),
    ((1 << 20, 1 << 20), {}, q.ModelError, "No memory to create variables"),
    ((1 << 40, 1 << 40, 1 << 40), {}, q.ModelError, "No memory to create variables"),
])
def test_refusals_change_nothing(indices, kwargs, exc, text):
    p = q.problem()
    x = p.addVariable()
    with pytest.raises(exc, match=text):
        p.addVariables(*indices, **kwargs)
    assert p.getVariable() == [x] and p.attributes.cols == 1


def test_failed_naming_removes_the_new_columns():
    class Bad:
        def __hash__(self):
            return 1

        def __str__(self):
            raise RuntimeError("no text")

    p = q.problem()
    x = p.addVariable()
    with pytest.raises(q.ModelError, match="Element of index tuple cannot be represented"):
        p.addVariables([Bad()])
    assert p.getVariable() == [x] and p.attributes.cols == 1


def test_bounds_types_and_a_solve():
    # max sum of 2x3 binaries b(i,j) * (i + j) with sum over each row <= 1:
    # row 0 takes j = 2 (value 2), row 1 takes j = 2 (value 3): 5.
    p = q.problem(sense=q.maximize)
    b = p.addVariables(2, 3, vartype=q.binary, name="b")
    assert b[1, 2].ub == 1 and b[1, 2].vartype == q.binary
    for i in range(2):
        p.addConstraint(q.Sum(b[i, :]) <= 1)
    p.setObjective(q.Sum((i + j) * b[i, j] for i in range(2) for j in range(3)))
    p.optimize()
    assert p.attributes.objval == pytest.approx(5)
    assert p.getSolution(b[:, 2].tolist()) == pytest.approx([1, 1])


def test_names_go_in_batches():
    # About 1.3 MiB of names: two batches.
    p = q.problem()
    d = p.addVariables(range(100000), name="v" * 7)
    assert d[0].name == "vvvvvvv(0)" and d[99999].name == "vvvvvvv(99999)" and d[65432].index == 65432


def test_vars_module_function():
    with pytest.warns(q.DeprecationWarning, match="create a linked variable"):
        v = q.vars(name="a", ub=3)
    assert isinstance(v, q.var) and v.ub == 3
    with pytest.warns(q.DeprecationWarning, match="create linked variables by calling problem.addVariables"):
        a = q.vars(3, lb=-1)
    assert isinstance(a, q.ndarray) and [x.name for x in a] == ["x(0)", "x(1)", "x(2)"]
    assert all(x.lb == -1 for x in a)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        d = q.vars(["u"], vartype=q.binary)
        p = q.problem()
        p.addVariable(*a)
    assert d["u"].ub == 1
    assert p.getVariable() == list(a)


def test_references_balanced_on_success_and_failure():
    class Bad:
        def __hash__(self):
            return 1

        def __str__(self):
            raise RuntimeError("no text")

    p = q.problem()
    a = p.addVariables(3)
    d = p.addVariables(["u", "v"])
    # held by the result's cell and the problem's list (and the call's argument)
    owners = [sys.getrefcount(a[1]), sys.getrefcount(d["u"])]
    assert owners == [3, 3]
    keys = [Bad(), Bad()]
    counts = [sys.getrefcount(k) for k in keys]
    for _ in range(10):
        with pytest.raises(q.ModelError):
            p.addVariables(keys)
    assert [sys.getrefcount(k) for k in keys] == counts
    assert p.attributes.cols == 5


@pytest.mark.parametrize("shape", [(2, 1001), (10001,)])
def test_names_of_integer_positions_through_every_carry(shape):
    p = q.problem()
    a = p.addVariables(*shape)
    if len(shape) == 1:
        assert [v.name for v in a] == [f"x({j})" for j in range(shape[0])]
    else:
        assert [v.name for v in a.flat] == [f"x({i},{j})" for i in range(shape[0]) for j in range(shape[1])]


def _by_rule(prefix, shape):
    return [f"{prefix}({','.join(map(str, pos))})" for pos in itertools.product(*map(range, shape))]


def _mps_columns(p, path):
    p.writeProb(str(path))
    lines = path.read_text().splitlines()
    body = lines[lines.index("COLUMNS") + 1:lines.index("RHS")]
    return list(dict.fromkeys(line.split()[0] for line in body))


@pytest.mark.parametrize("shape, prefix", [
    ((131071,), "x"),              # below the size from which the work is shared by threads
    ((2, 65536), "v"),             # from it on
    ((3, 1, 87382), "\u00df"),     # pieces of the work end inside rows of the last position
])
def test_names_of_integer_positions_read_back_every_way(shape, prefix, tmp_path):
    """Arrays of variables named by position, after a variable made alone (the slab of variables then
    partly used) and twice in a row, read back by the variables, the name list, lookups by name and a
    file written, against the names made by the rule and those of the same indices given as ranges."""
    p = q.problem()
    p.setOutputEnabled(False)
    first = p.addVariable(name="first")
    a = p.addVariables(*shape, name=prefix)
    b = p.addVariables(*shape, name=prefix + "2")
    want = ["first"] + _by_rule(prefix, shape) + _by_rule(prefix + "2", shape)
    assert p.getNameList(2) == want
    cells = list(a.flat) + list(b.flat)
    assert p.getVariable() == [first] + cells
    assert [v.index for v in cells] == list(range(1, len(want)))
    for j in random.Random(len(want)).sample(range(1, len(want)), 200):
        assert cells[j - 1].name == want[j] and p.getIndex(2, want[j]) == j
    assert _mps_columns(p, tmp_path / "grid.mps") == want
    ranges = q.problem()
    given = ranges.addVariables(*map(range, shape), name=prefix)
    assert [v.name for v in given.values()] == want[1:len(cells) // 2 + 1]


@pytest.mark.parametrize("shape, prefix, error", [
    ((3, 4), "v" * 1019, None),                                # "v...v(2,3)": 1024 bytes, the limit
    ((11,), "v" * 1021, "QLVOaddnames: name 10 is longer than 1024 bytes"),
    ((2, 200000), "w" * 1020, "QLVOaddnames: name 0 is longer than 1024 bytes"),
])
def test_names_at_the_length_limit(shape, prefix, error):
    p = q.problem()
    x = p.addVariable(name="x")
    if error is None:
        a = p.addVariables(*shape, name=prefix)
        assert p.getNameList(2) == ["x"] + _by_rule(prefix, shape) and a.flat[-1].name == f"{prefix}(2,3)"
        return
    with pytest.raises(q.SolverError, match=re.escape(error)):
        p.addVariables(*shape, name=prefix)
    assert p.getVariable() == [x] and p.attributes.cols == 1 and p.getNameList(2) == ["x"]
    assert sys.getrefcount(x) == 3   # x, the problem's list and the argument


@pytest.mark.parametrize("shape", [(3, 5), (300, 1000)])
def test_references_of_an_array_of_variables(shape):
    p = q.problem()
    a = p.addVariables(*shape)
    v = a[2, 4]
    assert sys.getrefcount(a) == 2 and sys.getrefcount(v) == 4   # v, the cell, the problem's list, the argument
    del a
    assert sys.getrefcount(v) == 3
    del p
    assert sys.getrefcount(v) == 2 and v.name == "(deleted variable)"


_OUT_OF_MEMORY = r"""
import resource, sys
import quelvo as q

def address_space():
    for line in open("/proc/self/status"):
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024

p = q.problem()
p.setOutputEnabled(False)
x = p.addVariables(3, name="k")
before = [sys.getrefcount(v) for v in x]
outcomes = set()
for extra in range(0, 400, 8):
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (extra << 20), resource.RLIM_INFINITY))
    try:
        a = p.addVariables(1000, 1000)
    except (MemoryError, q.ModelError, q.SolverError) as e:
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        outcomes.add("refused")
        assert p.attributes.cols == 3 and p.getVariable() == list(x), extra
        assert p.getNameList(2) == ["k(0)", "k(1)", "k(2)"] and [v.index for v in x] == [0, 1, 2]
        assert [sys.getrefcount(v) for v in x] == before
        continue
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    outcomes.add("made")
    assert p.attributes.cols == 1000003 and a[999, 998].name == "x(999,998)" and a[999, 998].index == 1000001
    p.delVariable(list(a.flat))
    del a
print(sorted(outcomes))
"""


@pytest.mark.skipif(not sys.platform.startswith("linux") or "libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="limits the address space (the address sanitizer reserves terabytes of it)")
def test_running_out_of_memory_part_way_takes_everything_back():
    """Address space limited more and more loosely around an array of a million variables: each call
    either makes all of it or leaves the problem, its names and the references as they were."""
    out = subprocess.run([sys.executable, "-c", _OUT_OF_MEMORY], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-3000:]
    assert out.stdout.split() == ["['made',", "'refused']"]

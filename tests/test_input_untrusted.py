"""Arrays and files the library must not trust: whole-problem loads with start offsets, lengths and counts
outside the arrays, and saved-state files whose numbers or claimed sizes are wrong. Each is refused
(naming the file where there is one) and the problem stays as it was."""
import math
import struct
import warnings
import zlib

import pytest

import quelvo as q

INF = 1e20

# A 2 x 2 linear part: min x + y s.t. x + 2y >= 4, 3x + y >= 6 (x = 1.6, y = 1.2, objective 2.8).
LP = dict(probname="lp", rowtype="GG", rhs=[4, 6], objcoef=[1, 1], start=[0, 2, 4], rowind=[0, 1, 0, 1],
          rowcoef=[1, 3, 2, 1], lb=[0, 0], ub=[INF, INF])

# What is wrong with the arrays of each case (the rest as LP).
BAD = {
    "far negative first start": dict(start=[-10**6, 2, 4]),
    "first start -1": dict(start=[-1, 2, 4]),
    "negative start with lengths": dict(start=[-10**6, 2], collen=[2, 2]),
    "negative later start with lengths": dict(start=[0, -2], collen=[2, 2]),
    "decreasing starts": dict(start=[0, 3, 2]),
    "last start beyond the coefficients": dict(start=[0, 2, 5]),
    "start plus length beyond the coefficients": dict(start=[0, 3], collen=[2, 2]),
    "negative length": dict(start=[0, 2], collen=[2, -1]),
}
QROWS = dict(qrowind=[0], rowqcol1=[0], rowqcol2=[0], rowqcoef=[1.0])
BAD_QC = {
    "negative quadratic row count": dict(nrowqcoefs=[-1]),
    "quadratic count beyond the arrays": dict(nrowqcoefs=[2]),
}
LOADERS = ["loadLP", "loadQP", "loadMIP", "loadMIQP", "loadQCQP", "loadMIQCQP"]


def loaded():
    p = q.problem()
    p.setControl("outputlog", 0)
    p.loadLP(**LP)
    return p


def state(p):
    return p.getAttrib("cols"), p.getAttrib("rows"), p.getRows(), p.getRHS(), p.getObj()


def legacy_load(p, **kw):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        a = {**LP, **kw}
        rest = {k: v for k, v in a.items() if k not in LP and k != "collen"}
        p.loadproblem(a["probname"], a["rowtype"], a["rhs"], None, a["objcoef"], a["start"], a.get("collen"),
                      a["rowind"], a["rowcoef"], a["lb"], a["ub"], **rest)


@pytest.mark.parametrize("loader", LOADERS + ["loadproblem"])
@pytest.mark.parametrize("case", list(BAD) + list(BAD_QC))
def test_loads_refuse_starts_and_counts_outside_the_arrays(loader, case):
    if case in BAD_QC and loader not in ("loadQCQP", "loadMIQCQP", "loadproblem"):
        pytest.skip("the loader takes no quadratic rows")
    kw = dict(BAD.get(case) or {**QROWS, **BAD_QC[case]})
    p = loaded()
    before = state(p)
    with pytest.raises((q.SolverError, q.InterfaceError)):
        if loader == "loadproblem":
            legacy_load(p, **kw)
        else:
            getattr(p, loader)(**{**LP, **kw})
    if loader != "loadproblem":  # the legacy load empties its object lists first, by its own rules
        assert state(p) == before
    assert p.getAttrib("cols") in (0, 2)


@pytest.mark.parametrize("loader", LOADERS)
def test_loads_take_offsets_that_do_not_start_at_zero(loader):
    # The starts are offsets into the arrays: a first start of 1 skips the first element.
    p = q.problem()
    p.setControl("outputlog", 0)
    getattr(p, loader)(**{**LP, "start": [1, 3, 5], "rowind": [1, 0, 1, 0, 1], "rowcoef": [99, 1, 3, 2, 1]})
    p.optimize()
    assert p.getAttrib("objval") == pytest.approx(2.8)
    p.loadLP(**{**LP, "start": [3, 0], "collen": [2, 2], "rowind": [0, 1, 0, 0, 1], "rowcoef": [2, 1, 0, 1, 3]})
    p.optimize()
    assert p.getAttrib("objval") == pytest.approx(2.8)


# ---- saved-state files ------------------------------------------------------------------------------

def saved(tmp_path, p=None):
    p = p or loaded()
    p.saveAs(str(tmp_path / "st"))
    return (tmp_path / "st.svf").read_bytes()


def with_payload(data, payload):
    """The file data with its payload replaced and the length and checksum made to match."""
    return data[:12] + struct.pack("<Q", len(payload)) + payload + struct.pack("<I", zlib.crc32(payload))


def patched_double(data, old, new):
    """The first occurrence of the double old in the payload replaced by new (with a valid checksum)."""
    payload = data[20:-4]
    k = payload.index(struct.pack("<d", old))
    return with_payload(data, payload[:k] + struct.pack("<d", new) + payload[k + 8:])


def refused_restore(tmp_path, data):
    (tmp_path / "bad.svf").write_bytes(data)
    r = loaded()
    before = state(r)
    with pytest.raises(q.SolverError, match="bad.svf"):
        r.restore(str(tmp_path / "bad"))
    assert state(r) == before


# (value saved, value written in its place): an objective coefficient, a matrix coefficient, a
# right-hand side and a bound.
@pytest.mark.parametrize("old", [1.25, 3.5, 4.5, 7.75])
@pytest.mark.parametrize("new", [float("nan"), float("inf"), -float("inf")])
def test_restore_refuses_numbers_the_input_methods_refuse(tmp_path, old, new):
    p = q.problem()
    p.setControl("outputlog", 0)
    p.loadLP("lp", "G", [4.5], None, [1.25], [0, 1], None, [0], [3.5], [0], [7.75])
    data = saved(tmp_path, p)
    if new != new or old != 4.5 and old != 7.75:  # NaN anywhere, infinities in coefficients
        refused_restore(tmp_path, patched_double(data, old, new))
    else:  # an infinite side or bound is what the input methods take as 1e20
        (tmp_path / "inf.svf").write_bytes(patched_double(data, old, new))
        r = q.problem()
        r.restore(str(tmp_path / "inf"))
        got = r.getRHS()[0] if old == 4.5 else r.getUB()[0]
        assert got == (INF if new > 0 else -INF)


def test_restore_refuses_an_unknown_formula_token_type(tmp_path):
    p = loaded()
    x, y = p.getVariable()
    p.addConstraint(q.exp(x) <= 10)
    data = saved(tmp_path, p)
    payload = data[20:-4]
    # The row's formula holds the column token of x (type 10, value 0.0) as int32 types then doubles.
    marker = struct.pack("<i", 10)
    k = payload.index(marker + struct.pack("<i", 12))
    refused_restore(tmp_path, with_payload(data, payload[:k] + struct.pack("<i", 77) + payload[k + 4:]))
    r = q.problem()
    (tmp_path / "good.svf").write_bytes(data)
    r.restore(str(tmp_path / "good"))
    assert r.getAttrib("rows") == 3


@pytest.mark.parametrize("claim", [2**40, 2**63, 2**64 - 30])
def test_restore_bounds_a_claimed_length_by_the_file(tmp_path, claim):
    data = saved(tmp_path)
    refused_restore(tmp_path, data[:12] + struct.pack("<Q", claim) + data[20:])


def test_restore_of_an_endless_device_stops_at_its_header():
    p = loaded()
    with pytest.raises(q.SolverError, match="/dev/zero"):
        p.restore("/dev/zero", "v")
    assert p.getAttrib("cols") == 2


def test_restore_of_a_problem_without_rows_or_names(tmp_path):
    # Empty vectors throughout (no rows, no names, no solution).
    p = q.problem()
    p.addVariable(ub=3)
    p.saveAs(str(tmp_path / "e"))
    r = loaded()
    r.restore(str(tmp_path / "e"))
    assert (r.getAttrib("cols"), r.getAttrib("rows"), r.getUB()) == (1, 0, [3.0])


# ---- ranges sized before the library checks them -----------------------------------------------------

BIG = 2**31 - 1
RANGES = [("getObj", (1, 200_000_000)), ("getLB", (1, BIG)), ("getUB", (1, BIG)), ("getRHS", (1, BIG)),
          ("getRHSRange", (1, BIG)), ("getRowFlags", (1, BIG)), ("getRowType", (1, BIG)), ("getColType", (1, BIG)),
          ("getObjN", (0, 1, BIG)), ("getIndicators", (1, BIG)), ("getCallbackPresolveSolution", (0, BIG - 1)),
          ("getCallbackPresolveSlacks", (1, BIG)), ("getCallbackPresolveDuals", (1, BIG)),
          ("getCallbackPresolveRedCosts", (1, BIG)),
          ("getobj", ([], 1, BIG)), ("getobjn", (0, [], 1, BIG)), ("getlb", ([], 1, BIG)), ("getub", ([], 1, BIG)),
          ("getrhs", ([], 1, BIG)), ("getrhsrange", ([], 1, BIG)), ("getrowtype", ([], 1, BIG)),
          ("getcoltype", ([], 1, BIG)), ("getindicators", ([], [], 1, BIG))]


def test_ranges_beyond_the_problem_are_refused_before_anything_is_sized(fresh):
    # In a process of 1.5 GiB of address space: a range sized before it is checked fails with MemoryError.
    code = f"""
import warnings
import quelvo as q
warnings.simplefilter("ignore")
p = q.problem()
p.setControl("outputlog", 0)
x = p.addVariable()
p.addConstraint(x <= 1)
for name, args in {RANGES!r}:
    try:
        getattr(p, name)(*args)
        print(name, "accepted")
    except Exception as e:
        print(name, type(e).__name__, "out of range" in str(e))
"""
    r = fresh(code, address_space=3 << 29)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split("\n")[:-1] == [f"{name} SolverError True" for name, _ in RANGES]


# Legacy getters whose caller gives the largest number of items wanted: a maximum far beyond what the
# problem holds sizes nothing beyond the items there are, and gives the items a fitting maximum gives.
MAXIMA = [("getpivots", "p.getpivots(0, o := [], None, m), o"),
          ("getmqobj", "p.getmqobj(a := [], b := [], c := [], m, 0, 1), a, b, c"),
          ("getqrowqmatrix", "p.getqrowqmatrix(2, a := [], b := [], c := [], m, 0, 1), a, b, c"),
          ("getcols", "p.getcols(a := [], b := [], c := [], m, 0, 1), a, b, c"),
          ("presolverow", "p.presolverow('L', [0, 1], [1.0, 3.0], 4.0, m, a := [], b := []), a, b"),
          ("branchobj.getbounds", "branch(p).getbounds(0, m, a := [], b := [], c := []), a, c"),
          ("branchobj.getrows", "branch(p).getrows(0, m, m, a := [], b := [], c := [], d := [], e := []), a, b, c, e")]

MAXIMA_MODEL = """
import warnings
import quelvo as q
warnings.simplefilter("ignore")
p = q.problem()
p.setControl("outputlog", 0)
x, y = p.addVariable(ub=10), p.addVariable(ub=10)
p.addConstraint(x + 2 * y <= 14)
p.addConstraint(x - y <= 2)
p.setObjective(-3 * x - 4 * y)
p.lpOptimize()
if "pivots" not in call:  # quadratic terms for the other getters (the pivots need the LP's basis)
    p.addConstraint(x * x + y <= 30)
    p.setObjective(x * x + x * y - 3 * x - 4 * y)


def branch(p):
    b = q.branchobj(p)
    b.addbranches(1)
    b.addbounds(0, ["L", "U"], [0, 1], [1.0, 2.0])
    b.addrows(0, ["L"], [3.0], [0], [0, 1], [1.0, 1.0])
    return b
"""


def test_a_maximum_beyond_the_problem_sizes_only_what_is_there(fresh):
    # In a process of 1.5 GiB of address space: 2**31 - 1 items sized in full fail with MemoryError.
    def run(m, limited):
        code = ""
        for name, call in MAXIMA:
            code += f"call = {call!r}\n" + MAXIMA_MODEL + f"m = {m}\nprint({name!r}, repr(({call})))\n"
        r = fresh(code, address_space=3 << 29 if limited else None)
        assert r.returncode == 0, r.stderr
        return r.stdout.splitlines()
    assert run(2**31 - 1, True) == run(8, False)


# ---- 32-bit integers and limits ------------------------------------------------------------------------

@pytest.mark.parametrize("value", [-2**31, 2**31, -2**31 - 1])
@pytest.mark.parametrize("form", ["list", "int64 array", "int32 array"])
def test_integer_arrays_keep_the_32_bit_range_in_every_form(value, form):
    np = pytest.importorskip("numpy")
    if form == "int32 array" and not -2**31 <= value < 2**31:
        pytest.skip("not an int32")
    arg = [value] if form == "list" else np.array([value], dtype=np.int64 if form == "int64 array" else np.int32)
    p = loaded()
    p.addPwlCons([0], [1], [0], [0, 2], [0, 2])
    with pytest.raises(q.InterfaceError, match="Error in element 0 of argument 'pwlind'"):
        p.delPwlCons(arg)
    assert p.getAttrib("pwlcons") == 1


@pytest.mark.parametrize("method", ["chgGlbLimit", "chgglblimit"])
@pytest.mark.parametrize("limit,ok", [(-1.0, False), (-1e-9, False), (0.0, True), (2.5, True)])
def test_negative_limits_are_refused_by_the_library(method, limit, ok):
    p = loaded()
    p.chgColType([0], ["S"])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if ok:
            getattr(p, method)([0], [limit])
        else:
            with pytest.raises(q.SolverError, match="negative"):
                getattr(p, method)([0], [limit])
    assert p.getMIPEntities()[2] == [limit if ok else 0.0]


# ---- files without end ----------------------------------------------------------------------------------

ENDLESS = [("restore", ("/dev/zero", "v")), ("readProb", ("/dev/zero", "v")), ("readSlxSol", ("/dev/zero", "v")),
           ("readBinSol", ("/dev/zero", "v")), ("readBasis", ("/dev/zero", "v")), ("readDirs", ("/dev/zero",)),
           ("tuneProbSetFile", ("/dev/zero",)), ("tunerReadMethod", ("/dev/zero",))]


def test_readers_stop_early_on_a_device_without_end(fresh):
    # In a process of 1.5 GiB of address space: a reader that reads /dev/zero to its end runs out of memory.
    code = f"""
import quelvo as q
p = q.problem()
p.setControl("outputlog", 0)
p.addVariable()
for name, args in {ENDLESS!r}:
    try:
        getattr(p, name)(*args)
        print(name, "accepted")
    except Exception as e:
        print(name, type(e).__name__, "/dev/zero" in str(e), "out of memory" in str(e))
print(p.getAttrib("cols"))
"""
    r = fresh(code, address_space=3 << 29)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split("\n")[:-1] == [f"{name} SolverError True False" for name, _ in ENDLESS] + ["1"]


# ---- inputs that would fail only later --------------------------------------------------------------------
# Each is refused by the call that brings it, with the problem as it was: a bound no solve can take, a
# multistart pool too large to be made, a solution file whose checksum holds but whose values are no
# numbers, and column indices at the end of the 32-bit range (where the range check must come before any
# arithmetic on them: the sanitizer build runs these cases).

def quartic():
    p = q.problem()
    p.setOutputEnabled(False)
    a = p.addVariable(lb=-3, ub=3)
    p.setObjective(a ** 4 - 4 * a ** 2 + a)
    return p


def binsol_with(p, path, value):
    """p's binary solution file with its first column value replaced and the checksum made good again."""
    p.writeBinSol(str(path), "")
    data = bytearray(path.read_bytes())
    struct.pack_into("<d", data, 8 + 16, value)
    struct.pack_into("<I", data, len(data) - 4, zlib.crc32(bytes(data[:-4])))
    path.write_bytes(bytes(data))
    return str(path)


def solved():
    p = loaded()
    p.lpOptimize()
    return p


def jobs_run(p):
    """The jobs of p's pool, counted by the job-start callback of one solve."""
    started = []
    p.addMsJobStartCallback(lambda *a: started.append(1))
    p.nlpOptimize()
    return len(started)


def bounds(p):
    return p.getLB(), p.getUB()


BIG = 2**31 - 1
MIP_LOAD = dict(LP, rng=None, collen=None, coltype=["I", "I"], limit=None, settype=None, setstart=None, setind=None,
                refval=None)
LATER = {
    "lower bound +inf": (loaded, lambda p, d: p.chgBounds([0], ["L"], [math.inf]), "lower bound of column 0", bounds),
    "lower bound 1e20": (loaded, lambda p, d: p.chgBounds([1], ["L"], [1e20]), "lower bound of column 1", bounds),
    "both bounds +inf": (loaded, lambda p, d: p.chgBounds([0], ["B"], [1e30]), "lower bound of column 0", bounds),
    "upper bound -inf": (loaded, lambda p, d: p.chgBounds([0, 1], "UU", [5, -math.inf]), "upper bound of column 1",
                         bounds),
    "variable lb = inf": (loaded, lambda p, d: setattr(p.getVariable(0), "lb", math.inf), "lower bound", bounds),
    "2^31 - 1 jobs of a preset": (quartic, lambda p, d: p.msAddPreset(preset=1, maxjobs=BIG), "at most 100000",
                                  jobs_run),
    "jobs beyond the pool": (quartic, lambda p, d: (p.msAddPreset(1, 100000), p.msAddJob(initial=[1.0]))[1],
                             "at most 100000", None),
    "NaN in a binary solution": (solved, lambda p, d: p.readBinSol(binsol_with(p, d / "nan.sol", math.nan), "x"),
                                 "column value 0 is not a finite number", lambda p: p.getSolution()),
    "inf in a binary solution": (solved, lambda p, d: p.readBinSol(binsol_with(p, d / "inf.sol", math.inf), ""),
                                 "not a finite number", lambda p: p.getSolution()),
    "column 2^31 - 1 of a type change": (loaded, lambda p, d: p.chgColType([BIG, 0], "II"), "2147483647 out of range",
                                         lambda p: p.getColType(0, 1)),
    "column 2^31 - 1 after column 0": (loaded, lambda p, d: p.chgColType([0, BIG], "BB"), "2147483647 out of range",
                                       lambda p: (p.getColType(0, 1), bounds(p))),
    "entity 2^31 - 1 of a MIP load": (loaded, lambda p, d: p.loadMIP(**MIP_LOAD, entind=[BIG, 0]),
                                      "2147483647 out of range", state),
    "entity 2^31 - 1 after entity 0": (loaded, lambda p, d: p.loadMIP(**MIP_LOAD, entind=[0, BIG]),
                                       "2147483647 out of range", state),
}


@pytest.mark.parametrize("case", list(LATER))
def test_inputs_that_would_fail_later_are_refused_at_the_call(tmp_path, case):
    make, call, text, look = LATER[case]
    p = make()
    before = look(p) if look and look is not jobs_run else None
    with pytest.raises(q.SolverError, match=text):
        call(p, tmp_path)
    if look is jobs_run:
        p.msAddPreset(1, 2)
        assert jobs_run(p) == 2                      # none of the refused jobs was kept
    elif look:
        assert look(p) == before
    if make is loaded:
        p.lpOptimize()
        assert p.attributes.objval == pytest.approx(2.8)


def test_bounds_that_only_drop_a_side_stay_accepted():
    p = loaded()
    p.chgBounds([0, 1, 0], "ULL", [math.inf, -math.inf, -1e25])
    assert bounds(p) == ([-INF, -INF], [INF, INF])
    p.chgBounds([0, 1], "LL", [0, 0])
    p.lpOptimize()
    assert p.attributes.objval == pytest.approx(2.8)

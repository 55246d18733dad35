"""Problem, solution, basis and state files through the problem's methods: round trips against known
values, and bad files refused with the problem as it was."""
import os

import pytest

import quelvo as q

INF = 1e20


def lp(p=None):
    # min x + y s.t. x + 2y >= 4, 3x + y >= 6: x = 1.6, y = 1.2, objective 2.8.
    p = p or q.problem()
    p.setControl("outputlog", 0)
    p.loadLP("lp", "GG", [4, 6], None, [1, 1], [0, 2, 4], None, [0, 1, 0, 1], [1, 3, 2, 1], [0, 0], [INF, INF])
    return p


def test_write_read_prob_round_trip(tmp_path):
    p = lp()
    for name, flags in (("a.lp", ""), ("b.mps", "l"), ("c", "l"), ("d", "")):
        p.writeProb(str(tmp_path / name), flags)
    # A name ending in .lp or .mps is the file written, in its format.
    assert sorted(os.listdir(tmp_path)) == ["a.lp", "b.mps", "c.lp", "d.mps"]
    assert "Minimize" in (tmp_path / "a.lp").read_text()
    assert "ROWS" in (tmp_path / "b.mps").read_text()
    r = q.problem()
    r.setControl("outputlog", 0)
    old = r.addVariable()
    r.readProb(str(tmp_path / "a.lp"))
    assert len(r.getVariable()) == 2 and all(v is not old for v in r.getVariable())
    r.optimize()
    assert r.getAttrib("objval") == pytest.approx(2.8)
    with pytest.raises(q.InterfaceError, match="Error in argument 'filename'"):
        r.readProb(None)
    with pytest.raises(q.SolverError, match="nosuch"):
        r.readProb(str(tmp_path / "nosuch.lp"))
    assert len(r.getVariable()) == 2


@pytest.mark.parametrize("write,read,wflags,rflags", [
    ("writeSlxSol", "readSlxSol", "", "l"),
    ("writeSlxSol", "readSlxSol", "z", "lz"),
    ("writeBinSol", "readBinSol", "", "x"),
])
def test_solution_files_give_the_values_back(tmp_path, write, read, wflags, rflags):
    p = lp()
    p.optimize()
    getattr(p, write)(str(tmp_path / "s"), wflags)
    r = lp()
    getattr(r, read)(str(tmp_path / "s"), rflags)
    assert r.getSolution() == pytest.approx([1.6, 1.2])


def test_listing_report_and_basis(tmp_path):
    p = lp()
    with pytest.raises(q.SolverError, match="no solution"):
        p.writeSol(str(tmp_path / "x"))
    p.optimize()
    p.writeSol(str(tmp_path / "x"), "nad")
    lines = (tmp_path / "x.csv").read_text().splitlines()
    assert lines[0] == "kind,name,activity,dual_or_redcost"
    assert lines[3].startswith("R,R0,4,0.4")  # dual of x + 2y >= 4 is 0.4 (y' = c_B' B^-1)
    p.writePrtSol(str(tmp_path / "x"), "s")
    report = (tmp_path / "x.prt").read_text()
    assert "Objective value: 2.8" in report
    # Ranges by hand: c_x / c_y between the row slopes 1/2 and 3; x + 2y >= b with both rows binding
    # keeps x, y >= 0 for 2 <= b <= 12.
    lines = report.splitlines()
    assert next(ln for ln in lines if ln.split()[:2] == ["0", "C0"]).split()[-2:] == ["0.5", "3"]
    assert next(ln for ln in lines if ln.split()[:2] == ["0", "R0"]).split()[-2:] == ["2", "12"]
    # The basis of the solve lets the same LP be solved again without a simplex iteration.
    p.writeBasis(str(tmp_path / "b"))
    r = lp()
    r.readBasis(str(tmp_path / "b"))
    r.lpOptimize()
    assert r.getAttrib("objval") == pytest.approx(2.8)
    assert r.getAttrib("simplexiter") == 0


def test_save_restore_resolve(tmp_path):
    p = lp()
    p.setControl("feastol", 1e-7)
    p.addPwlCons([0], [1], [0], [0, 2], [0, 2])  # y = x on [0, 2] (x within its breakpoints below)
    p.chgBounds([0], "U", [2])
    p.optimize()
    # y = x: x + 2x >= 4, 3x + x >= 6 -> x >= 1.5, objective 2x: 3.
    assert p.getAttrib("objval") == pytest.approx(3.0)
    p.save(str(tmp_path / "st"))
    r = q.problem()
    old = r.addVariable()
    r.restore(str(tmp_path / "st"))
    assert len(r.getVariable()) == 2 and all(v is not old for v in r.getVariable())
    assert r.getControl("feastol") == pytest.approx(1e-7)
    assert r.getAttrib("objval") == pytest.approx(3.0)
    r.optimize()
    assert r.getAttrib("objval") == pytest.approx(3.0)
    good = (tmp_path / "st.svf").read_bytes()
    for bad in (good[:-3], good[:10], good[:30] + bytes([good[30] ^ 1]) + good[31:], b"not a state"):
        (tmp_path / "bad.svf").write_bytes(bad)
        with pytest.raises(q.SolverError, match="bad.svf"):
            r.restore(str(tmp_path / "bad"))
        assert len(r.getVariable()) == 2


def test_save_to_a_missing_directory(tmp_path):
    with pytest.raises(q.SolverError, match="cannot"):
        lp().saveAs(str(tmp_path / "no" / "such"))


def test_unlinked_restore_with_other_dimensions_refuses(tmp_path):
    import warnings
    p = lp()
    p.saveAs(str(tmp_path / "two"))
    u = q.problem()
    u.setControl("outputlog", 0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        x = q.var()
        u.addVariable(x)
    with pytest.raises(q.ModelError, match="Dimensions do not match"):
        u.restore(str(tmp_path / "two"))
    assert u.getAttrib("cols") == 1  # the state before the restore came back


@pytest.mark.parametrize("method,flags", [
    ("readProb", "v"), ("readSlxSol", "v"), ("readBinSol", "v"), ("readBasis", "v"), ("restore", "v"),
    ("writeProb", "v"), ("writeSlxSol", "v"), ("writeBinSol", "v"), ("writeSol", "v"), ("writeBasis", "v"),
])
@pytest.mark.parametrize("where", ["directory", "missing"])
def test_bad_paths_are_clear_errors(tmp_path, method, flags, where):
    p = lp()
    p.lpOptimize()
    path = str(tmp_path) if where == "directory" else str(tmp_path / "no" / "such" / "file")
    with pytest.raises(q.SolverError, match=str(tmp_path)):
        getattr(p, method)(path, flags)
    assert len(p.getVariable()) == 2 and p.getAttrib("rows") == 2


# Piecewise-linear and general constraints survive writeProb / readProb in both formats. Each case is
# (columns as (lb, ub, type), objective, sense, the constraints' adder, the optimum by hand); without
# its constraint every case has a better optimum, so a file that lost it solves to another value.
SPECIAL_CASES = {
    # y = x on [0, 2], a jump up to 5 at x = 2, then flat: max y - x is 3 at the jump.
    "pwl with a jump": ([(0, 4, "C"), (0, 10, "C")], [-1, 1], -1,
                        lambda p: p.addPwlCons([0], [1], [0], [0, 2, 2, 4], [0, 2, 5, 5]), 3.0),
    # y = 6 - x falling to 3, a jump down to 0, then rising; x beyond both ends: min y + 0.2 x is 0.6 at x = 3.
    "pwl with a jump down": ([(-2, 7, "C"), (-10, 20, "C")], [0.2, 1], 1,
                             lambda p: p.addPwlCons([0], [1], [0], [0, 3, 3, 5], [6, 3, 0, 2]), 0.6),
    # r = max(x1, x2, 1.5): max r - x1 is 1.5 + 2 at x1 = -2.
    "max": ([(-2, 3, "C"), (-3, 1, "C"), (-10, 10, "C")], [-1, 0, 1], -1,
            lambda p: p.addGenCons([0], [2], [0], [0, 1], [0], [1.5]), 3.5),
    # r = min(x1, x2): max r - x2 / 2 is 3 - 1.5 at x1 = x2 = 3.
    "min": ([(0, 3, "C"), (1, 4, "C"), (-10, 10, "C")], [0, -0.5, 1], -1,
            lambda p: p.addGenCons([1], [2], [0], [0, 1], [0], []), 1.5),
    # r = b1 and b2 and b3: max 4 r - b1 - b2 - b3 is 1 with all four at 1.
    "and": ([(0, 1, "B")] * 4, [-1, -1, -1, 4], -1, lambda p: p.addGenCons([2], [3], [0], [0, 1, 2], [0], []), 1.0),
    # r = b1 or b2: min r - 0.9 b1 - 0.8 b2 is 1 - 1.7 with all three at 1.
    "or": ([(0, 1, "B")] * 3, [-0.9, -0.8, 1], 1, lambda p: p.addGenCons([3], [2], [0], [0, 1], [0], []), -0.7),
    # r = |x|: max r + x / 2 is 2 + 1 at x = 2.
    "abs": ([(-3, 2, "C"), (0, 10, "C")], [0.5, 1], -1, lambda p: p.addGenCons([4], [1], [0], [0], [0], []), 3.0),
}


def special_problem(case):
    cols, obj, sense, add, _ = SPECIAL_CASES[case]
    p = q.problem()
    p.setControl("outputlog", 0)
    p.addCols(objcoef=obj, start=[0] * (len(cols) + 1), rowind=[], rowcoef=[], lb=[c[0] for c in cols],
              ub=[c[1] for c in cols])
    p.chgColType(list(range(len(cols))), [c[2] for c in cols])
    add(p)
    p.chgObjSense(sense)
    return p


@pytest.mark.parametrize("name", ["m.lp", "m.mps"])
@pytest.mark.parametrize("case", list(SPECIAL_CASES))
def test_special_constraints_survive_the_file(tmp_path, case, name):
    p = special_problem(case)
    p.optimize()
    assert p.getAttrib("objval") == pytest.approx(SPECIAL_CASES[case][4], abs=1e-6)
    p.writeProb(str(tmp_path / name))
    r = q.problem()
    r.setControl("outputlog", 0)
    r.readProb(str(tmp_path / name))
    assert r.getPwlCons() == p.getPwlCons() and r.getGenCons() == p.getGenCons()
    r.optimize()
    assert r.getAttrib("objval") == pytest.approx(SPECIAL_CASES[case][4], abs=1e-6)


@pytest.mark.parametrize("name", ["m.lp", "m.mps"])
def test_special_constraints_read_back_exactly(tmp_path, name):
    # Numbers no short decimal holds, names of our own, and a column that only a general constraint
    # mentions (the LP reader numbers columns by first mention): all come back as they were.
    p = q.problem()
    p.setControl("outputlog", 0)
    p.addCols(objcoef=[1, 0, 0, 0, 0], start=[0] * 6, rowind=[], rowcoef=[], lb=[-1e19, 0, 0, -5, 0], ub=[3, 1e19, 9, 5, INF])
    p.addPwlCons([3, 1], [2, 0], [0, 3], [-1 / 3, 0.1, 0.1, -4.0, 2 ** -40, 5.0, 1e19],
                  [1 / 7, -0.0, 7e-300, 3.0, -1e19, 1 / 3, 2 / 3])
    p.addGenCons([0, 4, 3, 1], [2, 3, 4, 0], [0, 2, 3, 4], [1, 3, 0, 4, 3, 2], [0, 2, 2, 2], [1 / 3, -2.5e-7])
    p.addNames(4, ["steps", "ramp"], 0, 1)
    p.addNames(5, ["top", "size", "gate", "low"], 0, 3)
    p.writeProb(str(tmp_path / name))
    r = q.problem()
    r.readProb(str(tmp_path / name))
    assert r.getPwlCons() == p.getPwlCons() and r.getGenCons() == p.getGenCons()
    assert r.getNameList(4, 0, 1) == ["steps", "ramp"] and r.getNameList(5, 0, 3) == ["top", "size", "gate", "low"]
    assert [r.getLB(j, j)[0] for j in range(5)] == [p.getLB(j, j)[0] for j in range(5)]


@pytest.mark.parametrize("section,entry,error", [
    ("PWLCONS", " w C1 C0 0 0 2", "at least one point"),
    ("PWLCONS", " w C1 C0 2 0 1 1", "decrease"),
    ("PWLCONS", " w C1 C0 1 0 1 1 1 2", "three points"),
    ("PWLCONS", " w C1 nosuch 0 0", "unknown column 'nosuch'"),
    ("PWLCONS", " w C1 C0 0 1e30", "finite"),
    ("GENCONS", " g abs C1 2 C0 C1", "exactly one column"),
    ("GENCONS", " g mean C1 1 C0", "unknown general constraint type 'mean'"),
    ("GENCONS", " g max C1 3 C0", "bad column count"),
    ("GENCONS", " g max C1 0", "no column and no value"),
])
def test_bad_special_entries_are_refused(tmp_path, section, entry, error):
    (tmp_path / "bad.mps").write_text(
        "NAME t\nROWS\n N OBJ\nCOLUMNS\n C0 OBJ 1\n C1 OBJ 1\nRHS\n" + section + "\n" + entry + "\nENDATA\n")
    p = lp()
    with pytest.raises(q.SolverError, match=error):
        p.readProb(str(tmp_path / "bad.mps"))
    assert p.getAttrib("cols") == 2 and p.getAttrib("rows") == 2

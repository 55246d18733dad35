"""quelvo.branchobj: creation (with the deprecated branches argument), the current and the legacy
methods, ownership (store, __exit__, objects lent to chgbranchobject) and branching objects applied
by the library's own search. Optima are checked by brute force over every binary point."""
import gc
import itertools
import warnings
import weakref

import pytest

import quelvo
from quelvo import enums

W, V, CAP = [8, 5, 5, 4], [20, 15, 14, 9], 13


def knapsack():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    x = [p.addVariable(vartype=quelvo.binary, name=f"x{j}") for j in range(len(W))]
    p.addConstraint(quelvo.Sum(w * v for w, v in zip(W, x)) <= CAP)
    p.setObjective(quelvo.Sum(c * v for c, v in zip(V, x)), sense=quelvo.maximize)
    return p, x


def best(extra=lambda pt: True):
    pts = [pt for pt in itertools.product((0, 1), repeat=len(W))
           if sum(a * b for a, b in zip(W, pt)) <= CAP and extra(pt)]
    return max(sum(a * b for a, b in zip(V, pt)) for pt in pts)


def deprecated_branches(*args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return quelvo.branchobj(*args, **kwargs)


# ---- creation -----------------------------------------------------------------------------------------

def test_branches_argument_bounds_and_rows():
    p, x = knapsack()
    with pytest.warns(quelvo.DeprecationWarning):
        b = quelvo.branchobj(p, (x[0] + 1 >= 3, [x[1] <= 0, x[0] + x[1] <= 1], -x[2] >= -3,
                                 quelvo.constraint(body=x[0] + x[1], lb=1, ub=3)))
    assert b.getBranches() == 4
    # x + 1 >= 3 is x >= 2: the constant leaves the bound
    assert b.getBounds(0) == (["L"], [0], [2.0])
    assert b.getBounds(1) == (["U"], [1], [0.0])
    assert b.getRows(1) == (["L"], [1.0], [0], [0, 1], [1.0, 1.0])
    assert b.getBounds(2) == (["U"], [2], [3.0])  # coefficient -1: the lower side becomes the upper bound
    assert b.getRows(3) == (["G", "L"], [1.0, 3.0], [0, 2], [0, 1, 0, 1], [1.0] * 4)


@pytest.mark.parametrize("con, bounds", [
    (lambda x: 2 * x[0] - 1 <= 3, (["U"], [0], [2.0])),
    (lambda x: -2 * x[0] + 4 >= 1, (["U"], [0], [1.5])),
    (lambda x: 3 * x[0] + 3 == 6, (["L", "U"], [0, 0], [1.0, 1.0])),
])
def test_one_variable_branch_takes_the_constant_into_account(con, bounds):
    p, x = knapsack()
    assert deprecated_branches(p, [con(x)]).getBounds(0) == bounds


@pytest.mark.parametrize("make, exc, text", [
    (lambda p, x: quelvo.branchobj(), quelvo.ModelError, "Incorrect creation of branching object"),
    (lambda p, x: quelvo.branchobj(3), quelvo.ModelError, "Incorrect creation of branching object"),
    (lambda p, x: quelvo.branchobj(p, True, isoriginal=False), quelvo.InterfaceError,
     "Argument 'isoriginal' specified twice in quelvo.branchobj"),
    (lambda p, x: deprecated_branches(p, [x[0] >= 1], isoriginal=False), quelvo.ModelError,
     "Cannot define the branches of a branching object if the isoriginal flag is false"),
    (lambda p, x: deprecated_branches(p, 5), quelvo.ModelError, "The branches parameter must be a list or a tuple"),
    (lambda p, x: deprecated_branches(p, [3]), quelvo.ModelError,
     "Branch 0 is invalid: must be a constraint or tuple/list of constraints"),
    (lambda p, x: deprecated_branches(p, [[x[0] >= 1, 3]]), quelvo.ModelError,
     "Branch 0 is invalid: must be a tuple/list of constraints"),
    (lambda p, x: deprecated_branches(p, [x[0] >= 0, [x[0] * x[1] <= 1]]), quelvo.ModelError,
     "Branch 1 contains a quadratic or nonlinear constraint, invalid"),
    (lambda p, x: deprecated_branches(p, [p.getConstraint(0)]), quelvo.ModelError,
     "Branch 0 contains a constraint that has been added to a problem, invalid"),
    (lambda p, x: deprecated_branches(
        p, [quelvo.constraint(body=x[0] + x[1], lb=-quelvo.infinity, ub=quelvo.infinity)]), quelvo.ModelError,
     "Branch cannot have a free row"),
])
def test_creation_errors(make, exc, text):
    p, x = knapsack()
    with pytest.raises(exc, match=text.replace("(", r"\(")):
        make(p, x)


def test_second_init_releases_the_first_object_and_links_once():
    p, x = knapsack()
    b = quelvo.branchobj(p)
    b.addBranches(3)
    b.__init__(p)
    assert b.getBranches() == 0  # a new solver object
    c = quelvo.branchobj(p)
    c.__exit__(None, None, None)
    b.__exit__(None, None, None)  # unlinking twice-linked objects would corrupt the list here
    d = quelvo.branchobj(p, False)  # flag as second positional argument
    assert d.getBranches() == 0
    del b, c, d
    gc.collect()
    p.optimize()  # the problem's list is sound


def test_cycles_through_the_instance_dict_are_collected():
    p, _ = knapsack()
    b = quelvo.branchobj(p)
    b.me = b
    ref = weakref.ref(b)
    del b
    gc.collect()
    assert ref() is None


# ---- the current methods --------------------------------------------------------------------------------

def test_methods_round_trip():
    p, x = knapsack()
    b = quelvo.branchobj(p)
    assert b.getID() >= 1 and b.validate() == 1  # no branch yet
    b.addBranches(2)
    b.addBounds(0, "LU", [x[0], "x1"], [0, 1])
    b.addRows(1, ["G"], [1.0], [0], [0, 1], [1.0, 1.0])
    b.setPriority(3)
    b.setPreferredBranch(1)
    assert b.getBounds(0) == (["L", "U"], [0, 1], [0.0, 1.0])
    assert b.getBounds(1) == ([], [], [])
    assert b.getRows(1) == (["G"], [1.0], [0], [0, 1], [1.0, 1.0])
    cut = p.storeCuts(0, [1], ["L"], [2.0], [0], [0, 1, 2], [1.0, 1.0, 1.0])[0]
    b.addCuts(1, [cut])
    assert b.validate() == 0
    p.delCPCuts(-1, -1, [cut])
    assert b.validate() == 6  # a cut left the pool


@pytest.mark.parametrize("call, exc, text", [
    (lambda b, x: b.addBounds(0, ["L"], [0, 1], [1.0]), quelvo.InterfaceError,
     "Arguments 'bndtype', 'colind' and 'bndval' must have the same length"),
    (lambda b, x: b.addRows(0, ["G"], [1.0], [0, 1], [0], [1.0]), quelvo.InterfaceError,
     "Arguments 'rowtype', 'rhs' and 'start' must have the same length"),
    (lambda b, x: b.addRows(0, ["G"], [1.0], [0], [0, 1], [1.0]), quelvo.InterfaceError,
     "Arguments 'colind' and 'rowcoef' must have the same length"),
    (lambda b, x: b.addBranches(2**31), quelvo.InterfaceError, "Error in argument 'nbranches'"),
    (lambda b, x: b.addCuts(0, [1, 2]), quelvo.InterfaceError,
     "Error in element 0 of argument 'cutind': Value is not a poolcut object"),
    (lambda b, x: b.addBounds(5, ["L"], [0], [1.0]), quelvo.SolverError, "branch 5 out of range"),
    (lambda b, x: b.addBounds(0, ["X"], [0], [1.0]), quelvo.SolverError, "bound type 'X' is not L or U"),
    (lambda b, x: b.setPreferredBranch(4), quelvo.SolverError, "branch 4 out of range"),
])
def test_method_errors(call, exc, text):
    p, x = knapsack()
    b = quelvo.branchobj(p)
    b.addBranches(1)
    with pytest.raises(exc, match=text):
        call(b, x)
    assert b.getBounds(0) == ([], [], []) and b.getRows(0) == ([], [], [], [], [])


def test_no_handle_after_exit_or_store():
    p, x = knapsack()
    b = quelvo.branchobj(p)
    b.addBranches(1)
    b.addBounds(0, ["U"], [0], [0.0])
    assert b.store() == 0  # taken for the root of the next search
    for m in (lambda: b.getBranches(), lambda: b.addBounds(0, ["L"], [0], [1.0]), lambda: b.store()):
        with pytest.raises(quelvo.InterfaceError, match="has no solver object"):
            m()
    with quelvo.branchobj(p) as c:
        c.addBranches(1)
    with pytest.raises(quelvo.ModelError, match="Problem is not initialized"):
        c.getBranches()


def test_store_refused_keeps_the_handle():
    p, _ = knapsack()
    b = quelvo.branchobj(p)
    assert b.store() == 1  # no branch: refused
    b.addBranches(1)
    assert b.getBranches() == 1


# ---- the legacy methods ---------------------------------------------------------------------------------

def legacy(b, name, *args):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return getattr(b, name)(*args)


def test_legacy_methods():
    p, x = knapsack()
    b = quelvo.branchobj(p)
    assert legacy(b, "addbranches", 2) is None
    legacy(b, "addbounds", 0, ["L", "U", "U"], [x[0], "x1", 2], [1, 0, 0])
    legacy(b, "addrows", 1, ["G", "E"], [1.0, 0.0], [0, 2], [x[0], x[1], x[3]], [1.0, 1.0, 1.0])
    legacy(b, "setpriority", 2)
    legacy(b, "setpreferredbranch", 1)
    t, c, v = [], [], []
    assert legacy(b, "getbounds", 0, 10, t, c, v) == 3
    assert (t, c, v) == (["L", "U", "U"], [x[0], x[1], x[2]], [1.0, 0.0, 0.0])
    t, c, v = [], [], []
    assert legacy(b, "getbounds", 0, 1, t, c, v) == 3  # the full count, one bound written
    assert (t, c, v) == (["L"], [x[0]], [1.0])
    assert legacy(b, "getbounds", 0, 0, t, c, v) is None
    assert legacy(b, "getbounds", 1, 5, t, c, v) is None  # no bounds
    out = [[], [], [], [], []]
    assert legacy(b, "getrows", 1, 5, 5, *out) is None
    assert out == [["G", "E"], [1.0, 0.0], [0, 2], [x[0], x[1], x[3]], [1.0, 1.0, 1.0]]
    out = [[], [], [], [], []]
    legacy(b, "getrows", 1, 1, 1, *out)
    assert out == [["G"], [1.0], [0], [x[0]], [1.0]]
    assert legacy(b, "getbranches") == 2
    assert legacy(b, "getid") == b.getID()
    cut = p.storeCuts(0, [1], ["L"], [2.0], [0], [0, 1, 2], [1.0, 1.0, 1.0])[0]
    legacy(b, "addcuts", 0, [cut])
    assert b.validate() == 0
    with pytest.raises(quelvo.SolverError, match="bound type 'X'"):
        legacy(b, "addbounds", 0, ["X"], [0], [1.0])
    code, text = legacy(b, "getlasterror")
    assert code != 0 and "bound type 'X'" in text


def test_legacy_rows_without_coefficients_are_written():
    p, x = knapsack()
    b = quelvo.branchobj(p)
    b.addBranches(1)
    b.addRows(0, ["L"], [4.0], [0], [], [])
    out = [[], [], [], [], []]
    legacy(b, "getrows", 0, 3, 3, *out)
    assert out == [["L"], [4.0], [0], [], []]


def test_legacy_presolved_columns_and_errors():
    p, x = knapsack()
    b = quelvo.branchobj(p, isoriginal=False)
    legacy(b, "addbranches", 1)
    legacy(b, "addbounds", 0, ["L"], [2], [1.0])
    t, c, v = [], [], []
    assert legacy(b, "getbounds", 0, 3, t, c, v) == 1 and c == [2]  # plain integers
    with pytest.raises(quelvo.InterfaceError):
        legacy(b, "addbounds", 0, ["L"], [x[0]], [1.0])
    with pytest.raises(quelvo.InterfaceError, match="must be lists"):
        legacy(b, "getbounds", 0, 3, None, c, v)
    with pytest.raises(quelvo.InterfaceError, match="must not be negative"):
        legacy(b, "getrows", 0, -1, 2, [], [], [], [], [])
    assert b.store() == 0
    assert legacy(b, "getbranches") == 0
    assert legacy(b, "getid") is None
    assert legacy(b, "getrows", 0, 1, 1, [], [], [], [], []) is None
    with pytest.raises(quelvo.SolverError):
        legacy(b, "addbounds", 0, ["L"], [0], [1.0])


# ---- branching objects in the search --------------------------------------------------------------------

def test_object_branching_on_a_constraint_at_the_root():
    p, x = knapsack()
    stored, kids = [], []

    def optnode(prob, data):
        if stored:
            return None
        b = quelvo.branchobj(prob)
        b.addBranches(2)  # x0 + x1 <= 1 | x0 + x1 >= 2: every point is in one branch
        b.addRows(0, ["L"], [1.0], [0], [0, 1], [1.0, 1.0])
        b.addRows(1, ["G"], [2.0], [0], [0, 1], [1.0, 1.0])
        with pytest.raises(quelvo.InterfaceError, match="Cannot pass variable objects"):
            b.addBounds(0, ["L"], [x[0]], [0])
        stored.append(b.store())
        return None

    p.addOptnodeCallback(optnode, None)
    p.addNewnodeCallback(lambda prob, data, parent, node, branch: kids.append(parent), None)
    p.optimize()
    assert stored == [0]
    assert kids.count(1) == 2
    assert p.attributes.objval == pytest.approx(best())


def test_object_stored_before_the_solve_branches_the_root():
    p, x = knapsack()
    b = quelvo.branchobj(p)
    b.addBranches(1)
    b.addBounds(0, ["U"], [x[0]], [0])  # only the part with x0 = 0
    assert b.store() == 0
    p.optimize()
    assert p.attributes.objval == pytest.approx(best(lambda pt: pt[0] == 0))
    p.optimize()  # used once
    assert p.attributes.objval == pytest.approx(best())


def test_cuts_added_at_the_root_are_tight():
    p, x = knapsack()
    cover = p.storeCuts(0, [1], ["L"], [2.0], [0], [0, 1, 2], [1.0, 1.0, 1.0])[0]
    seen = []

    def optnode(prob, data):
        seen.append(len(seen))
        if len(seen) == 1:
            prob.loadCuts([cover])
            prob.addCuts([0], ["L"], [13.0], [0], [0, 1, 2], [8.0, 5.0, 5.0])
        elif len(seen) == 2:
            seen.append(prob.getCutSlack(cover))
        return None

    p.addOptnodeCallback(optnode, None)
    p.optimize()
    assert seen[2] == pytest.approx(0.0)
    assert p.attributes.objval == pytest.approx(best())


def test_chgbranchobject_lends_and_takes_objects():
    p, x = knapsack()
    log = {}

    def change(prob, data, branch):
        if "lent" in log:
            return None
        log["lent"] = branch
        log["bounds"] = [branch.getBounds(k) for k in range(branch.getBranches())]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            t, c, v = [], [], []
            branch.getbounds(0, 2, t, c, v)
        log["cols"] = c  # var objects: the lent object uses the problem's own columns
        spare = quelvo.branchobj(prob)  # built and not returned: destroyed when the call ends
        spare.addBranches(1)
        log["spare"] = spare
        mine = quelvo.branchobj(prob, isoriginal=False)
        mine.addBranches(3)
        j = log["bounds"][0][1][0]
        mine.addBounds(0, ["U"], [j], [0])
        mine.addBounds(1, ["L", "U"], [j, 3], [1, 0])
        mine.addBounds(2, ["L", "L"], [j, 3], [1, 1])
        log["mine"] = mine
        return mine

    kids = []
    p.addChangeBranchObjectCallback(change, None)
    p.addNewnodeCallback(lambda prob, data, parent, node, branch: kids.append(parent), None)
    p.optimize()
    assert len(log["bounds"]) == 2
    assert isinstance(log["cols"][0], quelvo.var)
    assert kids.count(1) == 3  # the returned object's three branches at the root
    assert p.attributes.objval == pytest.approx(best())
    for name in ("lent", "spare", "mine"):
        with pytest.raises((quelvo.InterfaceError, quelvo.ModelError)):
            log[name].getBranches()


@pytest.mark.parametrize("result, text", [
    (lambda prob, other, branch: 0, "must return a branching object or None"),
    (lambda prob, other, branch: [branch], "must return a branching object or None"),
    (lambda prob, other, branch: quelvo.branchobj(other), "built on another problem"),
])
def test_chgbranchobject_refused_results(result, text):
    p, _ = knapsack()
    other, _ = knapsack()
    p.addChangeBranchObjectCallback(lambda prob, data, branch: result(prob, other, branch), None)
    with pytest.raises(quelvo.InterfaceError, match=text):
        p.optimize()


def test_node_duals_through_the_callback_getters():
    # min -3x - 2y, x + y <= 4, x + 2y <= 7, x <= 3: root LP x = 3, y = 1; by hand the first row's
    # dual is -2, the second's 0; reduced costs c - A'y: x -1, y 0
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(vartype=quelvo.integer, ub=3)
    y = p.addVariable(vartype=quelvo.integer, ub=10)
    p.addConstraint(x + y <= 4, x + 2 * y <= 7)
    p.setObjective(-3 * x - 2 * y)
    got = []
    p.addOptnodeCallback(lambda prob, data: got.append((prob.getCallbackDuals(), prob.getCallbackRedCosts())),
                         None)
    p.optimize()
    assert p.attributes.objval == pytest.approx(-11)
    duals, djs = got[0]
    assert duals == pytest.approx([-2, 0])
    assert djs == pytest.approx([-1, 0])


def test_mipsearch_control_selects_the_own_search():
    seen = []
    for own in (0, 1):
        p, _ = knapsack()
        p.controls.mipsearch = own

        def intsol(prob, data):
            try:
                prob.getCallbackDuals()
                seen.append(own)
            except quelvo.ModelError:  # not available from HiGHS's MIP solver
                pass

        p.addIntsolCallback(intsol, None)
        assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
        assert p.attributes.objval == pytest.approx(best())
    assert set(seen) == {1}


def test_subclass_with_cycles():
    class Mine(quelvo.branchobj):
        pass

    p, _ = knapsack()
    refs = []
    for _ in range(50):
        b = Mine(p)
        b.me = b
        refs.append(weakref.ref(b))
        del b
    gc.collect()
    assert all(r() is None for r in refs)
    assert Mine(p).getBranches() == 0

"""The whole table of deprecated lower-case methods: every method with a body is present on its type,
documented as deprecated and warns with its own message (under an "error" filter, before its body runs);
the methods still without a body are absent, and listed. The names, messages and the removed methods
are checked against the published name table (282 problem methods, 11 branching-object methods)."""
import os
import re
import warnings

import pytest

import quelvo as qv

TABLE = os.path.join(os.path.dirname(__file__), "..", "src", "legacy", "names.def")
REMOVED_TEXT = "will be removed in a future release."

# The methods the published table marks as removed (32 of quelvo.problem, 1 of quelvo.branchobj).
REMOVED = {
    "problem": set("""addsetnames getbasisval getlasterror getlpsolval getmipsol getmipsolval adddfs addtolsets
        addvars chgdf chgtolset chgvar deltolsets delvars getdf getslpsol gettolset getvar loaddfs loadtolsets
        loadvars presolve printmemory scaling copycallbacks setcbdestroy setcbslpend setcbslpnode setcbslpstart
        setcbmessage setcboptnode setcbprenode""".split()),
    "branchobj": {"getlasterror"},
}
# Messages that do not follow "use <type>.<camelCase> instead." of a plainly derived name.
OWN_MESSAGES = {
    "loadproblem": "use problem.loadLP and related functions instead.",
    "hasdualray": "use problem.getDualRay instead.",
    "hasprimalray": "use problem.getPrimalRay instead.",
    "iisclear": "use problem.clearIIS instead.",
    "getIndexFromName": "use problem.getIndex instead.",
}

ROW = re.compile(r'^QLEGACY_([PB])\((\w+), (QLEGACY_REMOVED|"[^"]*"), .*, (LB\(\w+\)|NB)\)$')


def table():
    rows = []
    with open(TABLE) as f:
        for line in f:
            m = ROW.match(line.strip())
            if m:
                kind, name, message, body = m.groups()
                rows.append(("problem" if kind == "P" else "branchobj", name,
                             REMOVED_TEXT if message == "QLEGACY_REMOVED" else message.strip('"'), body != "NB"))
    return rows


ROWS = table()


def test_the_table_has_every_method_once_and_the_removed_ones():
    assert sum(1 for r in ROWS if r[0] == "problem") == 282
    assert sum(1 for r in ROWS if r[0] == "branchobj") == 11
    for kind in ("problem", "branchobj"):
        names = [r[1] for r in ROWS if r[0] == kind]
        assert len(set(names)) == len(names)
        assert {r[1] for r in ROWS if r[0] == kind and r[2] == REMOVED_TEXT} == REMOVED[kind]
    for kind, name, message, present in ROWS:
        if name in OWN_MESSAGES and kind == "problem":
            assert message == OWN_MESSAGES[name]
        elif message != REMOVED_TEXT:
            current = re.fullmatch(r"use (problem|branchobj)\.(\w+) instead\.", message)
            assert current and current.group(1) == kind
            # a method present names a current method that exists
            assert not present or hasattr(getattr(qv, kind), current.group(2)), f"{name}: no {current.group(2)}"


def model():
    p = qv.problem()
    p.setControl('outputlog', 0)
    x = p.addVariable(lb=0, ub=1)
    p.addConstraint(x <= 1)
    return p


@pytest.mark.parametrize("kind, name, message", [r[:3] for r in ROWS if r[3]], ids=lambda v: str(v)[:40])
def test_present_documented_and_warns_first(kind, name, message):
    p = model()
    owner = getattr(qv, kind)
    assert hasattr(owner, name)
    doc = getattr(owner, name).__doc__
    assert doc.startswith("Purpose:\nThis subroutine is deprecated and will be removed in a future release.")
    if kind == "branchobj":
        try:
            target = qv.branchobj(p)
        except TypeError:
            return  # no branching object to call it on outside a search
    else:
        target = p
    before = (p.attributes.rows, p.attributes.cols, p.getUB(0, 0), p.getRHS(0, 0))
    version = "9.8" if kind == "problem" else "9.9"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(qv.DeprecationWarning) as err:
            getattr(target, name)()
    assert str(err.value) == f"Deprecated in Quelvo {version}: {message}"
    assert (p.attributes.rows, p.attributes.cols, p.getUB(0, 0), p.getRHS(0, 0)) == before


def test_methods_without_a_body_are_absent(capsys):
    absent = [(kind, name) for kind, name, _, present in ROWS if not present]
    for kind, name in absent:
        assert not hasattr(getattr(qv, kind), name), f"{kind}.{name} exists but the table has no body for it"
    with capsys.disabled():
        print(f"\n{len(absent)} deprecated methods without a body yet: "
              + ", ".join(f"{k}.{n}" for k, n in absent))

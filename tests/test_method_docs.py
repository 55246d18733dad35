"""Docstrings of the camelCase methods of quelvo.problem and quelvo.branchobj: the six sections, in order."""
import pytest

import quelvo

HEADINGS = ["Purpose:", "Topic areas:", "Synopsis:", "Arguments:", "Further information:", "Related topics:"]

# Methods that parse their own arguments (the modelling methods) and a legacy name: their texts are their own.
OWN_TEXTS = {"addConstraint", "addIndicator", "addObjective", "addSOS", "addVariable", "addVariables",
             "delConstraint", "delSOS", "delVariable", "getConstraint", "getSOS", "getVariable", "setObjective",
             "getIndexFromName"}

METHODS = [(cls, name) for cls in (quelvo.problem, quelvo.branchobj) for name in sorted(dir(cls))
           if not name.startswith("_") and name.lower() != name and name not in OWN_TEXTS]


def sections(doc):
    """The text of each heading (a heading line, then its indented lines), in the order found."""
    found, current = [], None
    for line in doc.splitlines()[1:]:
        if line in HEADINGS:
            current = [line, []]
            found.append(current)
        elif current and line.startswith("  ") and line.strip():
            current[1].append(line.strip())
    return [(h, " ".join(text)) for h, text in found]


def test_every_method_is_checked():
    assert len(METHODS) > 300


@pytest.mark.parametrize("cls, name", METHODS, ids=[f"{c.__name__}.{n}" for c, n in METHODS])
def test_docstring_sections(cls, name):
    doc = getattr(cls, name).__doc__
    found = sections(doc)
    assert [h for h, _ in found] == HEADINGS, doc
    assert all(text for _, text in found), doc
    synopsis = dict(found)["Synopsis:"]
    assert f"{SAME_AS.get(name, name)}(" in synopsis, doc


SAME_AS = {"solve": "optimize", "save": "saveAs"}     # second names of one method


@pytest.mark.parametrize("second, first", sorted(SAME_AS.items()))
def test_second_name_shares_the_docstring(second, first):
    doc = getattr(quelvo.problem, second).__doc__
    assert doc == getattr(quelvo.problem, first).__doc__
    assert f"problem.{first}(" in dict(sections(doc))["Synopsis:"]

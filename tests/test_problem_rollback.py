"""A call the solver library refuses half-way (here: a name longer than the library
takes, sent after the columns, rows or sets exist) leaves the problem as it was."""
import random

import pytest

import quelvo

LONG = "n" * 2000


@pytest.mark.parametrize("call", [
    lambda p, x: p.addVariable(name=LONG),
    lambda p, x: p.addConstraint(x <= 1, name=LONG),
    lambda p, x: p.addConstraint([x <= 1, x <= 2], name=[LONG, "ok"]),
    lambda p, x: p.addConstraint(x <= 3, quelvo.constraint(body=x, ub=4, name=LONG)),
    lambda p, x: p.addSOS([x], [1], name=LONG),
])
def test_library_refusal_leaves_problem_as_it_was(call):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(ub=5)
    before = (p.attributes.cols, p.attributes.rows, p.attributes.sets)
    with pytest.raises(quelvo.SolverError, match="longer than"):
        call(p, x)
    assert (p.attributes.cols, p.attributes.rows, p.attributes.sets) == before
    # the lists stayed in step with the solver: new objects get the next indices
    assert p.addVariable().index == 1
    assert p.addConstraint(x <= 2).index == 0
    p.setObjective(x, sense=quelvo.maximize)
    p.optimize()
    assert p.getSolution(x) == 2.0


def test_a_batch_of_names_refused_half_way_leaves_the_names_as_they_were():
    """Refused at its third name: items 1 and 2 keep the names given before, 0 and 3 their defaults."""
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.addCols([0.0] * 4, [0] * 4, [], [], [0.0] * 4, [1.0] * 4)
    before = p.getNameList(2, 0, 3)
    p.addNames(2, ["a", "b"], 1, 2)
    with pytest.raises(quelvo.SolverError, match="longer than"):
        p.addNames(2, ["p", "q", LONG, "s"], 0, 3)
    assert p.getNameList(2, 0, 3) == [before[0], "a", "b", before[3]]
    assert p.getIndexFromName(2, "p") == -1 and p.getIndexFromName(2, "a") == 1


def test_blocks_of_names_over_named_items_and_refused_blocks_against_a_plain_record():
    """Blocks of names given again and again over the same items (their old bytes left behind until
    the store is compacted), empty names among them and blocks refused half-way, read back after
    each against a record of what each item was last given (unnamed items: C and their index)."""
    rng = random.Random(7)
    n = 3000
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.addCols([0.0] * n, [0] * n, [], [], [0.0] * n, [1.0] * n)
    given = [""] * n
    for rnd in range(60):
        first = rng.randrange(n)
        last = rng.randrange(first, min(n, first + 1500))
        names = ["" if rng.random() < 0.1 else f"r{rnd}_{j}" + "z" * rng.randrange(40) for j in range(first, last + 1)]
        if rng.random() < 0.2:
            names[rng.randrange(len(names))] = LONG
            with pytest.raises(quelvo.SolverError, match="longer than"):
                p.addNames(2, names, first, last)
        else:
            p.addNames(2, names, first, last)
            given[first:last + 1] = names
        expect = [g or f"C{j}" for j, g in enumerate(given)]
        assert p.getNameList(2, 0, n - 1) == expect
        for j in rng.sample(range(n), 20):
            assert p.getIndex(2, expect[j]) == j

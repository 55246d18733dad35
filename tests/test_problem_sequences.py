"""Random sequences of additions, deletions, copies and solves, run on a problem and on a plain
reference model (lists of bounds, names and coefficient dictionaries) side by side; after every step
the problem must describe the reference model, and every solve must reach the optimum that brute
force over the reference model's integer points finds."""
import itertools

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import quelvo

LB, UB = -2, 2  # every variable is an integer in a small box, so that brute force stays cheap
MAX_VARS = 4


class Reference:
    """The model as plain data: variables (name, lb, ub), rows (coefficients by variable name,
    sense, rhs), the objective (coefficients by variable name) and its sense."""

    def __init__(self):
        self.vars, self.rows, self.obj, self.sense = [], [], {}, quelvo.minimize

    def copy(self):
        r = Reference()
        r.vars = list(self.vars)
        r.rows = [(dict(c), s, b) for c, s, b in self.rows]
        r.obj, r.sense = dict(self.obj), self.sense
        return r

    def delete_vars(self, names):
        self.vars = [v for v in self.vars if v[0] not in names]
        self.rows = [({n: a for n, a in c.items() if n not in names}, s, b) for c, s, b in self.rows]
        self.obj = {n: a for n, a in self.obj.items() if n not in names}

    def optimum(self):
        """The best objective value over the integer points, or None when there is none."""
        best = None
        names = [v[0] for v in self.vars]
        for point in itertools.product(*[range(lb, ub + 1) for _, lb, ub in self.vars]):
            x = dict(zip(names, point))
            if all(holds(sum(a * x[n] for n, a in c.items()), s, b) for c, s, b in self.rows):
                val = sum(a * x[n] for n, a in self.obj.items())
                if best is None or (val < best if self.sense == quelvo.minimize else val > best):
                    best = val
        return best


def holds(lhs, sense, rhs):
    return lhs <= rhs if sense == "<=" else lhs >= rhs if sense == ">=" else lhs == rhs


class Run:
    """A problem with its reference model and the counter that names new variables."""

    def __init__(self):
        self.p = quelvo.problem()
        self.p.setOutputEnabled(False)
        self.ref = Reference()
        self.serial = 0

    def var(self, name):
        return next(v for v in self.p.getVariable() if v.name == name)

    def add_var(self, lb, ub):
        if len(self.ref.vars) >= MAX_VARS:
            return
        lb, ub = min(lb, ub), max(lb, ub)
        name = f"v{self.serial}"
        self.serial += 1
        self.p.addVariable(name=name, lb=lb, ub=ub, vartype=quelvo.integer)
        self.ref.vars.append((name, lb, ub))

    def add_row(self, picks, sense, rhs):
        names = [v[0] for v in self.ref.vars]
        if not names:
            return
        coefs = {}
        for k, a in picks:
            n = names[k % len(names)]
            coefs[n] = coefs.get(n, 0) + a
        coefs = {n: a for n, a in coefs.items() if a != 0}
        if not coefs:
            return
        body = quelvo.Sum(a * self.var(n) for n, a in coefs.items())
        self.p.addConstraint(body <= rhs if sense == "<=" else body >= rhs if sense == ">=" else body == rhs)
        self.ref.rows.append((coefs, sense, rhs))

    def delete_vars(self, picks):
        names = [v[0] for v in self.ref.vars]
        doomed = sorted({names[k % len(names)] for k in picks}) if names else []
        if not doomed:
            return
        self.p.delVariable([self.var(n) for n in doomed])
        self.ref.delete_vars(set(doomed))

    def delete_row(self, k):
        if not self.ref.rows:
            return
        k %= len(self.ref.rows)
        self.p.delConstraint(self.p.getConstraint()[k])
        del self.ref.rows[k]

    def copy(self):
        other = Run()
        other.p, other.ref, other.serial = self.p.copy(), self.ref.copy(), self.serial
        other.p.setOutputEnabled(False)
        return other

    def solve(self, picks, sense):
        names = [v[0] for v in self.ref.vars]
        obj = {}
        for k, a in picks:
            if names:
                obj[names[k % len(names)]] = a
        obj = {n: a for n, a in obj.items() if a != 0}
        self.p.setObjective(quelvo.Sum(a * self.var(n) for n, a in obj.items()) if obj else 0, sense=sense)
        self.ref.obj, self.ref.sense = obj, sense
        best = self.ref.optimum()
        self.p.optimize()
        if best is None:
            assert self.p.attributes.solstatus == quelvo.enums.SolStatus.INFEASIBLE
        else:
            assert self.p.attributes.solstatus == quelvo.enums.SolStatus.OPTIMAL
            assert self.p.attributes.objval == pytest.approx(best, abs=1e-6)

    def check(self):
        p, ref = self.p, self.ref
        assert p.attributes.cols == len(ref.vars) and p.attributes.rows == len(ref.rows)
        vs = p.getVariable()
        assert [(v.name, v.lb, v.ub, v.index) for v in vs] == [(n, lb, ub, k) for k, (n, lb, ub) in
                                                               enumerate(ref.vars)]
        for k, (c, (coefs, sense, rhs)) in enumerate(zip(p.getConstraint(), ref.rows)):
            assert c.index == k and c.rhs == rhs
            body = c.getBody()
            got = {}
            if not isinstance(body, float):
                for v, a in zip(*body.extractLinear()):
                    got[v.name] = a
            assert got == coefs


steps = st.one_of(
    st.tuples(st.just("var"), st.integers(LB, UB), st.integers(LB, UB)),
    st.tuples(st.just("row"), st.lists(st.tuples(st.integers(0, 9), st.integers(-3, 3)), min_size=1, max_size=4),
              st.sampled_from(["<=", ">=", "=="]), st.integers(-4, 4)),
    st.tuples(st.just("delvars"), st.lists(st.integers(0, 9), min_size=1, max_size=2)),
    st.tuples(st.just("delrow"), st.integers(0, 9)),
    st.tuples(st.just("copy")),
    st.tuples(st.just("solve"), st.lists(st.tuples(st.integers(0, 9), st.integers(-3, 3)), max_size=4),
              st.sampled_from([quelvo.minimize, quelvo.maximize])),
)


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(steps, min_size=1, max_size=25))
def test_random_sequences_match_the_reference_model(sequence):
    run = Run()
    kept = []  # the problems copies were taken from: changes to a copy leave them as they were
    for step in sequence:
        kind, args = step[0], step[1:]
        if kind == "var":
            run.add_var(*args)
        elif kind == "row":
            run.add_row(*args)
        elif kind == "delvars":
            run.delete_vars(*args)
        elif kind == "delrow":
            run.delete_row(*args)
        elif kind == "copy":
            kept.append(run)
            run = run.copy()
        else:
            run.solve(*args)
        run.check()
    for old in kept:
        old.check()

"""Elementwise arithmetic of arrays of variables and expressions: the cells NumPy's own loops
make, whatever the operands' layout (strided, reversed, transposed, broadcast, numbers beside
arrays), floating-point errors reported as NumPy reports them, and cells whose terms stay sound
when the problem deletes variables, is reloaded or goes."""
import gc
import operator
import sys

import numpy as np
import pytest

import quelvo


def problem_vars(*shape):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p, p.addVariables(*shape)


def plain(o):
    return o.view(np.ndarray) if isinstance(o, np.ndarray) else o


def outcome(f):
    try:
        return f()
    except Exception as exc:  # noqa: BLE001 - both ways must fail alike
        return (type(exc), str(exc))


def cells(r):
    """An array as its shape, strides, dtype and cells (kind and text); an error as itself."""
    if not isinstance(r, np.ndarray):
        return r
    return r.shape, r.strides, r.dtype, [(type(c).__name__, str(c)) for c in r.ravel(order="K")]


# Operands built from y, 6 x 8 variables: views of every layout, expressions, float64 arrays, numbers.
OPERANDS = {
    "vars strided": lambda y: y[:, :-2],
    "vars shifted": lambda y: y[:, 2:],
    "vars reversed": lambda y: y[::-1, 1:-1],
    "vars transposed": lambda y: y[:, 1:7].T,
    "vars column": lambda y: y[:, :1],
    "vars row": lambda y: y[1, 2:],
    "expr": lambda y: y[:, :-2] - 2.0 * y[:, 1:-1],
    "expr reversed": lambda y: (y[:, 2:] / 4.0 + y[:, :-2])[:, ::-1],
    "expr strided": lambda y: (0.5 - y)[:, ::2][:, :3].repeat(2, axis=1)[:, ::-1],
    "floats reversed": lambda y: np.arange(36.0).reshape(6, 6)[::-1] - 7.0,
    "floats row": lambda y: np.array([0.0, 1.0, -2.0, 0.5, 0.0, 3.0])[::-1],
    "int": lambda y: 2,
    "float": lambda y: -0.5,
    "zero": lambda y: 0.0,
}
OPS = [operator.add, operator.sub, operator.mul, operator.truediv]
UFUNCS = {operator.add: np.add, operator.sub: np.subtract, operator.mul: np.multiply, operator.truediv: np.divide}
MODEL = [k for k in OPERANDS if not k.startswith(("floats", "int", "float", "zero"))]


@pytest.mark.parametrize("op", OPS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("left", list(OPERANDS))
def test_cells_are_those_of_numpys_own_loops(left, op):
    p, y = problem_vars(6, 8)
    for right in OPERANDS:
        if left not in MODEL and right not in MODEL:
            continue
        a, b = OPERANDS[left](y), OPERANDS[right](y)
        got = outcome(lambda: op(a, b))
        want = outcome(lambda: UFUNCS[op](plain(a), plain(b)))
        assert cells(got) == cells(want), (left, right)
        if isinstance(got, np.ndarray):
            assert type(got) is quelvo.ndarray


def test_strided_operands_go_the_direct_way():
    from quelvo import _quelvo
    p, y = problem_vars(4, 6)
    a, b = plain(y[:, 1:]), plain(y[:, :-1])
    assert _quelvo._elementwise(np.subtract, a, b) is not None
    assert _quelvo._elementwise(np.multiply, 2, b) is not None
    assert _quelvo._elementwise(np.subtract, a.copy(), b.copy()) is None     # NumPy copies nothing there
    assert _quelvo._elementwise(np.less_equal, a, b) is None
    assert _quelvo._elementwise(np.subtract, a, np.arange(5, dtype=np.int64)) is None   # NumPy casts
    assert _quelvo._elementwise(np.subtract, 2 ** 60, b) is None


@pytest.mark.parametrize("build", [lambda a: 1e300 * (1e300 * a), lambda a: (a - 2.0 * a[::-1]) / 1e-320],
                         ids=["overflow", "divide"])
def test_floating_point_errors_as_numpy_reports_them(build):
    p, y = problem_vars(4, 6)
    a = y[:, 1:-1]
    with np.errstate(all="raise"), pytest.raises(FloatingPointError):
        build(a)
    with pytest.warns(RuntimeWarning):
        r = build(a)
    with np.errstate(all="ignore"):
        assert cells(r) == cells(build(a))


def read(e):
    vs, cs = e.extractLinear()
    return sorted(zip((v.index for v in vs), cs))


def by_cells(y):
    """The cells of sums, differences and scalings of y's cells, one cell at a time."""
    m, n = y.shape
    return np.array([[((y[i, j] - 2.0 * y[i, j + 1]) / 4.0 + y[i, j + 2]) * 3.0 for j in range(n - 2)]
                     for i in range(m)], dtype=object)


def by_arrays(y):
    return ((y[:, :-2] - 2.0 * y[:, 1:-1]) / 4.0 + y[:, 2:]) * 3.0


@pytest.mark.parametrize("event", ["none", "delete some", "delete twice", "reload", "drop problem"])
def test_cells_keep_their_variables(event):
    """Cells of elementwise operations hold their variables as the problem's own lists do: after
    deletions, a reload or the problem's end they read as the same cells made one at a time in a
    twin problem, and further arithmetic and in-place edits on them go alike."""
    made = []
    for fast in (True, False):
        p, y = problem_vars(4, 7)
        e = by_arrays(y) if fast else by_cells(y)
        spare = y[3, 6]
        if event.startswith("delete"):
            p.delVariable(list(y[:, 0]))
            if event == "delete twice":
                p.delVariable(list(y[:2, 3]))
        elif event == "reload":
            p.loadLP(rowtype=np.array(["L"]), rhs=np.array([1.0]), objcoef=np.zeros(1), start=np.array([0, 1]),
                     rowind=np.array([0], dtype=np.int32), rowcoef=np.ones(1), lb=np.zeros(1), ub=np.ones(1))
        elif event == "drop problem":
            p = None
        del y
        gc.collect()
        edited = e[1, 2]
        steps = [outcome(lambda: read(e[i, j] + spare)) for i in range(4) for j in range(5)]
        steps.append(outcome(lambda: [read(c) for c in e[2] - e[3][::-1] * 2.0]))
        in_place = outcome(lambda: (edited.__iadd__(spare), read(edited))[1])
        made.append(([read(c) for c in e.ravel()], steps, in_place))
    assert made[0] == made[1]


def test_references_balance_after_edits():
    p, y = problem_vars(3, 5)
    held = list(y.ravel())
    counts = [sys.getrefcount(v) for v in held]
    for _ in range(3):
        e = by_arrays(y)
        c = e[0, 0]
        c += y[2, 4]                       # an edit in place of a cell
        d = e[1] - e[2][::-1]              # cells of cells
        f = e.T / 2.0
        del e, c, d, f
        gc.collect()
    assert [sys.getrefcount(v) for v in held] == counts


@pytest.mark.parametrize("event", ["reload", "drop problem"])
def test_problem_lets_go_of_its_variables_once_no_cell_holds_them(event):
    p, y = problem_vars(3, 4)
    v = y[0, 0]
    e = by_arrays(y)
    del e, y
    gc.collect()
    base = sys.getrefcount(v)
    if event == "reload":
        p.loadLP(rowtype=np.array(["L"]), rhs=np.array([1.0]), objcoef=np.zeros(1), start=np.array([0, 1]),
                 rowind=np.array([0], dtype=np.int32), rowcoef=np.ones(1), lb=np.zeros(1), ub=np.ones(1))
    else:
        del p
    gc.collect()
    assert sys.getrefcount(v) == base - 1 and v.index == -1



def cell_text(c):
    if isinstance(c, quelvo.constraint):
        return ("con", c.lb, c.ub, cell_text(c.getBody()))
    if isinstance(c, quelvo.expression):
        return ("expr", str(c), read(c))
    return (type(c).__name__, str(c))


def random_session(seed, twin):
    """Random elementwise and cell operations between deletions of variables, reloads, the problem's
    end and operands of a second problem, every cell probed after each such event and at the end;
    twin: the problem deleted a variable of its own first."""
    rng = np.random.default_rng(seed)
    p, y = problem_vars(3, 6)
    q, z = problem_vars(3, 6)
    if twin:
        p.delVariable(p.addVariable())
    held = list(y.ravel()) + list(z.ravel())
    x, w = y[0, 0], z[0, 0]
    pool = [y[:, :-2], y[:, 1:-1], y[:, 2:], z[:, 2:]]
    probes = [lambda c: c + x, lambda c: c - w, lambda c: c * 2.0, lambda c: c == 0, lambda c: c - c[()] / 4.0]
    log = []

    def probe():
        log.append([outcome(lambda: cell_text(f(c))) for a in pool for c in a.ravel() for f in probes])

    for i in range(40):
        a, b = (pool[k] for k in rng.integers(len(pool), size=2))
        k = float(rng.choice([0.5, -2.0, 4.0]))
        step = rng.integers(8 if i >= 12 else 7)
        if step == 7:
            event = rng.integers(8) if p is not None else 8
            if event < 6:
                log.append(outcome(lambda: p.delVariable(y.ravel()[rng.integers(y.size)])))
            elif event == 6:
                p.loadLP(rowtype=np.array(["L"]), rhs=np.array([1.0]), objcoef=np.zeros(1), start=np.array([0, 1]),
                         rowind=np.array([0], dtype=np.int32), rowcoef=np.ones(1), lb=np.zeros(1), ub=np.ones(1))
            elif event == 7:
                p = None
            gc.collect()
            probe()
            continue
        fns = [lambda: a + b, lambda: a - k * b, lambda: a / k, lambda: k * a - b[::-1], lambda: a == 0,
               lambda: np.array(a[1, 2] - b[0, 1] + 3.0), lambda: np.array(a[2, 0].__iadd__(b[1, 1]))]
        r = outcome(fns[step])
        if isinstance(r, np.ndarray):
            log.append([outcome(lambda: cell_text(c)) for c in r.ravel()])
            if step < 4:
                pool.append(r)
        else:
            log.append(r)
    probe()
    del pool, a, b, r
    gc.collect()
    log.append([sys.getrefcount(v) for v in held])
    return log


@pytest.mark.parametrize("seed", range(16))
def test_checks_read_alike_whatever_the_problem_deleted_before(seed):
    """A problem that never deleted a variable lets operations skip reading the variables of cells its
    tables hold; every cell, error and reference count is that of a problem that deleted one first."""
    assert random_session(seed, False) == random_session(seed, True)


@pytest.mark.parametrize("event", ["delete", "reload"])
def test_cells_made_before_a_deletion_refuse_their_deleted_variables(event):
    """Cells whose variables went refuse every operation, also once new cells of the problem's live
    variables were made since."""
    p, y = problem_vars(2, 3)
    e = y[:, :-1] - 2.0 * y[:, 1:]
    if event == "delete":
        p.delVariable(list(y.ravel()))
    else:
        p.loadLP(rowtype=np.array(["L"]), rhs=np.array([1.0]), objcoef=np.zeros(1), start=np.array([0, 1]),
                 rowind=np.array([0], dtype=np.int32), rowcoef=np.ones(1), lb=np.zeros(1), ub=np.ones(1))
    u = p.addVariables(2)
    fresh = u[:1] - 2.0 * u[1:]
    s, t = u
    for op in (lambda: e + s, lambda: s - e, lambda: e * 2.0, lambda: e / 4.0, lambda: e == 0, lambda: e - e[::-1],
               lambda: fresh - e[0], lambda: e[0, 0] + t, lambda: e[1, 1] <= fresh[0]):
        with pytest.raises(quelvo.ModelError, match="Deleted variable in expression"):
            op()
    assert read(fresh[0] + 1.0) == [(s.index, 1.0), (t.index, -2.0)]


@pytest.mark.parametrize("factor", [-3.0, 0.5, 1.0, 1.0 + 2e-16, 5e-324, 0.0])
def test_scaled_cells_read_as_scaled_expressions_of_their_own_terms(factor):
    """Scalings and comparisons of elementwise cells (whose terms the problem holds) make what they
    make of expressions built term by term."""
    p, y = problem_vars(2, 4)
    cells_ = (y[:, :-1] - 0.4 * y[:, 1:] + 1.5).ravel()
    terms = [y[i, j] - 0.4 * y[i, j + 1] + 1.5 for i in range(2) for j in range(3)]
    for c, t in zip(cells_, terms):
        made = []
        for e in (c, t):
            d = e * factor
            r = [e / 4.0, factor * e, e == 0, e <= factor]
            if isinstance(d, quelvo.expression):
                d += y[0, 0]                    # the copy is the copy's alone
            made.append([str(d), str(e)] + [cell_text(x) for x in r])
        assert made[0] == made[1]

"""Small nonlinear test problems with known optima, each stated once in a neutral form.

A problem is its objective and rows as Python functions of (x, m): x is a sequence of the tool's
variables (or numbers), m the tool's module of functions (sin, cos, exp, log, sqrt), so one
statement serves every tool. Rows are (function, lower, upper) with None for an absent bound.

The first group is from the Hock-Schittkowski collection (problem numbers as published there),
with the published starting points, bounds and optimal objective values. The second group is
constructed here: small QCQPs solved by hand and non-convex MIQPs whose optima come from
enumerating the integer points (the continuous parts solved in closed form); the enumeration is
in this file, apart from every solver."""
import itertools
import math
from dataclasses import dataclass, field

INF = math.inf
S2, S3 = math.sqrt(2.0), math.sqrt(3.0)


@dataclass
class Problem:
    name: str
    x0: list
    lb: list
    ub: list
    f: object                       # (x, m) -> objective (minimised)
    rows: list = field(default_factory=list)   # [(g, lo, hi)]
    fstar: float = 0.0              # published (or hand / brute-force) optimal objective
    integer: list = field(default_factory=list)  # indices of integer columns
    quadratic: bool = False         # objective and rows of degree <= 2 (SCIP's quadratic set)
    funcs: tuple = ()               # functions of m used (sin, exp ...)
    source: str = "HS"
    large: bool = False             # of the large set (nonlinear.py --large)
    multistart: bool = False        # non-convex: its optimum is the best of several local ones

    @property
    def n(self):
        return len(self.x0)


def free(n):
    return [-INF] * n, [INF] * n


P = []


def hs(num, x0, f, rows=(), lb=None, ub=None, fstar=0.0, quadratic=False, funcs=()):
    n = len(x0)
    lo, hi = free(n)
    P.append(Problem(f"hs{num:03d}", list(map(float, x0)), lb or lo, ub or hi, f, list(rows), fstar,
                     quadratic=quadratic, funcs=funcs, source=f"HS {num}"))


def rosen(x):
    return 100 * (x[1] - x[0] ** 2) ** 2 + (1 - x[0]) ** 2


# ---- Hock-Schittkowski ----
hs(1, [-2, 1], lambda x, m: rosen(x), lb=[-INF, -1.5], fstar=0.0)
hs(2, [-2, 1], lambda x, m: rosen(x), lb=[-INF, 1.5], fstar=0.0504261879)
hs(3, [10, 1], lambda x, m: x[1] + 1e-5 * (x[1] - x[0]) ** 2, lb=[-INF, 0], fstar=0.0, quadratic=True)
hs(4, [1.125, 0.125], lambda x, m: (x[0] + 1) ** 3 / 3 + x[1], lb=[1, 0], fstar=8 / 3)
hs(5, [0, 0], lambda x, m: m.sin(x[0] + x[1]) + (x[0] - x[1]) ** 2 - 1.5 * x[0] + 2.5 * x[1] + 1,
   lb=[-1.5, -3], ub=[4, 3], fstar=-S3 / 2 - math.pi / 3, funcs=("sin",))
hs(6, [-1.2, 1], lambda x, m: (1 - x[0]) ** 2, [(lambda x, m: 10 * (x[1] - x[0] ** 2), 0, 0)], fstar=0.0,
   quadratic=True)
hs(7, [2, 2], lambda x, m: m.log(1 + x[0] ** 2) - x[1],
   [(lambda x, m: (1 + x[0] ** 2) ** 2 + x[1] ** 2 - 4, 0, 0)], fstar=-S3, funcs=("log",))
hs(9, [0, 0], lambda x, m: m.sin(math.pi * x[0] / 12) * m.cos(math.pi * x[1] / 16),
   [(lambda x, m: 4 * x[0] - 3 * x[1], 0, 0)], fstar=-0.5, funcs=("sin", "cos"))
hs(10, [-10, 10], lambda x, m: x[0] - x[1],
   [(lambda x, m: -3 * x[0] ** 2 + 2 * x[0] * x[1] - x[1] ** 2 + 1, 0, None)], fstar=-1.0, quadratic=True)
hs(11, [4.9, 0.1], lambda x, m: (x[0] - 5) ** 2 + x[1] ** 2 - 25,
   [(lambda x, m: -x[0] ** 2 + x[1], 0, None)], fstar=-8.498464223, quadratic=True)
hs(12, [0, 0], lambda x, m: 0.5 * x[0] ** 2 + x[1] ** 2 - x[0] * x[1] - 7 * x[0] - 7 * x[1],
   [(lambda x, m: 25 - 4 * x[0] ** 2 - x[1] ** 2, 0, None)], fstar=-30.0, quadratic=True)
hs(14, [2, 2], lambda x, m: (x[0] - 2) ** 2 + (x[1] - 1) ** 2,
   [(lambda x, m: x[0] - 2 * x[1] + 1, 0, 0), (lambda x, m: -x[0] ** 2 / 4 - x[1] ** 2 + 1, 0, None)],
   fstar=9 - 2.875 * math.sqrt(7), quadratic=True)
hs(15, [-2, 1], lambda x, m: rosen(x),
   [(lambda x, m: x[0] * x[1] - 1, 0, None), (lambda x, m: x[0] + x[1] ** 2, 0, None)],
   ub=[0.5, INF], fstar=306.5)
hs(18, [2, 2], lambda x, m: 0.01 * x[0] ** 2 + x[1] ** 2,
   [(lambda x, m: x[0] * x[1] - 25, 0, None), (lambda x, m: x[0] ** 2 + x[1] ** 2 - 25, 0, None)],
   lb=[2, 0], ub=[50, 50], fstar=5.0, quadratic=True)
hs(22, [2, 2], lambda x, m: (x[0] - 2) ** 2 + (x[1] - 1) ** 2,
   [(lambda x, m: -x[0] - x[1] + 2, 0, None), (lambda x, m: -x[0] ** 2 + x[1], 0, None)],
   fstar=1.0, quadratic=True)
hs(23, [3, 1], lambda x, m: x[0] ** 2 + x[1] ** 2,
   [(lambda x, m: x[0] + x[1] - 1, 0, None), (lambda x, m: x[0] ** 2 + x[1] ** 2 - 1, 0, None),
    (lambda x, m: 9 * x[0] ** 2 + x[1] ** 2 - 9, 0, None), (lambda x, m: x[0] ** 2 - x[1], 0, None),
    (lambda x, m: x[1] ** 2 - x[0], 0, None)],
   lb=[-50, -50], ub=[50, 50], fstar=2.0, quadratic=True)
hs(26, [-2.6, 2, 2], lambda x, m: (x[0] - x[1]) ** 2 + (x[1] - x[2]) ** 4,
   [(lambda x, m: (1 + x[1] ** 2) * x[0] + x[2] ** 4 - 3, 0, 0)], fstar=0.0)
hs(27, [2, 2, 2], lambda x, m: 0.01 * (x[0] - 1) ** 2 + (x[1] - x[0] ** 2) ** 2,
   [(lambda x, m: x[0] + x[2] ** 2 + 1, 0, 0)], fstar=0.04)
hs(29, [1, 1, 1], lambda x, m: -x[0] * x[1] * x[2],
   [(lambda x, m: -x[0] ** 2 - 2 * x[1] ** 2 - 4 * x[2] ** 2 + 48, 0, None)], fstar=-16 * S2)
hs(30, [1, 1, 1], lambda x, m: x[0] ** 2 + x[1] ** 2 + x[2] ** 2,
   [(lambda x, m: x[0] ** 2 + x[1] ** 2 - 1, 0, None)],
   lb=[1, -10, -10], ub=[10, 10, 10], fstar=1.0, quadratic=True)
hs(31, [1, 1, 1], lambda x, m: 9 * x[0] ** 2 + x[1] ** 2 + 9 * x[2] ** 2,
   [(lambda x, m: x[0] * x[1] - 1, 0, None)],
   lb=[-10, 1, -10], ub=[10, 10, 1], fstar=6.0, quadratic=True)
hs(32, [0.1, 0.7, 0.2], lambda x, m: (x[0] + 3 * x[1] + x[2]) ** 2 + 4 * (x[0] - x[1]) ** 2,
   [(lambda x, m: 6 * x[1] + 4 * x[2] - x[0] ** 3 - 3, 0, None),
    (lambda x, m: 1 - x[0] - x[1] - x[2], 0, 0)],
   lb=[0, 0, 0], fstar=1.0)
hs(33, [0, 0, 3], lambda x, m: (x[0] - 1) * (x[0] - 2) * (x[0] - 3) + x[2],
   [(lambda x, m: x[2] ** 2 - x[0] ** 2 - x[1] ** 2, 0, None),
    (lambda x, m: x[0] ** 2 + x[1] ** 2 + x[2] ** 2 - 4, 0, None)],
   lb=[0, 0, 0], ub=[INF, INF, 5], fstar=S2 - 6)
hs(34, [0, 1.05, 2.9], lambda x, m: -x[0],
   [(lambda x, m: x[1] - m.exp(x[0]), 0, None), (lambda x, m: x[2] - m.exp(x[1]), 0, None)],
   lb=[0, 0, 0], ub=[100, 100, 10], fstar=-math.log(math.log(10)), funcs=("exp",))
hs(35, [0.5, 0.5, 0.5],
   lambda x, m: (9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] ** 2 + 2 * x[1] ** 2 + x[2] ** 2
                 + 2 * x[0] * x[1] + 2 * x[0] * x[2]),
   [(lambda x, m: 3 - x[0] - x[1] - 2 * x[2], 0, None)], lb=[0, 0, 0], fstar=1 / 9, quadratic=True)
hs(36, [10, 10, 10], lambda x, m: -x[0] * x[1] * x[2],
   [(lambda x, m: 72 - x[0] - 2 * x[1] - 2 * x[2], 0, None)],
   lb=[0, 0, 0], ub=[20, 11, 42], fstar=-3300.0)
hs(37, [10, 10, 10], lambda x, m: -x[0] * x[1] * x[2],
   [(lambda x, m: 72 - x[0] - 2 * x[1] - 2 * x[2], 0, None),
    (lambda x, m: x[0] + 2 * x[1] + 2 * x[2], 0, None)],
   lb=[0, 0, 0], ub=[42, 42, 42], fstar=-3456.0)
hs(38, [-3, -1, -3, -1],
   lambda x, m: (100 * (x[1] - x[0] ** 2) ** 2 + (1 - x[0]) ** 2 + 90 * (x[3] - x[2] ** 2) ** 2
                 + (1 - x[2]) ** 2 + 10.1 * ((x[1] - 1) ** 2 + (x[3] - 1) ** 2)
                 + 19.8 * (x[1] - 1) * (x[3] - 1)),
   lb=[-10] * 4, ub=[10] * 4, fstar=0.0)
hs(39, [2, 2, 2, 2], lambda x, m: -x[0],
   [(lambda x, m: x[1] - x[0] ** 3 - x[2] ** 2, 0, 0), (lambda x, m: x[0] ** 2 - x[1] - x[3] ** 2, 0, 0)],
   fstar=-1.0)
hs(40, [0.8] * 4, lambda x, m: -x[0] * x[1] * x[2] * x[3],
   [(lambda x, m: x[0] ** 3 + x[1] ** 2 - 1, 0, 0), (lambda x, m: x[0] ** 2 * x[3] - x[2], 0, 0),
    (lambda x, m: x[3] ** 2 - x[1], 0, 0)], fstar=-0.25)
hs(42, [1, 1, 1, 1], lambda x, m: (x[0] - 1) ** 2 + (x[1] - 2) ** 2 + (x[2] - 3) ** 2 + (x[3] - 4) ** 2,
   [(lambda x, m: x[0] - 2, 0, 0), (lambda x, m: x[2] ** 2 + x[3] ** 2 - 2, 0, 0)],
   fstar=28 - 10 * S2, quadratic=True)
hs(43, [0, 0, 0, 0],
   lambda x, m: (x[0] ** 2 + x[1] ** 2 + 2 * x[2] ** 2 + x[3] ** 2 - 5 * x[0] - 5 * x[1] - 21 * x[2]
                 + 7 * x[3]),
   [(lambda x, m: 8 - x[0] ** 2 - x[1] ** 2 - x[2] ** 2 - x[3] ** 2 - x[0] + x[1] - x[2] + x[3], 0, None),
    (lambda x, m: 10 - x[0] ** 2 - 2 * x[1] ** 2 - x[2] ** 2 - 2 * x[3] ** 2 + x[0] + x[3], 0, None),
    (lambda x, m: 5 - 2 * x[0] ** 2 - x[1] ** 2 - x[2] ** 2 - 2 * x[0] + x[1] + x[3], 0, None)],
   fstar=-44.0, quadratic=True)
hs(46, [S2 / 2, 1.75, 0.5, 2, 2],
   lambda x, m: (x[0] - x[1]) ** 2 + (x[2] - 1) ** 2 + (x[3] - 1) ** 4 + (x[4] - 1) ** 6,
   [(lambda x, m: x[0] ** 2 * x[3] + m.sin(x[3] - x[4]) - 1, 0, 0),
    (lambda x, m: x[1] + x[2] ** 4 * x[3] ** 2 - 2, 0, 0)], fstar=0.0, funcs=("sin",))
hs(48, [3, 5, -3, 2, -2], lambda x, m: (x[0] - 1) ** 2 + (x[1] - x[2]) ** 2 + (x[3] - x[4]) ** 2,
   [(lambda x, m: x[0] + x[1] + x[2] + x[3] + x[4] - 5, 0, 0),
    (lambda x, m: x[2] - 2 * (x[3] + x[4]) + 3, 0, 0)], fstar=0.0, quadratic=True)
A56, B56 = math.asin(math.sqrt(1 / 4.2)), math.asin(math.sqrt(5 / 7.2))
hs(56, [1, 1, 1, A56, A56, A56, B56], lambda x, m: -x[0] * x[1] * x[2],
   [(lambda x, m: x[0] - 4.2 * m.sin(x[3]) ** 2, 0, 0), (lambda x, m: x[1] - 4.2 * m.sin(x[4]) ** 2, 0, 0),
    (lambda x, m: x[2] - 4.2 * m.sin(x[5]) ** 2, 0, 0),
    (lambda x, m: x[0] + 2 * x[1] + 2 * x[2] - 7.2 * m.sin(x[6]) ** 2, 0, 0)],
   fstar=-3.456, funcs=("sin",))
hs(60, [2, 2, 2], lambda x, m: (x[0] - 1) ** 2 + (x[0] - x[1]) ** 2 + (x[1] - x[2]) ** 4,
   [(lambda x, m: x[0] * (1 + x[1] ** 2) + x[2] ** 4 - 4 - 3 * S2, 0, 0)],
   lb=[-10] * 3, ub=[10] * 3, fstar=0.03256820025)
hs(65, [-5, 5, 0], lambda x, m: (x[0] - x[1]) ** 2 + (x[0] + x[1] - 10) ** 2 / 9 + (x[2] - 5) ** 2,
   [(lambda x, m: 48 - x[0] ** 2 - x[1] ** 2 - x[2] ** 2, 0, None)],
   lb=[-4.5, -4.5, -5], ub=[4.5, 4.5, 5], fstar=0.9535288567, quadratic=True)
hs(71, [1, 5, 5, 1], lambda x, m: x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2],
   [(lambda x, m: x[0] * x[1] * x[2] * x[3] - 25, 0, None),
    (lambda x, m: x[0] ** 2 + x[1] ** 2 + x[2] ** 2 + x[3] ** 2 - 40, 0, 0)],
   lb=[1] * 4, ub=[5] * 4, fstar=17.0140173)
hs(77, [2] * 5, lambda x, m: ((x[0] - 1) ** 2 + (x[0] - x[1]) ** 2 + (x[2] - 1) ** 2 + (x[3] - 1) ** 4
                              + (x[4] - 1) ** 6),
   [(lambda x, m: x[0] ** 2 * x[3] + m.sin(x[3] - x[4]) - 2 * S2, 0, 0),
    (lambda x, m: x[1] + x[2] ** 4 * x[3] ** 2 - 8 - S2, 0, 0)], fstar=0.24150513, funcs=("sin",))
HS78_ROWS = [(lambda x, m: x[0] ** 2 + x[1] ** 2 + x[2] ** 2 + x[3] ** 2 + x[4] ** 2 - 10, 0, 0),
             (lambda x, m: x[1] * x[2] - 5 * x[3] * x[4], 0, 0),
             (lambda x, m: x[0] ** 3 + x[1] ** 3 + 1, 0, 0)]
hs(78, [-2, 1.5, 2, -1, -1], lambda x, m: x[0] * x[1] * x[2] * x[3] * x[4], HS78_ROWS, fstar=-2.91970041)
hs(79, [2] * 5, lambda x, m: ((x[0] - 1) ** 2 + (x[0] - x[1]) ** 2 + (x[1] - x[2]) ** 2 + (x[2] - x[3]) ** 4
                              + (x[3] - x[4]) ** 4),
   [(lambda x, m: x[0] + x[1] ** 2 + x[2] ** 3 - 2 - 3 * S2, 0, 0),
    (lambda x, m: x[1] - x[2] ** 2 + x[3] + 2 - 2 * S2, 0, 0), (lambda x, m: x[0] * x[4] - 2, 0, 0)],
   fstar=0.0787768209)
hs(80, [-2, 2, 2, -1, -1], lambda x, m: m.exp(x[0] * x[1] * x[2] * x[3] * x[4]), HS78_ROWS,
   lb=[-2.3, -2.3, -3.2, -3.2, -3.2], ub=[2.3, 2.3, 3.2, 3.2, 3.2], fstar=0.0539498478, funcs=("exp",))
hs(81, [-2, 2, 2, -1, -1],
   lambda x, m: m.exp(x[0] * x[1] * x[2] * x[3] * x[4]) - 0.5 * (x[0] ** 3 + x[1] ** 3 + 1) ** 2, HS78_ROWS,
   lb=[-2.3, -2.3, -3.2, -3.2, -3.2], ub=[2.3, 2.3, 3.2, 3.2, 3.2], fstar=0.0539498478, funcs=("exp",))
hs(100, [1, 2, 0, 4, 0, 1, 1],
   lambda x, m: ((x[0] - 10) ** 2 + 5 * (x[1] - 12) ** 2 + x[2] ** 4 + 3 * (x[3] - 11) ** 2 + 10 * x[4] ** 6
                 + 7 * x[5] ** 2 + x[6] ** 4 - 4 * x[5] * x[6] - 10 * x[5] - 8 * x[6]),
   [(lambda x, m: 127 - 2 * x[0] ** 2 - 3 * x[1] ** 4 - x[2] - 4 * x[3] ** 2 - 5 * x[4], 0, None),
    (lambda x, m: 282 - 7 * x[0] - 3 * x[1] - 10 * x[2] ** 2 - x[3] + x[4], 0, None),
    (lambda x, m: 196 - 23 * x[0] - x[1] ** 2 - 6 * x[5] ** 2 + 8 * x[6], 0, None),
    (lambda x, m: -4 * x[0] ** 2 - x[1] ** 2 + 3 * x[0] * x[1] - 2 * x[2] ** 2 - 5 * x[5] + 11 * x[6], 0, None)],
   fstar=680.6300573)
hs(113, [2, 3, 5, 5, 1, 2, 7, 3, 6, 10],
   lambda x, m: (x[0] ** 2 + x[1] ** 2 + x[0] * x[1] - 14 * x[0] - 16 * x[1] + (x[2] - 10) ** 2
                 + 4 * (x[3] - 5) ** 2 + (x[4] - 3) ** 2 + 2 * (x[5] - 1) ** 2 + 5 * x[6] ** 2
                 + 7 * (x[7] - 11) ** 2 + 2 * (x[8] - 10) ** 2 + (x[9] - 7) ** 2 + 45),
   [(lambda x, m: 105 - 4 * x[0] - 5 * x[1] + 3 * x[6] - 9 * x[7], 0, None),
    (lambda x, m: -10 * x[0] + 8 * x[1] + 17 * x[6] - 2 * x[7], 0, None),
    (lambda x, m: 8 * x[0] - 2 * x[1] - 5 * x[8] + 2 * x[9] + 12, 0, None),
    (lambda x, m: -3 * (x[0] - 2) ** 2 - 4 * (x[1] - 3) ** 2 - 2 * x[2] ** 2 + 7 * x[3] + 120, 0, None),
    (lambda x, m: -5 * x[0] ** 2 - 8 * x[1] - (x[2] - 6) ** 2 + 2 * x[3] + 40, 0, None),
    (lambda x, m: -0.5 * (x[0] - 8) ** 2 - 2 * (x[1] - 4) ** 2 - 3 * x[4] ** 2 + x[5] + 30, 0, None),
    (lambda x, m: -x[0] ** 2 - 2 * (x[1] - 2) ** 2 + 2 * x[0] * x[1] - 14 * x[4] + 6 * x[5], 0, None),
    (lambda x, m: 3 * x[0] - 6 * x[1] - 12 * (x[8] - 8) ** 2 + 7 * x[9], 0, None)],
   fstar=24.3062091, quadratic=True)


# ---- constructed: QCQPs with optima by hand ----
def own(name, x0, lb, ub, f, rows, fstar, integer=(), quadratic=True):
    P.append(Problem(name, list(map(float, x0)), list(lb), list(ub), f, list(rows), fstar,
                     integer=list(integer), quadratic=quadratic, source="constructed"))


# min -x - y in the unit disc: (1/sqrt2, 1/sqrt2)
own("qcqp-disc", [0, 0], [-INF] * 2, [INF] * 2, lambda x, m: -x[0] - x[1],
    [(lambda x, m: x[0] ** 2 + x[1] ** 2, None, 1)], -S2)
# bilinear objective on a simplex: -x y with x + y <= 4 in [0, 3]^2 is least at x = y = 2
own("qcqp-bilinear", [0.5, 2.5], [0, 0], [3, 3], lambda x, m: -x[0] * x[1],
    [(lambda x, m: x[0] + x[1], None, 4)], -4.0)
# nearest point to the origin on the hyperbola branch x y >= 1, x, y >= 0: (1, 1)
own("qcqp-hyperbola", [3, 0.5], [0, 0], [INF, INF], lambda x, m: x[0] ** 2 + x[1] ** 2,
    [(lambda x, m: x[0] * x[1], 1, None)], 2.0)
# projection of (2, 1) onto the unit disc: distance sqrt5 - 1
own("qcqp-project", [0, 0], [-INF] * 2, [INF] * 2, lambda x, m: (x[0] - 2) ** 2 + (x[1] - 1) ** 2,
    [(lambda x, m: x[0] ** 2 + x[1] ** 2, None, 1)], 6 - 2 * math.sqrt(5))
# outside a disc, inside a box: min x + y with x^2 + y^2 >= 4, x, y in [0, 3]: a corner (2, 0) or (0, 2)
own("qcqp-annulus", [2, 2], [0, 0], [3, 3], lambda x, m: x[0] + x[1],
    [(lambda x, m: x[0] ** 2 + x[1] ** 2, 4, None)], 2.0)


# ---- constructed: non-convex MIQPs, optima by enumeration ----
def brute_pure(f, box, rows=()):
    best = INF
    for z in itertools.product(*[range(a, b + 1) for a, b in box]):
        if all((lo is None or g(z, math) >= lo - 1e-12) and (hi is None or g(z, math) <= hi + 1e-12)
               for g, lo, hi in rows):
            best = min(best, f(z, math))
    return best


def miqp_pure(name, x0, box, f, rows=()):
    own(name, x0, [a for a, _ in box], [b for _, b in box], f, rows, brute_pure(f, box, rows),
        integer=range(len(box)))


# an indefinite form over a box of integers
miqp_pure("miqp-indefinite", [0, 0, 0], [(-3, 3)] * 3,
          lambda x, m: x[0] * x[1] - x[1] * x[2] + 0.5 * x[0] ** 2 - x[2] ** 2 / 4 + x[0] - 2 * x[1])
# integer points in a disc, largest coordinate sum
miqp_pure("miqcqp-disc", [0, 0], [(0, 5)] * 2, lambda x, m: -x[0] - 2 * x[1],
          [(lambda x, m: x[0] ** 2 + x[1] ** 2, None, 10)])
# a concave objective over integers with a knapsack row
miqp_pure("miqp-concave", [1, 1, 1], [(0, 4)] * 3,
          lambda x, m: -(x[0] - 1) ** 2 - (x[1] - 2) ** 2 - 2 * x[2] ** 2,
          [(lambda x, m: 2 * x[0] + 3 * x[1] + 4 * x[2], None, 12)])


# mixed: integers z in [0, 3]^2 and a continuous y; for fixed z the best y is the mean
# (z1 + 2 z2 - 1) / 2 of the two targets, so the objective is enumerated over z with y in closed form.
def _mixed_f(x, m):
    z1, z2, y = x
    return (y - z1) ** 2 + (y - 2 * z2 + 1) ** 2 - z1 * z2


def _mixed_star():
    best = INF
    for z1, z2 in itertools.product(range(4), range(4)):
        y = (z1 + 2 * z2 - 1) / 2
        best = min(best, _mixed_f((z1, z2, y), math))
    return best


own("miqp-mixed", [0, 0, 0], [0, 0, -10], [3, 3, 10], _mixed_f, [], _mixed_star(), integer=[0, 1])


# ---- large problems (bench/nonlinear.py --large) ----
# Optima by hand where they have a closed form; the others are Ipopt's from the same start,
# recorded here (CasADi 3.8.2, Ipopt's tol 1e-10).
def total(terms, m):
    """The sum of many terms in each tool's own way (one node, not a chain of additions)."""
    terms = list(terms)
    if hasattr(m, "Sum"):
        return m.Sum(terms)
    if hasattr(m, "vertcat"):
        return m.sum1(m.vertcat(*terms))
    return math.fsum(terms)


def big(name, x0, lb, ub, f, rows, fstar, source, multistart=False):
    P.append(Problem(name, list(map(float, x0)), list(lb), list(ub), f, list(rows), fstar, source=source,
                     large=True, multistart=multistart))


# chained Rosenbrock from (-1.2, 1, -1.2, 1, ...): least value 0 at (1, ..., 1); another local
# minimum (3.98662385 at n >= 4, x1 near -0.993) is where Ipopt ends from this start
def _rosen(n):
    big(f"rosenbrock-{n}", [-1.2 if i % 2 == 0 else 1.0 for i in range(n)], [-INF] * n, [INF] * n,
        lambda x, m, n=n: total((100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2 for i in range(n - 1)), m),
        [], 0.0, "hand")


_rosen(1000)
_rosen(10000)


# Broyden's tridiagonal equations (3 - 2 x_i) x_i - x_{i-1} - 2 x_{i+1} + 1 = 0 (x_0 = x_{n+1} = 0)
# from x = -1, as rows of a problem with a zero objective: any solution is optimal
def _broyden(n):
    def row(i):
        return lambda x, m: (3 - 2 * x[i]) * x[i] - (x[i - 1] if i > 0 else 0) - 2 * (x[i + 1] if i < n - 1 else 0) + 1
    big(f"broyden-{n}", [-1.0] * n, [-INF] * n, [INF] * n, lambda x, m: 0 * x[0], [(row(i), 0, 0) for i in range(n)],
        0.0, "hand")


_broyden(10000)


# maximum entropy: max -sum x log x over x > 0 with sum x = 1 and sum a_i x_i = b, a_i = i / (n - 1):
# x_i = exp(l a_i) / Z with l the root of the moment condition, found here by bisection
def _entropy(n, b=0.3):
    a = [i / (n - 1) for i in range(n)]

    def moment(lam):
        w = [math.exp(lam * (ai - 1)) for ai in a]
        return math.fsum(wi * ai for wi, ai in zip(w, a)) / math.fsum(w)
    lo, hi = -100.0, 100.0
    for _ in range(200):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if moment(mid) < b else (lo, mid)
    w = [math.exp(lo * (ai - 1)) for ai in a]
    z = math.fsum(w)
    xs = [wi / z for wi in w]
    fstar = math.fsum(v * math.log(v) for v in xs)
    big(f"entropy-{n}", [1.0 / n] * n, [1e-12] * n, [INF] * n,
        lambda x, m: total((x[i] * m.log(x[i]) for i in range(n)), m),
        [(lambda x, m: total(x, m), 1, 1), (lambda x, m: total((a[i] * x[i] for i in range(n)), m), b, b)],
        fstar, "hand")


_entropy(10000)


# mean-variance portfolio, 500 assets under a factor model: max expected return with the variance
# sum_k (f_k' w)^2 + sum_i d_i w_i^2 <= s2, sum w = 1, w >= 0; factor exposures y_k = f_k' w are
# columns of their own (rows y_k - f_k' w = 0), so the variance row is sparse
def _portfolio(n=500, k=10, s2=0.02):
    import random
    rng = random.Random(7)
    mu = [0.02 + 0.1 * rng.random() for _ in range(n)]
    F = [[rng.gauss(0, 0.1) for _ in range(n)] for _ in range(k)]
    d = [0.01 + 0.05 * rng.random() for _ in range(n)]

    def expo(j):
        return lambda x, m: x[n + j] - total((F[j][i] * x[i] for i in range(n)), m)
    rows = [(lambda x, m: total(x[:n], m), 1, 1)] + [(expo(j), 0, 0) for j in range(k)]
    rows.append((lambda x, m: total([x[n + j] ** 2 for j in range(k)] + [d[i] * x[i] ** 2 for i in range(n)], m),
                 None, s2))
    big(f"portfolio-{n}", [1.0 / n] * n + [0.0] * k, [0.0] * n + [-INF] * k, [INF] * (n + k),
        lambda x, m: -total((mu[i] * x[i] for i in range(n)), m), rows, -0.11905177478957772, "Ipopt")


_portfolio()


# optimal control: a nonlinear oscillator x'' = -sin(x) + u steered from (1, 0) over [0, 5] in N steps
# (explicit Euler), min the control effort plus the final state: about 2 N + 2 + N columns
def _control(N=3333, T=5.0):
    h = T / N
    nx = N + 1
    # columns: p_0..p_N, v_0..v_N, u_0..u_{N-1}
    def P_(i): return i
    def V_(i): return nx + i
    def U_(i): return 2 * nx + i
    rows = [(lambda x, m: x[P_(0)], 1, 1), (lambda x, m: x[V_(0)], 0, 0)]
    for i in range(N):
        rows.append((lambda x, m, i=i: x[P_(i + 1)] - x[P_(i)] - h * x[V_(i)], 0, 0))
        rows.append((lambda x, m, i=i: x[V_(i + 1)] - x[V_(i)] - h * (-m.sin(x[P_(i)]) + x[U_(i)]), 0, 0))
    n = 2 * nx + N
    big(f"control-{n}", [0.0] * n, [-INF] * (2 * nx) + [-2.0] * N, [INF] * (2 * nx) + [2.0] * N,
        lambda x, m: total([h * x[U_(i)] ** 2 for i in range(N)] + [10 * x[P_(N)] ** 2, 10 * x[V_(N)] ** 2], m),
        rows, 0.36338140096754945, "Ipopt")


_control()


# non-convex, for multistart: Styblinski-Tang in 4 dimensions over [-5, 5]^4, sum (x^4 - 16 x^2 + 5 x) / 2;
# separable, so the least value is 4 times the one-dimensional one, at x_i = -2.903534 (found here
# on a fine grid refined by Newton steps); a local method from 0.5 ends in another of its 2^4 minima
def _styblinski(n=4):
    g = lambda t: (t ** 4 - 16 * t ** 2 + 5 * t) / 2
    t = min((i / 1000 for i in range(-5000, 5001)), key=g)
    for _ in range(50):
        t -= (4 * t ** 3 - 32 * t + 5) / (12 * t ** 2 - 32)
    big(f"styblinski-{n}", [0.5] * n, [-5.0] * n, [5.0] * n,
        lambda x, m: total(((x[i] ** 4 - 16 * x[i] ** 2 + 5 * x[i]) / 2 for i in range(n)), m), [], n * g(t),
        "hand", multistart=True)


_styblinski()


# ---- the large set's second group: problems of kinds no method here was tuned on ----
# Each stated here from its mathematical definition. f* is the published optimum where one is known
# ("HS n") and otherwise Ipopt's value from the same start at tol 1e-10 ("Ipopt"); on the non-convex
# ones another first-order point is a legitimate end of a local method, and the table says which.

def _hs_large(num, x0, lb, ub, f, rows, fstar, source=None):
    big(f"hs{num:03d}", x0, lb, ub, f, rows, fstar, source or f"HS {num}")


# HS 104: a reactor design, signomial objective and rows, 0.1 <= x <= 10
def _hs104_f(x, m):
    return 0.4 * x[0] ** 0.67 * x[6] ** -0.67 + 0.4 * x[1] ** 0.67 * x[7] ** -0.67 + 10 - x[0] - x[1]


_hs_large(104, [6, 3, 0.4, 0.2, 6, 6, 1, 0.5], [0.1] * 8, [10.0] * 8, _hs104_f,
          [(lambda x, m: 1 - 0.0588 * x[4] * x[6] - 0.1 * x[0], 0, None),
           (lambda x, m: 1 - 0.0588 * x[5] * x[7] - 0.1 * x[0] - 0.1 * x[1], 0, None),
           (lambda x, m: 1 - 4 * x[2] / x[4] - 2 * x[2] ** -0.71 / x[4] - 0.0588 * x[2] ** -1.3 * x[6], 0, None),
           (lambda x, m: 1 - 4 * x[3] / x[5] - 2 * x[3] ** -0.71 / x[5] - 0.0588 * x[3] ** -1.3 * x[7], 0, None),
           (_hs104_f, 0.1, 4.2)],
          3.9511634396)

# HS 106: heat exchanger design, bilinear rows over widely scaled bounds
_hs_large(106, [5000, 5000, 5000, 200, 350, 150, 225, 425], [100, 1000, 1000] + [10] * 5,
          [10000] * 3 + [1000] * 5, lambda x, m: x[0] + x[1] + x[2],
          [(lambda x, m: 1 - 0.0025 * (x[3] + x[5]), 0, None),
           (lambda x, m: 1 - 0.0025 * (x[4] + x[6] - x[3]), 0, None),
           (lambda x, m: 1 - 0.01 * (x[7] - x[4]), 0, None),
           (lambda x, m: x[0] * x[5] - 833.33252 * x[3] - 100 * x[0] + 83333.333, 0, None),
           (lambda x, m: x[1] * x[6] - 1250 * x[4] - x[1] * x[3] + 1250 * x[3], 0, None),
           (lambda x, m: x[2] * x[7] - 1250000 - x[2] * x[4] + 2500 * x[4], 0, None)],
          7049.24802052867)

# HS 108: the largest hexagon of diameter 1 (non-convex, quadratic)
_hs_large(108, [1.0] * 9, [-INF] * 8 + [0.0], [INF] * 9,
          lambda x, m: -0.5 * (x[0] * x[3] - x[1] * x[2] + x[2] * x[8] - x[4] * x[8] + x[4] * x[7] - x[5] * x[6]),
          [(lambda x, m: 1 - x[2] ** 2 - x[3] ** 2, 0, None),
           (lambda x, m: 1 - x[8] ** 2, 0, None),
           (lambda x, m: 1 - x[4] ** 2 - x[5] ** 2, 0, None),
           (lambda x, m: 1 - x[0] ** 2 - (x[1] - x[8]) ** 2, 0, None),
           (lambda x, m: 1 - (x[0] - x[4]) ** 2 - (x[1] - x[5]) ** 2, 0, None),
           (lambda x, m: 1 - (x[0] - x[6]) ** 2 - (x[1] - x[7]) ** 2, 0, None),
           (lambda x, m: 1 - (x[2] - x[4]) ** 2 - (x[3] - x[5]) ** 2, 0, None),
           (lambda x, m: 1 - (x[2] - x[6]) ** 2 - (x[3] - x[7]) ** 2, 0, None),
           (lambda x, m: 1 - x[6] ** 2 - (x[7] - x[8]) ** 2, 0, None),
           (lambda x, m: x[0] * x[3] - x[1] * x[2], 0, None),
           (lambda x, m: x[2] * x[8], 0, None),
           (lambda x, m: -x[4] * x[8], 0, None),
           (lambda x, m: x[4] * x[7] - x[5] * x[6], 0, None)],
          -S3 / 2)

# HS 110: logarithms and a product over a box
_hs_large(110, [9.0] * 10, [2.001] * 10, [9.999] * 10,
          lambda x, m: (sum(m.log(x[i] - 2) ** 2 + m.log(10 - x[i]) ** 2 for i in range(10))
                        - (x[0] * x[1] * x[2] * x[3] * x[4] * x[5] * x[6] * x[7] * x[8] * x[9]) ** 0.2),
          [], -45.77846971)

# HS 111 and 112: a chemical equilibrium, in exponential and in plain variables
_CHEM = [-6.089, -17.164, -34.054, -5.914, -24.721, -14.986, -24.100, -10.708, -26.662, -22.179]
_CHEM_ROWS = [([1, 2, 2, 0, 0, 1, 0, 0, 0, 1], 2.0), ([0, 0, 0, 1, 2, 1, 1, 0, 0, 0], 1.0),
              ([0, 0, 1, 0, 0, 0, 1, 1, 2, 1], 1.0)]


def _hs111_f(x, m):
    s = m.log(sum(m.exp(x[k]) for k in range(10)))
    return sum(m.exp(x[j]) * (_CHEM[j] + x[j] - s) for j in range(10))


def _hs112_f(x, m):
    s = sum(x[k] for k in range(10))
    return sum(x[j] * (_CHEM[j] + m.log(x[j] / s)) for j in range(10))


_hs_large(111, [-2.3] * 10, [-100.0] * 10, [100.0] * 10, _hs111_f,
          [(lambda x, m, a=a: sum(a[j] * m.exp(x[j]) for j in range(10) if a[j]), b, b) for a, b in _CHEM_ROWS],
          -47.76109026)
_hs_large(112, [0.1] * 10, [1e-6] * 10, [INF] * 10, _hs112_f,
          [(lambda x, m, a=a: sum(a[j] * x[j] for j in range(10) if a[j]), b, b) for a, b in _CHEM_ROWS],
          -47.76109026)

# HS 114: an alkylation process, rows of very different scales
_A, _B = 0.99, 0.9


def _g114(x):
    return (35.82 - 0.222 * x[9] - _B * x[8], -133 + 3 * x[6] - _A * x[9],
            1.12 * x[0] + 0.13167 * x[0] * x[7] - 0.00667 * x[0] * x[7] ** 2 - _A * x[3],
            57.425 + 1.098 * x[7] - 0.038 * x[7] ** 2 + 0.325 * x[5] - _A * x[6])


_hs_large(114, [1745, 12000, 110, 3048, 1974, 89.2, 92.8, 8, 3.6, 145],
          [1e-5] * 5 + [85, 90, 3, 1.2, 145], [2000, 16000, 120, 5000, 2000, 93, 95, 12, 4, 162],
          lambda x, m: 5.04 * x[0] + 0.035 * x[1] + 10 * x[2] + 3.36 * x[4] - 0.063 * x[3] * x[6],
          [(lambda x, m: _g114(x)[0], 0, None),
           (lambda x, m: _g114(x)[1], 0, None),
           (lambda x, m: -_g114(x)[0] + x[8] * (1 / _B - _B), 0, None),
           (lambda x, m: -_g114(x)[1] + (1 / _A - _A) * x[9], 0, None),
           (lambda x, m: _g114(x)[2], 0, None),
           (lambda x, m: _g114(x)[3], 0, None),
           (lambda x, m: -_g114(x)[2] + (1 / _A - _A) * x[3], 0, None),
           (lambda x, m: -_g114(x)[3] + (1 / _A - _A) * x[6], 0, None),
           (lambda x, m: 1.22 * x[3] - x[0] - x[4], 0, 0),
           (lambda x, m: 98000 * x[2] / (x[3] * x[8] + 1000 * x[2]) - x[5], 0, 0),
           (lambda x, m: (x[1] + x[4]) / x[0] - x[7], 0, 0)],
          -1768.80696)


# HS 118: a quadratic dispatch with ramping rows
def _hs118_rows():
    rows = []
    for j in range(1, 5):
        for k, up in ((0, 13), (1, 14), (2, 13)):
            rows.append((lambda x, m, a=3 * j + k, b=3 * (j - 1) + k: x[a] - x[b] + 7, 0, up))
    for k, lo in enumerate((60, 50, 70, 85, 100)):
        rows.append((lambda x, m, k=k: x[3 * k] + x[3 * k + 1] + x[3 * k + 2], lo, None))
    return rows


_hs_large(118, [20, 55, 15] + [20, 60, 20] * 4, [8, 43, 3] + [0] * 12, [21, 57, 16] + [90, 120, 60] * 4,
          lambda x, m: sum(2.3 * x[3 * k] + 0.0001 * x[3 * k] ** 2 + 1.7 * x[3 * k + 1] + 0.0001 * x[3 * k + 1] ** 2
                           + 2.2 * x[3 * k + 2] + 0.00015 * x[3 * k + 2] ** 2 for k in range(5)),
          _hs118_rows(), 664.8204500)


# chained Rosenbrock from x_i = i / (n + 1): least value 0 at (1, ..., 1)
def _rosen_ramp(n):
    big(f"rosenbrock-ramp-{n}", [(i + 1) / (n + 1) for i in range(n)], [-INF] * n, [INF] * n,
        lambda x, m, n=n: total((100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2 for i in range(n - 1)), m),
        [], 0.0, "hand")


_rosen_ramp(100)
_rosen_ramp(1000)


# extended Powell singular function from (3, -1, 0, 1, ...): least value 0 at 0, where its Hessian is singular
def _powell(n):
    def f(x, m):
        return total([t for i in range(0, n, 4) for t in (
            (x[i] + 10 * x[i + 1]) ** 2, 5 * (x[i + 2] - x[i + 3]) ** 2, (x[i + 1] - 2 * x[i + 2]) ** 4,
            10 * (x[i] - x[i + 3]) ** 4)], m)
    big(f"powell-{n}", [3.0, -1.0, 0.0, 1.0] * (n // 4), [-INF] * n, [INF] * n, f, [], 0.0, "hand")


_powell(1000)


# a hanging chain of length L between heights a and b over [0, 1] (the centre of mass lowest): height x
# and slope u on nh intervals, x' = u and the length by the trapezoidal rule; non-convex (the length row)
def _chain(nh=400, a=1.0, b=3.0, L=4.0, fstar=5.068621694604019):
    h = 1.0 / nh
    X = lambda i: i  # noqa: E731
    U = lambda i: nh + 1 + i  # noqa: E731

    def arc(x, m, i):
        return m.sqrt(1 + x[U(i)] ** 2)
    rows = [(lambda x, m, i=i: x[X(i + 1)] - x[X(i)] - h / 2 * (x[U(i)] + x[U(i + 1)]), 0, 0) for i in range(nh)]
    rows.append((lambda x, m: total([h / 2 * (arc(x, m, i) + arc(x, m, i + 1)) for i in range(nh)], m), L, L))
    t = [i * h for i in range(nh + 1)]
    lb = [-INF] * (2 * nh + 2)
    ub = [INF] * (2 * nh + 2)
    lb[X(0)] = ub[X(0)] = a
    lb[X(nh)] = ub[X(nh)] = b
    big(f"chain-{2 * nh + 2}", [6 * v * v - 4 * v + 1 for v in t] + [12 * v - 4 for v in t], lb, ub,
        lambda x, m: total([h / 2 * (x[X(i)] * arc(x, m, i) + x[X(i + 1)] * arc(x, m, i + 1)) for i in range(nh)], m),
        rows, fstar, "Ipopt")


_chain()


# control of a Bratu-type equation on the unit square: -Laplacian(y) - lam e^y = u in the interior, y = 0 on
# the boundary (five-point differences on an N x N grid, rows scaled by h^2), least 1/2 sum (y - yd)^2
# + alpha/2 sum u^2 over the grid with yd a bump of height 1 and |u| <= 2; non-convex (the exponential rows)
def _bratu(N=30, lam=2.0, alpha=1e-2):
    h = 1.0 / (N + 1)
    Y = lambda i, j: i * N + j  # noqa: E731
    U = lambda i, j: N * N + i * N + j  # noqa: E731
    yd = [16 * (i + 1) * h * (1 - (i + 1) * h) * (j + 1) * h * (1 - (j + 1) * h) for i in range(N) for j in range(N)]

    def y(x, i, j):
        return x[Y(i, j)] if 0 <= i < N and 0 <= j < N else 0.0

    def row(i, j):
        return lambda x, m: (4 * x[Y(i, j)] - y(x, i - 1, j) - y(x, i + 1, j) - y(x, i, j - 1) - y(x, i, j + 1)
                             - h * h * lam * m.exp(x[Y(i, j)]) - h * h * x[U(i, j)])
    n = 2 * N * N
    big(f"bratu-control-{n}", [0.0] * n, [-INF] * (N * N) + [-2.0] * (N * N), [INF] * (N * N) + [2.0] * (N * N),
        lambda x, m: total([(x[k] - yd[k]) ** 2 / 2 for k in range(N * N)]
                           + [alpha / 2 * x[N * N + k] ** 2 for k in range(N * N)], m),
        [(row(i, j), 0, 0) for i in range(N) for j in range(N)], 72.15241290661179, "Ipopt")


_bratu()


# the area of a surface over an N x N interior grid of the unit square (forward differences on each
# cell) with boundary heights s^2 - t^2: a function of the columns and the formula module
def _surface_area(N):
    h = 1.0 / (N + 1)
    V = lambda i, j: (i - 1) * N + (j - 1)  # noqa: E731

    def v(x, i, j):
        if 1 <= i <= N and 1 <= j <= N:
            return x[V(i, j)]
        return (i * h) ** 2 - (j * h) ** 2

    def cell(x, m, i, j):
        return h * h * m.sqrt(1 + ((v(x, i + 1, j) - v(x, i, j)) / h) ** 2 + ((v(x, i, j + 1) - v(x, i, j)) / h) ** 2)
    return lambda x, m: total([cell(x, m, i, j) for i in range(N + 1) for j in range(N + 1)], m)


# a minimal surface over the unit square (area by forward differences on each cell of an N x N interior
# grid) with boundary heights s^2 - t^2 and an obstacle v >= 0.2 over the middle ninth; convex
def _minsurf(N=40, fstar=1.9352742300452899):
    lb = [0.2 if N / 3 <= i <= 2 * N / 3 and N / 3 <= j <= 2 * N / 3 else -INF for i in range(1, N + 1)
          for j in range(1, N + 1)]
    big(f"minsurf-{N * N}", [0.0] * (N * N), lb, [INF] * (N * N), _surface_area(N), [], fstar, "Ipopt")


_minsurf()


# electrons on the unit sphere (least Coulomb energy of np points): 3 np columns, one row per point;
# non-convex with many local minima, from points drawn with a fixed seed
def _electrons(npt=40):
    import random
    rng = random.Random(11)
    x0 = []
    for _ in range(npt):
        g = [rng.gauss(0, 1) for _ in range(3)]
        r = math.sqrt(sum(c * c for c in g))
        x0 += [c / r for c in g]

    def f(x, m):
        return total([1 / m.sqrt((x[3 * i] - x[3 * j]) ** 2 + (x[3 * i + 1] - x[3 * j + 1]) ** 2
                                 + (x[3 * i + 2] - x[3 * j + 2]) ** 2) for i in range(npt) for j in range(i + 1, npt)], m)
    big(f"electrons-{3 * npt}", x0, [-INF] * (3 * npt), [INF] * (3 * npt), f,
        [(lambda x, m, i=i: x[3 * i] ** 2 + x[3 * i + 1] ** 2 + x[3 * i + 2] ** 2, 1, 1) for i in range(npt)],
        660.6752788346179, "Ipopt")


_electrons()


# catalyst mixing in a tubular reactor: u in [0, 1] mixes the catalysts, x1' = u (10 x2 - x1),
# x2' = u (x1 - 10 x2) - (1 - u) x2 from (1, 0) over [0, 1] (trapezoidal rule on nh intervals);
# most product: least -1 + x1(1) + x2(1); non-convex (bilinear rows)
def _catmix(nh=400):
    h = 1.0 / nh
    Uc = lambda i: i  # noqa: E731
    X1 = lambda i: nh + 1 + i  # noqa: E731
    X2 = lambda i: 2 * (nh + 1) + i  # noqa: E731

    def r1(x, i):
        return x[Uc(i)] * (10 * x[X2(i)] - x[X1(i)])

    def r2(x, i):
        return x[Uc(i)] * (x[X1(i)] - 10 * x[X2(i)]) - (1 - x[Uc(i)]) * x[X2(i)]
    rows = []
    for i in range(nh):
        rows.append((lambda x, m, i=i: x[X1(i + 1)] - x[X1(i)] - h / 2 * (r1(x, i) + r1(x, i + 1)), 0, 0))
        rows.append((lambda x, m, i=i: x[X2(i + 1)] - x[X2(i)] - h / 2 * (r2(x, i) + r2(x, i + 1)), 0, 0))
    n = 3 * (nh + 1)
    lb = [0.0] * (nh + 1) + [-INF] * (2 * nh + 2)
    ub = [1.0] * (nh + 1) + [INF] * (2 * nh + 2)
    lb[X1(0)] = ub[X1(0)] = 1.0
    lb[X2(0)] = ub[X2(0)] = 0.0
    big(f"catmix-{n}", [0.0] * (nh + 1) + [1.0] * (nh + 1) + [0.0] * (nh + 1), lb, ub,
        lambda x, m: -1 + x[X1(nh)] + x[X2(nh)], rows, -0.048056543908366584, "Ipopt")


_catmix()


# a geometric programme: the least volume of a cantilever beam of N unit segments (widths w, heights h)
# under a tip load F, with stress, aspect-ratio and tip-deflection limits; deflections by the recursion
# v_i >= 12 (i - 1/2) F / (E w_i h_i^3) + v_{i+1}, y_i >= 6 (i - 1/3) F / (E w_i h_i^3) + v_{i+1} + y_{i+1}
# (v, y = 0 beyond the tip). Posynomial, so convex in the logarithms: its local optimum is global.
def _beam(N=50, F=1.0, E=1e4, smax=10.0, ymax=1.0):
    W = lambda i: i  # noqa: E731
    H = lambda i: N + i  # noqa: E731
    Vv = lambda i: 2 * N + i  # noqa: E731
    Yv = lambda i: 3 * N + i  # noqa: E731

    def nxt(x, col, i):
        return x[col(i + 1)] if i + 1 < N else 0.0
    rows = []
    for i in range(N):
        k = i + 1  # segment k counted from the tip
        rows.append((lambda x, m, i=i, k=k: 6 * k * F / (x[W(i)] * x[H(i)] ** 2), None, smax))
        rows.append((lambda x, m, i=i: x[H(i)] / x[W(i)], 0.2, 5.0))
        rows.append((lambda x, m, i=i, k=k: x[Vv(i)] - 12 * (k - 0.5) * F / (E * x[W(i)] * x[H(i)] ** 3)
                     - nxt(x, Vv, i), 0, None))
        rows.append((lambda x, m, i=i, k=k: x[Yv(i)] - 6 * (k - 1 / 3) * F / (E * x[W(i)] * x[H(i)] ** 3)
                     - nxt(x, Vv, i) - nxt(x, Yv, i), 0, None))
    rows.append((lambda x, m: x[Yv(0)], None, ymax))
    big(f"beam-gp-{4 * N}", [2.0] * (2 * N) + [1.0] * (2 * N), [0.1] * (2 * N) + [0.0] * (2 * N),
        [10.0] * (2 * N) + [INF] * (2 * N), lambda x, m: total([x[W(i)] * x[H(i)] for i in range(N)], m), rows,
        172.1513006073322, "Ipopt")


_beam()


# the Goddard rocket (as in the COPS set): the greatest final height of a rocket launched vertically from
# rest, with thrust T in [0, Tmax], drag Dc v^2 exp(-hc (h - h0) / h0), gravity g0 (h0 / h)^2 and fuel burnt
# at T / c, until the mass is down to mc m0; the final time free (the step a column), the dynamics by the
# trapezoidal rule on nh intervals; least -h(tf). Starting point as published: h = 1, v = t (1 - t),
# m linear from m0 to mf, T = Tmax / 2 over t = i / nh, step 1 / nh. Non-convex (the dynamics rows).
GODDARD_FSTAR = {200: -1.0128356885367689, 400: -1.012836608429058, 800: -1.012836832760361}  # Ipopt, tol 1e-10


def goddard(nh):
    h0, v0, m0, g0 = 1.0, 0.0, 1.0, 1.0
    hc, mc, vc = 500.0, 0.6, 620.0
    c = 0.5 * math.sqrt(g0 * h0)
    mf = mc * m0
    Dc = 0.5 * vc * m0 / g0
    Tmax = 3.5 * g0 * m0
    H = lambda i: i  # noqa: E731
    V = lambda i: nh + 1 + i  # noqa: E731
    M = lambda i: 2 * (nh + 1) + i  # noqa: E731
    T = lambda i: 3 * (nh + 1) + i  # noqa: E731
    S = 4 * (nh + 1)  # the step tf / nh

    def acc(x, m, i):  # dv/dt at node i
        drag = Dc * x[V(i)] ** 2 * m.exp(-hc * (x[H(i)] - h0) / h0)
        return (x[T(i)] - drag) / x[M(i)] - g0 * (h0 / x[H(i)]) ** 2
    rows = []
    for i in range(1, nh + 1):
        rows.append((lambda x, m, i=i: x[H(i)] - x[H(i - 1)] - 0.5 * x[S] * (x[V(i)] + x[V(i - 1)]), 0, 0))
        rows.append((lambda x, m, i=i: x[V(i)] - x[V(i - 1)] - 0.5 * x[S] * (acc(x, m, i) + acc(x, m, i - 1)), 0, 0))
        rows.append((lambda x, m, i=i: x[M(i)] - x[M(i - 1)] + 0.5 * x[S] * (x[T(i)] + x[T(i - 1)]) / c, 0, 0))
    t = [i / nh for i in range(nh + 1)]
    n = 4 * (nh + 1) + 1
    lb = [h0] * (nh + 1) + [0.0] * (nh + 1) + [mf] * (nh + 1) + [0.0] * (nh + 1) + [0.0]
    ub = [INF] * (2 * (nh + 1)) + [m0] * (nh + 1) + [Tmax] * (nh + 1) + [INF]
    lb[H(0)] = ub[H(0)] = h0
    lb[V(0)] = ub[V(0)] = v0
    lb[M(0)] = ub[M(0)] = m0
    lb[M(nh)] = ub[M(nh)] = mf
    x0 = [1.0] * (nh + 1) + [s * (1 - s) for s in t] + [(mf - m0) * s + m0 for s in t] + [Tmax / 2] * (nh + 1) \
        + [1.0 / nh]
    assert len(x0) == n
    return Problem(f"goddard-{nh}", x0, lb, ub, lambda x, m: -x[H(nh)], rows, GODDARD_FSTAR.get(nh, 0.0),
                   source="Ipopt", large=True, funcs=("exp",))


for _nh in (200, 400, 800):
    P.append(goddard(_nh))

# ---- shapes the nonlinear solver was slowest on against Ipopt, or slowed by its curvature check ----

# Broyden's banded equations (a Jacobian of 7 diagonals: j from i - 5 to i + 1)
# x_i (2 + 5 x_i^2) + 1 - sum_{j != i} x_j (1 + x_j) = 0 from x = -1, as the rows of a problem with a
# zero objective: any solution is optimal
def _broyden_banded(n):
    def row(i):
        near = [j for j in range(max(0, i - 5), min(n, i + 2)) if j != i]
        return lambda x, m: x[i] * (2 + 5 * x[i] ** 2) + 1 - total([x[j] * (1 + x[j]) for j in near], m)
    big(f"broyden-banded-{n}", [-1.0] * n, [-INF] * n, [INF] * n, lambda x, m: 0 * x[0],
        [(row(i), 0, 0) for i in range(n)], 0.0, "hand")


_broyden_banded(1000)
_chain(nh=500, fstar=5.068577790050675)  # Ipopt, tol 1e-10
_minsurf(N=50, fstar=1.9421041451395775)  # Ipopt, tol 1e-10


MINSURF_SADDLE_FSTAR = 1.856961677631906  # Ipopt, tol 1e-10


# a minimal surface over the unit square with the saddle s^2 - t^2 as its boundary and no obstacle
# (its interior the same saddle, to within the differences' error); convex

def _minsurf_saddle(N=70):
    big(f"minsurf-saddle-{N * N}", [0.0] * (N * N), [-INF] * (N * N), [INF] * (N * N), _surface_area(N), [],
        MINSURF_SADDLE_FSTAR, "Ipopt")


_minsurf_saddle()


# a quartic of pairs, sum x_2i x_2i+1 + (x_2i^4 + x_2i+1^4) / 4: a saddle at 0, least -1/2 per pair at
# +-(1, -1) (by hand: -a^2 + a^4 / 2 along x_2i+1 = -x_2i), from a fixed pseudo-random start in [-1, 1]
def _quartic(n):
    start = [((i * 7919) % 2001) / 1000.0 - 1.0 for i in range(n)]
    big(f"quartic-{n}", start, [-INF] * n, [INF] * n,
        lambda x, m: total([x[2 * i] * x[2 * i + 1] + (x[2 * i] ** 4 + x[2 * i + 1] ** 4) / 4 for i in range(n // 2)],
                           m), [], -n / 4, "hand")


_quartic(5000)


# the quartic sum (x_i - i)^4 from x = 2: least 0 at x_i = i (by hand), its Hessian singular there
def _quartic_shifted(n):
    big(f"quartic-shifted-{n}", [2.0] * n, [-INF] * n, [INF] * n,
        lambda x, m: total([(x[i] - (i + 1)) ** 4 for i in range(n)], m), [], 0.0, "hand")


_quartic_shifted(5000)


# min -sum x on sum x^2 = n from the maximum x = -1: least -n at x = 1 (by hand)
def _sphere_from_maximum(n):
    big(f"sphere-from-max-{n}", [-1.0] * n, [-INF] * n, [INF] * n, lambda x, m: -total(x, m),
        [(lambda x, m: total([v * v for v in x], m), n, n)], -float(n), "hand")


_sphere_from_maximum(50)


# 0.5 sum x^2 - 0.5e-6 x1^2 with x1 in [-1000, 1000], from its minimum 0 (by hand)
def _far_bound(n):
    big(f"far-bound-{n}", [0.0] * n, [-1000.0] + [-INF] * (n - 1), [1000.0] + [INF] * (n - 1),
        lambda x, m: 0.5 * total([v * v for v in x], m) - 0.5e-6 * x[0] * x[0], [], 0.0, "hand")


_far_bound(1000)
_far_bound(1002)


# catalytic cracking of gas oil (the shape of the COPS set's parameter estimation): y1' = -(p1 + p3) y1^2,
# y2' = p1 y1^2 - p2 y2, y(0) = (1, 0), the trapezoidal rule on nh intervals of [0, 0.95]; least squares
# of y at 21 observation times (nodes of the grid), the rates p >= 0 started on their bound 0 and y at
# y(0); non-convex (the dynamics rows)
GASOIL_T = [0, 0.025, 0.05, 0.075, 0.1, 0.125, 0.15, 0.175, 0.2, 0.225, 0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55,
            0.65, 0.75, 0.85, 0.95]
GASOIL_Z1 = [1.0, 0.8105, 0.6208, 0.5258, 0.4345, 0.3903, 0.3342, 0.3034, 0.2735, 0.2405, 0.2283, 0.2071, 0.1669,
             0.153, 0.1339, 0.1265, 0.12, 0.099, 0.087, 0.077, 0.069]
GASOIL_Z2 = [0, 0.2, 0.2886, 0.301, 0.3215, 0.3123, 0.2716, 0.2551, 0.2258, 0.1959, 0.1789, 0.1457, 0.1198, 0.0909,
             0.0719, 0.0561, 0.046, 0.028, 0.019, 0.014, 0.01]
GASOIL_FSTAR = {760: 0.0052386246310895}  # Ipopt, tol 1e-10


def _gasoil(nh=760):
    h = 0.95 / nh
    Y1 = lambda i: 3 + i  # noqa: E731
    Y2 = lambda i: 3 + nh + 1 + i  # noqa: E731

    def d1(x, i):
        return -(x[0] + x[2]) * x[Y1(i)] ** 2

    def d2(x, i):
        return x[0] * x[Y1(i)] ** 2 - x[1] * x[Y2(i)]
    rows = []
    for i in range(nh):
        rows.append((lambda x, m, i=i: x[Y1(i + 1)] - x[Y1(i)] - h / 2 * (d1(x, i) + d1(x, i + 1)), 0, 0))
        rows.append((lambda x, m, i=i: x[Y2(i + 1)] - x[Y2(i)] - h / 2 * (d2(x, i) + d2(x, i + 1)), 0, 0))
    at = [round(t / h) for t in GASOIL_T]
    n = 3 + 2 * (nh + 1)
    lb = [0.0] * 3 + [-INF] * (2 * (nh + 1))
    ub = [INF] * n
    lb[Y1(0)] = ub[Y1(0)] = 1.0
    lb[Y2(0)] = ub[Y2(0)] = 0.0
    big(f"gasoil-{n}", [0.0] * 3 + [1.0] * (nh + 1) + [0.0] * (nh + 1), lb, ub,
        lambda x, m: total([(x[Y1(k)] - z) ** 2 for k, z in zip(at, GASOIL_Z1)]
                           + [(x[Y2(k)] - z) ** 2 for k, z in zip(at, GASOIL_Z2)], m),
        rows, GASOIL_FSTAR.get(nh, 0.0), "Ipopt")


_gasoil()


PROBLEMS = {p.name: p for p in P if not p.large}
LARGE = {p.name: p for p in P if p.large}

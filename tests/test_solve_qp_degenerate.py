"""Small convex QPs without an interior to move in or with optimal points that run off without end:
a row and a bound (or a fixed column) that leave a column a single point, to rounding; columns in no
row, free or with one side; a flat direction along the optimal face. Every algorithm flag reaches the
optimum. Each optimum is known independently: by hand, or by a KKT certificate (x0, y0, z0) checked
here in NumPy, the QP convex by construction; the answers' multipliers are checked the same way."""
import math

import numpy as np
import pytest
import scipy.sparse as sp

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import assert_first_order, load

inf = math.inf


def qp(n, Q, q, A, rlo, rup, clo, cup):
    """P (symmetric) from the upper triangle Q and A from (row, column, value) triplets."""
    i, j, v = zip(*Q) if Q else ((), (), ())
    U = sp.coo_matrix((v, (i, j)), shape=(n, n)).toarray()
    P = sp.csc_matrix(U + np.triu(U, 1).T)
    r, c, a = zip(*A)
    A = sp.csc_matrix(sp.coo_matrix((a, (r, c)), shape=(len(rlo), n)))
    return P, np.array(q, float), A, np.array(rlo, float), np.array(rup, float), np.array(clo, float), np.array(cup, float)


def assert_certificate(P, q, A, rlo, rup, clo, cup, x0, y0, z0):
    """(x0, y0, z0) meets the first-order conditions of the convex QP: x0 is a minimiser."""
    x0, y0, z0 = (np.array(v, float) for v in (x0, y0, z0))
    assert np.linalg.eigvalsh(P.toarray()).min() > -1e-12
    ax = A @ x0
    assert (ax >= rlo - 1e-12).all() and (ax <= rup + 1e-12).all() and (x0 >= clo).all() and (x0 <= cup).all()
    assert np.allclose(q + P @ x0 - A.T @ y0 - z0, 0, atol=1e-12)
    for val, lo, up, w in ((ax, rlo, rup, y0), (x0, clo, cup, z0)):
        assert ((w == 0) | (w > 0) & np.isclose(val, lo) | (w < 0) & np.isclose(val, up)).all()


# x in [-0.19, 0.37] and a*x >= b leave x = -0.19 (b/a is -0.19 less 3.4e-16: the row and the bound cross
# by rounding), which also minimises 0.5 h x^2 + c x (c = 0.19 h); w free and z >= -1.4 are in no row and
# of no cost. By hand: f = 0.5 h 0.19^2 - 0.19 c = -0.5 h 0.19^2.
H, C = 1.8459084528866412, 0.35072260604846167
PINNED_BY_A_ROW = (
    qp(3, [(1, 1, H)], [0.0, C, 0.0], [(0, 1, -1.1979386884106482)], [0.22760835079802355], [inf],
       [-inf, -0.19, -1.4], [inf, 0.37, inf]),
    -0.5 * H * 0.19**2,
    None,
)

# x4 fixed, x5 >= -0.76 and -x4 - x5 >= 1.093291603066228 leave x5 = -0.76 (to rounding); x2 >= 1.45 and
# x3 in [-1.47, 3.28] are in no row and of no cost; x0, x1 under a positive definite Hessian.
# Certificate: every multiplier 0.
PINNED_BY_A_FIXED_COLUMN = (
    qp(6, [(0, 0, 1.1918796768522422), (0, 1, 0.012412636558213608), (1, 1, 0.29317693520766736)],
       [-2.068367556739247, -0.06256734988760282, 0.0, 0.0, 0.0, 0.0], [(0, 4, -1.0), (0, 5, -1.0)],
       [1.093291603066228], [inf], [0.31, 0.14, 1.45, -1.47, -0.3332916030662281, -0.76],
       [3.42, inf, inf, 3.28, -0.3332916030662281, inf]),
    None,
    ([1.7339248480845588, 0.14, 2.335952101920495, 3.28, -0.3332916030662281, -0.76], [0.0], [0.0] * 6),
)

# Every column boxed, 5 rows: row 4 leaves x6 at its upper side 3.6, two equality rows and two rows at
# their upper sides; the multipliers of all rows 0 (degenerate), two bounds' nonzero.
BOXED = (
    qp(17,
       [(0, 0, 0.9867930209198603), (0, 1, 0.035084323684190406), (0, 13, 0.23248688461223913),
        (0, 14, 0.9738325205682834), (0, 16, 0.491427274044944), (1, 1, 1.8798076811767819),
        (1, 4, 0.12763948811422884), (1, 7, 0.2180244258310105), (1, 8, 0.07967701361301448),
        (1, 10, 0.00385654612790097), (1, 11, 0.3760087998712246), (1, 13, 0.5929615385344901),
        (1, 14, 0.05720973656189691), (1, 15, 0.7687409881298939), (1, 16, 0.3498008037498834),
        (4, 4, 0.9561802017058219), (4, 8, 0.056675536473628545), (4, 11, 0.7720525836368095),
        (4, 15, 0.10829933702550576), (4, 16, 0.24881891667928743), (7, 7, 0.28757153747713116),
        (7, 11, 0.26665848052036917), (7, 14, 0.15745320385508868), (8, 8, 0.5811915329886922),
        (8, 11, 0.07717888286207464), (8, 15, 0.06760421776949868), (8, 16, 0.15532143307946292),
        (10, 10, 0.1202029725167721), (10, 14, 0.3228626089157096), (11, 11, 1.0213174195161125),
        (11, 14, 0.1459906238394044), (11, 15, 0.14747847777711065), (11, 16, 0.3388334230094948),
        (13, 13, 0.9795474871305317), (13, 14, 0.31045987415224396), (13, 15, 0.6468244632005233),
        (14, 14, 2.399866428416574), (14, 16, 0.744862119175754), (15, 15, 1.3919883449039374),
        (15, 16, 0.2967983944216267), (16, 16, 1.8712281344929789)],
       [-3.1663684071353204, -0.4807189838703727, 0.0, 0.0, -0.5013958649900441, 0.0, -0.5143757317245987,
        -1.2332377909457546, -1.0960307577108839, 0.0, -1.016335923047322, -1.9140643775669615, 0.0,
        -0.19144134052769823, -7.50153173175819, -0.5235045489432746, -4.384985771595523],
       [(0, 0, 2.2018273556190704), (0, 3, -1.3952384644808322), (1, 2, -1.0), (1, 4, -1.0), (2, 5, -1.0),
        (2, 7, -1.303284891512392), (2, 9, 1.4493053209987476), (3, 12, -1.0727889475799823),
        (3, 15, 1.1942150887700325), (4, 6, -0.31374191853275435)],
       [-inf, -inf, 0.604251981845426, 2.250003366101374, -inf],
       [-8.559874125689332, -3.5766858051053303, 0.604251981845426, 2.250003366101374, -1.1294709067179158],
       [-2.01, -0.66, 2.14, 1.78, -1.06, -0.58, 0.16, -0.6, 0.88, 0.71, 1.69, -0.23, -1.45, -0.93, 1.31, 0.26, 0.54],
       [0.17000000000000037, 1.9299999999999997, 5.59, 6.58, -0.38, 1.5699999999999998, 3.6, 3.32, 3.83, 4.3,
        3.09, 3.3, 0.17000000000000015, 1.3599999999999999, 2.41, 2.7199999999999998, 2.42]),
    None,
    ([0.17000000000000037, -0.66, 5.59, 6.58, -0.7106763598462102, 1.256191010969391, 3.6, 2.6471501947278875,
      1.5038990084559112, 3.664123611654323, 2.709380424477842, 1.0418841832033354, -1.45, -0.5098722755385916,
      2.147060835315627, 0.5815195257879799, 1.256217809775874],
     [0.0] * 5,
     [-0.4320905051669007] + [0.0] * 5 + [-0.5143757317245988] + [0.0] * 10),
)

CASES = {"pinned by a row": PINNED_BY_A_ROW, "pinned by a fixed column": PINNED_BY_A_FIXED_COLUMN, "boxed": BOXED}


@pytest.mark.parametrize("flags", ["", "d", "b"])
@pytest.mark.parametrize("name", sorted(CASES))
def test_single_point_columns_reach_the_optimum(name, flags):
    (P, q, A, rlo, rup, clo, cup), by_hand, cert = CASES[name]
    if cert is not None:
        assert_certificate(P, q, A, rlo, rup, clo, cup, *cert)
        x0 = np.array(cert[0])
        best = 0.5 * x0 @ (P @ x0) + q @ x0
    else:
        best = by_hand
    p = load(P, q, A, rlo, rup, clo, cup)
    p.controls.timelimit = 60
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    assert 0.5 * x @ (P @ x) + q @ x == pytest.approx(best, rel=1e-9, abs=1e-9)
    assert p.attributes.objval == pytest.approx(best, rel=1e-9, abs=1e-9)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)


def certified_qp(seed, n=30, m=18):
    """A sparse convex QP built around a chosen first-order point (x0, y0, z0), the costs derived from
    it: staircase rows, a Gram-matrix Hessian on some columns, free, fixed and one-sided columns,
    equality, ranged and one-sided rows; about a third of the sides that hold have a multiplier of 0
    (degenerate), and columns of no curvature and no cost in their rows leave a flat optimal face."""
    rng = np.random.default_rng(seed)
    A = np.zeros((m, n))
    for j in range(n):
        centre = int(j * m / n)
        for i in set(np.clip(centre + rng.integers(-m // 10 - 2, m // 10 + 3, size=max(1, rng.poisson(3))), 0, m - 1)):
            A[i, j] = rng.choice([1.0, -1.0, rng.normal()])
    for i in range(m):
        if np.count_nonzero(A[i]) < 2:
            A[i, rng.choice(n, 2, replace=False)] = rng.normal(size=2)
    qc = np.where(rng.random(n) < 0.3)[0]
    P = np.zeros((n, n))
    if len(qc):
        B = rng.normal(size=(max(1, len(qc) // 2), len(qc))) * (rng.random((max(1, len(qc) // 2), len(qc))) < 0.5)
        P[np.ix_(qc, qc)] = B.T @ B + np.diag(rng.random(len(qc)) * (rng.random(len(qc)) < 0.5))
    clo, cup, x0, z0 = np.full(n, -inf), np.full(n, inf), np.zeros(n), np.zeros(n)
    live = lambda: rng.random() > 0.3  # noqa: E731  (else a degenerate multiplier of 0)
    for j in range(n):
        u = rng.random()
        if u < 0.1:
            x0[j] = rng.normal()
        elif u < 0.12:
            x0[j] = clo[j] = cup[j] = rng.normal()
            z0[j] = rng.normal() * live()
        else:
            lo = round(float(rng.normal()), 2)
            up = lo + round(float(rng.uniform(0.5, 5)), 2) if rng.random() > 0.4 else inf
            clo[j], cup[j] = lo, up
            t = rng.random()
            if t < 0.25:
                x0[j], z0[j] = lo, abs(rng.normal()) * live()
            elif t < 0.5 and up < inf:
                x0[j], z0[j] = up, -abs(rng.normal()) * live()
            else:
                x0[j] = lo + rng.uniform(0.1, 0.9) * (up - lo if up < inf else 1.0)
    ax = A @ x0
    rlo, rup, y0 = np.full(m, -inf), np.full(m, inf), np.zeros(m)
    for i in range(m):
        s, t = abs(rng.normal()) + 0.1, rng.random()
        if rng.random() < 0.3:
            rlo[i] = rup[i] = ax[i]
            y0[i] = rng.normal() * live()
        elif t < 0.25:
            rlo[i], y0[i] = ax[i], abs(rng.normal()) * live()
            rup[i] = ax[i] + s if rng.random() < 0.1 else inf
        elif t < 0.5:
            rup[i], y0[i] = ax[i], -abs(rng.normal()) * live()
            rlo[i] = ax[i] - s if rng.random() < 0.1 else -inf
        elif rng.random() < 0.5:
            rlo[i] = ax[i] - s
        else:
            rup[i] = ax[i] + s
    q = A.T @ y0 + z0 - P @ x0
    return (sp.csc_matrix(P), q, sp.csc_matrix(A), rlo, rup, clo, cup), (x0, y0, z0)


# seeds 122, 187, 309, 353 and 377 ended FAILED or STOPPED (the method's points ran off along the flat
# optimal face and its finish failed there), 95 and 97 OPTIMAL 1e-5 and 7e-8 above the optimum (a row
# multiplier of the wrong sign), the others are a plain sample
CERTIFIED_SEEDS = [0, 1, 2, 3, 95, 97, 122, 187, 309, 353, 377]


@pytest.mark.parametrize("seed", CERTIFIED_SEEDS)
def test_certified_random_qps_reach_the_optimum(seed):
    (P, q, A, rlo, rup, clo, cup), cert = certified_qp(seed)
    assert_certificate(P, q, A, rlo, rup, clo, cup, *cert)
    x0 = cert[0]
    best = 0.5 * x0 @ (P @ x0) + q @ x0
    for flags in ("", "d"):
        p = load(P, q, A, rlo, rup, clo, cup)
        p.controls.timelimit = 60
        assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
        x = np.array(p.getSolution())
        assert 0.5 * x @ (P @ x) + q @ x == pytest.approx(best, rel=1e-8, abs=1e-8)
        # multipliers of degenerate sides (0 at the optimum) come within the tolerances, of either sign
        assert_first_order(p, P, q, A, rlo, rup, clo, cup, tol=1e-5)

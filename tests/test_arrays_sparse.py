"""Dot with SciPy sparse matrices: CSR and CSC, either order, four data types, checked
against the dense product over the same elements; malformed matrices are refused."""
import sys
import warnings

import numpy as np
import pytest
import scipy.sparse as sp

import quelvo
from test_arrays_ufuncs import terms

V, E = quelvo._npvar, quelvo._npexpr


@pytest.fixture(scope="module")
def xs():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return [quelvo.var(name=f"s{i}") for i in range(8)]


DENSE = np.array([[1, 0, 2, 0], [0, 0, 0, 0], [3, -1, 0, 4]])   # row 1 has no entries


def dense_product(left, right):
    conv = lambda t: t.astype(float).astype(object) if t.dtype.kind in "if" else t.astype(object)
    return np.dot(conv(left), conv(right))


@pytest.mark.parametrize("make", [sp.csr_matrix, sp.csc_matrix, sp.csr_array, sp.csc_array])
@pytest.mark.parametrize("dt", [np.float32, np.float64, np.int32, np.int64])
@pytest.mark.parametrize("kind", ["var", "expr"])
@pytest.mark.parametrize("layout", ["plain", "reversed", "strided"])
def test_products_equal_dense_products(xs, make, dt, kind, layout):
    M = make(DENSE.astype(dt))
    base = np.array(xs, dtype=V) if kind == "var" else np.array([2 * x - 1 for x in xs], dtype=E)
    view = {"plain": lambda t, n: t[:n], "reversed": lambda t, n: t[:n][::-1], "strided": lambda t, n: t[:2 * n:2]}[layout]
    for r, want in ((quelvo.Dot(M, view(base, 4)), dense_product(DENSE.astype(dt), view(base, 4))),
                    (quelvo.Dot(view(base, 3), M), dense_product(view(base, 3), DENSE.astype(dt)))):
        assert isinstance(r, quelvo.ndarray) and r.dtype == object and r.shape == want.shape
        assert all(type(c) is quelvo.expression for c in r)      # an empty row is an empty expression
        assert [terms(c) for c in r] == [terms(c) for c in want]


def test_zeros_duplicates_and_cancellation(xs):
    # entries (0,0)=0 explicit, (0,1)=2 and (0,1)=3 duplicated, (1,2)=1 and (1,2)=-1 cancelling
    M = sp.csr_matrix((np.array([0.0, 2.0, 3.0, 1.0, -1.0]), np.array([0, 1, 1, 2, 2], dtype=np.int32),
                       np.array([0, 3, 5], dtype=np.int32)), shape=(2, 3))
    r = quelvo.Dot(M, np.array(xs[:3], dtype=V))
    assert terms(r[0]) == (0.0, {"s1": 5.0}, {}) and terms(r[1]) == (0.0, {}, {})


def test_two_sparse_matrices_and_out(xs):
    A = sp.csr_matrix(DENSE.astype(float))
    r = quelvo.Dot(A, A.T)
    assert np.array_equal(r.toarray(), DENSE @ DENSE.T)
    with pytest.raises(quelvo.InterfaceError, match="^Cannot specify output argument when computing dot product "
                                                    "between two sparse matrices$"):
        quelvo.Dot(A, A.T, out=np.empty(3, dtype=object))


def test_out_argument(xs):
    M = sp.csr_matrix(DENSE.astype(float))
    x = np.array(xs[:4], dtype=V)
    held = [object() for _ in range(3)]
    out = np.array(held, dtype=object)
    counts = [sys.getrefcount(o) for o in held]
    assert quelvo.Dot(M, x, out=out) is out
    assert [sys.getrefcount(o) for o in held] == [c - 1 for c in counts]
    assert [terms(c) for c in out] == [terms(c) for c in dense_product(DENSE, x)]
    with pytest.raises(quelvo.InterfaceError, match=r"^Invalid output argument: must be an array of dimension \(3,\)$"):
        quelvo.Dot(M, x, out=np.empty(4, dtype=object))
    with pytest.raises(quelvo.InterfaceError, match=r"^Invalid output argument: must be an array of dimension \(3,\)$"):
        quelvo.Dot(M, x, out=np.empty((3, 2), dtype=object))
    with pytest.raises(quelvo.InterfaceError, match="^Invalid output argument: must be an array of objects$"):
        quelvo.Dot(M, x, out=np.empty(3))


def test_out_that_is_the_vector(xs):
    S = np.array([[0, 1, 0], [1, 0, 0], [2, 0, 3]])
    for M in (sp.csr_matrix(S), sp.csc_matrix(S)):
        v = np.array(xs[:3], dtype=object)
        want = dense_product(S, v)
        assert quelvo.Dot(M, v, out=v) is v
        assert [terms(c) for c in v] == [terms(c) for c in want]


def test_user_expressions_are_never_changed(xs):
    e = 2 * xs[0] + 1
    before = terms(e)
    M = sp.csr_matrix(np.array([[1.0, 1.0], [0.0, 2.0]]))
    for v in (np.array([e, xs[1]], dtype=E), np.array([xs[1], e], dtype=object)):
        quelvo.Dot(M, v), quelvo.Dot(v, M), quelvo.Dot(M.tocsc(), v)
        assert terms(e) == before


class F64(sp.csr_matrix):
    """Reports float64 whatever its data array holds."""

    @property
    def dtype(self):
        return np.dtype(np.float64)


def bad(mat, **attrs):
    for k, val in attrs.items():
        object.__setattr__(mat, k, val)
    return mat


REFUSALS = [
    (lambda x: quelvo.Dot(sp.csr_matrix(np.eye(3)), np.array([x[:3]], dtype=V)),
     "Dot product with a sparse matrix requires the other argument to be a 1D array, but it is 2D"),
    (lambda x: quelvo.Dot(sp.csr_matrix(np.eye(3)), np.ones(3)),
     "Dot product with a sparse matrix requires the other argument to be an array of objects"),
    (lambda x: quelvo.Dot(sp.coo_matrix(np.eye(3)), x[:3]),
     "Dot product only supports sparse matrices in csc or csr format, but found coo"),
    (lambda x: quelvo.Dot(sp.csr_matrix(np.eye(3, dtype=bool)), x[:3]),
     "Dot product only supports sparse matrices with dtype float32, float64, int32 or int64, but found bool"),
    (lambda x: quelvo.Dot(sp.csr_matrix(np.eye(3)), x[:4]),
     "Incompatible objects in dot product: array of shape (4,) is not compatible with matrix of shape (3, 3)"),
    (lambda x: quelvo.Dot(x[:2], sp.csr_matrix(np.ones((3, 2)))),
     "Incompatible objects in dot product: array of shape (2,) is not compatible with matrix of shape (3, 2)"),
    (lambda x: quelvo.Dot(bad(sp.csr_matrix(np.eye(3)), indices=np.array([0, 1, 2], dtype=np.int64)), x[:3]),
     "Only sparse matrices with int32 indices are supported, but found dtypes 5 and 7"),
    (lambda x: quelvo.Dot(bad(F64(np.eye(3)), data=np.ones(3, dtype=np.float32)), x[:3]),
     "Invalid sparse matrix in dot product: missing or incorrect data attribute"),
    (lambda x: quelvo.Dot(bad(sp.csr_matrix(np.eye(3)), indptr=[0, 1, 2, 3]), x[:3]),
     "Invalid sparse matrix in dot product: missing or incorrect indptr attribute"),
    (lambda x: quelvo.Dot(bad(sp.csr_matrix(np.eye(3)), indptr=np.array([0, 1, 2], dtype=np.int32)), x[:3]),
     "Invalid sparse matrix in dot product: expected indptr array to have length 4 but it was 3"),
    (lambda x: quelvo.Dot(bad(sp.csr_matrix(np.eye(3)), indptr=np.array([0, 1, 2, 9], dtype=np.int32)), x[:3]),
     "Invalid sparse matrix in dot product: index out of range in indptr array: 9"),
    (lambda x: quelvo.Dot(bad(sp.csr_matrix(np.eye(3)), indptr=np.array([0, -4, 2, 3], dtype=np.int32)), x[:3]),
     "Invalid sparse matrix in dot product: index out of range in indptr array: -4"),
    (lambda x: quelvo.Dot(bad(sp.csr_matrix(np.eye(3)), indices=np.array([0, 7, 2], dtype=np.int32)), x[:3]),
     "Invalid sparse matrix in dot product: index out of range in indices array: 7"),
    (lambda x: quelvo.Dot(x[:3], bad(sp.csr_matrix(np.eye(3)), indices=np.array([0, -1, 2], dtype=np.int32))),
     "Invalid sparse matrix in dot product: index out of range in indices array: -1"),
    (lambda x: quelvo.Dot(bad(sp.csr_matrix(np.eye(3)), data=np.ones(2)), x[:3]),
     "Invalid sparse matrix in dot product: indices and data arrays have different lengths (3 and 2)"),
]


@pytest.mark.parametrize("call,message", REFUSALS)
def test_refusals(xs, call, message):
    with pytest.raises(quelvo.InterfaceError) as e:
        call(np.array(xs, dtype=V))
    assert str(e.value) == message


def test_malformed_matrices_never_crash(fresh):
    # index arrays that point far outside the other arrays, in a separate interpreter
    r = fresh("""
import warnings, numpy as np, scipy.sparse as sp, quelvo
warnings.simplefilter("ignore")
x = np.array([quelvo.var() for _ in range(3)], dtype=quelvo._npvar)
cases = [dict(indptr=np.array([0, 1, 2, 1 << 30], dtype=np.int32)),
         dict(indices=np.array([1 << 30, -(1 << 30), 2], dtype=np.int32)),
         dict(indptr=np.array([3, 2, 1, 0], dtype=np.int32)),
         dict(data=np.ones(1)),
         dict(indices=np.array([0], dtype=np.int32))]
for c in cases:
    for order in (0, 1):
        m = sp.csr_matrix(np.eye(3))
        for k, v in c.items():
            object.__setattr__(m, k, v)
        try:
            r = quelvo.Dot(m, x) if order == 0 else quelvo.Dot(x, m)
            print("ok", [str(t) for t in r])
        except quelvo.InterfaceError as e:
            print("refused")
""")
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert len(lines) == 10
    assert lines[4:6] == ["ok ['0', '0', '0']"] * 2      # decreasing slices have no entries
    assert set(lines) - set(lines[4:6]) == {"refused"}


def test_empty_vector_cells(fresh):
    r = fresh("""
import ctypes, numpy as np, scipy.sparse as sp, quelvo
a = np.empty(3, dtype=quelvo._npvar)
ctypes.memset(a.ctypes.data, 0, a.nbytes)                 # NULL cells, as C code makes them
for call in (lambda: quelvo.Dot(sp.csr_matrix(np.eye(3)), a), lambda: quelvo.Dot(a, sp.csr_matrix(np.eye(3)))):
    try:
        call()
    except quelvo.ModelError as e:
        print(e)
""")
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["Incorrect objects used in Sum, Dot, Prod, or aggregate functions"] * 2

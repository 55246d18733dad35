"""Array model building against the same model written as a Python loop over scalars.

Cases: N-queens (rows, columns and both diagonal directions from slices, diagonal()
and fliplr()), Dot(A, x) with a dense 1000 x 1000 matrix and with a CSR matrix of
1,000,000 nonzeros, and the product of a 200 x 200 constant matrix with a 200 x 200
variable matrix.  Both sides build the same constraint (or expression) objects;
variables are made beforehand.  Prints seconds and the loop/array ratio.
Run: python bench/arrays.py [--quick]
"""
import gc
import sys
import time
import warnings

import numpy as np
import scipy.sparse as sp

import quelvo

V = quelvo._npvar


def timed(fn):
    gc.collect()
    t0 = time.perf_counter()
    result = fn()
    return time.perf_counter() - t0, result


def variables(n):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return [quelvo.var(vartype=quelvo.binary) for _ in range(n)]


def queens(n):
    flat = variables(n * n)
    x = np.array(flat, dtype=V).reshape(n, n)
    rows = [flat[i * n:(i + 1) * n] for i in range(n)]
    ones = np.ones(n)

    def arrays():
        cons = [quelvo.less_equal_obj(quelvo.Dot(x, ones), 1.0),       # rows
                quelvo.less_equal_obj(quelvo.Dot(ones, x), 1.0)]       # columns
        f = np.fliplr(x)
        for k in range(-n + 2, n - 1):                                   # diagonals of two or more cells
            for d in (x.diagonal(k), f.diagonal(k)):
                cons.append(quelvo.less_equal_obj(quelvo.Dot(np.ones(d.shape[0]), d), 1.0))
        return cons

    def loop():
        cons = []
        for i in range(n):
            e = quelvo.expression()
            for j in range(n):
                e += rows[i][j]
            cons.append(e <= 1)
        for j in range(n):
            e = quelvo.expression()
            for i in range(n):
                e += rows[i][j]
            cons.append(e <= 1)
        for k in range(-n + 2, n - 1):
            for flip in (False, True):
                e = quelvo.expression()
                for i in range(max(0, -k), min(n, n - k)):
                    j = i + k
                    e += rows[i][n - 1 - j if flip else j]
                cons.append(e <= 1)
        return cons

    return arrays, loop


def dense_dot(n=1000):
    flat = variables(n)
    x = np.array(flat, dtype=V)
    A = np.random.default_rng(1).uniform(-1, 1, size=(n, n))
    rows = A.tolist()

    def arrays():
        return quelvo.Dot(A, x)

    def loop():
        out = []
        for i in range(n):
            e = quelvo.expression()
            r = rows[i]
            for j in range(n):
                e += r[j] * flat[j]
            out.append(e)
        return out

    return arrays, loop


def sparse_dot(n=20_000, per_row=50):
    flat = variables(n)
    x = np.array(flat, dtype=V)
    rng = np.random.default_rng(2)
    cols = np.concatenate([rng.choice(n, per_row, replace=False) for _ in range(n)])
    M = sp.csr_matrix((rng.uniform(-1, 1, n * per_row), (np.repeat(np.arange(n), per_row), cols)), shape=(n, n))
    assert M.nnz == n * per_row
    indptr, indices, data = M.indptr.tolist(), M.indices.tolist(), M.data.tolist()

    def arrays():
        return quelvo.Dot(M, x)

    def loop():
        out = []
        for i in range(n):
            e = quelvo.expression()
            for k in range(indptr[i], indptr[i + 1]):
                e += data[k] * flat[indices[k]]
            out.append(e)
        return out

    return arrays, loop


def matrix_product(n=200):
    flat = variables(n * n)
    X = np.array(flat, dtype=V).reshape(n, n)
    A = np.random.default_rng(3).uniform(-1, 1, size=(n, n))
    a = A.tolist()

    def arrays():
        return quelvo.Dot(A, X)

    def loop():
        out = []
        for i in range(n):
            for j in range(n):
                e = quelvo.expression()
                ai = a[i]
                for k in range(n):
                    e += ai[k] * flat[k * n + j]
                out.append(e)
        return out

    return arrays, loop


def main():
    quick = "--quick" in sys.argv
    cases = [("queens N=400", lambda: queens(100 if quick else 400)),
             ("queens N=800", lambda: queens(200 if quick else 800)),
             ("Dot dense 1000x1000 * x", lambda: dense_dot(300 if quick else 1000)),
             ("Dot CSR 1e6 nonzeros * x", lambda: sparse_dot(2000 if quick else 20_000)),
             ("Dot 200x200 * 200x200 vars", lambda: matrix_product(60 if quick else 200))]
    print(f"{'case':28s} {'arrays s':>9s} {'loop s':>9s} {'loop/arrays':>12s}")
    for name, make in cases:
        arrays, loop = make()
        t_arr, r_arr = timed(arrays)
        del r_arr
        t_loop, r_loop = timed(loop)
        del r_loop
        print(f"{name:28s} {t_arr:9.3f} {t_loop:9.3f} {t_loop / t_arr:11.1f}x", flush=True)


if __name__ == "__main__":
    main()

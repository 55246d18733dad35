"""Pieces of the random convex QPs that tests build around a first-order point chosen first: the rows
given entries enough, the Hessian's block placed on its columns."""


def rows_of_two(A, rng):
    """A (LIL, m x n) with two random entries added to each row of fewer, as CSC."""
    import scipy.sparse as sp

    m, n = A.shape
    for i in range(m):  # every row at least two entries
        if A[i].nnz < 2:
            for j in rng.choice(n, 2, replace=False):
                A[i, j] = float(rng.normal())
    return sp.csc_matrix(A)


def hessian_on(block, cols, n):
    """The n x n Hessian (CSC) holding the dense block on the columns cols, zero elsewhere."""
    import scipy.sparse as sp

    Pc = sp.coo_matrix(block)
    return sp.csc_matrix((Pc.data, (cols[Pc.row], cols[Pc.col])), shape=(n, n))

// A dense symmetric matrix's lower triangle less a product of two panels, the update that dense
// eliminations (the convexity check's, the Hessian's pivoted factor) take once a panel of columns is
// eliminated.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

namespace qlvo {

// c(i, j) -= sum over s < nb of r(i, s) q(s, j) for i0 <= i < k, i0 <= j <= i: c row-major (c(i, j) at
// c[i * ldc + j]), r(i, s) at rows[i * ldr + s], q(s, j) at cols[s * ldq + j]. Entries above the
// diagonal are left as they are. In tiles of 4 rows times 8 columns held in registers (AVX2 where the
// machine has it, without fused multiply-adds): each entry takes the panel's sum at once.
void denseLowerUpdate(double* c, size_t ldc, int i0, int k, int nb, const double* rows, size_t ldr, const double* cols,
                      size_t ldq);

// A pivoted Cholesky factor of the dense symmetric matrix a (order k, row-major lower triangle,
// overwritten), the largest diagonal left taken as the pivot each time, until that is within drop (an
// absolute value) or below: returns the rank r so reached (-1 where stop, asked once a panel, said so).
// Rows and columns are swapped into pivot order within the lower triangle, perm[t] the original index
// of place t; columns 0 .. r - 1 then hold L, and the trailing block (places r .. k - 1) what is left
// of a beyond the rank (its Schur complement). A positive semidefinite matrix leaves a trailing block
// of rounding's size, whatever the order of its columns; an elimination in a fixed order met pivots
// of 1e-8 on B B' of rank 75 on 300 columns, and beyond its tolerance below 0 after them. Returns -2
// as soon as a diagonal entry left lies below floor (the matrix is then not positive semidefinite
// to that tolerance; a and perm are left part way, the diagonal of its places t .. k - 1 what is left
// there, and places before t those of L).
int densePivotedCholesky(std::vector<double>& a, int k, double drop, std::vector<int>& perm,
                         const std::function<bool()>& stop = nullptr, double floor = -INFINITY);
// The same on k * k entries at a of which only the lower triangle is read or written (the entries above
// the diagonal may be left unset).
int densePivotedCholesky(double* a, int k, double drop, std::vector<int>& perm, const std::function<bool()>& stop,
                         double floor);

}  // namespace qlvo

// A dense symmetric matrix's lower triangle less a product of two panels, the update that dense
// eliminations (the convexity check's, the Hessian's pivoted factor) take once a panel of columns is
// eliminated.
#pragma once

#include <cstddef>

namespace qlvo {

// c(i, j) -= sum over s < nb of r(i, s) q(s, j) for i0 <= i < k, i0 <= j <= i: c row-major (c(i, j) at
// c[i * ldc + j]), r(i, s) at rows[i * ldr + s], q(s, j) at cols[s * ldq + j]. Entries above the
// diagonal are left as they are. In tiles of 4 rows times 8 columns held in registers (AVX2 where the
// machine has it, without fused multiply-adds): each entry takes the panel's sum at once.
void denseLowerUpdate(double* c, size_t ldc, int i0, int k, int nb, const double* rows, size_t ldr, const double* cols,
                      size_t ldq);

}  // namespace qlvo

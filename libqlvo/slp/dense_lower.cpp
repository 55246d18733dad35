// The product update of a dense lower triangle (dense_lower.h): the panel's rows packed by fours, its
// columns by eights, each tile of 4 x 8 entries summed in registers over the panel.
#include "slp/dense_lower.h"
#include "slp/wide.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qlvo {

namespace {

typedef double V4 __attribute__((vector_size(32)));

// rows i0 .. k - 1 of c, columns i0 .. i of each, less the product of pr (row i's entries at
// pr[((i - i0) / 4 * nb + s) * 4 + (i - i0) % 4]) and pc (column j's at pc[s * kc + j - i0], zeros
// beyond k); tiles that reach past the diagonal or the last column write their entries at or left
// of the diagonal only
inline __attribute__((always_inline)) void tiles(double* c, size_t ldc, int i0, int k, int nb, const double* pr,
                                                 const double* pc, int kc) {
  for (int ib = i0; ib < k; ib += 4) {
    const double* rp = pr + static_cast<size_t>((ib - i0) / 4) * nb * 4;
    int iLast = std::min(k, ib + 4) - 1;
    for (int jb = i0; jb <= iLast; jb += 8) {
      const double* cp = pc + (jb - i0);
      V4 a0 = {0, 0, 0, 0}, a1 = a0, b0 = a0, b1 = a0, c0 = a0, c1 = a0, d0 = a0, d1 = a0;
      for (int s = 0; s < nb; ++s) {
        V4 x, y;
        std::memcpy(&x, cp + static_cast<size_t>(s) * kc, sizeof x);
        std::memcpy(&y, cp + static_cast<size_t>(s) * kc + 4, sizeof y);
        double r0 = rp[4 * s], r1 = rp[4 * s + 1], r2 = rp[4 * s + 2], r3 = rp[4 * s + 3];
        a0 += r0 * x, a1 += r0 * y, b0 += r1 * x, b1 += r1 * y;
        c0 += r2 * x, c1 += r2 * y, d0 += r3 * x, d1 += r3 * y;
      }
      double out[4][8];
      std::memcpy(out[0], &a0, sizeof a0), std::memcpy(out[0] + 4, &a1, sizeof a1);
      std::memcpy(out[1], &b0, sizeof b0), std::memcpy(out[1] + 4, &b1, sizeof b1);
      std::memcpy(out[2], &c0, sizeof c0), std::memcpy(out[2] + 4, &c1, sizeof c1);
      std::memcpy(out[3], &d0, sizeof d0), std::memcpy(out[3] + 4, &d1, sizeof d1);
      for (int r = 0; r < 4 && ib + r < k; ++r) {
        double* row = c + static_cast<size_t>(ib + r) * ldc;
        int jEnd = std::min(jb + 8, ib + r + 1);
        for (int j = jb; j < jEnd; ++j) row[j] -= out[r][j - jb];
      }
    }
  }
}

QLVO_WIDE void tilesWide(double* c, size_t ldc, int i0, int k, int nb, const double* pr,
                                               const double* pc, int kc) {
  tiles(c, ldc, i0, k, nb, pr, pc, kc);
}
void tilesPlain(double* c, size_t ldc, int i0, int k, int nb, const double* pr, const double* pc, int kc) {
  tiles(c, ldc, i0, k, nb, pr, pc, kc);
}

}  // namespace

void denseLowerUpdate(double* c, size_t ldc, int i0, int k, int nb, const double* rows, size_t ldr, const double* cols,
                      size_t ldq) {
  if (nb <= 0 || i0 >= k) return;
  const bool wide = wideCpu();
  thread_local std::vector<double> pr, pc;
  int kc = (k - i0 + 7) / 8 * 8, groups = (k - i0 + 3) / 4;
  pr.assign(static_cast<size_t>(groups) * nb * 4, 0.0);
  pc.assign(static_cast<size_t>(nb) * kc, 0.0);
  for (int i = i0; i < k; ++i) {
    const double* ri = rows + static_cast<size_t>(i) * ldr;
    double* to = &pr[static_cast<size_t>((i - i0) / 4) * nb * 4 + (i - i0) % 4];
    for (int s = 0; s < nb; ++s) to[4 * s] = ri[s];
  }
  for (int s = 0; s < nb; ++s) std::memcpy(&pc[static_cast<size_t>(s) * kc], cols + s * ldq + i0, sizeof(double) * (k - i0));
  (wide ? tilesWide : tilesPlain)(c, ldc, i0, k, nb, pr.data(), pc.data(), kc);
}

// By panels of kPanel columns: within a panel each column takes the panel's columns before it (its
// rows' entries there, contiguous) and the diagonal left (left) takes their squares, for the choice
// of the next pivot; the rows below then take the panel's product at once (denseLowerUpdate), so that
// the matrix passes through the cache once a panel rather than once a pivot. The diagonal left only
// falls as pivots are taken, so that one below floor ends the factor at once.
__attribute__((optimize("O3"))) int densePivotedCholesky(double* a, int k, double drop, std::vector<int>& perm,
                                                         const std::function<bool()>& stop, double floor) {
  constexpr int kPanel = 32;
  auto at = [&](int i, int j) -> double& { return a[static_cast<size_t>(i) * k + j]; };  // (i >= j)
  perm.resize(k);
  std::vector<double> left(k);  // the diagonal less the squares of the current panel's columns
  for (int i = 0; i < k; ++i) perm[i] = i;
  std::vector<double> cols;  // the panel's columns, by column (for the update's second factor)
  int t = 0;
  bool end = false;
  for (int j0 = 0; j0 < k && !end; j0 += kPanel) {
    if (stop && stop()) return -1;
    int j1 = std::min(k, j0 + kPanel);
    for (int i = j0; i < k; ++i) left[i] = at(i, i);
    for (t = j0; t < j1; ++t) {
      int p = t;
      double least = left[t];
      for (int i = t + 1; i < k; ++i) {
        if (left[i] > left[p]) p = i;
        least = std::min(least, left[i]);
      }
      if (least < floor) {  // (the diagonal left written back, for the caller's measure of it)
        for (int i = t; i < k; ++i) at(i, i) = left[i];
        return -2;
      }
      if (!(left[p] > drop)) {
        end = true;
        break;
      }
      if (p != t) {  // rows and columns t and p swapped within the lower triangle
        for (int j = 0; j < t; ++j) std::swap(at(t, j), at(p, j));
        for (int i = t + 1; i < p; ++i) std::swap(at(i, t), at(p, i));
        for (int i = p + 1; i < k; ++i) std::swap(at(i, t), at(i, p));
        std::swap(at(t, t), at(p, p));
        std::swap(left[t], left[p]);
        std::swap(perm[t], perm[p]);
      }
      double piv = std::sqrt(left[t]);
      at(t, t) = piv;
      const double* __restrict lt = &a[static_cast<size_t>(t) * k + j0];
      for (int i = t + 1; i < k; ++i) {
        const double* __restrict li = &a[static_cast<size_t>(i) * k + j0];
        double v = at(i, t);
        for (int s = 0; s < t - j0; ++s) v -= li[s] * lt[s];
        v /= piv;
        at(i, t) = v;
        left[i] -= v * v;
      }
    }
    // the rows below the panel (from its last column on) take its product
    int nb = t - j0, i0 = t;
    if (nb == 0 || i0 >= k) continue;
    cols.assign(static_cast<size_t>(nb) * k, 0.0);
    for (int i = i0; i < k; ++i)
      for (int s = 0; s < nb; ++s) cols[static_cast<size_t>(s) * k + i] = at(i, j0 + s);
    denseLowerUpdate(a, k, i0, k, nb, a + j0, k, cols.data(), k);
  }
  return t;
}

int densePivotedCholesky(std::vector<double>& a, int k, double drop, std::vector<int>& perm,
                         const std::function<bool()>& stop, double floor) {
  return densePivotedCholesky(a.data(), k, drop, perm, stop, floor);
}

}  // namespace qlvo

// The supernodal form of the sparse LDL' (ldlt.cpp) for factors of many multiply-adds: columns of L
// that share their pattern below the diagonal (or nearly: relaxed, a few explicit zeros) form a
// supernode held as one dense block; a supernode is updated by each earlier one that reaches it with
// one dense product (in cache-sized pieces, register blocks of 8 x 4 with AVX2, else 4 x 4), then
// factored as a dense block, panel by panel. The arithmetic is the scalar factor's, in a different
// order: the same static pivots (a pivot of magnitude at most tiny replaced by +-tiny) and the same
// inertia counts.
#include "slp.h"
#include "slp/wide.h"

#include <algorithm>
#include <cstring>


namespace qlvo {

namespace {

constexpr int kPanel = 32;       // columns of a supernode factored one by one before the rest is updated
constexpr int kRows = 128;       // rows of A packed at once by addProduct (a multiple of 8)
constexpr int kDepth = 128;      // columns of A packed at once by addProduct
constexpr double kPoll = 1e8;    // multiply-adds of updates between two questions to stop (besides every 64 columns)
// Supernodes of at most kNarrow columns that update one supernode on the same rows, an update of at
// least kBatchArea entries, are taken together, up to kBatchDepth columns in one product: one by one,
// each a product of a few columns over the whole update, its buffer cleared and scattered back, they
// ran at the speed of memory (a dense block of 1,500 rows below 1,500 pairs of columns: 3e9 entries
// cleared and scattered for 6.5e9 multiply-adds, 4 s)
// (and at most kBatchPacked entries packed at once)
constexpr int kNarrow = 8, kBatchDepth = 512;
constexpr double kBatchArea = 4096;
constexpr int64_t kBatchPacked = int64_t{1} << 21;

typedef double V4 __attribute__((vector_size(32)));

// Pieces of the products packed for addProduct: the weighted rows, the rows of A
struct Packs {
  std::vector<double> b, a;
};

// Rows [i0, i1) of C += A W A(0:nj, :)' over kc columns of A from k0 (b: the weighted rows packed
// by blocks of 4 by k): the rows packed into a by groups of R, then each group times each block of
// 4 columns (those at or left of the group's rows) in registers.
template <int R>
inline __attribute__((always_inline)) void productRows(int i0, int i1, int nj, int k0, int kc, const double* A,
                                                       int lda, const double* b, std::vector<double>& a, double* C,
                                                       int ldc) {
  int groups = (i1 - i0 + R - 1) / R;
  a.assign(static_cast<size_t>(groups) * kc * R, 0.0);
  for (int k = 0; k < kc; ++k) {
    const double* ak = A + static_cast<int64_t>(k0 + k) * lda;
    for (int i = i0; i < i1; ++i) a[(static_cast<size_t>((i - i0) / R) * kc + k) * R + (i - i0) % R] = ak[i];
  }
  int jBlocks = (nj + 3) / 4;
  for (int jb = 0; jb < jBlocks && 4 * jb < i1; ++jb) {
    int j0 = 4 * jb, jn = std::min(4, nj - j0);
    const double* bp = b + static_cast<size_t>(jb) * kc * 4;
    for (int g = std::max(0, j0 - i0) / R; g < groups; ++g) {
      const double* ap = a.data() + static_cast<size_t>(g) * kc * R;
      // the accumulators as named locals: held in registers (an array of them was kept in memory)
      V4 c00 = {0, 0, 0, 0}, c01 = c00, c02 = c00, c03 = c00, c10 = c00, c11 = c00, c12 = c00, c13 = c00;
      for (int k = 0; k < kc; ++k) {
        V4 a0;
        std::memcpy(&a0, ap + R * k, sizeof a0);
        double b0 = bp[4 * k], b1 = bp[4 * k + 1], b2 = bp[4 * k + 2], b3 = bp[4 * k + 3];
        c00 += a0 * b0, c01 += a0 * b1, c02 += a0 * b2, c03 += a0 * b3;
        if constexpr (R == 8) {
          V4 a1;
          std::memcpy(&a1, ap + R * k + 4, sizeof a1);
          c10 += a1 * b0, c11 += a1 * b1, c12 += a1 * b2, c13 += a1 * b3;
        }
      }
      double out[4][8];  // by column, then row
      std::memcpy(out[0], &c00, sizeof c00), std::memcpy(out[1], &c01, sizeof c01);
      std::memcpy(out[2], &c02, sizeof c02), std::memcpy(out[3], &c03, sizeof c03);
      if constexpr (R == 8) {
        std::memcpy(out[0] + 4, &c10, sizeof c10), std::memcpy(out[1] + 4, &c11, sizeof c11);
        std::memcpy(out[2] + 4, &c12, sizeof c12), std::memcpy(out[3] + 4, &c13, sizeof c13);
      }
      int i = i0 + R * g, in = std::min(R, i1 - i);
      for (int jj = 0; jj < jn; ++jj) {
        double* cj = C + static_cast<int64_t>(j0 + jj) * ldc + i;
        for (int r = 0; r < in; ++r) cj[r] += out[jj][r];
      }
    }
  }
}

// The same built for AVX2 (8-row groups: 8 accumulators of 4), without fused multiply-adds: the
// same sums in the same order, so the same results
QLVO_WIDE void productRowsWide(int i0, int i1, int nj, int k0, int kc, const double* A, int lda,
                                                     const double* b, std::vector<double>& a, double* C, int ldc) {
  productRows<8>(i0, i1, nj, k0, kc, A, lda, b, a, C, ldc);
}
void productRowsPlain(int i0, int i1, int nj, int k0, int kc, const double* A, int lda, const double* b,
                      std::vector<double>& a, double* C, int ldc) {
  productRows<4>(i0, i1, nj, k0, kc, A, lda, b, a, C, ldc);
}

// C[i + j ldc] += sum_k A[i + k lda] w[k] A[j + k lda] for j < nj <= mc, j <= i < mc, k < nk: the
// lower part of A W A(0:nj, :)'. Entries above the diagonal within the register blocks that touch
// it may be written too. Small products by plain loops; others kDepth columns of A at a time (the
// weighted first nj rows packed once), their rows kRows at a time.
void addProduct(int mc, int nj, int nk, const double* A, int lda, const double* w, double* C, int ldc, Packs& pk) {
  if (nj < 4 || static_cast<double>(mc) * nj * nk < 8192) {
    for (int j = 0; j < nj; ++j) {
      double* cj = C + static_cast<int64_t>(j) * ldc;
      for (int k = 0; k < nk; ++k) {
        const double* ak = A + static_cast<int64_t>(k) * lda;
        double b = ak[j] * w[k];
        if (b != 0)
          for (int i = j; i < mc; ++i) cj[i] += ak[i] * b;
      }
    }
    return;
  }
  const bool wide = wideCpu();
  int jBlocks = (nj + 3) / 4;
  for (int k0 = 0; k0 < nk; k0 += kDepth) {
    int kc = std::min(kDepth, nk - k0);
    // the weighted columns of the first nj rows: block jb holds rows 4 jb .. 4 jb + 3 by k, zero-padded
    pk.b.assign(static_cast<size_t>(jBlocks) * kc * 4, 0.0);
    for (int k = 0; k < kc; ++k) {
      const double* ak = A + static_cast<int64_t>(k0 + k) * lda;
      double wk = w[k0 + k];
      for (int j = 0; j < nj; ++j) pk.b[(static_cast<size_t>(j >> 2) * kc + k) * 4 + (j & 3)] = ak[j] * wk;
    }
    for (int i0 = 0; i0 < mc; i0 += kRows)
      (wide ? productRowsWide : productRowsPlain)(i0, std::min(mc, i0 + kRows), nj, k0, kc, A, lda, pk.b.data(), pk.a,
                                                  C, ldc);
  }
}

}  // namespace

void Ldlt::postorder(const SymMatrix& a, std::vector<int>& lnz) {
  std::vector<int> head(n_, -1), next(n_, -1), post;
  post.reserve(n_);
  for (int j = n_ - 1; j >= 0; --j)  // children listed in increasing order
    if (parent_[j] >= 0) next[j] = head[parent_[j]], head[parent_[j]] = j;
  std::vector<int> stack;
  for (int r = 0; r < n_; ++r) {
    if (parent_[r] >= 0) continue;
    stack.push_back(r);
    while (!stack.empty()) {
      int v = stack.back();
      if (head[v] >= 0) {
        int c = head[v];
        head[v] = next[c];
        stack.push_back(c);
      } else {
        stack.pop_back();
        post.push_back(v);
      }
    }
  }
  std::vector<int> order(n_);
  for (int k = 0; k < n_; ++k) order[k] = perm_[post[k]];
  structure(a, std::move(order), lnz);
}

void Ldlt::superAnalyse(const std::vector<int>& lnz) {
  // maximal supernodes: column j - 1 joins j when j is its parent and its pattern is j's and j
  std::vector<int> cut;
  for (int j = 0; j < n_; ++j)
    if (j == 0 || !(parent_[j - 1] == j && lnz[j - 1] == lnz[j] + 1)) cut.push_back(j);
  cut.push_back(n_);
  // relaxed: a supernode joins the next when that is its parent and the explicit zeros stay few
  // (any share up to 4 columns, 80 % up to 16, 10 % up to 48, else 5 %)
  auto entries = [&](int f, int l) {
    double t = 0;
    for (int c = f; c < l; ++c) t += lnz[c] + 1.0;
    return t;
  };
  sfirst_.clear();
  int gf = 0, gl = cut.empty() ? 0 : cut[1];
  double held = n_ > 0 ? entries(gf, gl) : 0;
  for (size_t t = 1; t + 1 < cut.size(); ++t) {
    int pf = cut[t], pl = cut[t + 1];
    double own = entries(pf, pl);
    if (parent_[gl - 1] == pf) {
      double nc = pl - gf, m = nc + lnz[pl - 1];
      double stored = nc * m - nc * (nc - 1) / 2, zeros = (stored - held - own) / stored;
      if (nc <= 4 || (nc <= 16 && zeros < 0.8) || (nc <= 48 && zeros < 0.1) || zeros < 0.05) {
        gl = pl, held += own;
        continue;
      }
    }
    sfirst_.push_back(gf);
    gf = pf, gl = pl, held = own;
  }
  if (n_ > 0) sfirst_.push_back(gf);
  sfirst_.push_back(n_);
  int ns = static_cast<int>(sfirst_.size()) - 1;
  ssuper_.assign(n_, 0);
  srow_.assign(ns + 1, 0);
  sval_.assign(ns + 1, 0);
  for (int s = 0; s < ns; ++s) {
    int f = sfirst_[s], l = sfirst_[s + 1];
    int64_t m = (l - f) + lnz[l - 1];
    for (int c = f; c < l; ++c) ssuper_[c] = s;
    srow_[s + 1] = srow_[s] + m;
    sval_[s + 1] = sval_[s] + m * (l - f);
  }
  // the rows: row k of L reaches the columns of the subtree of the tree below its entries in A
  srows_.assign(srow_[ns], 0);
  std::vector<int64_t> fill(ns);
  for (int s = 0; s < ns; ++s) {
    fill[s] = srow_[s];
    for (int c = sfirst_[s]; c < sfirst_[s + 1]; ++c) srows_[fill[s]++] = c;
  }
  std::vector<int> flag(n_, -1), last(ns, -1);
  for (int k = 0; k < n_; ++k) {
    flag[k] = k;
    for (int q = cstart_[k]; q < cstart_[k + 1]; ++q)
      for (int i = crow_[q]; i < k && flag[i] != k; i = parent_[i]) {
        flag[i] = k;
        int s = ssuper_[i];
        if (k >= sfirst_[s + 1] && last[s] != k) last[s] = k, srows_[fill[s]++] = k;
      }
  }
  // where each entry of the permuted pattern goes
  sdest_.assign(crow_.size(), 0);
  for (int k = 0; k < n_; ++k)
    for (int q = cstart_[k]; q < cstart_[k + 1]; ++q) {
      int i = crow_[q], s = ssuper_[i], f = sfirst_[s], l = sfirst_[s + 1];
      int64_t m = srow_[s + 1] - srow_[s], pos = k - f;
      if (k >= l) {
        const int* below = srows_.data() + srow_[s] + (l - f);
        pos = (l - f) + (std::lower_bound(below, below + (m - (l - f)), k) - below);
      }
      sdest_[q] = sval_[s] + (i - f) * m + pos;
    }
  sx_.assign(sval_[ns], 0.0);
}

bool Ldlt::superFactor(double tiny) {
  int ns = static_cast<int>(sfirst_.size()) - 1;
  std::fill(sx_.begin(), sx_.end(), 0.0);
  for (size_t q = 0; q < sdest_.size(); ++q) sx_[sdest_[q]] += cval_[q];
  bool ok = true;
  // supernodes waiting to update a later one: linked by the one their next rows fall in, with the
  // place of those rows
  std::vector<int> head(ns, -1), next(ns, -1), rel(n_, 0);
  std::vector<int64_t> at(ns, 0);
  std::vector<double> c, w(kPanel), packed, pw;
  std::vector<int> group;
  Packs pk;
  double work = 0;  // multiply-adds of updates since the last question to stop
  auto link = [&](int s, int64_t p) {
    int t = ssuper_[srows_[srow_[s] + p]];
    at[s] = p, next[s] = head[t], head[t] = s;
  };
  for (int s = 0; s < ns; ++s) {
    int f = sfirst_[s], l = sfirst_[s + 1], nc = l - f;
    int m = static_cast<int>(srow_[s + 1] - srow_[s]);
    const int* rows = srows_.data() + srow_[s];
    double* x = sx_.data() + sval_[s];
    for (int i = 0; i < m; ++i) rel[rows[i]] = i;
    // the updates from earlier supernodes: C = L(rows p.., :) D L(rows p..q-1, :)' of each, its
    // rows p..q-1 among this one's columns
    for (int t = head[s]; t >= 0;) {
      int mt = static_cast<int>(srow_[t + 1] - srow_[t]), nt = sfirst_[t + 1] - sfirst_[t];
      const int* rt = srows_.data() + srow_[t];
      int p = static_cast<int>(at[t]), q = p;
      while (q < mt && rt[q] < l) ++q;
      int mc = mt - p, nj = q - p;
      // narrow ones next in the list with these same rows: one product of their columns side by side
      group.assign(1, t);
      int after = next[t], depth = nt;
      int most = static_cast<int>(std::min<int64_t>(kBatchDepth, kBatchPacked / std::max(mc, 1)));
      if (nt <= kNarrow && static_cast<double>(mc) * nj >= kBatchArea)
        for (; after >= 0 && depth < most; after = next[after]) {
          int mu = static_cast<int>(srow_[after + 1] - srow_[after]), nu = sfirst_[after + 1] - sfirst_[after];
          const int* ru = srows_.data() + srow_[after] + at[after];
          if (nu > kNarrow || mu - at[after] != mc || !std::equal(rt + p, rt + mt, ru)) break;
          group.push_back(after), depth += nu;
        }
      c.assign(static_cast<size_t>(mc) * nj, 0.0);
      if (group.size() == 1) {
        addProduct(mc, nj, nt, sx_.data() + sval_[t] + p, mt, d_.data() + sfirst_[t], c.data(), mc, pk);
      } else {
        packed.resize(static_cast<size_t>(mc) * depth), pw.resize(depth);
        int k = 0;
        for (int g : group) {
          int mg = static_cast<int>(srow_[g + 1] - srow_[g]), fg = sfirst_[g];
          for (int cg = fg; cg < sfirst_[g + 1]; ++cg, ++k) {
            const double* src = sx_.data() + sval_[g] + static_cast<int64_t>(cg - fg) * mg + at[g];
            std::copy(src, src + mc, packed.data() + static_cast<size_t>(k) * mc);
            pw[k] = d_[cg];
          }
        }
        addProduct(mc, nj, depth, packed.data(), mc, pw.data(), c.data(), mc, pk);
      }
      for (int j = 0; j < nj; ++j) {
        double* xc = x + static_cast<int64_t>(rt[p + j] - f) * m;
        const double* cj = c.data() + static_cast<size_t>(j) * mc;
        for (int i = j; i < mc; ++i) xc[rel[rt[p + i]]] -= cj[i];
      }
      work += static_cast<double>(mc) * nj * depth;
      for (int g : group)
        if (at[g] + nj < srow_[g + 1] - srow_[g]) link(g, at[g] + nj);
      t = after;
      if (work > kPoll) {
        work = 0;
        if (stop && stop()) {
          stopped_ = true;
          return false;
        }
      }
    }
    // the dense factor of this supernode, kPanel columns at a time
    for (int p0 = 0; p0 < nc; p0 += kPanel) {
      int p1 = std::min(nc, p0 + kPanel);
      for (int k = p0; k < p1; ++k) {
        if (((f + k) & 63) == 63 && stop && stop()) {  // as the scalar factor: every 64 columns
          stopped_ = true;
          return false;
        }
        double* xk = x + static_cast<int64_t>(k) * m;
        double dk = xk[k];
        if (!(std::fabs(dk) > tiny)) {  // zero, tiny or not a number: go on with a stand-in, but fail
          if (quitOnVanished) return false;
          ok = false;
          dk = dk < 0 ? -tiny : tiny;
          if (!(dk == dk)) dk = tiny;
        } else if (cancelled(f + k, dk)) {
          ok = false;
        }
        d_[f + k] = dk;
        (dk > 0 ? positive_ : negative_)++;
        for (int i = k + 1; i < m; ++i) xk[i] /= dk;
        for (int j = k + 1; j < p1; ++j) {
          double b = xk[j] * dk;
          double* xj = x + static_cast<int64_t>(j) * m;
          if (b != 0)
            for (int i = j; i < m; ++i) xj[i] -= xk[i] * b;
        }
      }
      if (p1 < nc) {
        for (int k = p0; k < p1; ++k) w[k - p0] = -d_[f + k];
        addProduct(m - p1, nc - p1, p1 - p0, x + static_cast<int64_t>(p0) * m + p1, m, w.data(),
                   x + static_cast<int64_t>(p1) * m + p1, m, pk);
      }
    }
    if (m > nc) link(s, nc);
  }
  return ok;
}

void Ldlt::superSolve(std::vector<double>& x) const {
  int ns = static_cast<int>(sfirst_.size()) - 1;
  for (int s = 0; s < ns; ++s) {
    int f = sfirst_[s], nc = sfirst_[s + 1] - f, m = static_cast<int>(srow_[s + 1] - srow_[s]);
    const int* rows = srows_.data() + srow_[s];
    const double* v = sx_.data() + sval_[s];
    for (int c = 0; c < nc; ++c) {
      double xc = x[f + c];
      const double* vc = v + static_cast<int64_t>(c) * m;
      if (xc != 0)
        for (int i = c + 1; i < m; ++i) x[rows[i]] -= vc[i] * xc;
    }
  }
  for (int j = 0; j < n_; ++j) x[j] /= d_[j];
  for (int s = ns - 1; s >= 0; --s) {
    int f = sfirst_[s], nc = sfirst_[s + 1] - f, m = static_cast<int>(srow_[s + 1] - srow_[s]);
    const int* rows = srows_.data() + srow_[s];
    const double* v = sx_.data() + sval_[s];
    for (int c = nc - 1; c >= 0; --c) {
      const double* vc = v + static_cast<int64_t>(c) * m;
      double t = x[f + c];
      for (int i = c + 1; i < m; ++i) t -= vc[i] * x[rows[i]];
      x[f + c] = t;
    }
  }
}

}  // namespace qlvo

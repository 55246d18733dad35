// The column form of a matrix given by rows: two passes over the entries (count, fill), a range of
// columns at a time, the ranges shared among threads when the matrix is large.
#include "internal.h"

#include <atomic>

namespace qlvo {

namespace {

constexpr int kRangeCols = 1 << 15;                // columns counted and filled together
constexpr size_t kThreadsFrom = size_t{1} << 20;  // entries from which threads share the ranges
constexpr int kMostThreads = 4;
constexpr size_t kStopEvery = size_t{1} << 20;    // entries between two questions

// The first position of row c (e entries) at column j or after; some position when it is not sorted.
int firstAt(const Coef* c, int e, int j) {
  int lo = 0, hi = e;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (c[mid].idx < j)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

Transposed transposeRows(const Coef* const* rows, const int* len, int nrow, int ncol, size_t nnz, size_t spare,
                         ColMatrix& m, const std::function<bool()>& stop) {
  // The counts and entries of one range of columns stay in the cache while rows that spread over
  // every column (sums over the other axis of an array of variables) are transposed. One range when
  // the rows outnumber the entries per range.
  int ranges = (ncol + kRangeCols - 1) / kRangeCols;
  if (ranges < 2 || static_cast<double>(nrow) * ranges > 0.5 * static_cast<double>(nnz)) ranges = 1;
  const int width = ranges == 1 ? ncol : kRangeCols;
  // The ranges go in blocks, one per thread, each taken by the first thread free. A row resumes in each range where it left the last
  // one, found by a binary search at a block's first range; at[r * nrow + i] is where range r
  // begins in row i, kept from the count for the fill.
  const int blocks = nnz >= kThreadsFrom ? std::min({automaticThreads(), kMostThreads, ranges}) : 1;
  std::vector<int> at(ranges > 1 ? static_cast<size_t>(ranges) * static_cast<size_t>(nrow) : 0);
  m.start.assign(static_cast<size_t>(ncol) + 1, 0);
  int* as = m.start.data();
  int* ai = nullptr;
  double* av = nullptr;
  std::atomic<bool> quit{false}, odd{false};
  std::atomic<size_t> visited{0}, walked{0};  // entries met in the count; in both passes
  std::atomic<int> next{0};
  size_t ask = kStopEvery;
  auto pass = [&](bool counting) {
    next.store(0);
    runOnOwnThreads(blocks, [&](int t) {
      size_t mine = 0, before = 0;
      bool bad = false;
      for (int b; !quit.load(std::memory_order_relaxed) && (b = next.fetch_add(1)) < blocks;) {
        const int r0 = b * ranges / blocks, r1 = (b + 1) * ranges / blocks;
        for (int r = r0; r < r1; ++r) {
          const int c0 = r * width, c1 = r + 1 == ranges ? ncol : c0 + width;
          int* ar = ranges > 1 ? at.data() + static_cast<size_t>(r) * nrow : nullptr;
          int* an = ranges > 1 && r + 1 < r1 ? ar + nrow : nullptr;  // the next range's, in this block
          for (int i = 0; i < nrow; ++i) {
            const Coef* c = rows[i];
            const int e = len[i];
            int k = !ar ? 0 : counting && r == r0 ? firstAt(c, e, c0) : ar[i];
            const int k0 = k;
            if (counting) {
              if (ar) ar[i] = k;
              // checked on the way: in this range, ascending, no zero (with every entry met once,
              // the row is sorted by column)
              for (; k < e && c[k].idx < c1; ++k) {
                ++as[c[k].idx + 1];
                bad |= (c[k].val == 0) | (c[k].idx < c0) | (k > k0 && c[k].idx <= c[k - 1].idx);
              }
              if (an) an[i] = k;
            } else {
              for (; k < e && c[k].idx < c1; ++k) {
                int q = as[c[k].idx]++;
                ai[q] = i;
                av[q] = c[k].val;
              }
            }
            mine += static_cast<size_t>(k - k0);
          }
          // the calling thread asks, as the entries of all threads pass
          size_t all = walked.fetch_add(static_cast<size_t>(mine - before), std::memory_order_relaxed) + mine - before;
          before = mine;
          if (t == 0 && stop && all >= ask) {
            ask = all + kStopEvery;
            if (stop()) quit.store(true);
          }
          if (quit.load(std::memory_order_relaxed)) break;
        }
      }
      if (counting) visited.fetch_add(mine);
      if (bad) odd.store(true);
    });
  };
  pass(true);
  if (quit.load()) return Transposed::kStopped;
  if (odd.load() || visited.load() != nnz) return Transposed::kNotCanonical;
  for (int j = 0; j < ncol; ++j) as[j + 1] += as[j];
  m.idx.reserve(nnz + spare);  // room for entries added later (untouched until then)
  m.val.reserve(nnz + spare);
  m.idx.resize(nnz);
  m.val.resize(nnz);
  ai = m.idx.data();
  av = m.val.data();
  // as[j] walks through column j while it is filled, ending at the start of column j + 1
  pass(false);
  if (quit.load()) return Transposed::kStopped;
  for (int j = ncol; j > 0; --j) as[j] = as[j - 1];
  as[0] = 0;
  return Transposed::kDone;
}

}  // namespace qlvo

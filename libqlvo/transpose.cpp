// The column form of a matrix given by rows: two passes over the entries (count, fill), a range of
// columns at a time, the ranges shared among threads when the matrix is large.
#include "internal.h"

#include <atomic>
#include <memory>

namespace qlvo {

namespace {

constexpr int kRangeCols = 1 << 15;                // columns counted and filled together
constexpr size_t kThreadsFrom = size_t{1} << 20;  // entries from which threads share the work
constexpr int kMostThreads = 4;
constexpr size_t kStopEvery = size_t{1} << 20;    // entries between two questions
constexpr int kAhead = 8;                         // rows between a row read and the row asked for ahead
constexpr int kAheadEntries = 32;                 // entries of that row asked for at most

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

// Between the two passes, on the calling thread: the question to stop when one came due in the first
// pass but was not asked (only the calling thread asks, and only between its own pieces of work: when
// the other threads took every piece, or walked past the mark after its last one, it never did). True
// when the answer is to stop.
bool askDue(const std::function<bool()>& stop, size_t walked, size_t& ask) {
  if (!stop || walked < ask) return false;
  ask = walked + kStopEvery;
  return stop();
}

// The column form's entries sized to nnz, with room for spare more added later (untouched until
// then); the pages of a large one made present on threads first (the first touch of new memory,
// on one thread, is what sizing it takes most of the time).
void sizeEntries(ColMatrix& m, size_t nnz, size_t spare, bool threads) {
  m.idx.reserve(nnz + spare);
  m.val.reserve(nnz + spare);
  if (threads) {
    char* i = reinterpret_cast<char*>(m.idx.data());
    char* v = reinterpret_cast<char*>(m.val.data());
    faultInOnThreads({{i, i + nnz * sizeof(int)}, {v, v + nnz * sizeof(double)}});
  }
  m.idx.resize(nnz);
  m.val.resize(nnz);
}

// Rows that each hold a few columns (one range over all the columns): the rows are split among the
// threads, each counting the columns of its rows apart (cnt, ncol counts a thread); the counts then
// become each thread's first position in every column, in thread order, so that every column
// still lists its entries by row.
Transposed transposeByRows(const Coef* const* rows, const int* len, int nrow, int ncol, size_t nnz, size_t spare,
                           ColMatrix& m, const std::function<bool()>& stop, int threads) {
  // the rows of thread t: [first[t], first[t + 1]), about as many entries each
  std::vector<int> first(static_cast<size_t>(threads) + 1, nrow);
  first[0] = 0;
  size_t seen = 0;
  for (int i = 0, t = 1; i < nrow && t < threads; ++i) {
    seen += static_cast<size_t>(len[i]);
    if (seen * threads >= nnz * t) first[t++] = i + 1;
  }
  const size_t n = static_cast<size_t>(ncol);
  std::unique_ptr<int[]> cnt(new int[static_cast<size_t>(threads) * n]);  // each thread clears its own
  m.start.resize(n + 1);
  int* as = m.start.data();
  int* ai = nullptr;
  double* av = nullptr;
  std::atomic<bool> quit{false}, odd{false};
  std::atomic<size_t> visited{0}, walked{0};
  size_t ask = kStopEvery;
  constexpr int kRowsBetween = 1 << 12;  // rows between two looks at a stop
  auto pass = [&](bool counting) {
    runOnOwnThreads(threads, [&](int t) {
      int* ct = cnt.get() + static_cast<size_t>(t) * n;
      if (counting) std::fill(ct, ct + n, 0);
      size_t mine = 0;
      bool bad = false;
      for (int i0 = first[t]; i0 < first[t + 1] && !quit.load(std::memory_order_relaxed); i0 += kRowsBetween) {
        const int i1 = std::min(first[t + 1], i0 + kRowsBetween);
        size_t here = 0;
        for (int i = i0; i < i1; ++i) {
          const Coef* c = rows[i];
          const int e = len[i];
          if (counting) {
            // checked on the way: each column in range, ascending, no zero
            for (int k = 0; k < e; ++k) {
              const int j = c[k].idx;
              const bool out = static_cast<unsigned>(j) >= static_cast<unsigned>(ncol);
              bad |= out | (c[k].val == 0) | (k > 0 && j <= c[k - 1].idx);
              if (!out) ++ct[j];
            }
          } else {
            for (int k = 0; k < e; ++k) {
              int q = ct[c[k].idx]++;
              ai[q] = i;
              av[q] = c[k].val;
            }
          }
          here += static_cast<size_t>(e);
        }
        mine += here;
        size_t all = walked.fetch_add(here, std::memory_order_relaxed) + here;
        if (t == 0 && stop && all >= ask) {  // the calling thread asks, as the entries of all threads pass
          ask = all + kStopEvery;
          if (stop()) quit.store(true);
        }
      }
      if (counting) visited.fetch_add(mine);
      if (bad) odd.store(true);
    });
  };
  pass(true);
  if (quit.load() || askDue(stop, walked.load(), ask)) return Transposed::kStopped;
  if (odd.load() || visited.load() != nnz) return Transposed::kNotCanonical;
  // The start of each column and, in place of the counts, each thread's first position in it: the
  // columns in pieces, one piece a thread, each piece's entries summed first.
  std::vector<size_t> pieceAt(static_cast<size_t>(threads) + 1, 0);
  auto piece = [&](int t) { return std::make_pair(n * t / threads, n * (t + 1) / threads); };
  runOnOwnThreads(threads, [&](int t) {
    auto [j0, j1] = piece(t);
    size_t sum = 0;
    for (int u = 0; u < threads; ++u) {
      const int* cu = cnt.get() + static_cast<size_t>(u) * n;
      for (size_t j = j0; j < j1; ++j) sum += static_cast<size_t>(cu[j]);
    }
    pieceAt[t + 1] = sum;
  });
  for (int t = 0; t < threads; ++t) pieceAt[t + 1] += pieceAt[t];
  runOnOwnThreads(threads, [&](int t) {
    auto [j0, j1] = piece(t);
    int at = static_cast<int>(pieceAt[t]);
    for (size_t j = j0; j < j1; ++j) {
      as[j] = at;
      for (int u = 0; u < threads; ++u) {
        int& cu = cnt[static_cast<size_t>(u) * n + j];
        const int c = cu;
        cu = at;
        at += c;
      }
    }
  });
  as[n] = static_cast<int>(nnz);
  sizeEntries(m, nnz, spare, threads > 1);
  ai = m.idx.data();
  av = m.val.data();
  pass(false);
  if (quit.load()) return Transposed::kStopped;
  return Transposed::kDone;
}

// A single row (a knapsack's): its entries, in order, are the column form's. Each column's start is
// where the row reaches it; the row indices are all 0.
Transposed transposeOneRow(const Coef* c, int e, int ncol, size_t spare, ColMatrix& m) {
  for (int k = 0; k < e; ++k)
    if (c[k].val == 0 || c[k].idx < 0 || c[k].idx >= ncol || (k > 0 && c[k].idx <= c[k - 1].idx))
      return Transposed::kNotCanonical;
  m.start.resize(static_cast<size_t>(ncol) + 1);
  int* as = m.start.data();
  for (int j = 0, k = 0; j <= ncol; ++j) {
    as[j] = k;
    k += k < e && c[k].idx == j;
  }
  sizeEntries(m, static_cast<size_t>(e), spare, false);
  std::fill(m.idx.begin(), m.idx.end(), 0);  // the row indices
  double* av = m.val.data();
  for (int k = 0; k < e; ++k) av[k] = c[k].val;
  return Transposed::kDone;
}

}  // namespace

Transposed transposeRows(const Coef* const* rows, const int* len, int nrow, int ncol, size_t nnz, size_t spare,
                         ColMatrix& m, const std::function<bool()>& stop) {
  if (nrow == 1 && static_cast<size_t>(len[0]) == nnz) return transposeOneRow(rows[0], len[0], ncol, spare, m);
  // The counts and entries of one range of columns stay in the cache while rows that spread over
  // every column (sums over the other axis of an array of variables) are transposed. One range when
  // the rows outnumber the entries per range.
  int ranges = (ncol + kRangeCols - 1) / kRangeCols;
  if (ranges < 2 || static_cast<double>(nrow) * ranges > 0.5 * static_cast<double>(nnz)) ranges = 1;
  const int width = ranges == 1 ? ncol : kRangeCols;
  // The ranges go in blocks, one per thread, each taken by the first thread free. A row resumes in each range where it left the last
  // one, found by a binary search at a block's first range; at[r * nrow + i] is where range r
  // begins in row i, kept from the count for the fill.
  const int threads = nnz >= kThreadsFrom ? std::min(automaticThreads(), kMostThreads) : 1;
  if (ranges == 1 && threads > 1) return transposeByRows(rows, len, nrow, ncol, nnz, spare, m, stop, threads);
  const int blocks = std::min(threads, ranges);
  std::vector<int> at(ranges > 1 ? static_cast<size_t>(ranges) * static_cast<size_t>(nrow) : 0);
  // as[j + 1] counts column j; before the fill it becomes where column j begins, and the fill moves
  // it on to where column j ends: as[0 .. ncol] is then the start array.
  m.start.assign(static_cast<size_t>(ncol) + 1, 0);
  int* const as = m.start.data();
  int* ai = nullptr;
  double* av = nullptr;
  std::vector<size_t> blockAt(static_cast<size_t>(blocks) + 1, 0);  // entries of each block, then where it begins
  std::atomic<bool> quit{false}, odd{false};
  std::atomic<size_t> walked{0};  // entries met, in both passes
  std::atomic<int> next{0};
  size_t ask = kStopEvery;
  auto pass = [&](bool counting) {
    next.store(0);
    runOnOwnThreads(blocks, [&](int t) {
      int* const cs = as + 1;  // cs[j]: column j's count, then its place
      int* const di = ai;
      double* const dv = av;
      size_t mine = 0, before = 0;
      bool bad = false;
      for (int b; !quit.load(std::memory_order_relaxed) && (b = next.fetch_add(1)) < blocks;) {
        const int r0 = b * ranges / blocks, r1 = (b + 1) * ranges / blocks;
        if (!counting) {  // the block's columns begin where the entries of the blocks before it end
          int place = static_cast<int>(blockAt[b]);
          for (int j = r0 * width, j1 = r1 == ranges ? ncol : r1 * width; j < j1; ++j) {
            const int c = cs[j];
            cs[j] = place;
            place += c;
          }
        }
        const size_t blockStart = mine;
        for (int r = r0; r < r1; ++r) {
          const int c0 = r * width, c1 = r + 1 == ranges ? ncol : c0 + width;
          int* ar = ranges > 1 ? at.data() + static_cast<size_t>(r) * nrow : nullptr;
          int* an = ranges > 1 && r + 1 < r1 ? ar + nrow : nullptr;  // the next range's, in this block
          const bool known = ar && !(counting && r == r0);  // where each row resumes is known
          for (int i = 0; i < nrow; ++i) {
            const Coef* c = rows[i];
            const int e = len[i];
            if (known && i + kAhead < nrow) {
              // the part of a row kAhead rows on that this range reads, asked for ahead: the rows
              // that cross every range are read a few lines each, from as many places as there are rows
              const int n = i + kAhead, from = ar[n], to = std::min(len[n], from + kAheadEntries);
              const char* q = reinterpret_cast<const char*>(rows[n] + from);
              for (int l = 0; l < (to - from + 3) / 4; ++l) __builtin_prefetch(q + 64 * l);
            }
            int k = !ar ? 0 : known ? ar[i] : firstAt(c, e, c0);
            const int k0 = k;
            if (counting) {
              if (ar) ar[i] = k;
              // checked on the way: in this range, ascending, no zero (with every entry met once,
              // the row is sorted by column)
              for (; k < e && c[k].idx < c1; ++k) {
                const int j = c[k].idx;
                const bool in = j >= c0;  // else out of order, or below 0: not counted
                if (in) ++cs[j];
                bad |= !in | (c[k].val == 0) | (k > k0 && j <= c[k - 1].idx);
              }
              if (an) an[i] = k;
            } else {
              for (; k < e; ++k) {
                const Coef x = c[k];
                if (x.idx >= c1) break;
                const int q = cs[x.idx]++;
                di[q] = i;
                dv[q] = x.val;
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
        if (counting) blockAt[b + 1] = mine - blockStart;
      }
      if (bad) odd.store(true);
    });
  };
  pass(true);
  if (quit.load() || askDue(stop, walked.load(), ask)) return Transposed::kStopped;
  for (int b = 0; b < blocks; ++b) blockAt[b + 1] += blockAt[b];
  if (odd.load() || blockAt[blocks] != nnz) return Transposed::kNotCanonical;
  // each block's entries are a part of the column form of their own, first touched by the thread
  // that fills them (while it fills them)
  sizeEntries(m, nnz, spare, false);
  ai = m.idx.data();
  av = m.val.data();
  pass(false);
  if (quit.load()) return Transposed::kStopped;
  return Transposed::kDone;
}

}  // namespace qlvo

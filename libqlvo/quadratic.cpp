// Quadratic objective (c x + 1/2 x'Qx, Q symmetric, each pair stored once) and quadratic rows.
#include "internal.h"

#include <algorithm>
#include <cmath>

using namespace qlvo;

namespace {

// f(map) for the objective's Q (row -1) or a row's; a row without one gets an empty map
// when create is set, else f sees an empty one.
template <class F>
decltype(auto) withQ(QLVOprob_s* p, int row, bool create, F&& f) {
  if (row == -1) return f(p->objQ);
  checkRow(p, row);
  auto& q = p->rowQ[row];
  if (!q) {
    static QRow empty;  // only read: writers pass create
    if (!create) return f(empty);
    q = std::make_unique<QRow>();
  }
  return f(*q);
}

void checkQ(QLVOprob_s* p, int64_t n, const int* c1, const int* c2, const double* v) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (n == 0) return;
  needPtr(c1, "col1");
  needPtr(c2, "col2");
  needPtr(v, "coef");
  for (int64_t k = 0; k < n; ++k) {
    checkCol(p, c1[k]);
    checkCol(p, c2[k]);
    if (!std::isfinite(v[k])) raise(kQlvoErrInvalidArgument, "quadratic coefficient %lld is not finite", (long long)k);
  }
}

template <class M>
void setQ(QLVOprob_s* p, M& m, int64_t n, const int* c1, const int* c2, const double* v, bool sum) {
  checkQ(p, n, c1, c2, v);
  for (int64_t k = 0; k < n; ++k) addQTerm(m, c1[k], c2[k], v[k], sum);
}

// n checked entries as (key, value), ordered by key (stably, so that each key's values add up in
// their order)
std::vector<QRow::value_type> sortedTerms(int64_t n, const int* c1, const int* c2, const double* v) {
  using E = QRow::value_type;
  std::vector<E> add(static_cast<size_t>(n));
  bool sorted = true;
  for (int64_t k = 0; k < n; ++k) {
    add[k] = E({std::min(c1[k], c2[k]), std::max(c1[k], c2[k])}, v[k]);
    if (k > 0 && !(add[k - 1].first < add[k].first)) sorted = false;
  }
  if (!sorted) std::stable_sort(add.begin(), add.end(), [](const E& a, const E& b) { return a.first < b.first; });
  return add;
}

}  // namespace

// Sums n checked entries into a row as addQTerm one after the other would: the batch is
// ordered by key and merged with the row's array.
void qlvo::sumIntoRow(QRow& m, int64_t n, const int* c1, const int* c2, const double* v) {
  using E = QRow::value_type;
  std::vector<E> add = sortedTerms(n, c1, c2, v);
  std::vector<E>& old = m.entries();
  std::vector<E> out;
  out.reserve(old.size() + add.size());
  size_t i = 0, k = 0;
  while (i < old.size() || k < add.size()) {
    std::pair<int, int> key =
        k == add.size() || (i < old.size() && old[i].first < add[k].first) ? old[i].first : add[k].first;
    double s = 0.0;
    bool any = false;
    if (i < old.size() && old[i].first == key) s = old[i++].second, any = true;
    for (; k < add.size() && add[k].first == key; ++k) s = any ? s + add[k].second : add[k].second, any = true;
    if (s != 0.0) out.emplace_back(key, s);
  }
  old.swap(out);
}

// The same into a map: the batch ordered by key, each key's sum stored once (into an empty map at
// its end, without a search: a load of 40,000 terms one by one spent 90 % of its time in the map's
// searches)
void qlvo::sumIntoMap(QMap& m, int64_t n, const int* c1, const int* c2, const double* v) {
  std::vector<QRow::value_type> add = sortedTerms(n, c1, c2, v);
  bool empty = m.empty();
  for (size_t k = 0; k < add.size();) {
    std::pair<int, int> key = add[k].first;
    auto at = empty ? m.end() : m.lower_bound(key);
    bool any = at != m.end() && at->first == key;
    double s = any ? at->second : 0.0;
    for (; k < add.size() && add[k].first == key; ++k) s = any ? s + add[k].second : add[k].second, any = true;
    if (at != m.end() && at->first == key) {
      if (s != 0.0)
        at->second = s;
      else
        m.erase(at);
    } else if (s != 0.0) {
      m.emplace_hint(at, key, s);
    }
  }
}

namespace {

template <class M>
double getQ(const M& m, int i, int j) {
  auto it = m.find({std::min(i, j), std::max(i, j)});
  return it == m.end() ? 0.0 : it->second;
}

// Column-wise lower triangle of Q over columns first..last: column j lists rows i >= j.
template <class S, class M>
void qColumns(QLVOprob_s* p, const M& m, S* start, int64_t nstart, int* colind, int64_t ncol, double* coef,
              int64_t ncoef, int64_t maxcoefs, int64_t* count, int first, int last) {
  checkRange(first, last, p->ncols(), "columns");
  int w = last - first + 1;
  std::vector<std::vector<std::pair<int, double>>> cols(std::max(w, 0));
  for (auto& [k, v] : m)
    if (k.first >= first && k.first <= last) cols[k.first - first].emplace_back(k.second, v);
  int64_t total = 0;
  for (auto& c : cols) total += static_cast<int64_t>(c.size());
  if (count) *count = total;
  if (!start && !colind && !coef) return;
  if (start && nstart >= 0) checkSize(nstart, w + 1, "start");
  if ((colind || coef) && maxcoefs < total)
    raise(kQlvoErrBufferTooSmall, "capacity %lld is less than the %lld entries of the range", (long long)maxcoefs,
          (long long)total);
  if (colind && ncol >= 0) checkSize(ncol, total, "colind");
  if (coef && ncoef >= 0) checkSize(ncoef, total, "coef");
  int64_t pos = 0;
  for (int k = 0; k < w; ++k) {
    if (start) start[k] = static_cast<S>(pos);
    for (auto& [i, v] : cols[k]) {
      if (colind) colind[pos] = i;
      if (coef) coef[pos] = v;
      ++pos;
    }
  }
  if (start) start[w] = static_cast<S>(pos);
}

template <class M>
void tripletsOf(const M& m, int* n, int* c1, int64_t n1, int* c2, int64_t n2, double* v, int64_t nv) {
  int total = static_cast<int>(m.size());
  if (n) *n = total;
  if (c1 && n1 >= 0) checkSize(n1, total, "col1");
  if (c2 && n2 >= 0) checkSize(n2, total, "col2");
  if (v && nv >= 0) checkSize(nv, total, "coef");
  int k = 0;
  for (auto& [key, val] : m) {
    if (c1) c1[k] = key.first;
    if (c2) c2[k] = key.second;
    if (v) v[k] = val;
    ++k;
  }
}

void triplets(QLVOprob_s* p, int row, int* n, int* c1, int64_t n1, int* c2, int64_t n2, double* v, int64_t nv) {
  withQ(p, row, false, [&](const auto& m) { tripletsOf(m, n, c1, n1, c2, n2, v, nv); });
}

void qrowsImpl(QLVOprob_s* p, int* n, int* rows, int64_t nrows) {
  std::vector<int> r;
  for (int i = 0; i < p->nrows(); ++i)
    if (p->rowQ[i] && !p->rowQ[i]->empty()) r.push_back(i);
  if (n) *n = static_cast<int>(r.size());
  if (!rows) return;
  if (nrows >= 0) checkSize(nrows, static_cast<int64_t>(r.size()), "rows");
  std::copy(r.begin(), r.end(), rows);
}

// Sums checked entries into a row's quadratic part (all checked before any changes).
void addRowQ(QLVOprob_s* p, int row, int64_t n, const int* c1, const int* c2, const double* v) {
  checkQ(p, n, c1, c2, v);
  if (n == 0) return;
  auto& q = p->rowQ[row];
  if (!q) q = std::make_unique<QRow>();
  sumIntoRow(*q, n, c1, c2, v);
  if (q->empty()) q.reset();
}

}  // namespace

extern "C" QLVO_API int QLVOaddqmatrix64(QLVOprob prob, int row, int64_t ncoefs, const int* col1, const int* col2,
                                         const double* coef) {
  return guard(prob, "QLVOaddqmatrix64", kModify, [&] {
    if (row == -1) raise(kQlvoErrInvalidArgument, "row -1 (the objective) is changed with QLVOchgmqobj");
    checkRow(prob, row);
    addRowQ(prob, row, ncoefs, col1, col2, coef);
    return 0;
  });
}
extern "C" QLVO_API int QLVOaddqmatrix64_witharraysizes(QLVOprob prob, int row, int64_t ncoefs, const int* col1,
                                                        int64_t col1_n, const int* col2, int64_t col2_n,
                                                        const double* coef, int64_t coef_n) {
  return guard(prob, "QLVOaddqmatrix64_witharraysizes", kModify, [&] {
    if (row == -1) raise(kQlvoErrInvalidArgument, "row -1 (the objective) is changed with QLVOchgmqobj");
    checkRow(prob, row);
    checkSize(col1_n, ncoefs, "col1");
    checkSize(col2_n, ncoefs, "col2");
    checkSize(coef_n, ncoefs, "coef");
    addRowQ(prob, row, ncoefs, col1, col2, coef);
    return 0;
  });
}
extern "C" QLVO_API int QLVOaddqmatrices64(QLVOprob prob, int nrows, const int* rows, const int64_t* start,
                                           const int* col1, const int* col2, const double* coef) {
  return guard(prob, "QLVOaddqmatrices64", kModify, [&] {
    if (nrows < 0) raise(kQlvoErrInvalidArgument, "negative row count");
    if (nrows == 0) return 0;
    needPtr(rows, "rows");
    needPtr(start, "start");
    if (start[0] != 0) raise(kQlvoErrInvalidArgument, "start[0] is %lld, not 0", (long long)start[0]);
    for (int k = 0; k < nrows; ++k) {
      if (rows[k] == -1) raise(kQlvoErrInvalidArgument, "row -1 (the objective) is changed with QLVOchgmqobj");
      checkRow(prob, rows[k]);
      if (start[k + 1] < start[k]) raise(kQlvoErrInvalidArgument, "start[%d] is less than start[%d]", k + 1, k);
    }
    checkQ(prob, start[nrows], col1, col2, coef);
    for (int k = 0; k < nrows; ++k)
      addRowQ(prob, rows[k], start[k + 1] - start[k], col1 + start[k], col2 + start[k], coef + start[k]);
    return 0;
  });
}
extern "C" QLVO_API int QLVOdelqmatrix(QLVOprob prob, int row) {
  return guard(prob, "QLVOdelqmatrix", kModify, [&] {
    if (row == -1)
      prob->objQ.clear();
    else {
      checkRow(prob, row);
      prob->rowQ[row].reset();
    }
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgqrowcoeff(QLVOprob prob, int row, int col1, int col2, double coef) {
  return guard(prob, "QLVOchgqrowcoeff", kModify, [&] {
    withQ(prob, row, true, [&](auto& m) { setQ(prob, m, 1, &col1, &col2, &coef, false); });
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetqrowcoeff(QLVOprob prob, int row, int col1, int col2, double* coef) {
  return guard(prob, "QLVOgetqrowcoeff", kRead, [&] {
    needPtr(coef, "coef");
    checkCol(prob, col1);
    checkCol(prob, col2);
    *coef = withQ(prob, row, false, [&](const auto& m) { return getQ(m, col1, col2); });
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetqrowqmatrix(QLVOprob prob, int row, int* start, int* colind, double* coef, int maxcoefs,
                                           int* ncoefs, int first, int last) {
  return guard(prob, "QLVOgetqrowqmatrix", kRead, [&] {
    int64_t n = 0;
    withQ(prob, row, false,
          [&](const auto& m) { qColumns(prob, m, start, -1, colind, -1, coef, -1, maxcoefs, &n, first, last); });
    if (ncoefs) *ncoefs = static_cast<int>(n);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetqrowqmatrix_witharraysizes(QLVOprob prob, int row, int* start, int64_t start_n,
                                                          int* colind, int64_t colind_n, double* coef, int64_t coef_n,
                                                          int maxcoefs, int* ncoefs, int first, int last) {
  return guard(prob, "QLVOgetqrowqmatrix_witharraysizes", kRead, [&] {
    int64_t n = 0;
    withQ(prob, row, false, [&](const auto& m) {
      qColumns(prob, m, start, start_n, colind, colind_n, coef, coef_n, maxcoefs, &n, first, last);
    });
    if (ncoefs) *ncoefs = static_cast<int>(n);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetqrowqmatrixtriplets(QLVOprob prob, int row, int* nqelem, int* col1, int* col2,
                                                   double* coef) {
  return guard(prob, "QLVOgetqrowqmatrixtriplets", kRead, [&] {
    triplets(prob, row, nqelem, col1, -1, col2, -1, coef, -1);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetqrowqmatrixtriplets_witharraysizes(QLVOprob prob, int row, int* nqelem, int* col1,
                                                                  int64_t col1_n, int* col2, int64_t col2_n,
                                                                  double* coef, int64_t coef_n) {
  return guard(prob, "QLVOgetqrowqmatrixtriplets_witharraysizes", kRead, [&] {
    triplets(prob, row, nqelem, col1, col1_n, col2, col2_n, coef, coef_n);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetqrows(QLVOprob prob, int* nqrows, int* qrows) {
  return guard(prob, "QLVOgetqrows", kRead, [&] {
    qrowsImpl(prob, nqrows, qrows, -1);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetqrows_witharraysizes(QLVOprob prob, int* nqrows, int* qrows, int64_t qrows_n) {
  return guard(prob, "QLVOgetqrows_witharraysizes", kRead, [&] {
    qrowsImpl(prob, nqrows, qrows, qrows_n);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgqobj(QLVOprob prob, int col1, int col2, double coef) {
  return guard(prob, "QLVOchgqobj", kEdit, [&] {
    setQ(prob, prob->objQ, 1, &col1, &col2, &coef, false);
    keptQuadObjective(prob);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgmqobj(QLVOprob prob, int n, const int* col1, const int* col2, const double* coef) {
  return guard(prob, "QLVOchgmqobj", kEdit, [&] {
    setQ(prob, prob->objQ, n, col1, col2, coef, false);
    keptQuadObjective(prob);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgmqobj64(QLVOprob prob, int64_t n, const int* col1, const int* col2, const double* coef) {
  return guard(prob, "QLVOchgmqobj64", kEdit, [&] {
    setQ(prob, prob->objQ, n, col1, col2, coef, false);
    keptQuadObjective(prob);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgmqobj64_witharraysizes(QLVOprob prob, int64_t n, const int* col1, int64_t col1_n,
                                                      const int* col2, int64_t col2_n, const double* coef,
                                                      int64_t coef_n) {
  return guard(prob, "QLVOchgmqobj64_witharraysizes", kEdit, [&] {
    checkSize(col1_n, n, "col1");
    checkSize(col2_n, n, "col2");
    checkSize(coef_n, n, "coef");
    setQ(prob, prob->objQ, n, col1, col2, coef, false);
    keptQuadObjective(prob);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetqobj(QLVOprob prob, int col1, int col2, double* coef) {
  return guard(prob, "QLVOgetqobj", kRead, [&] {
    needPtr(coef, "coef");
    checkCol(prob, col1);
    checkCol(prob, col2);
    *coef = getQ(prob->objQ, col1, col2);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetmqobj(QLVOprob prob, int* start, int* colind, double* coef, int maxcoefs, int* ncoefs,
                                     int first, int last) {
  return guard(prob, "QLVOgetmqobj", kRead, [&] {
    int64_t n = 0;
    qColumns(prob, prob->objQ, start, -1, colind, -1, coef, -1, maxcoefs, &n, first, last);
    if (ncoefs) *ncoefs = static_cast<int>(n);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetmqobj64(QLVOprob prob, int64_t* start, int* colind, double* coef, int64_t maxcoefs,
                                       int64_t* ncoefs, int first, int last) {
  return guard(prob, "QLVOgetmqobj64", kRead, [&] {
    qColumns(prob, prob->objQ, start, -1, colind, -1, coef, -1, maxcoefs, ncoefs, first, last);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetmqobj64_witharraysizes(QLVOprob prob, int64_t* start, int64_t start_n, int* colind,
                                                      int64_t colind_n, double* coef, int64_t coef_n, int64_t maxcoefs,
                                                      int64_t* ncoefs, int first, int last) {
  return guard(prob, "QLVOgetmqobj64_witharraysizes", kRead, [&] {
    qColumns(prob, prob->objQ, start, start_n, colind, colind_n, coef, coef_n, maxcoefs, ncoefs, first, last);
    return 0;
  });
}

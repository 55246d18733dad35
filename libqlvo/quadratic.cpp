// Quadratic objective (c x + 1/2 x'Qx, Q symmetric, each pair stored once) and quadratic rows.
#include "internal.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

void addQTerm(QMap& m, int i, int j, double v, bool sum) {
  std::pair<int, int> key{std::min(i, j), std::max(i, j)};
  if (sum) {
    auto it = m.find(key);
    if (it != m.end()) v += it->second;
  }
  if (v == 0.0)
    m.erase(key);
  else
    m[key] = v;
}

}  // namespace qlvo

using namespace qlvo;

namespace {

QMap& rowQOf(QLVOprob_s* p, int row, bool create) {
  if (row == -1) return p->objQ;
  checkRow(p, row);
  auto& q = p->rowQ[row];
  if (!q) {
    static QMap empty;
    if (!create) return empty;
    q = std::make_unique<QMap>();
  }
  return *q;
}

void setQ(QLVOprob_s* p, QMap& m, int64_t n, const int* c1, const int* c2, const double* v, bool sum) {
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
  for (int64_t k = 0; k < n; ++k) addQTerm(m, c1[k], c2[k], v[k], sum);
}

double getQ(const QMap& m, int i, int j) {
  auto it = m.find({std::min(i, j), std::max(i, j)});
  return it == m.end() ? 0.0 : it->second;
}

// Column-wise lower triangle of Q over columns first..last: column j lists rows i >= j.
template <class S>
void qColumns(QLVOprob_s* p, const QMap& m, S* start, int64_t nstart, int* colind, int64_t ncol, double* coef,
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

void triplets(QLVOprob_s* p, int row, int* n, int* c1, int64_t n1, int* c2, int64_t n2, double* v, int64_t nv) {
  const QMap& m = rowQOf(p, row, false);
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

void qrowsImpl(QLVOprob_s* p, int* n, int* rows, int64_t nrows) {
  std::vector<int> r;
  for (int i = 0; i < p->nrows(); ++i)
    if (p->rowQ[i] && !p->rowQ[i]->empty()) r.push_back(i);
  if (n) *n = static_cast<int>(r.size());
  if (!rows) return;
  if (nrows >= 0) checkSize(nrows, static_cast<int64_t>(r.size()), "rows");
  std::copy(r.begin(), r.end(), rows);
}

}  // namespace

extern "C" QLVO_API int QLVOaddqmatrix64(QLVOprob prob, int row, int64_t ncoefs, const int* col1, const int* col2,
                                         const double* coef) {
  return guard(prob, "QLVOaddqmatrix64", kModify, [&] {
    if (row == -1) raise(kQlvoErrInvalidArgument, "row -1 (the objective) is changed with QLVOchgmqobj");
    checkRow(prob, row);
    QMap tmp = rowQOf(prob, row, false);
    setQ(prob, tmp, ncoefs, col1, col2, coef, true);
    rowQOf(prob, row, true).swap(tmp);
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
    QMap tmp = rowQOf(prob, row, false);
    setQ(prob, tmp, ncoefs, col1, col2, coef, true);
    rowQOf(prob, row, true).swap(tmp);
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
    QMap& m = rowQOf(prob, row, true);
    setQ(prob, m, 1, &col1, &col2, &coef, false);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetqrowcoeff(QLVOprob prob, int row, int col1, int col2, double* coef) {
  return guard(prob, "QLVOgetqrowcoeff", kRead, [&] {
    needPtr(coef, "coef");
    checkCol(prob, col1);
    checkCol(prob, col2);
    *coef = getQ(rowQOf(prob, row, false), col1, col2);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetqrowqmatrix(QLVOprob prob, int row, int* start, int* colind, double* coef, int maxcoefs,
                                           int* ncoefs, int first, int last) {
  return guard(prob, "QLVOgetqrowqmatrix", kRead, [&] {
    int64_t n = 0;
    qColumns(prob, rowQOf(prob, row, false), start, -1, colind, -1, coef, -1, maxcoefs, &n, first, last);
    if (ncoefs) *ncoefs = static_cast<int>(n);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetqrowqmatrix_witharraysizes(QLVOprob prob, int row, int* start, int64_t start_n,
                                                          int* colind, int64_t colind_n, double* coef, int64_t coef_n,
                                                          int maxcoefs, int* ncoefs, int first, int last) {
  return guard(prob, "QLVOgetqrowqmatrix_witharraysizes", kRead, [&] {
    int64_t n = 0;
    qColumns(prob, rowQOf(prob, row, false), start, start_n, colind, colind_n, coef, coef_n, maxcoefs, &n, first, last);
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
  return guard(prob, "QLVOchgqobj", kModify, [&] {
    setQ(prob, prob->objQ, 1, &col1, &col2, &coef, false);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgmqobj(QLVOprob prob, int n, const int* col1, const int* col2, const double* coef) {
  return guard(prob, "QLVOchgmqobj", kModify, [&] {
    setQ(prob, prob->objQ, n, col1, col2, coef, false);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgmqobj64(QLVOprob prob, int64_t n, const int* col1, const int* col2, const double* coef) {
  return guard(prob, "QLVOchgmqobj64", kModify, [&] {
    setQ(prob, prob->objQ, n, col1, col2, coef, false);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgmqobj64_witharraysizes(QLVOprob prob, int64_t n, const int* col1, int64_t col1_n,
                                                      const int* col2, int64_t col2_n, const double* coef,
                                                      int64_t coef_n) {
  return guard(prob, "QLVOchgmqobj64_witharraysizes", kModify, [&] {
    checkSize(col1_n, n, "col1");
    checkSize(col2_n, n, "col2");
    checkSize(coef_n, n, "coef");
    setQ(prob, prob->objQ, n, col1, col2, coef, false);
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

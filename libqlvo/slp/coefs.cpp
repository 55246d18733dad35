// Nonlinear coefficients by position: factor times a formula at (row, column) of the matrix, the
// column's value multiplying it (no column: the term alone). Added, changed, read and evaluated by
// (row, column) on the main handle and on the companion; a position names every coefficient stored
// there (the modelling layer may add several column-less terms to one row): a change or an add
// replaces them by one, a read and an evaluation give their sum.
#include "slp.h"

#include <algorithm>
#include <map>

using namespace qlvo;

namespace {

bool noColumn(int col) { return col == -1 || col == -1000; }
bool samePos(const NlCoef& c, int row, int col) {
  return c.col != kFormulaCol && c.row == row && (c.col == col || (noColumn(c.col) && noColumn(col)));
}

void checkPos(QLVOprob_s* p, int row, int col) {
  checkRow(p, row);
  if (!noColumn(col)) checkCol(p, col);
}

const NlCoef& coefAt(QLVOprob_s* p, int row, int col) {
  checkPos(p, row, col);
  for (const NlCoef& c : p->nlcoefs)
    if (samePos(c, row, col)) return c;
  raise(kQlvoErrNotFound, "no nonlinear coefficient in row %d, column %d", row, col);
}

// The formula read at a position: the one stored there with its factor or, where several terms
// share the position, their sum (each times its factor) as one formula with factor 1.
Formula formulaAt(QLVOprob_s* p, int row, int col, double* factor) {
  const NlCoef& first = coefAt(p, row, col);
  int count = 0;
  for (const NlCoef& c : p->nlcoefs) count += samePos(c, row, col);
  if (factor) *factor = count == 1 ? first.factor : 1.0;
  if (count == 1) return storedFormula(first);
  Formula f;
  auto put = [&](int type, double value) { f.type.push_back(type), f.value.push_back(value); };
  int k = 0;
  for (const NlCoef& c : p->nlcoefs) {
    if (!samePos(c, row, col)) continue;
    size_t n = c.type.size();
    while (n > 0 && c.type[n - 1] == kTokEnd) --n;
    f.type.insert(f.type.end(), c.type.begin(), c.type.begin() + static_cast<long>(n));
    f.value.insert(f.value.end(), c.value.begin(), c.value.begin() + static_cast<long>(n));
    if (c.factor != 1.0) put(kTokConst, c.factor), put(kTokOp, kOpMul);
    if (k++ > 0) put(kTokOp, kOpAdd);
  }
  put(kTokEnd, 0);
  return f;
}

// Replaces whatever sits at the position; a null factor keeps the old one (1 for a new coefficient).
void setCoef(QLVOprob_s* p, int row, int col, const double* factor, Formula f) {
  double fac = 1.0;
  bool had = false;
  for (const NlCoef& c : p->nlcoefs)
    if (samePos(c, row, col)) {
      if (!had) fac = c.factor;
      had = true;
    }
  if (factor) fac = *factor;
  std::erase_if(p->nlcoefs, [&](const NlCoef& c) { return samePos(c, row, col); });
  p->nlcoefs.push_back(NlCoef{row, noColumn(col) ? -1000 : col, fac, 1, std::move(f.type), std::move(f.value)});
}

void addCoefs(QLVOprob_s* p, bool load, int n, const int* rowind, int64_t rowind_n, const int* colind, int64_t colind_n,
              const double* factor, int64_t factor_n, const int* formulastart, int64_t starts_n, int parsed,
              const int* type, int64_t type_n, const double* value, int64_t value_n) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count %d", n);
  if (n > 0) needPtr(rowind, "rowind"), needPtr(colind, "colind");
  checkSize(rowind_n, n, "rowind");
  checkSize(colind_n, n, "colind");
  if (factor) checkSize(factor_n, n, "factor");
  for (int k = 0; k < n; ++k) {
    checkPos(p, rowind[k], colind[k]);
    if (factor) checkFinite(factor[k], "factor");
  }
  // Everything is read and checked before the store changes.
  std::vector<Formula> fs = readFormulas(p, n, formulastart, starts_n, parsed, type, type_n, value, value_n);
  if (load) std::erase_if(p->nlcoefs, [](const NlCoef& c) { return c.col != kFormulaCol; });
  // One pass over the store: the positions of the call (the last of a repeated one) replace what is
  // there; a null factor keeps the factor found first at the position (1 for a new one).
  std::map<std::pair<int, int>, int> last;
  auto key = [](int row, int col) { return std::make_pair(row, noColumn(col) ? -1000 : col); };
  for (int k = 0; k < n; ++k) last[key(rowind[k], colind[k])] = k;
  std::map<std::pair<int, int>, double> old;
  for (const NlCoef& c : p->nlcoefs)
    if (c.col != kFormulaCol && last.count(key(c.row, c.col))) old.emplace(key(c.row, c.col), c.factor);
  std::erase_if(p->nlcoefs, [&](const NlCoef& c) { return c.col != kFormulaCol && last.count(key(c.row, c.col)); });
  for (int k = 0; k < n; ++k) {
    auto pos = key(rowind[k], colind[k]);
    if (last[pos] != k) continue;
    auto o = old.find(pos);
    double fac = factor ? factor[k] : o != old.end() ? o->second : 1.0;
    p->nlcoefs.push_back(NlCoef{pos.first, pos.second, fac, 1, std::move(fs[k].type), std::move(fs[k].value)});
  }
}

void chgCoef(QLVOprob_s* p, int row, int col, const double* factor, int parsed, const int* type, int64_t type_n,
             const double* value, int64_t value_n) {
  checkPos(p, row, col);
  if (factor) checkFinite(*factor, "factor");
  setCoef(p, row, col, factor, readTokens(p, parsed, type, type_n, value, value_n));
}

void chgCoefStr(QLVOprob_s* p, int row, int col, const double* factor, const char* text) {
  checkPos(p, row, col);
  needPtr(text, "formula");
  if (factor) checkFinite(*factor, "factor");
  ProblemNames names(p);
  setCoef(p, row, col, factor, parseFormulaText(text, names));
}

void getCoefs(QLVOprob_s* p, int* n, int* rows, int64_t rows_n, int* cols, int64_t cols_n) {
  needPtr(n, "n");
  int count = 0;
  for (const NlCoef& c : p->nlcoefs) count += c.col != kFormulaCol;
  if (rows) checkSize(rows_n, count, "rows");
  if (cols) checkSize(cols_n, count, "cols");
  int w = 0;
  for (const NlCoef& c : p->nlcoefs) {
    if (c.col == kFormulaCol) continue;
    if (rows) rows[w] = c.row;
    if (cols) cols[w] = c.col;
    ++w;
  }
  *n = count;
}

void getCoefFormula(QLVOprob_s* p, int row, int col, double* factor, int parsed, int max, int* n, int* type,
                    int64_t type_n, double* value, int64_t value_n) {
  double fac = 0;
  putTokens(formulaAt(p, row, col, &fac), parsed, max, n, type, type_n, value, value_n);
  if (factor) *factor = fac;
}

void getCoefStr(QLVOprob_s* p, int row, int col, double* factor, char* buf, int64_t size, int* length) {
  double fac = 0;
  Formula f = formulaAt(p, row, col, &fac);
  ProblemNames names(p);
  putText(printFormula(f.type.data(), f.value.data(), f.type.size(), names), buf, size, length);
  if (factor) *factor = fac;
}

void evaluateCoef(QLVOprob_s* p, int row, int col, double* out) {
  needPtr(out, "value");
  coefAt(p, row, col);
  std::vector<double> x = nlPoint(p);
  double v = 0;
  for (const NlCoef& c : p->nlcoefs)
    if (samePos(c, row, col)) v += c.factor * evaluate(p, storedFormula(c), x.data());
  *out = v;
}

void delCoefs(QLVOprob_s* p, int n, const int* rowind, int64_t rowind_n, const int* colind, int64_t colind_n) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count %d", n);
  if (n > 0) needPtr(rowind, "rowind"), needPtr(colind, "colind");
  checkSize(rowind_n, n, "rowind");
  checkSize(colind_n, n, "colind");
  for (int k = 0; k < n; ++k) coefAt(p, rowind[k], colind[k]);
  for (int k = 0; k < n; ++k)
    std::erase_if(p->nlcoefs, [&](const NlCoef& c) { return samePos(c, rowind[k], colind[k]); });
}

}  // namespace

// ---- main handle ------------------------------------------------------------------------------------

// Load and add: the same arguments, load drops every coefficient first.
#define QLVO_SLP_COEF_BATCH(fn, load)                                                                             \
  extern "C" QLVO_API int fn##_witharraysizes(                                                                    \
      QLVOprob prob, int n, const int* rowind, int64_t rowind_n, const int* colind, int64_t colind_n,             \
      const double* factor, int64_t factor_n, const int* formulastart, int64_t formulastart_n, int parsed,        \
      const int* type, int64_t type_n, const double* value, int64_t value_n) {                                    \
    return guard(prob, #fn, kModify, [&] {                                                                        \
      addCoefs(prob, load, n, rowind, rowind_n, colind, colind_n, factor, factor_n, formulastart, formulastart_n, \
               parsed, type, type_n, value, value_n);                                                             \
      return 0;                                                                                                   \
    });                                                                                                           \
  }
QLVO_SLP_COEF_BATCH(QLVOslploadcoefs, true)
QLVO_SLP_COEF_BATCH(QLVOslpaddcoefs, false)

extern "C" QLVO_API int QLVOslpchgcoef(QLVOprob prob, int row, int col, const double* factor, int parsed,
                                       const int* type, const double* value) {
  return guard(prob, "QLVOslpchgcoef", kModify, [&] {
    chgCoef(prob, row, col, factor, parsed, type, -1, value, -1);
    return 0;
  });
}

extern "C" QLVO_API int QLVOslpchgcoef_witharraysizes(QLVOprob prob, int row, int col, const double* factor, int parsed,
                                                      const int* type, int64_t type_n, const double* value,
                                                      int64_t value_n) {
  return guard(prob, "QLVOslpchgcoef", kModify, [&] {
    chgCoef(prob, row, col, factor, parsed, type, type_n, value, value_n);
    return 0;
  });
}

extern "C" QLVO_API int QLVOslpchgcoefstr(QLVOprob prob, int row, int col, const double* factor, const char* formula) {
  return guard(prob, "QLVOslpchgcoefstr", kModify, [&] {
    chgCoefStr(prob, row, col, factor, formula);
    return 0;
  });
}

extern "C" QLVO_API int QLVOslpdelcoefs_witharraysizes(QLVOprob prob, int n, const int* rowind, int64_t rowind_n,
                                                       const int* colind, int64_t colind_n) {
  return guard(prob, "QLVOslpdelcoefs", kModify, [&] {
    delCoefs(prob, n, rowind, rowind_n, colind, colind_n);
    return 0;
  });
}

extern "C" QLVO_API int QLVOslpgetcoefs(QLVOprob prob, int* n, int* rows, int* cols) {
  return guard(prob, "QLVOslpgetcoefs", kRead, [&] {
    getCoefs(prob, n, rows, INT64_MAX, cols, INT64_MAX);
    return 0;
  });
}

extern "C" QLVO_API int QLVOslpgetcoefs_witharraysizes(QLVOprob prob, int* n, int* rows, int64_t rows_n, int* cols,
                                                       int64_t cols_n) {
  return guard(prob, "QLVOslpgetcoefs", kRead, [&] {
    getCoefs(prob, n, rows, rows_n, cols, cols_n);
    return 0;
  });
}

extern "C" QLVO_API int QLVOslpgetcoefformula(QLVOprob prob, int row, int col, double* factor, int parsed,
                                              int maxtokens, int* ntokens, int* type, double* value) {
  return guard(prob, "QLVOslpgetcoefformula", kRead, [&] {
    getCoefFormula(prob, row, col, factor, parsed, maxtokens, ntokens, type, -1, value, -1);
    return 0;
  });
}

extern "C" QLVO_API int QLVOslpgetcoefformula_witharraysizes(QLVOprob prob, int row, int col, double* factor,
                                                             int parsed, int maxtokens, int* ntokens, int* type,
                                                             int64_t type_n, double* value, int64_t value_n) {
  return guard(prob, "QLVOslpgetcoefformula", kRead, [&] {
    getCoefFormula(prob, row, col, factor, parsed, maxtokens, ntokens, type, type_n, value, value_n);
    return 0;
  });
}

extern "C" QLVO_API int QLVOslpgetcoefstr(QLVOprob prob, int row, int col, double* factor, char* buf, int size,
                                          int* length) {
  return guard(prob, "QLVOslpgetcoefstr", kRead, [&] {
    getCoefStr(prob, row, col, factor, buf, size, length);
    return 0;
  });
}

extern "C" QLVO_API int QLVOslpevaluatecoef(QLVOprob prob, int row, int col, double* value) {
  return guard(prob, "QLVOslpevaluatecoef", kRead, [&] {
    evaluateCoef(prob, row, col, value);
    return 0;
  });
}

// ---- the companion (older generation) ------------------------------------------------------------

extern "C" QLVO_API int QSLPloadcoefs(QSLPprob nlp, int n, const int* rowind, const int* colind, const double* factor,
                                      const int* formulastart, int parsed, const int* type, const double* value) {
  return guardSlp(nlp, "QSLPloadcoefs", kModify, [&](QLVOprob_s* p) {
    int64_t ntok = n > 0 && formulastart ? formulastart[n] : 0;
    addCoefs(p, true, n, rowind, n, colind, n, factor, n, formulastart, n + 1, parsed, type, ntok, value, ntok);
    return 0;
  });
}

extern "C" QLVO_API int QSLPchgcoef(QSLPprob nlp, int row, int col, const double* factor, int parsed, const int* type,
                                    const double* value) {
  return guardSlp(nlp, "QSLPchgcoef", kModify, [&](QLVOprob_s* p) {
    chgCoef(p, row, col, factor, parsed, type, -1, value, -1);
    return 0;
  });
}

extern "C" QLVO_API int QSLPchgccoef(QSLPprob nlp, int row, int col, const double* factor, const char* formula) {
  return guardSlp(nlp, "QSLPchgccoef", kModify, [&](QLVOprob_s* p) {
    chgCoefStr(p, row, col, factor, formula);
    return 0;
  });
}

extern "C" QLVO_API int QSLPgetccoef(QSLPprob nlp, int row, int col, double* factor, char* buf, int maxbytes) {
  return guardSlp(nlp, "QSLPgetccoef", kRead, [&](QLVOprob_s* p) {
    needPtr(buf, "buffer");
    if (maxbytes < 1) raise(kQlvoErrInvalidArgument, "buffer size %d", maxbytes);
    double fac = 0;
    Formula f = formulaAt(p, row, col, &fac);
    ProblemNames names(p);
    std::string s = printFormula(f.type.data(), f.value.data(), f.type.size(), names);
    // Always terminated within the buffer: a text longer than it is cut at a character boundary.
    size_t keep = std::min(s.size(), static_cast<size_t>(maxbytes - 1));
    while (keep > 0 && keep < s.size() && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80) --keep;
    std::copy(s.begin(), s.begin() + static_cast<long>(keep), buf);
    buf[keep] = 0;
    if (factor) *factor = fac;
    return 0;
  });
}

extern "C" QLVO_API int QSLPgetcoefformula(QSLPprob nlp, int row, int col, double* factor, int parsed, int maxtokens,
                                           int* ntokens, int* type, double* value) {
  return guardSlp(nlp, "QSLPgetcoefformula", kRead, [&](QLVOprob_s* p) {
    getCoefFormula(p, row, col, factor, parsed, maxtokens, ntokens, type, -1, value, -1);
    return 0;
  });
}

extern "C" QLVO_API int QSLPevaluatecoef(QSLPprob nlp, int row, int col, double* value) {
  return guardSlp(nlp, "QSLPevaluatecoef", kRead, [&](QLVOprob_s* p) {
    evaluateCoef(p, row, col, value);
    return 0;
  });
}

extern "C" QLVO_API int QSLPevaluateformula(QSLPprob nlp, int parsed, const int* type, const double* value,
                                            double* result) {
  return guardSlp(nlp, "QSLPevaluateformula", kRead, [&](QLVOprob_s* p) {
    needPtr(result, "result");
    std::vector<double> x = nlPoint(p);
    *result = evaluate(p, readTokens(p, parsed, type, -1, value, -1), x.data());
    return 0;
  });
}

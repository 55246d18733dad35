// Row formulas: one nonlinear formula per row, added to the row's activity. Stored with the nonlinear
// coefficients (column kFormulaCol), so that deleting rows and columns, copying, saving and the
// solver treat both alike. Also the helpers both use to read and hand out tokens and texts.
#include "slp.h"

#include <algorithm>
#include <cstring>

namespace qlvo {

namespace {

constexpr int64_t kMaxUnsizedTokens = int64_t(1) << 24;  // a formula given without a count ends within this

int64_t endOf(const int* type, int64_t bound) {
  for (int64_t k = 0; k < bound; ++k)
    if (type[k] == kTokEnd) return k + 1;
  raise(kQlvoErrInvalidArgument, "a formula without an end token (type 0)");
}

}  // namespace

Formula readTokens(QLVOprob_s* p, int parsed, const int* type, int64_t type_n, const double* value, int64_t value_n) {
  if (type_n != 0) needPtr(type, "type");
  if (value_n != 0) needPtr(value, "value");
  int64_t n = type_n;
  if (type_n < 0 || value_n < 0) {
    n = endOf(type, kMaxUnsizedTokens);
  } else {
    if (type_n != value_n)
      raise(kQlvoErrInvalidArgument, "type has %lld tokens, value %lld", static_cast<long long>(type_n),
            static_cast<long long>(value_n));
  }
  return normalizeFormula(parsed, type, value, static_cast<size_t>(n), p->ncols());
}

std::vector<Formula> readFormulas(QLVOprob_s* p, int n, const int* formulastart, int64_t starts_n, int parsed,
                                  const int* type, int64_t type_n, const double* value, int64_t value_n) {
  std::vector<Formula> out;
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count %d", n);
  if (n == 0) return out;
  needPtr(formulastart, "formulastart");
  checkSize(starts_n, static_cast<int64_t>(n) + 1, "formulastart");
  if (type_n != value_n)
    raise(kQlvoErrInvalidArgument, "type has %lld tokens, value %lld", static_cast<long long>(type_n),
          static_cast<long long>(value_n));
  for (int k = 0; k < n; ++k) {
    int b = formulastart[k], e = formulastart[k + 1];
    // Several formulas may share a start, and starts need not rise: a formula runs to its end
    // token, within the next start above its own (or the tokens given).
    if (type && b >= 0 && b < type_n && e <= type_n) {
      int64_t limit = e > b ? e : type_n;
      for (int64_t q = b; q < limit; ++q)
        if (type[q] == kTokEnd) {
          limit = q + 1;
          break;
        }
      e = static_cast<int>(limit);
    }
    if (b < 0 || e < b || e > type_n)
      raise(kQlvoErrInvalidArgument, "formula %d: tokens %d to %d outside the %lld given", k, b, e,
            static_cast<long long>(type_n));
    if (e == b) raise(kQlvoErrInvalidArgument, "formula %d has no tokens", k);
    try {
      out.push_back(normalizeFormula(parsed, type + b, value + b, static_cast<size_t>(e - b), p->ncols()));
    } catch (const Error& err) {
      raise(err.code, "formula %d: %s", k, err.text.c_str());
    }
  }
  return out;
}

void putTokens(const Formula& f, int parsed, int max, int* count, int* type, int64_t type_n, double* value,
               int64_t value_n) {
  Formula g = f.type.empty() ? f : formulaInForm(f, parsed);
  int n = static_cast<int>(g.type.size());
  if (count) *count = n;
  if (!type && !value) return;
  if (max < n) raise(kQlvoErrBufferTooSmall, "the formula has %d tokens, more than %d", n, max);
  if (type && type_n >= 0) checkSize(type_n, n, "type");
  if (value && value_n >= 0) checkSize(value_n, n, "value");
  if (type) std::copy(g.type.begin(), g.type.end(), type);
  if (value) std::copy(g.value.begin(), g.value.end(), value);
}

void putText(const std::string& text, char* buf, int64_t size, int* length) {
  if (length) *length = static_cast<int>(text.size());
  if (!buf) return;
  if (size < static_cast<int64_t>(text.size()) + 1)
    raise(kQlvoErrBufferTooSmall, "the text needs %zu bytes, the buffer has %lld", text.size() + 1,
          static_cast<long long>(size));
  std::memcpy(buf, text.c_str(), text.size() + 1);
}

double evaluate(QLVOprob_s* p, const Formula& f, const double* x) {
  double v = 0;
  std::string why;
  if (!evalFormula(p, f.type.data(), f.value.data(), f.type.size(), x, &v, nullptr, 1.0, &why))
    raise(kQlvoErrEvaluation, "evaluation error: %s", why.c_str());
  return v;
}

Formula storedFormula(const NlCoef& c) { return Formula{c.type, c.value}; }

}  // namespace qlvo

using namespace qlvo;

namespace {

NlCoef* formulaOf(QLVOprob_s* p, int row) {
  for (NlCoef& c : p->nlcoefs)
    if (c.row == row && c.col == kFormulaCol) return &c;
  return nullptr;
}

void setFormula(QLVOprob_s* p, int row, Formula f) {
  if (NlCoef* c = formulaOf(p, row)) {
    c->type = std::move(f.type);
    c->value = std::move(f.value);
    return;
  }
  p->nlcoefs.push_back(NlCoef{row, kFormulaCol, 1.0, 1, std::move(f.type), std::move(f.value)});
}

void addFormulas(QLVOprob_s* p, bool load, int n, const int* rowind, int64_t rowind_n, const int* formulastart,
                 int64_t starts_n, int parsed, const int* type, int64_t type_n, const double* value, int64_t value_n) {
  if (n > 0) needPtr(rowind, "rowind");
  checkSize(rowind_n, n, "rowind");
  for (int k = 0; k < n; ++k) checkRow(p, rowind[k]);
  // Everything is read and checked before the store changes.
  std::vector<Formula> fs = readFormulas(p, n, formulastart, starts_n, parsed, type, type_n, value, value_n);
  if (load) std::erase_if(p->nlcoefs, [](const NlCoef& c) { return c.col == kFormulaCol; });
  // One pass over the store: a row's last formula of the call replaces the one it holds.
  std::vector<int> last(p->nrows(), -1);
  for (int k = 0; k < n; ++k) last[rowind[k]] = k;
  for (NlCoef& c : p->nlcoefs)
    if (c.col == kFormulaCol && last[c.row] >= 0) {
      Formula& f = fs[last[c.row]];
      c.type = std::move(f.type), c.value = std::move(f.value);
      last[c.row] = -1;
    }
  for (int k = 0; k < n; ++k)
    if (last[rowind[k]] == k) setFormula(p, rowind[k], std::move(fs[k]));
}

const Formula kNone{};

Formula rowFormula(QLVOprob_s* p, int row) {
  checkRow(p, row);
  const NlCoef* c = formulaOf(p, row);
  return c ? storedFormula(*c) : kNone;
}

}  // namespace

// Add and load: the same arguments, load drops every formula first.
#define QLVO_NLP_FORMULA_BATCH(fn, load)                                                                               \
  extern "C" QLVO_API int fn##_witharraysizes(QLVOprob prob, int n, const int* rowind, int64_t rowind_n,               \
                                              const int* formulastart, int64_t formulastart_n, int parsed,             \
                                              const int* type, int64_t type_n, const double* value, int64_t value_n) { \
    return guard(prob, #fn, kModify, [&] {                                                                             \
      addFormulas(prob, load, n, rowind, rowind_n, formulastart, formulastart_n, parsed, type, type_n, value,          \
                  value_n);                                                                                            \
      return 0;                                                                                                        \
    });                                                                                                                \
  }
QLVO_NLP_FORMULA_BATCH(QLVOnlpaddformulas, false)
QLVO_NLP_FORMULA_BATCH(QLVOnlploadformulas, true)

extern "C" QLVO_API int QLVOnlpchgformula(QLVOprob prob, int row, int parsed, const int* type, const double* value) {
  return guard(prob, "QLVOnlpchgformula", kModify, [&] {
    checkRow(prob, row);
    setFormula(prob, row, readTokens(prob, parsed, type, -1, value, -1));
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpchgformula_witharraysizes(QLVOprob prob, int row, int parsed, const int* type,
                                                         int64_t type_n, const double* value, int64_t value_n) {
  return guard(prob, "QLVOnlpchgformula", kModify, [&] {
    checkRow(prob, row);
    setFormula(prob, row, readTokens(prob, parsed, type, type_n, value, value_n));
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpchgformulastr(QLVOprob prob, int row, const char* formula) {
  return guard(prob, "QLVOnlpchgformulastr", kModify, [&] {
    checkRow(prob, row);
    needPtr(formula, "formula");
    ProblemNames names(prob);
    setFormula(prob, row, parseFormulaText(formula, names));
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpgetformula(QLVOprob prob, int row, int parsed, int maxtokens, int* ntokens, int* type,
                                          double* value) {
  return guard(prob, "QLVOnlpgetformula", kRead, [&] {
    putTokens(rowFormula(prob, row), parsed, maxtokens, ntokens, type, -1, value, -1);
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpgetformula_witharraysizes(QLVOprob prob, int row, int parsed, int maxtokens,
                                                         int* ntokens, int* type, int64_t type_n, double* value,
                                                         int64_t value_n) {
  return guard(prob, "QLVOnlpgetformula", kRead, [&] {
    putTokens(rowFormula(prob, row), parsed, maxtokens, ntokens, type, type_n, value, value_n);
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpgetformulastr(QLVOprob prob, int row, char* buf, int size, int* length) {
  return guard(prob, "QLVOnlpgetformulastr", kRead, [&] {
    Formula f = rowFormula(prob, row);
    ProblemNames names(prob);
    putText(f.type.empty() ? std::string() : printFormula(f.type.data(), f.value.data(), f.type.size(), names), buf,
            size, length);
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpgetformularows_witharraysizes(QLVOprob prob, int* n, int* rows, int64_t rows_n) {
  return guard(prob, "QLVOnlpgetformularows", kRead, [&] {
    needPtr(n, "n");
    std::vector<int> r;
    for (const NlCoef& c : prob->nlcoefs)
      if (c.col == kFormulaCol) r.push_back(c.row);
    std::sort(r.begin(), r.end());
    if (rows) checkSize(rows_n, static_cast<int64_t>(r.size()), "rows");
    *n = static_cast<int>(r.size());
    if (rows) std::copy(r.begin(), r.end(), rows);
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpgetformularows(QLVOprob prob, int* n, int* rows) {
  return QLVOnlpgetformularows_witharraysizes(prob, n, rows, INT64_MAX);
}

extern "C" QLVO_API int QLVOnlpdelformulas_witharraysizes(QLVOprob prob, int n, const int* rowind, int64_t rowind_n) {
  return guard(prob, "QLVOnlpdelformulas", kModify, [&] {
    if (n < 0) raise(kQlvoErrInvalidArgument, "negative count %d", n);
    if (n > 0) needPtr(rowind, "rowind");
    checkSize(rowind_n, n, "rowind");
    for (int k = 0; k < n; ++k) checkRow(prob, rowind[k]);
    std::vector<char> del(prob->nrows(), 0);
    for (int k = 0; k < n; ++k) del[rowind[k]] = 1;
    std::erase_if(prob->nlcoefs, [&](const NlCoef& c) { return c.col == kFormulaCol && del[c.row]; });
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpevaluateformula_witharraysizes(QLVOprob prob, int parsed, const int* type,
                                                              int64_t type_n, const double* values, int64_t values_n,
                                                              double* result) {
  return guard(prob, "QLVOnlpevaluateformula", kRead, [&] {
    needPtr(result, "result");
    Formula f = readTokens(prob, parsed, type, type_n, values, values_n);
    std::vector<double> x = nlPoint(prob);
    *result = evaluate(prob, f, x.data());
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpevaluateformula(QLVOprob prob, int parsed, const int* type, const double* values,
                                               double* result) {
  return QLVOnlpevaluateformula_witharraysizes(prob, parsed, type, -1, values, -1, result);
}

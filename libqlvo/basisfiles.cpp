// Basis files: QLVOwritebasis writes the basis of the last LP solve, QLVOreadbasis keeps a basis that
// the next LP solve of the same dimensions starts from.
#include "internal.h"
#include "file_io.h"

#include <cstring>

#include "interfaces/highs_c_api.h"

using namespace qlvo;
using namespace qlvo::fio;

namespace {

// HiGHS basis statuses 0..4 and their words in the file.
const char* const kWords[] = {"LL", "BS", "UL", "ZR", "NB"};

int statusOf(std::string_view w) {
  for (int k = 0; k < 5; ++k)
    if (w == kWords[k]) return k;
  return -1;
}

void writeBasisImpl(QLVOprob_s* p, const char* filename, const char* flags) {
  if (!flags) flags = "";
  checkFlagSet(flags, "itnhpvz", "QLVOwritebasis");
  const Results& r = p->res;
  if (r.cstat.size() != static_cast<size_t>(p->ncols()) || r.rstat.size() != static_cast<size_t>(p->nrows()))
    raise(kQlvoErrNotAvailable, "no basis is available (it is kept after an LP solve of the current model)");
  bool gz;
  std::string path = namedPath(p, filename, flags, ".bss", gz);
  std::string out = "NAME " + p->name + "\n";
  for (int j = 0; j < p->ncols(); ++j) out += " C " + itemToken(p, kQlvoNamesCols, j) + " " + kWords[r.cstat[j]] + "\n";
  for (int i = 0; i < p->nrows(); ++i) out += " R " + itemToken(p, kQlvoNamesRows, i) + " " + kWords[r.rstat[i]] + "\n";
  out += "ENDATA\n";
  writeFile(path, gz, out);
}

void readBasisImpl(QLVOprob_s* p, const char* filename, const char* flags) {
  if (!flags) flags = "";
  checkFlagSet(flags, "ntvz", "QLVOreadbasis");
  bool gz;
  Source src;
  src.path = namedPath(p, filename, flags, ".bss", gz);
  readFile(src.path, gz, src.data);
  // Items not listed are at their lower bound (columns) or basic (rows).
  std::vector<int> cs(p->ncols(), 0), rs(p->nrows(), 1);
  std::string_view line;
  std::vector<std::string_view> f;
  bool named = false, ended = false;
  while (src.next(line)) {
    line = trim(line);
    if (line.empty() || line[0] == '*') continue;
    splitFields(line, f);
    if (!named) {
      if (f[0] != "NAME") src.fail("expected NAME");
      named = true;
      continue;
    }
    if (f[0] == "ENDATA") {
      ended = true;
      break;
    }
    if (f.size() != 3 || (f[0] != "C" && f[0] != "R")) src.fail("expected: C|R item LL|BS|UL|ZR|NB");
    int st = statusOf(f[2]);
    if (st < 0) src.fail("unknown basis status '%.*s'", (int)f[2].size(), f[2].data());
    if (f[0] == "C") cs[itemIndex(p, kQlvoNamesCols, p->ncols(), f[1], src)] = st;
    else rs[itemIndex(p, kQlvoNamesRows, p->nrows(), f[1], src)] = st;
  }
  if (!ended) src.fail("the file ends before ENDATA");
  int basic = 0;
  for (int v : cs) basic += v == 1;
  for (int v : rs) basic += v == 1;
  if (basic != p->nrows())
    src.fail("the basis has %d basic items, the problem %d rows", basic, p->nrows());
  p->input.startCol.swap(cs);
  p->input.startRow.swap(rs);
}

}  // namespace

void qlvo::applyStartBasis(void* highs, QLVOprob_s* p, int ncol, int nrow) {
  const InputData& in = p->input;
  if (in.startCol.size() != static_cast<size_t>(p->ncols()) || in.startRow.size() != static_cast<size_t>(p->nrows()))
    return;
  // Columns a reformulation added start at their lower bound, its rows basic.
  std::vector<HighsInt> c(ncol, kHighsBasisStatusLower), r(nrow, kHighsBasisStatusBasic);
  for (int j = 0; j < p->ncols() && j < ncol; ++j) c[j] = in.startCol[j];
  for (int i = 0; i < p->nrows() && i < nrow; ++i) r[i] = in.startRow[i];
  Highs_setBasis(highs, c.data(), r.data());  // a basis HiGHS refuses only costs the warm start
}

extern "C" QLVO_API int QLVOwritebasis(QLVOprob prob, const char* filename, const char* flags) {
  return guard(prob, "QLVOwritebasis", kRead, [&] {
    writeBasisImpl(prob, filename, flags);
    return 0;
  });
}

extern "C" QLVO_API int QLVOreadbasis(QLVOprob prob, const char* filename, const char* flags) {
  return guard(prob, "QLVOreadbasis", kMeta, [&] {
    readBasisImpl(prob, filename, flags);
    return 0;
  });
}

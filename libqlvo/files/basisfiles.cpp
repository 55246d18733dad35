// Basis files: QLVOwritebasis writes the current basis (QLVOgetbasis), QLVOreadbasis loads one
// (QLVOloadbasis), which the next LP solve starts from.
#include "internal.h"
#include "files/files.h"

using namespace qlvo;
using namespace qlvo::fio;

namespace {

// Basis codes 0..3 and their words in the file.
const char* const kWords[] = {"LL", "BS", "UL", "SB"};

int codeOf(std::string_view w) {
  for (int k = 0; k < 4; ++k)
    if (w == kWords[k]) return k;
  return -1;
}

int writeBasisImpl(QLVOprob_s* p, const char* filename, const char* flags) {
  if (!flags) flags = "";
  checkFlagSet(flags, "itnhpvz", "QLVOwritebasis");
  std::vector<int> rs(p->nrows()), cs(p->ncols());
  if (int rc = QLVOgetbasis_witharraysizes(p, rs.data(), static_cast<int64_t>(rs.size()), cs.data(),
                                           static_cast<int64_t>(cs.size())))
    return rc;
  bool gz;
  std::string path = namedPath(p, filename, flags, ".bss", gz);
  std::string out = "NAME " + p->name + "\n";
  for (int j = 0; j < p->ncols(); ++j) out += " C " + itemToken(p, kQlvoNamesCols, j) + " " + kWords[cs[j] & 3] + "\n";
  for (int i = 0; i < p->nrows(); ++i) out += " R " + itemToken(p, kQlvoNamesRows, i) + " " + kWords[rs[i] & 3] + "\n";
  out += "ENDATA\n";
  writeFile(path, gz, out);
  return 0;
}

int readBasisImpl(QLVOprob_s* p, const char* filename, const char* flags) {
  if (!flags) flags = "";
  checkFlagSet(flags, "ntvz", "QLVOreadbasis");
  Source src = readNamed(p, filename, flags, ".bss");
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
    if (f.size() != 3 || (f[0] != "C" && f[0] != "R")) src.fail("expected: C|R item LL|BS|UL|SB");
    int st = codeOf(f[2]);
    if (st < 0) src.fail("unknown basis status '%.*s'", (int)f[2].size(), f[2].data());
    if (f[0] == "C")
      cs[itemIndex(p, kQlvoNamesCols, p->ncols(), f[1], src)] = st;
    else
      rs[itemIndex(p, kQlvoNamesRows, p->nrows(), f[1], src)] = st;
  }
  if (!ended) src.fail("the file ends before ENDATA");
  int basic = 0;
  for (int v : cs) basic += v == 1;
  for (int v : rs) basic += v == 1;
  if (basic != p->nrows()) src.fail("the basis has %d basic items, the problem %d rows", basic, p->nrows());
  return QLVOloadbasis_witharraysizes(p, rs.data(), static_cast<int64_t>(rs.size()), cs.data(),
                                      static_cast<int64_t>(cs.size()));
}

}  // namespace

extern "C" QLVO_API int QLVOwritebasis(QLVOprob prob, const char* filename, const char* flags) {
  return guard(prob, "QLVOwritebasis", kRead, [&] { return writeBasisImpl(prob, filename, flags); });
}

extern "C" QLVO_API int QLVOreadbasis(QLVOprob prob, const char* filename, const char* flags) {
  return guard(prob, "QLVOreadbasis", kLabel, [&] { return readBasisImpl(prob, filename, flags); });
}

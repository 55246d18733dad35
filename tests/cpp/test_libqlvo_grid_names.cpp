// Self-checking tests of the names of grid positions ("x(0,0)", "x(0,1)", ...) made by the library
// at once: read back every way against names made by the rule, for grids below and above the size
// from which threads share the work, names packed across many chunks of the store, names given
// over named items, columns added with them, and refusals that leave every name as it was.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"

#define CHECK_EQ CHECK_EXACT

namespace {

// The rule: prefix "(" positions joined by "," ")", the last position moving fastest.
std::vector<std::string> byRule(const std::string& prefix, const std::vector<int64_t>& ext) {
  int64_t n = 1;
  for (int64_t e : ext) n *= e;
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  std::vector<int64_t> pos(ext.size(), 0);
  for (int64_t k = 0; k < n; ++k) {
    std::string s = prefix + "(";
    for (size_t j = 0; j < ext.size(); ++j) s += (j ? "," : "") + std::to_string(pos[j]);
    out.push_back(s + ")");
    for (size_t j = ext.size(); j-- > 0;) {
      if (++pos[j] < ext[j]) break;
      pos[j] = 0;
    }
  }
  return out;
}

std::vector<std::string> names(QLVOprob p, int first, int last) {
  int req = 0;
  QLVOgetnamelist(p, 2, nullptr, 0, &req, first, last);
  std::vector<char> buf(static_cast<size_t>(req));
  CHECK_EQ(QLVOgetnamelist(p, 2, buf.data(), req, &req, first, last), 0);
  std::vector<std::string> out;
  for (size_t at = 0; at < buf.size(); at += out.back().size() + 1) out.emplace_back(buf.data() + at);
  return out;
}

QLVOprob withCols(int n) {
  QLVOprob p = nullptr;
  QLVOcreateprob(&p);
  CHECK_EQ(QLVOaddtypedcols(p, n, 'C', 0, 1, 0, nullptr, nullptr), 0);
  return p;
}

// The names of items 0, 1, ... by the list and one by one, and the index of each by its name.
void checkNames(QLVOprob p, const std::vector<std::string>& want) {
  CHECK(names(p, 0, static_cast<int>(want.size()) - 1) == want);
  const size_t step = want.size() / 97 + 1;
  bool one = true, index = true;
  for (size_t k = 0; k < want.size(); k += step) {
    char buf[QLVO_MAXNAMELEN + 1];
    int need = 0, at = -1;
    QLVOgetnamesafe(p, 2, static_cast<int>(k), buf, sizeof buf, &need);
    one &= want[k] == buf;
    QLVOgetindex(p, 2, want[k].c_str(), &at);
    index &= at == static_cast<int>(k);
  }
  CHECK(one);
  CHECK(index);
}

void testGrids() {
  struct Case {
    std::string prefix;
    std::vector<int64_t> ext;
    int before;  // unnamed columns ahead of the grid
  };
  const std::string longPrefix(1000, 'p');  // a few hundred names per chunk: many chunks per piece
  const std::vector<Case> cases = {
      {"x", {1}, 0},
      {"x", {2, 3}, 2},
      {"v", {131071}, 0},        // below the size from which threads share the work
      {std::string(40, 'w'), {262144}, 3},  // from it: four pieces of several chunks each
      {"y", {3, 100003}, 1},     // pieces ending inside rows of the last position
      {"z", {2, 1, 3, 1, 50000}, 0},
      {longPrefix, {2, 1500}, 5},
      {"\xc3\x9f", {9, 11, 10}, 0},
  };
  for (const Case& c : cases) {
    int64_t n = 1;
    for (int64_t e : c.ext) n *= e;
    QLVOprob p = withCols(c.before + static_cast<int>(n) + 2);
    CHECK_EQ(QLVOaddgridnames(p, 2, c.prefix.c_str(), static_cast<int>(c.ext.size()), c.ext.data(), c.before), 0);
    std::vector<std::string> want;
    for (int j = 0; j < c.before; ++j) want.push_back("C" + std::to_string(j));
    for (std::string& s : byRule(c.prefix, c.ext)) want.push_back(std::move(s));
    for (int j = 0; j < 2; ++j) want.push_back("C" + std::to_string(c.before + n + j));
    checkNames(p, want);
    QLVOdestroyprob(p);
  }
}

// Grids named again and again over the same items (the old bytes left behind until the store is
// compacted) and over items named one by one, with refusals between: every name as last given.
void testOverNamedItems() {
  const int n = 300000;
  QLVOprob p = withCols(n);
  std::vector<std::string> want;
  for (int j = 0; j < n; ++j) want.push_back("C" + std::to_string(j));
  CHECK_EQ(QLVOaddnames(p, 2, "own\0mine", 7, 8), 0);
  want[7] = "own", want[8] = "mine";
  const int64_t grid[] = {400, 700};
  const std::string tooLong(QLVO_MAXNAMELEN - 7, 'n');  // over the limit from position (10,100) on
  for (const char* prefix : {"a", "bb", "a", "ccc"}) {
    CHECK_EQ(QLVOaddgridnames(p, 2, prefix, 2, grid, 5), 0);
    std::vector<std::string> g = byRule(prefix, {400, 700});
    for (size_t k = 0; k < g.size(); ++k) want[5 + k] = g[k];
    CHECK_EQ(QLVOaddgridnames(p, 2, tooLong.c_str(), 2, grid, 5), kQlvoErrInvalidArgument);
    checkNames(p, want);
  }
  QLVOdestroyprob(p);
}

void testRefusals() {
  const int n = 40;
  QLVOprob p = withCols(n);
  CHECK_EQ(QLVOaddnames(p, 2, "keep", 3, 3), 0);
  const int64_t ext[] = {3, 4}, wide[] = {3, 11}, zero[] = {3, 0}, huge[] = {1 << 20, 1 << 20};
  const std::string edge(QLVO_MAXNAMELEN - 5, 'e');  // "e...(2,3)" exactly at the limit
  struct Refusal {
    int type;
    const char* prefix;
    int ndims;
    const int64_t* ext;
    int first, code;
    const char* text;
  };
  const Refusal refusals[] = {
      {0, "x", 2, ext, 0, kQlvoErrInvalidArgument, "invalid name space 0"},
      {2, nullptr, 2, ext, 0, kQlvoErrInvalidArgument, "prefix"},
      {2, "x", 0, ext, 0, kQlvoErrInvalidArgument, "at least one dimension"},
      {2, "x", 2, zero, 0, kQlvoErrInvalidArgument, "extent 1 of the grid is below 1"},
      {2, "x", 2, huge, 0, kQlvoErrInvalidArgument, "more than"},
      {2, "x", 2, ext, 30, kQlvoErrIndexRange, "items range 30..41 out of range (40 items)"},
      {2, "x", 2, ext, -1, kQlvoErrIndexRange, "out of range"},
      // the first name over the limit is the one of position (0,10), the eleventh
      {2, edge.c_str(), 2, wide, 0, kQlvoErrInvalidArgument, "name 10 is longer than 1024 bytes"},
  };
  std::vector<std::string> want;
  for (int j = 0; j < n; ++j) want.push_back(j == 3 ? "keep" : "C" + std::to_string(j));
  for (const Refusal& r : refusals) {
    CHECK_EQ(QLVOaddgridnames(p, r.type, r.prefix, r.ndims, r.ext, r.first), r.code);
    CHECK_MSG(lastError(p).find(r.text) != std::string::npos, lastError(p));
    CHECK(names(p, 0, n - 1) == want);
  }
  CHECK_EQ(QLVOaddgridnames(p, 2, edge.c_str(), 2, ext, 0), 0);
  std::vector<std::string> g = byRule(edge, {3, 4});
  std::copy(g.begin(), g.end(), want.begin());
  checkNames(p, want);
  QLVOdestroyprob(p);
}

// Columns added with their grid names in one call: typed and bounded as QLVOaddtypedcols makes them,
// and none added when the names are refused.
void testGridCols() {
  QLVOprob p = withCols(2);
  const int64_t ext[] = {3, 100000}, wide[] = {3, 11};
  int first = -1, cols = 0;
  CHECK_EQ(QLVOaddgridcols(p, 'B', -1, 0.5, 0, "b", 2, ext, &first), 0);
  QLVOgetintattrib(p, QLVO_ORIGINALCOLS, &cols);
  CHECK(first == 2 && cols == 300002);
  std::vector<std::string> want = {"C0", "C1"};
  for (std::string& s : byRule("b", {3, 100000})) want.push_back(std::move(s));
  checkNames(p, want);
  double lb = -7, ub = -7;
  char ct = ' ';
  QLVOgetlb(p, &lb, 300001, 300001);
  QLVOgetub(p, &ub, 300001, 300001);
  QLVOgetcoltype(p, &ct, 300001, 300001);
  CHECK(lb == 0 && ub == 0.5 && ct == 'B');
  const std::string edge(QLVO_MAXNAMELEN - 5, 'e');  // too long from position (0,10) on
  CHECK_EQ(QLVOaddgridcols(p, 'C', 0, 1, 0, edge.c_str(), 2, wide, &first), kQlvoErrInvalidArgument);
  CHECK_EQ(QLVOaddgridcols(p, 'C', 0, 1, 0, "x", 0, wide, &first), kQlvoErrInvalidArgument);
  CHECK_EQ(QLVOaddgridcols(p, 'X', 0, 1, 0, "x", 2, wide, &first), kQlvoErrInvalidArgument);
  QLVOgetintattrib(p, QLVO_ORIGINALCOLS, &cols);
  CHECK(cols == 300002 && first == 2);
  checkNames(p, want);
  QLVOdestroyprob(p);
}

}  // namespace

int main() {
  QLVOinit(nullptr);
  testGrids();
  testOverNamedItems();
  testRefusals();
  testGridCols();
  QLVOfree();
  return report();
}

// Branching directives (and their files), model-cut and delayed-row marks, user scaling, the log file,
// and the upkeep of these and of the special constraints and the cut pool when rows, columns or
// sets are deleted.
#include "internal.h"
#include "files/files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace qlvo;

namespace qlvo {

namespace {

// Directive keys: column j is j, set k is -(k + 1).
void checkDirKey(QLVOprob_s* p, int key) {
  if (key >= 0)
    checkCol(p, key, "column");
  else if (-key - 1 >= static_cast<int>(p->sets.size()))
    raise(kQlvoErrIndexRange, "set index %d out of range (%zu)", -key - 1, p->sets.size());
}

void loadDirsImpl(QLVOprob_s* p, std::map<int, Directive>& to, int n, const int* ind, const int* pri, const char* dir,
                  const double* up, const double* down) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (n > 0) needPtr(ind, "colind");
  std::map<int, Directive> out = to;
  for (int k = 0; k < n; ++k) {
    checkDirKey(p, ind[k]);
    Directive d = out.count(ind[k]) ? out[ind[k]] : Directive{};
    if (pri) {
      if (pri[k] < 0 || pri[k] > 1000) raise(kQlvoErrInvalidArgument, "priority %d is not in 0..1000", pri[k]);
      d.priority = pri[k];
    }
    if (dir) {
      char c = dir[k];
      if (c != 'U' && c != 'D' && c != 'N') raise(kQlvoErrInvalidArgument, "direction '%c' is not U, D or N", c);
      d.dir = c;
    }
    if (up) checkFinite(up[k], "up pseudo cost"), d.up = up[k];
    if (down) checkFinite(down[k], "down pseudo cost"), d.down = down[k];
    out[ind[k]] = d;
  }
  to.swap(out);
}

void markRows(QLVOprob_s* p, int n, const int* rows, int flag) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (n > 0) needPtr(rows, "rowind");
  for (int k = 0; k < n; ++k) checkRow(p, rows[k]);
  for (int k = 0; k < n; ++k) p->rflags[rows[k]] |= flag;
}

// ---- directive files -----------------------------------------------------------------------------

std::string dirPath(QLVOprob_s* p, const char* filename) {
  std::string name = filename && *filename ? filename : p->name + ".dir";
  if (name.empty()) raise(kQlvoErrInvalidArgument, "empty file name");
  return name;
}

void writeDirsImpl(QLVOprob_s* p, const char* filename) {
  std::string path = dirPath(p, filename);
  std::string out = "* directives of problem " + p->name +
                    "\n* M row: model cut, L row: delayed row; C|S item priority direction uppseudo downpseudo\n";
  // Row marks: "M row" a model cut, "L row" a delayed (lazy) row.
  for (int i = 0; i < p->nrows(); ++i) {
    if (p->rflags[i] & kQlvoRowModelCut) out += "M " + fio::itemToken(p, kQlvoNamesRows, i) + "\n";
    if (p->rflags[i] & kQlvoRowDelayed) out += "L " + fio::itemToken(p, kQlvoNamesRows, i) + "\n";
  }
  for (auto& [key, d] : p->input.dirs) {
    out +=
        key >= 0 ? "C " + fio::itemToken(p, kQlvoNamesCols, key) : "S " + fio::itemToken(p, kQlvoNamesSets, -key - 1);
    out += " " + std::to_string(d.priority) + " " + d.dir + " ";
    fio::putNumber(out, d.up);
    out += " ";
    fio::putNumber(out, d.down);
    out += "\n";
  }
  out += "END\n";
  fio::writeFile(path, false, out);
}

void readDirsImpl(QLVOprob_s* p, const char* filename) {
  fio::Source src;
  src.path = dirPath(p, filename);
  fio::readFile(src.path, false, src.data);
  std::map<int, Directive> dirs;
  std::vector<std::pair<int, int>> marks;  // (row, flag)
  std::string_view line;
  std::vector<std::string_view> f;
  bool ended = false;
  while (src.next(line)) {
    line = fio::trim(line);
    if (line.empty() || line[0] == '*') continue;
    fio::splitFields(line, f);
    if (f.size() == 1 && fio::ieq(f[0], "END")) {
      ended = true;
      break;
    }
    if (f.size() == 2 && (f[0] == "M" || f[0] == "L")) {
      marks.emplace_back(fio::itemIndex(p, kQlvoNamesRows, p->nrows(), f[1], src),
                         f[0] == "M" ? kQlvoRowModelCut : kQlvoRowDelayed);
      continue;
    }
    if (f.size() != 6 || (f[0] != "C" && f[0] != "S"))
      src.fail("expected: C|S item priority direction uppseudo downpseudo");
    int key = f[0] == "C" ? fio::itemIndex(p, kQlvoNamesCols, p->ncols(), f[1], src)
                          : -1 - fio::itemIndex(p, kQlvoNamesSets, static_cast<int>(p->sets.size()), f[1], src);
    Directive d;
    double pr;
    if (!fio::parseNumber(f[2], pr) || pr != std::floor(pr) || pr < 0 || pr > 1000)
      src.fail("priority must be an integer in 0..1000");
    d.priority = static_cast<int>(pr);
    if (f[3].size() != 1 || !std::strchr("UDN", f[3][0])) src.fail("direction must be U, D or N");
    d.dir = f[3][0];
    if (!fio::parseNumber(f[4], d.up) || !fio::parseNumber(f[5], d.down)) src.fail("bad pseudo cost");
    for (int q : {4, 5})
      if (!std::isfinite(q == 4 ? d.up : d.down))
        src.fail("pseudo cost '%.*s' is not finite", static_cast<int>(f[q].size()), f[q].data());
    dirs[key] = d;
  }
  if (!ended) src.fail("the file ends before its END line");
  p->input.dirs.swap(dirs);
  for (int& f : p->rflags) f &= ~(kQlvoRowModelCut | kQlvoRowDelayed);
  for (auto& [row, flag] : marks) p->rflags[row] |= flag;
}

template <class V>
void remapKeys(std::map<int, V>& m, const std::vector<int>& cols, const std::vector<int>& sets) {
  std::map<int, V> out;
  for (auto& [k, v] : m) {
    int nk;
    if (k >= 0) {
      nk = cols.empty() ? k : cols[k];
      if (nk < 0) continue;
    } else {
      int s = sets.empty() ? -k - 1 : sets[-k - 1];
      if (s < 0) continue;
      nk = -1 - s;
    }
    out[nk] = v;
  }
  m.swap(out);
}

std::vector<int> renumberOf(const std::vector<char>& del) {
  std::vector<int> m(del.size());
  int w = 0;
  for (size_t k = 0; k < del.size(); ++k) m[k] = del[k] ? -1 : w++;
  return m;
}

}  // namespace

void inputDelRows(QLVOprob_s* p, const std::vector<char>& del) { eraseMask(p->input.rowScale, del); }

void inputDelCols(QLVOprob_s* p, const std::vector<char>& del, const std::vector<int>& m) {
  InputData& in = p->input;
  for (auto& c : in.pwl) c.col = m[c.col], c.res = m[c.res];
  for (auto& g : in.gen) {
    g.res = m[g.res];
    for (int& j : g.cols) j = m[j];
  }
  remapKeys(in.dirs, m, {});
  remapKeys(in.presolveDirs, m, {});
  remapKeys(in.branchDirs, m, {});
  // A pool cut stated over a deleted column goes with it (its handle becomes stale).
  for (auto it = in.pool.begin(); it != in.pool.end();) {
    bool gone = false;
    for (auto& c : it->second.coefs) gone |= m[c.idx] < 0;
    if (gone) {
      it = in.pool.erase(it);
      continue;
    }
    for (auto& c : it->second.coefs) c.idx = m[c.idx];
    ++it;
  }
  eraseMask(in.colScale, del);
}

void inputDelSets(QLVOprob_s* p, const std::vector<char>& del) {
  std::vector<int> m = renumberOf(del);
  remapKeys(p->input.dirs, {}, m);
  remapKeys(p->input.presolveDirs, {}, m);
  remapKeys(p->input.branchDirs, {}, m);
}

void inputAppendLog(QLVOprob_s* p, const char* text) {
  std::string path;
  {
    std::lock_guard<std::mutex> lk(p->pendMtx);
    if (p->input.logFile.empty()) return;
    path = p->input.logFile;
  }
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    std::fputs(text, f);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

}  // namespace qlvo

// ---- entry points -------------------------------------------------------------------------------

#define DIRS_W(fn, target)                                                                                             \
  extern "C" QLVO_API int fn##_witharraysizes(QLVOprob prob, int n, const int* colind, int64_t colind_n,               \
                                              const int* priority, int64_t priority_n, const char* dir, int64_t dir_n, \
                                              const double* uppseudo, int64_t uppseudo_n, const double* downpseudo,    \
                                              int64_t downpseudo_n) {                                                  \
    return guard(prob, #fn "_witharraysizes", kMeta, [&] {                                                             \
      if (n > 0) {                                                                                                     \
        checkSize(colind_n, n, "colind");                                                                              \
        if (priority) checkSize(priority_n, n, "priority");                                                            \
        if (dir) checkSize(dir_n, n, "dir");                                                                           \
        if (uppseudo) checkSize(uppseudo_n, n, "uppseudo");                                                            \
        if (downpseudo) checkSize(downpseudo_n, n, "downpseudo");                                                      \
      }                                                                                                                \
      loadDirsImpl(prob, prob->input.target, n, colind, priority, dir, uppseudo, downpseudo);                          \
      return 0;                                                                                                        \
    });                                                                                                                \
  }                                                                                                                    \
  extern "C" QLVO_API int fn(QLVOprob prob, int n, const int* colind, const int* priority, const char* dir,            \
                             const double* uppseudo, const double* downpseudo) {                                       \
    return guard(prob, #fn, kMeta, [&] {                                                                               \
      loadDirsImpl(prob, prob->input.target, n, colind, priority, dir, uppseudo, downpseudo);                          \
      return 0;                                                                                                        \
    });                                                                                                                \
  }
DIRS_W(QLVOloaddirs, dirs)
DIRS_W(QLVOloadpresolvedirs, presolveDirs)

extern "C" QLVO_API int QLVOloadbranchdirs_witharraysizes(QLVOprob prob, int n, const int* colind, int64_t colind_n,
                                                          const int* dir, int64_t dir_n) {
  return guard(prob, "QLVOloadbranchdirs_witharraysizes", kMeta, [&] {
    if (n < 0) raise(kQlvoErrInvalidArgument, "negative count");
    if (n > 0) {
      needPtr(colind, "colind");
      checkSize(colind_n, n, "colind");
      if (dir) checkSize(dir_n, n, "dir");
    }
    for (int k = 0; k < n; ++k) {
      checkDirKey(prob, colind[k]);
      if (dir && dir[k] != 0 && dir[k] != 1)
        raise(kQlvoErrInvalidArgument, "branch direction %d is not 0 or 1", dir[k]);
    }
    for (int k = 0; k < n; ++k) prob->input.branchDirs[colind[k]] = dir ? dir[k] : 1;
    return 0;
  });
}

// Two-call: with null arrays only *ndir is set. Negative indices denote sets (-(k + 1)).
extern "C" QLVO_API int QLVOgetdirs_witharraysizes(QLVOprob prob, int* ndir, int* indices, int64_t indices_n,
                                                   int* prios, int64_t prios_n, char* branchdirs, int64_t branchdirs_n,
                                                   double* uppseudo, int64_t uppseudo_n, double* downpseudo,
                                                   int64_t downpseudo_n) {
  return guard(prob, "QLVOgetdirs_witharraysizes", kRead, [&] {
    auto& d = prob->input.dirs;
    int n = static_cast<int>(d.size());
    if (ndir) *ndir = n;
    if (indices) checkSize(indices_n, n, "indices");
    if (prios) checkSize(prios_n, n, "prios");
    if (branchdirs) checkSize(branchdirs_n, n, "branchdirs");
    if (uppseudo) checkSize(uppseudo_n, n, "uppseudo");
    if (downpseudo) checkSize(downpseudo_n, n, "downpseudo");
    int k = 0;
    for (auto& [key, v] : d) {
      if (indices) indices[k] = key;
      if (prios) prios[k] = v.priority;
      if (branchdirs) branchdirs[k] = v.dir;
      if (uppseudo) uppseudo[k] = v.up;
      if (downpseudo) downpseudo[k] = v.down;
      ++k;
    }
    return 0;
  });
}

extern "C" QLVO_API int QLVOreaddirs(QLVOprob prob, const char* filename) {
  return guard(prob, "QLVOreaddirs", kMeta, [&] {
    readDirsImpl(prob, filename);
    return 0;
  });
}

extern "C" QLVO_API int QLVOwritedirs(QLVOprob prob, const char* filename) {
  return guard(prob, "QLVOwritedirs", kRead, [&] {
    writeDirsImpl(prob, filename);
    return 0;
  });
}

#define MARK_ROWS(fn, flag)                                                                                \
  extern "C" QLVO_API int fn(QLVOprob prob, int n, const int* rowind) {                                    \
    return guard(prob, #fn, kModify, [&] {                                                                 \
      markRows(prob, n, rowind, flag);                                                                     \
      return 0;                                                                                            \
    });                                                                                                    \
  }                                                                                                        \
  extern "C" QLVO_API int fn##_witharraysizes(QLVOprob prob, int n, const int* rowind, int64_t rowind_n) { \
    return guard(prob, #fn "_witharraysizes", kModify, [&] {                                               \
      if (n > 0) checkSize(rowind_n, n, "rowind");                                                         \
      markRows(prob, n, rowind, flag);                                                                     \
      return 0;                                                                                            \
    });                                                                                                    \
  }
MARK_ROWS(QLVOloadmodelcuts, kQlvoRowModelCut)
MARK_ROWS(QLVOloaddelayedrows, kQlvoRowDelayed)

extern "C" QLVO_API int QLVOscale_witharraysizes(QLVOprob prob, const int* rowscale, int64_t rowscale_n,
                                                 const int* colscale, int64_t colscale_n) {
  return guard(prob, "QLVOscale_witharraysizes", kMeta, [&] {
    int r = prob->nrows(), c = prob->ncols();
    if (rowscale) checkSize(rowscale_n, r, "rowscale");
    if (colscale) checkSize(colscale_n, c, "colscale");
    auto check = [](const int* v, int n, const char* what) {
      for (int k = 0; k < n; ++k)
        if (v[k] < -64 || v[k] > 64)
          raise(kQlvoErrInvalidArgument, "%s exponent %d of entry %d is not in -64..64", what, v[k], k);
    };
    if (rowscale) check(rowscale, r, "row scale");
    if (colscale) check(colscale, c, "column scale");
    if (rowscale) prob->input.rowScale.assign(rowscale, rowscale + r);
    if (colscale) prob->input.colScale.assign(colscale, colscale + c);
    return 0;
  });
}

extern "C" QLVO_API int QLVOsetlogfile(QLVOprob prob, const char* filename) {
  return guard(prob, "QLVOsetlogfile", kMeta, [&] {
    needPtr(filename, "filename");
    if (*filename) {
      FILE* f = std::fopen(filename, "a");
      if (!f) raise(kQlvoErrFile, "%s: cannot open the log file: %s", filename, std::strerror(errno));
      std::fclose(f);
    }
    std::lock_guard<std::mutex> lk(prob->pendMtx);
    prob->input.logFile = filename;
    return 0;
  });
}

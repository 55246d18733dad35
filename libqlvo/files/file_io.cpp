// Problem files: QLVOreadprob, QLVOwriteprob and QSLPwriteprob, file names and flags, the text
// source, numbers, the builder both readers fill and the view both writers walk.
#include "files/files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include <sys/stat.h>

#ifdef QLVO_HAVE_ZLIB
#include <zlib.h>
#endif

namespace qlvo::fio {

// ---- text -------------------------------------------------------------------------------------

bool Source::next(std::string_view& out) {
  if (pos >= data.size()) return false;
  const char* b = data.data() + pos;
  size_t left = data.size() - pos;
  const char* nl = static_cast<const char*>(std::memchr(b, '\n', left));
  size_t len = nl ? static_cast<size_t>(nl - b) : left;
  pos += nl ? len + 1 : len;
  ++line;
  if (len > 0 && b[len - 1] == '\r') --len;
  if (std::memchr(b, 0, len)) fail("the line holds a NUL byte (not a text file?)");
  out = std::string_view(b, len);
  return true;
}

size_t utf8Prefix(std::string_view s) {
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), k = 0;
  while (k < n) {
    unsigned char c = u[k];
    if (c < 0x80) {
      ++k;
      continue;
    }
    size_t len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (len == 0 || k + len > n) return k;
    for (size_t t = 1; t < len; ++t)
      if ((u[k + t] & 0xc0) != 0x80) return k;
    // overlong three- and four-byte forms, surrogates, and code points past U+10FFFF
    if ((c == 0xe0 && u[k + 1] < 0xa0) || (c == 0xed && u[k + 1] >= 0xa0) || (c == 0xf0 && u[k + 1] < 0x90) ||
        (c == 0xf4 && u[k + 1] >= 0x90))
      return k;
    k += len;
  }
  return n;
}

void Source::requireText(std::string_view part) const {
  size_t ok = utf8Prefix(part);
  if (ok == part.size()) return;
  // column counted in bytes from the start of the line the part lies in
  size_t at = static_cast<size_t>(part.data() + ok - data.data());
  size_t nl = at ? data.rfind('\n', at - 1) : std::string::npos;
  size_t col = nl == std::string::npos ? at + 1 : at - nl;
  fail("byte 0x%02x at column %zu is not UTF-8 text (problem files are read as UTF-8)",
       static_cast<unsigned>(static_cast<unsigned char>(part[ok])), col);
}

static std::string vformat(const char* f, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, f, ap);
  return buf;
}

void Source::fail(const char* f, ...) const {
  va_list ap;
  va_start(ap, f);
  std::string why = vformat(f, ap);
  va_end(ap);
  throw Error{kQlvoErrFile, fmt("%s, line %lld: %s", path.c_str(), static_cast<long long>(line), why.c_str())};
}

void Source::failAt(int64_t atLine, const char* f, ...) const {
  va_list ap;
  va_start(ap, f);
  std::string why = vformat(f, ap);
  va_end(ap);
  throw Error{kQlvoErrFile, fmt("%s, line %lld: %s", path.c_str(), static_cast<long long>(atLine), why.c_str())};
}

[[noreturn]] static void noZlib() {
  raise(kQlvoErrNotSupported, "compressed files need zlib, and this library was built without it");
}

void readFile(const std::string& path, bool gz, std::string& out, std::string_view magic) {
  out.clear();
  // What may come next: a text file holds no NUL byte, a binary one begins with its magic. Reading
  // stops there, so that a device without end (or a large wrong file) is not read whole.
  auto take = [&](const char* buf, size_t got) {
    if (magic.empty() && std::memchr(buf, 0, got))
      raise(kQlvoErrFile, "%s: holds a NUL byte, which no text file does", path.c_str());
    out.append(buf, got);
    return magic.empty() || out.size() < magic.size() || out.compare(0, magic.size(), magic) == 0;
  };
  if (gz) {
#ifdef QLVO_HAVE_ZLIB
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) raise(kQlvoErrFile, "cannot open '%s': %s", path.c_str(), std::strerror(errno ? errno : ENOMEM));
    char buf[1 << 16];
    for (;;) {
      int got = gzread(f, buf, sizeof buf);
      if (got < 0) {
        int e = 0;
        std::string why = gzerror(f, &e);
        gzclose(f);
        raise(kQlvoErrFile, "cannot read '%s': %s", path.c_str(), why.c_str());
      }
      if (got == 0 || !take(buf, static_cast<size_t>(got))) break;
    }
    gzclose(f);
    return;
#else
    noZlib();
#endif
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) raise(kQlvoErrFile, "cannot open '%s': %s", path.c_str(), std::strerror(errno));
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  size_t got;
  bool more = true;
  try {
    while (more && (got = std::fread(buf, 1, sizeof buf, f)) > 0) more = take(buf, got);
  } catch (...) {
    std::fclose(f);
    throw;
  }
  bool bad = std::ferror(f);
  int e = errno;
  std::fclose(f);
  if (bad) raise(kQlvoErrFile, "cannot read '%s': %s", path.c_str(), std::strerror(e));
}

void writeFile(const std::string& path, bool gz, const std::string& data) {
  if (gz) {
#ifdef QLVO_HAVE_ZLIB
    gzFile f = gzopen(path.c_str(), "wb");
    if (!f)
      raise(kQlvoErrFile, "cannot open '%s' for writing: %s", path.c_str(), std::strerror(errno ? errno : ENOMEM));
    bool ok = true;
    for (size_t at = 0; ok && at < data.size();) {
      unsigned chunk = static_cast<unsigned>(std::min<size_t>(data.size() - at, 1u << 24));
      ok = gzwrite(f, data.data() + at, chunk) == static_cast<int>(chunk);
      at += chunk;
    }
    ok = gzclose(f) == Z_OK && ok;
    if (!ok) {
      std::remove(path.c_str());
      raise(kQlvoErrFile, "cannot write '%s'", path.c_str());
    }
    return;
#else
    noZlib();
#endif
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) raise(kQlvoErrFile, "cannot open '%s' for writing: %s", path.c_str(), std::strerror(errno));
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  int e = errno;
  if (std::fclose(f) != 0 && ok) ok = false, e = errno;
  if (!ok) {
    std::remove(path.c_str());
    raise(kQlvoErrFile, "cannot write '%s': %s", path.c_str(), std::strerror(e));
  }
}

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (lower(a[k]) != lower(b[k])) return false;
  return true;
}

void splitFields(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  size_t k = 0, n = line.size();
  while (k < n) {
    while (k < n && isSpace(line[k])) ++k;
    size_t b = k;
    while (k < n && !isSpace(line[k])) ++k;
    if (k > b) out.push_back(line.substr(b, k - b));
  }
}

bool parseNumber(std::string_view s, double& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  bool neg = false;
  if (b < e && (*b == '+' || *b == '-')) neg = *b++ == '-';
  if (b == e) return false;
  if ((*b >= '0' && *b <= '9') || *b == '.') {
    auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == e) {
      // parsed
    } else if (r.ec == std::errc::result_out_of_range || r.ptr != e) {
      // Out of range (strtod gives +-HUGE_VAL or 0), or a Fortran exponent "1.5D+03".
      std::string t(b, e);
      for (char& c : t)
        if (c == 'd' || c == 'D') c = 'e';
      char* end = nullptr;
      v = std::strtod(t.c_str(), &end);
      if (end != t.c_str() + t.size() || t.find_first_of("xXnNpP") != std::string::npos) return false;
    } else {
      return false;
    }
  } else {
    std::string_view w(b, static_cast<size_t>(e - b));
    if (!ieq(w, "inf") && !ieq(w, "infinity")) return false;
    v = HUGE_VAL;
  }
  if (neg) v = -v;
  return !std::isnan(v);
}

void putNumber(std::string& out, double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

double rangeOf(double lo, double up) {
  if (lo <= -kInf || up >= kInf) return kInf;
  return clampInf(up - lo);
}

bool hasFlag(const char* flags, char c) { return std::strchr(flags, c) != nullptr; }

// ---- builder ----------------------------------------------------------------------------------

void Builder::checkName(std::string_view name, const char* what) const {
  if (name.size() > QLVO_MAXNAMELEN)
    src.fail("%s name of %zu bytes is longer than %d bytes", what, name.size(), QLVO_MAXNAMELEN);
}

int Builder::findCol(std::string_view name) const {
  auto it = colIndex_.find(name);
  return it == colIndex_.end() ? -1 : it->second;
}

int Builder::addCol(std::string_view name) {
  checkName(name, "column");
  int j = static_cast<int>(cols.size());
  if (j == 2147483647) src.fail("too many columns");
  if (!name.empty() && !colIndex_.emplace(name, j).second)
    src.fail("duplicate column name '%.*s'", static_cast<int>(name.size()), name.data());
  cols.emplace_back();
  colNames.push_back(name);
  return j;
}

bool Builder::findRowKey(std::string_view name, int& key) const {
  auto it = rowIndex_.find(name);
  if (it == rowIndex_.end()) return false;
  key = it->second;
  return true;
}

int Builder::addRow(std::string_view name, char type) {
  checkName(name, "row");
  int i = static_cast<int>(rows.size());
  if (i == 2147483647) src.fail("too many rows");
  if (!name.empty() && !rowIndex_.emplace(name, i).second)
    src.fail("duplicate row name '%.*s'", static_cast<int>(name.size()), name.data());
  rows.emplace_back();
  rows.back().type = type;
  rowNames.push_back(name);
  return i;
}

int Builder::addObjective(std::string_view name) {
  checkName(name, "objective");
  int k = static_cast<int>(objs.size());
  if (k >= 10000) src.fail("more than 10000 objectives");
  if (!name.empty() && !rowIndex_.emplace(name, -1 - k).second)
    src.fail("duplicate row name '%.*s'", static_cast<int>(name.size()), name.data());
  objs.emplace_back();
  objNames.push_back(name);
  return k;
}

void Builder::addSet(char type, std::string_view name) {
  checkName(name, "set");
  int s = static_cast<int>(sets.size());
  if (!name.empty() && !setIndex_.emplace(name, s).second)
    src.fail("duplicate set name '%.*s'", static_cast<int>(name.size()), name.data());
  sets.push_back(SetIn{type, name, {}, {}});
  setLines_.push_back(src.line);
}

void Builder::addPwl(std::string_view name, PwlCon c) {
  checkName(name, "piecewise-linear constraint");
  if (!pwlIndex_.emplace(name, static_cast<int>(pwl.size())).second)
    src.fail("duplicate piecewise-linear constraint name '%.*s'", static_cast<int>(name.size()), name.data());
  pwl.push_back(std::move(c));
  pwlNames.push_back(name);
}

void Builder::addGen(std::string_view name, GenCon g) {
  checkName(name, "general constraint");
  if (!genIndex_.emplace(name, static_cast<int>(gen.size())).second)
    src.fail("duplicate general constraint name '%.*s'", static_cast<int>(name.size()), name.data());
  gen.push_back(std::move(g));
  genNames.push_back(name);
}

void Builder::setBound(int j, char which, double v) {
  ColIn& c = cols[j];
  v = clampInf(v);
  if (which != 'U') c.lb = v, c.lbSet = true;
  if (which != 'L') c.ub = v, c.ubSet = true;
}

// Unstated bounds of a binary column are [0, 1]. A semi-continuous or semi-integer column whose
// limit is not stated takes a positive lower bound as its threshold (and keeps the lower bound 0):
// "x = 0 or t <= x <= u" is written "t <= x <= u" in the bounds of both formats.
static void finishColumn(ColIn& c) {
  if (c.type == 'B') {
    if (!c.lbSet) c.lb = 0;
    if (!c.ubSet) c.ub = 1;
  }
  if ((c.type == 'S' || c.type == 'R') && !c.limitSet) {
    if (c.lb > 0) {
      c.limit = c.lb;
      c.lb = 0;
    } else {
      c.limit = 0;
    }
  }
}

std::unique_ptr<QLVOprob_s> Builder::finish() {
  std::unique_ptr<QLVOprob_s> t(new QLVOprob_s);
  initControls(t.get());
  clearModel(t.get());
  if (objs.empty()) addObjective({});
  int n = static_cast<int>(cols.size()), m = static_cast<int>(rows.size());
  std::vector<double> obj0(n, 0.0), lb(n), ub(n);
  for (auto& c : objs[0].coefs) obj0[c.idx] += c.val;
  for (int j = 0; j < n; ++j) {
    finishColumn(cols[j]);
    lb[j] = cols[j].lb;
    ub[j] = cols[j].ub;
  }
  appendCols(t.get(), n, obj0.data(), lb.data(), ub.data());
  for (int j = 0; j < n; ++j) {
    t->ctype[j] = cols[j].type;
    if (cols[j].limit != 0) limitForEdit(t.get(), j) = clampInf(cols[j].limit);
    if (!colNames[j].empty()) t->names[kQlvoNamesCols].set(j, std::string(colNames[j]));
  }
  if (m > 0) {
    std::vector<char> rt(m);
    std::vector<double> rhs(m), rng(m);
    for (int i = 0; i < m; ++i) rt[i] = rows[i].type, rhs[i] = rows[i].rhs, rng[i] = rows[i].rng;
    addRowsImpl(t.get(), m, 0, rt.data(), rhs.data(), rng.data(), nullptr, 0, nullptr, nullptr);
    for (int i = 0; i < m; ++i)
      if (rt[i] == 'R' && !std::isnan(rows[i].lo)) t->rlo[i] = rows[i].lo;  // the side as written
  }
  for (int i = 0; i < m; ++i) {
    setRowCoefs(t.get(), i, std::move(rows[i].coefs));
    if (rows[i].q && !rows[i].q->empty()) t->rowQ[i] = std::make_unique<QRow>(*rows[i].q);
    t->indCol[i] = rows[i].indCol;
    t->indComp[i] = rows[i].indComp;
    if (!rowNames[i].empty()) t->names[kQlvoNamesRows].set(i, std::string(rowNames[i]));
  }
  int nobj = static_cast<int>(objs.size());
  ensureObjectives(t.get(), nobj);
  for (int k = 1; k < nobj; ++k)
    for (auto& c : objs[k].coefs) t->objN[k - 1][c.idx] += c.val;
  for (int k = 0; k < nobj; ++k) {
    t->objCtl[k] = objs[k].ctl;
    t->objCtl[k].rhs = k == 0 ? 0.0 : objs[k].constant;
  }
  t->objConstSlot = 0.0 - objs[0].constant;
  t->objQ = std::move(objQ);
  t->sense = sense;
  t->nlcoefs = std::move(nl);
  if (!nlInit.empty()) t->nlInit.assign(n, NAN);
  for (auto& [j, v] : nlInit) t->nlInit[j] = v;
  t->nlRowStatus = std::move(nlRowStatus);
  t->nlDetRow = std::move(nlDetRow);
  t->names[kQlvoNamesObjectives].resize(nobj);
  for (int k = 0; k < nobj; ++k)
    if (!objNames[k].empty()) t->names[kQlvoNamesObjectives].set(k, std::string(objNames[k]));
  if (!sets.empty()) {
    int ns = static_cast<int>(sets.size());
    std::vector<char> st(ns);
    std::vector<int64_t> start(ns + 1, 0);
    std::vector<int> ci;
    std::vector<double> rv;
    for (int s = 0; s < ns; ++s) {
      std::vector<double> r = sets[s].refs;
      std::sort(r.begin(), r.end());
      for (size_t k = 1; k < r.size(); ++k)
        if (r[k] == r[k - 1])
          src.failAt(setLines_[s], "set '%.*s' has two members with the reference value %g",
                     static_cast<int>(sets[s].name.size()), sets[s].name.data(), r[k]);
      st[s] = sets[s].type;
      ci.insert(ci.end(), sets[s].cols.begin(), sets[s].cols.end());
      rv.insert(rv.end(), sets[s].refs.begin(), sets[s].refs.end());
      start[s + 1] = static_cast<int64_t>(ci.size());
    }
    addSetsImpl(t.get(), ns, static_cast<int64_t>(ci.size()), st.data(), start.data(), ns + 1, ci.data(), rv.data());
    for (int s = 0; s < ns; ++s)
      if (!sets[s].name.empty()) t->names[kQlvoNamesSets].set(s, std::string(sets[s].name));
  }
  t->input.pwl = std::move(pwl);
  t->names[kQlvoNamesPwl].resize(pwlNames.size());
  for (size_t k = 0; k < pwlNames.size(); ++k) t->names[kQlvoNamesPwl].set(k, pwlNames[k]);
  t->input.gen = std::move(gen);
  t->names[kQlvoNamesGencons].resize(genNames.size());
  for (size_t k = 0; k < genNames.size(); ++k) t->names[kQlvoNamesGencons].set(k, genNames[k]);
  return t;
}

// ---- view -------------------------------------------------------------------------------------

namespace {

// Gives every item of a name space a unique name that the format accepts: its own name when it can,
// else its default name, made unique with a suffix when needed.
class NameResolver {
 public:
  NameResolver(bool scramble, bool (*valid)(std::string_view)) : scramble_(scramble), valid_(valid) {}
  void own(const NameSpace& ns, size_t count, std::vector<std::string>& out) {
    out.assign(count, std::string());
    if (scramble_) return;
    for (size_t i = 0; i < count && i < ns.size(); ++i) {
      const std::string& raw = ns.raw(i);
      if (!raw.empty() && valid_(raw) && used_.insert(raw).second) out[i] = raw;
    }
  }
  void fill(int type, std::vector<std::string>& out) {
    for (size_t i = 0; i < out.size(); ++i) {
      if (!out[i].empty()) continue;
      std::string base = defaultName(type, static_cast<int>(i)), name = base;
      for (int k = 1; used_.count(name); ++k) name = base + "_" + std::to_string(k);
      used_.insert(name);
      out[i] = std::move(name);
    }
  }
  void reset() { used_.clear(); }

 private:
  bool scramble_;
  bool (*valid_)(std::string_view);
  std::unordered_set<std::string> used_;
};

}  // namespace

View::View(const QLVOprob_s& p, bool scramble, bool (*valid)(std::string_view))
    : p(p), ncols(p.ncols()), nrows(p.nrows()), nobj(1 + static_cast<int>(p.objN.size())) {
  NameResolver r(scramble, valid);
  // Rows and objectives share one name space in both formats.
  r.own(p.names[kQlvoNamesObjectives], nobj, objName);
  r.own(p.names[kQlvoNamesRows], nrows, rowName);
  r.fill(kQlvoNamesObjectives, objName);
  r.fill(kQlvoNamesRows, rowName);
  r.reset();
  r.own(p.names[kQlvoNamesCols], ncols, colName);
  r.fill(kQlvoNamesCols, colName);
  r.reset();
  r.own(p.names[kQlvoNamesSets], p.sets.size(), setName);
  r.fill(kQlvoNamesSets, setName);
  r.reset();
  r.own(p.names[kQlvoNamesPwl], p.input.pwl.size(), pwlName);
  r.fill(kQlvoNamesPwl, pwlName);
  r.reset();
  r.own(p.names[kQlvoNamesGencons], p.input.gen.size(), genName);
  r.fill(kQlvoNamesGencons, genName);
  objAttrs = nobj > 1;
  for (int k = 0; k < nobj && k < static_cast<int>(p.objCtl.size()); ++k) {
    const ObjCtl& o = p.objCtl[k];
    if (o.priority != 0 || o.weight != 1.0 || o.abstol != 0.0 || o.reltol != 0.0) objAttrs = true;
  }
}

// The inverse of finishColumn: the lower bound the files state, and whether the limit needs its
// own statement (always for a partial-integer column with a limit).
ColFile View::col(int j) const {
  ColFile f{p.lb[j], p.ub[j], false};
  char t = p.ctype[j];
  double lim = limitOf(&p, j);
  if (t == 'S' || t == 'R') {
    if (f.lb == 0 && lim >= 0)
      f.lb = lim;
    else if (!(f.lb < 0 && lim == 0))
      f.limitLine = true;
  } else if (t == 'P') {
    f.limitLine = lim != 0;
  }
  return f;
}

}  // namespace qlvo::fio

// ---- entry points -----------------------------------------------------------------------------

using namespace qlvo;
using namespace qlvo::fio;

namespace {

void checkFlags(const char* flags, const char* allowed, const char* fn) {
  for (const char* c = flags; *c; ++c)
    if (!std::strchr(allowed, *c))
      raise(kQlvoErrInvalidArgument, "unknown flag '%c' for %s (accepted: \"%s\")", *c, fn, allowed);
}

bool endsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && ieq(std::string_view(s).substr(s.size() - n), suffix);
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// File name of a read. Without 'v', a name that ends in none of .mps, .lp (optionally followed by
// .gz) gets one: ".lp" with 'l', else ".mps" when that file exists, else ".lp".
std::string readPath(const char* filename, const char* flags, bool& lp, bool& gz) {
  std::string name = filename;
  gz = hasFlag(flags, 'z');
  std::string gzs = gz ? ".gz" : "";
  if (!hasFlag(flags, 'v')) {
    bool known = false;
    for (const char* e : {".mps", ".lp", ".mps.gz", ".lp.gz"}) known |= endsWith(name, e);
    if (!known) {
      if (hasFlag(flags, 'l')) {
        name += ".lp" + gzs;
      } else if (exists(name + ".mps" + gzs) || !exists(name + ".lp" + gzs)) {
        name += ".mps" + gzs;
      } else {
        name += ".lp" + gzs;
      }
    }
  }
  gz = gz || endsWith(name, ".gz");
  lp = hasFlag(flags, 'l') || endsWith(name, ".lp") || endsWith(name, ".lp.gz");
  return name;
}

std::string stemOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string s = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const char* e : {".gz", ".mps", ".lp"})
    if (endsWith(s, e)) s.resize(s.size() - std::strlen(e));
  return s;
}

void readProbImpl(QLVOprob_s* p, const char* filename, const char* flags) {
  needPtr(filename, "filename");
  if (!flags) flags = "";
  checkFlags(flags, "lvz", "QLVOreadprob");
  if (!*filename) raise(kQlvoErrInvalidArgument, "empty file name");
  bool lp = false, gz = false;
  Source src;
  src.path = readPath(filename, flags, lp, gz);
  readFile(src.path, gz, src.data);
  Builder b(src);
  b.target = p;
  if (lp)
    readLp(b);
  else
    readMps(b, p);
  if (b.probName.empty()) b.probName = stemOf(src.path);
  if (b.probName.size() > QLVO_MAXPROBNAMELEN) b.probName.resize(QLVO_MAXPROBNAMELEN);
  b.probName.resize(utf8Prefix(b.probName));  // no character cut in two (nor stray bytes of the path)
  std::unique_ptr<QLVOprob_s> t = b.finish();
  copyModel(p, t.get(), true);
  p->name = b.probName;
}

bool mpsNameOk(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) <= ' ' || c == 127) return false;
  return !s.empty();
}

// LP names: no blanks, no operator characters, and not a word the LP reader gives a meaning.
bool lpNameOk(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9') || s[0] == '.') return false;
  for (char c : s)
    if (static_cast<unsigned char>(c) <= ' ' || c == 127 || std::strchr("+-*^/[]<>=:\\", c)) return false;
  static const char* const reserved[] = {
      "minimize",         "minimise", "minimum", "min",      "maximize", "maximise", "maximum", "max",
      "subject",          "such",     "st",      "s.t.",     "st.",      "bounds",   "bound",   "general",
      "generals",         "gen",      "integer", "integers", "binary",   "binaries", "bin",     "semi-continuous",
      "semi-continuous",  "semis",    "semi",    "sos",      "end",      "free",     "inf",     "infinity",
      "partial-integers", "limits",   "ranges",  "priority", "weight",   "abstol",   "reltol",  "nonlinear",
      "pwlcons",          "gencons"};
  for (const char* r : reserved)
    if (ieq(s, r)) return false;
  return true;
}

void writeProbImpl(QLVOprob_s* p, const char* filename, const char* flags, const char* allowed, const char* fn) {
  if (!flags) flags = "";
  checkFlags(flags, allowed, fn);
  std::string name = filename && *filename ? filename : p->name;
  if (name.empty()) raise(kQlvoErrInvalidArgument, "empty file name and no problem name");
  bool lp = hasFlag(flags, 'l'), gz = hasFlag(flags, 'z');
  // A name that already ends in .lp or .mps (optionally with .gz) is taken as it is and gives the format.
  bool named = false;
  for (const char* e : {".lp", ".lp.gz", ".mps", ".mps.gz"}) named |= endsWith(name, e);
  if (named) {
    lp = endsWith(name, ".lp") || endsWith(name, ".lp.gz");
  } else if (!hasFlag(flags, 'v')) {
    std::string ext = std::string(lp ? ".lp" : ".mps") + (gz ? ".gz" : "");
    if (!endsWith(name, ext.c_str())) name += ext;
  }
  gz = gz || endsWith(name, ".gz");
  View v(*p, hasFlag(flags, 's'), lp ? lpNameOk : mpsNameOk);
  std::string out;
  if (lp) {
    writeLp(v, out, flags);
  } else {
    std::string rhs = p->ctl[controlSlot(QLVO_MPSRHSNAME)].s;
    writeMps(v, out, flags, mpsNameOk(rhs) ? rhs : std::string("RHS"));
  }
  writeFile(name, gz, out);
}

}  // namespace

extern "C" QLVO_API int QLVOreadprob(QLVOprob prob, const char* filename, const char* flags) {
  return guard(prob, "QLVOreadprob", kModify, [&] {
    readProbImpl(prob, filename, flags);
    return 0;
  });
}

extern "C" QLVO_API int QLVOwriteprob(QLVOprob prob, const char* filename, const char* flags) {
  return guard(prob, "QLVOwriteprob", kRead, [&] {
    writeProbImpl(prob, filename, flags, "onslptvz", "QLVOwriteprob");
    return 0;
  });
}

extern "C" QLVO_API int QSLPwriteprob(QSLPprob nlp, const char* filename, const char* flags) {
  QLVOprob_s* p = slpOwner(nlp);
  if (!p) {
    setGlobalError(kQlvoErrInvalidHandle, "QSLPwriteprob: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  // The nonlinear content lives with the main problem: the file is the main problem's.
  return guard(p, "QSLPwriteprob", kRead, [&] {
    writeProbImpl(p, filename, flags, "onslptvzg", "QSLPwriteprob");
    return 0;
  });
}

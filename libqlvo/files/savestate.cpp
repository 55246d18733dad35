// Saved state: QLVOsaveas writes a problem's whole library state (model, names, controls, results,
// MIP starts, special constraints, directives, cut pool, nonlinear coefficients) to a binary file of
// our own; QLVOrestore reads it back. The file: the magic "QLVOSAVE", a format version, the payload
// length, the payload, and the CRC-32 of the payload. A restore reads and checks everything into a new
// store first, so a foreign, truncated or corrupted file leaves the problem as it was.
#include "internal.h"
#include "files/files.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include <sys/stat.h>

using namespace qlvo;

namespace {

constexpr char kMagic8[8] = {'Q', 'L', 'V', 'O', 'S', 'A', 'V', 'E'};
constexpr uint32_t kVersion = 2;  // 2: the exact lower sides of ranged rows (1 is read too)

struct Corrupt {};  // thrown by the reader; the restore turns it into an error naming the file

// One archive type per direction; the io() functions below describe every record once for both.
struct Out {
  std::string buf;
  template <class T>
  std::enable_if_t<std::is_arithmetic_v<T>> operator()(const T& v) {
    buf.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
};

struct In {
  const std::string& buf;
  uint32_t version = kVersion;
  size_t pos = 0;
  template <class T>
  std::enable_if_t<std::is_arithmetic_v<T>> operator()(T& v) {
    if (buf.size() - pos < sizeof v) throw Corrupt{};
    std::memcpy(&v, buf.data() + pos, sizeof v);
    pos += sizeof v;
  }
  uint64_t count(size_t elemBytes) {  // a length that the remaining bytes can hold
    uint64_t n;
    (*this)(n);
    if (elemBytes && n > (buf.size() - pos) / elemBytes) throw Corrupt{};
    return n;
  }
};

template <class T>
void io(Out& a, T& v) requires std::is_arithmetic_v<T> {
  a(v);
}
template <class T>
void io(In& a, T& v) requires std::is_arithmetic_v<T> {
  a(v);
}

void io(Out& a, std::string& s) {
  uint64_t n = s.size();
  a(n);
  a.buf += s;
}
void io(In& a, std::string& s) {
  uint64_t n = a.count(1);
  s.assign(a.buf, a.pos, n);
  a.pos += n;
}

template <class T>
void io(Out& a, std::vector<T>& v) {
  uint64_t n = v.size();
  a(n);
  if constexpr (std::is_arithmetic_v<T>) {
    if (n) a.buf.append(reinterpret_cast<const char*>(v.data()), n * sizeof(T));
  } else {
    for (auto& e : v) io(a, e);
  }
}
template <class T>
void io(In& a, std::vector<T>& v) {
  uint64_t n = a.count(std::is_arithmetic_v<T> ? sizeof(T) : 1);
  v.resize(n);
  if constexpr (std::is_arithmetic_v<T>) {
    if (n) std::memcpy(v.data(), a.buf.data() + a.pos, n * sizeof(T));
    a.pos += n * sizeof(T);
  } else {
    for (auto& e : v) io(a, e);
  }
}

template <class K, class V>
void io(Out& a, std::map<K, V>& m) {
  uint64_t n = m.size();
  a(n);
  for (auto& [k, v] : m) {
    K key = k;
    io(a, key);
    io(a, v);
  }
}
template <class K, class V>
void io(In& a, std::map<K, V>& m) {
  uint64_t n = a.count(1);
  m.clear();
  for (uint64_t i = 0; i < n; ++i) {
    K k{};
    V v{};
    io(a, k);
    io(a, v);
    m.emplace(std::move(k), std::move(v));
  }
}

template <class A, class X, class Y>
void io(A& a, std::pair<X, Y>& p) {
  io(a, p.first);
  io(a, p.second);
}

template <class A>
void io(A& a, Coef& c) {
  io(a, c.idx);
  io(a, c.val);
}
// A row of the matrix as a vector of its entries.
void io(Out& a, Row& r) {
  uint64_t n = r.size();
  a(n);
  for (auto& c : r) io(a, c);
}
void io(In& a, Row& r) {
  uint64_t n = a.count(1);
  r.resize(n);
  for (auto& c : r) io(a, c);
}
template <class A>
void io(A& a, SosSet& s) {
  io(a, s.type);
  io(a, s.cols);
  io(a, s.refs);
}
template <class A>
void io(A& a, CtlValue& c) {
  io(a, c.i);
  io(a, c.d);
  io(a, c.s);
}
template <class A>
void io(A& a, ObjCtl& o) {
  io(a, o.priority);
  io(a, o.weight);
  io(a, o.abstol);
  io(a, o.reltol);
  io(a, o.rhs);
  io(a, o.overrides);
}
template <class A>
void io(A& a, NlCoef& c) {
  io(a, c.row);
  io(a, c.col);
  io(a, c.factor);
  io(a, c.parsed);
  io(a, c.type);
  io(a, c.value);
}
template <class A>
void io(A& a, PwlCon& c) {
  io(a, c.col);
  io(a, c.res);
  io(a, c.x);
  io(a, c.y);
}
template <class A>
void io(A& a, GenCon& g) {
  io(a, g.type);
  io(a, g.res);
  io(a, g.cols);
  io(a, g.vals);
}
template <class A>
void io(A& a, Directive& d) {
  io(a, d.priority);
  io(a, d.dir);
  io(a, d.up);
  io(a, d.down);
}
template <class A>
void io(A& a, PoolCut& c) {
  io(a, c.type);
  io(a, c.rtype);
  io(a, c.rhs);
  io(a, c.coefs);
  io(a, c.managed);
}
template <class A>
void io(A& a, MipStart& m) {
  io(a, m.cols);
  io(a, m.vals);
}
template <class A>
void io(A& a, ObjSolve& o) {
  io(a, o.solvestatus);
  io(a, o.solstatus);
  io(a, o.lpstatus);
  io(a, o.mipstatus);
  io(a, o.iter);
  io(a, o.nodes);
  io(a, o.objval);
}
template <class A>
void io(A& a, Results& r) {
  io(a, r.lpstatus);
  io(a, r.mipstatus);
  io(a, r.solstatus);
  io(a, r.solvestatus);
  io(a, r.opttype);
  io(a, r.stop);
  io(a, r.lpobj);
  io(a, r.mipobj);
  io(a, r.objval);
  io(a, r.bestbound);
  io(a, r.gap);
  io(a, r.time);
  io(a, r.nodes);
  io(a, r.simplexIter);
  io(a, r.barIter);
  io(a, r.mipsols);
  io(a, r.avail);
  io(a, r.dualsAvail);
  io(a, r.mipAvail);
  io(a, r.x);
  io(a, r.slack);
  io(a, r.dual);
  io(a, r.dj);
  io(a, r.perobj);
}

// Quadratic matrices as triplet lists; absent row matrices as empty ones.
void io(Out& a, QMap& q) {
  std::vector<std::pair<std::pair<int, int>, double>> v(q.begin(), q.end());
  io(a, v);
}
void io(In& a, QMap& q) {
  std::vector<std::pair<std::pair<int, int>, double>> v;
  io(a, v);
  q.clear();
  for (auto& e : v) q.emplace(e.first, e.second);
}
void io(Out& a, std::unique_ptr<QRow>& q) {
  std::vector<std::pair<std::pair<int, int>, double>> v;
  if (q) v.assign(q->begin(), q->end());
  io(a, v);
}
void io(In& a, std::unique_ptr<QRow>& q) {
  QMap m;
  io(a, m);
  q = m.empty() ? nullptr : std::make_unique<QRow>(m);
}

void io(Out& a, NameSpace& ns) {
  std::vector<std::string> v;
  for (size_t k = 0; k < ns.size(); ++k) v.push_back(ns.raw(k));
  io(a, v);
}
void io(In& a, NameSpace& ns) {
  std::vector<std::string> v;
  io(a, v);
  ns.clear();
  ns.resize(v.size());
  for (size_t k = 0; k < v.size(); ++k) ns.set(k, std::move(v[k]));
}

// Controls by id, so that a file stays readable when the table grows.
void ioControls(Out& a, QLVOprob_s* p) {
  std::map<int, CtlValue> m;
  for (auto& e : caTable())
    if (e.control) m[e.id] = p->ctl[controlSlot(e.id)];
  io(a, m);
}
void ioControls(In& a, QLVOprob_s* p) {
  std::map<int, CtlValue> m;
  io(a, m);
  for (auto& [id, v] : m) {
    int k = caIndex(id), slot = controlSlot(id);
    if (k < 0 || slot < 0) continue;  // a control this build does not know
    const CaEntry& e = caTable()[k];
    bool ok = e.type == kCaStr   ? v.s.size() <= QLVO_MAXSTRCONTROLLEN
              : e.type == kCaDbl ? !std::isnan(v.d) && v.d >= e.dlo && v.d <= e.dhi
                                 : v.i >= e.ilo && v.i <= e.ihi;
    if (!ok) throw Corrupt{};
    p->ctl[slot] = v;
  }
}

// Everything a saved state holds, in one order for both directions.
template <class A>
void ioProblem(A& a, QLVOprob_s* p) {
  io(a, p->name);
  io(a, p->obj);
  io(a, p->lb);
  io(a, p->ub);
  if constexpr (std::is_same_v<A, In>) {
    io(a, p->limitStore);
  } else {  // written in full, one per column
    std::vector<double> limit(p->limitStore);
    limit.resize(p->lb.size(), 0.0);
    io(a, limit);
  }
  io(a, p->ctype);
  io(a, p->rtype);
  io(a, p->rhs);
  io(a, p->rng);
  if constexpr (std::is_same_v<A, In>) {
    if (a.version < 2) {  // the lower sides as rhs - range
      p->rlo.assign(p->rng.size(), 0.0);
      for (size_t i = 0; i < p->rlo.size() && i < p->rhs.size() && i < p->rtype.size(); ++i)
        if (p->rtype[i] == 'R') p->rlo[i] = lowerOf(p->rhs[i], clampInf(p->rng[i]));
    } else {
      io(a, p->rlo);
    }
  } else {
    io(a, p->rlo);
  }
  io(a, const_cast<RowStore&>(std::is_same_v<A, In> ? rowsForEdit(p) : rowsOf(p)));
  io(a, p->indCol);
  io(a, p->indComp);
  io(a, p->rflags);
  io(a, p->rowQ);
  io(a, p->nlcoefs);
  io(a, p->sets);
  io(a, p->objConstSlot);
  io(a, p->objQ);
  io(a, p->objN);
  io(a, p->objCtl);
  io(a, p->sense);
  for (auto& ns : p->names) io(a, ns);
  io(a, p->secureRow);
  io(a, p->secureCol);
  ioControls(a, p);
  io(a, p->msgStatus);
  io(a, p->res);
  io(a, p->mipStarts);
  InputData& in = p->input;
  io(a, in.pwl);
  io(a, in.gen);
  io(a, in.dirs);
  io(a, in.presolveDirs);
  io(a, in.branchDirs);
  std::vector<PoolCut> cuts;
  if constexpr (std::is_same_v<A, Out>)
    for (auto& [h, c] : in.pool) cuts.push_back(c);
  io(a, cuts);
  if constexpr (std::is_same_v<A, In>) {
    in.pool.clear();
    for (auto& c : cuts) in.pool.emplace(0, c);  // handles are given by the restore
  }
  io(a, in.rowScale);
  io(a, in.colScale);
}

// The numbers of a restored model where the input methods would take them: no NaN anywhere, no
// infinity where an input method refuses one (coefficients, reference values, breakpoints, pseudo
// costs, cut data, factors, start values, solution vectors); bounds, right-hand sides, ranges and
// limits beyond 1e20 are stored as the input methods store them. Formula tokens of known types only.
bool finiteAll(const std::vector<double>& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}
bool numbersAccepted(QLVOprob_s* p) {
  bool ok = finiteAll(p->obj) && std::isfinite(p->objConstSlot);
  for (auto* v : {&p->lb, &p->ub, &p->limitStore, &p->rhs, &p->rng, &p->rlo})
    for (double& x : *v) ok &= !std::isnan(x), x = clampInf(x);
  for (double r : p->rng) ok &= r >= 0;
  for (size_t i = 0; i < p->rlo.size(); ++i) ok &= p->rtype[i] != 'R' || p->rlo[i] <= p->rhs[i];
  for (auto& row : rowsOf(p))
    for (auto& c : row) ok &= std::isfinite(c.val);
  for (auto& [k, v] : p->objQ) ok &= std::isfinite(v);
  for (auto& q : p->rowQ)
    if (q)
      for (auto& [k, v] : *q) ok &= std::isfinite(v);
  for (auto& o : p->objN) ok &= finiteAll(o);
  for (auto& o : p->objCtl)
    ok &= std::isfinite(o.weight) && std::isfinite(o.rhs) && !std::isnan(o.abstol) && !std::isnan(o.reltol);
  for (auto& set : p->sets) ok &= finiteAll(set.refs);
  for (auto& c : p->input.pwl) ok &= finiteAll(c.x) && finiteAll(c.y);
  for (auto& g : p->input.gen) ok &= finiteAll(g.vals);
  for (auto* d : {&p->input.dirs, &p->input.presolveDirs})
    for (auto& [k, v] : *d) ok &= std::isfinite(v.up) && std::isfinite(v.down);
  for (auto& [h, c] : p->input.pool) {
    ok &= std::isfinite(c.rhs);
    for (auto& x : c.coefs) ok &= std::isfinite(x.val);
  }
  for (auto& c : p->nlcoefs) {
    ok &= std::isfinite(c.factor) && finiteAll(c.value) && (c.parsed == 0 || c.parsed == 1);
    for (int t : c.type) ok &= knownTokenType(t);
  }
  for (auto& m : p->mipStarts) ok &= finiteAll(m.vals);
  const Results& r = p->res;
  return ok && finiteAll(r.x) && finiteAll(r.slack) && finiteAll(r.dual) && finiteAll(r.dj);
}

// The invariants every other function relies on; a file that breaks one is refused.
bool consistent(QLVOprob_s* p) {
  size_t n = p->obj.size(), r = p->rtype.size();
  auto col = [&](int j) { return j >= 0 && static_cast<size_t>(j) < n; };
  auto row = [&](int i) { return i >= 0 && static_cast<size_t>(i) < r; };
  bool ok = p->lb.size() == n && p->ub.size() == n && p->limitStore.size() == n && p->ctype.size() == n;
  ok &= p->rhs.size() == r && p->rng.size() == r && p->rlo.size() == r && rowsOf(p).size() == r && p->indCol.size() == r &&
        p->indComp.size() == r && p->rflags.size() == r && p->rowQ.size() == r;
  ok &= (p->secureRow.empty() || p->secureRow.size() == r) && (p->secureCol.empty() || p->secureCol.size() == n);
  if (!ok) return false;
  for (char t : p->ctype) ok &= std::strchr("CBISRP", t) != nullptr && t;
  for (char t : p->rtype) ok &= std::strchr("LGERN", t) != nullptr && t;
  for (size_t i = 0; i < r; ++i) {
    int prev = -1;
    for (auto& c : rowsOf(p)[i]) ok &= col(c.idx) && c.idx > prev, prev = c.idx;
    ok &= p->indComp[i] == 0 || ((p->indComp[i] == 1 || p->indComp[i] == -1) && col(p->indCol[i]));
    if (p->rowQ[i])
      for (auto& [k, v] : *p->rowQ[i]) ok &= col(k.first) && col(k.second) && k.first <= k.second;
  }
  for (auto& [k, v] : p->objQ) ok &= col(k.first) && col(k.second) && k.first <= k.second;
  for (auto& o : p->objN) ok &= o.size() == n;
  ok &= p->objCtl.size() == 1 + p->objN.size() && (p->sense == 1 || p->sense == -1);
  for (auto& s : p->sets) {
    ok &= (s.type == '1' || s.type == '2') && s.cols.size() == s.refs.size();
    for (int j : s.cols) ok &= col(j);
  }
  for (auto& c : p->nlcoefs) {
    ok &= row(c.row) && (col(c.col) || c.col == -1 || c.col == -1000 || c.col == kFormulaCol) && c.type.size() == c.value.size();
    for (size_t k = 0; k < c.type.size(); ++k)
      if (c.type[k] == kTokCol) ok &= col(static_cast<int>(c.value[k])) && c.value[k] == std::floor(c.value[k]);
  }
  size_t counts[8] = {0, r, n, p->sets.size(), p->input.pwl.size(), p->input.gen.size(), 1 + p->objN.size(), 0};
  for (int k = 1; k < 7; ++k) ok &= p->names[k].size() <= counts[k];
  for (auto& c : p->input.pwl) {
    ok &= col(c.col) && col(c.res) && !c.x.empty() && c.x.size() == c.y.size();
    for (size_t q = 1; q < c.x.size(); ++q) ok &= c.x[q] >= c.x[q - 1];
  }
  for (auto& g : p->input.gen) {
    ok &= g.type >= 0 && g.type <= 4 && col(g.res);
    for (int j : g.cols) ok &= col(j);
  }
  for (auto* d : {&p->input.dirs, &p->input.presolveDirs})
    for (auto& [k, v] : *d) ok &= k >= 0 ? col(k) : static_cast<size_t>(-k - 1) < p->sets.size();
  for (auto& [k, v] : p->input.branchDirs) ok &= k >= 0 ? col(k) : static_cast<size_t>(-k - 1) < p->sets.size();
  for (auto& [h, c] : p->input.pool) {
    ok &= c.rtype == 'L' || c.rtype == 'G' || c.rtype == 'E';
    for (auto& x : c.coefs) ok &= col(x.idx);
  }
  ok &= (p->input.rowScale.empty() || p->input.rowScale.size() == r) &&
        (p->input.colScale.empty() || p->input.colScale.size() == n);
  const Results& s = p->res;
  ok &= (s.x.empty() || s.x.size() == n) && (s.slack.empty() || s.slack.size() == r) &&
        (s.dual.empty() || s.dual.size() == r) && (s.dj.empty() || s.dj.size() == n);
  for (auto& m : p->mipStarts) {
    ok &= m.cols.empty() ? m.vals.size() == n : m.cols.size() == m.vals.size();
    for (int j : m.cols) ok &= col(j);
  }
  ok &= p->name.size() <= QLVO_MAXPROBNAMELEN;
  return ok;
}

bool endsWithSvf(const std::string& s) { return s.size() >= 4 && s.compare(s.size() - 4, 4, ".svf") == 0; }

std::string savePath(const char* name, bool verbatim) {
  needPtr(name, "file name");
  std::string s = name;
  if (s.empty()) raise(kQlvoErrInvalidArgument, "empty file name");
  if (!verbatim && !endsWithSvf(s)) s += ".svf";
  return s;
}

void saveImpl(QLVOprob_s* p, const char* filename) {
  std::string path = savePath(filename, false);
  Out a;
  ioProblem(a, p);
  std::string file(kMagic8, 8);
  uint32_t ver = kVersion;
  uint64_t len = a.buf.size();
  file.append(reinterpret_cast<const char*>(&ver), 4);
  file.append(reinterpret_cast<const char*>(&len), 8);
  file += a.buf;
  uint32_t crc = fio::crc32(a.buf.data(), a.buf.size());
  file.append(reinterpret_cast<const char*>(&crc), 4);
  fio::writeFile(path, false, file);
}

// The payload of a state file, checked against its header and checksum. The header is read first and
// what it claims is bounded by the file's size; the rest is read as it comes, so neither a device
// without end nor a false length makes the restore allocate more than the file holds.
std::string readState(const std::string& path, uint32_t& ver) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) raise(kQlvoErrFile, "cannot open '%s': %s", path.c_str(), std::strerror(errno));
  char head[20];
  size_t got = std::fread(head, 1, sizeof head, f.get());
  if (got < 8 || std::memcmp(head, kMagic8, 8) != 0)
    raise(kQlvoErrFile, "%s: not a saved problem (no QLVOSAVE header)", path.c_str());
  if (got < sizeof head) raise(kQlvoErrFile, "%s: the file is truncated", path.c_str());
  uint64_t len;
  std::memcpy(&ver, head + 8, 4);
  std::memcpy(&len, head + 12, 8);
  if (ver < 1 || ver > kVersion)
    raise(kQlvoErrFile, "%s: saved by format version %u, this library reads versions 1 to %u", path.c_str(), ver,
          kVersion);
  if (len > UINT64_MAX - 24) raise(kQlvoErrFile, "%s: the file is truncated", path.c_str());
  struct stat st;
  if (fstat(fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode)) {
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size < 24 || len > size - 24) raise(kQlvoErrFile, "%s: the file is truncated", path.c_str());
  }
  std::string data;  // the payload and the checksum
  char buf[1 << 16];
  while (data.size() < len + 4 && (got = std::fread(buf, 1, std::min<uint64_t>(sizeof buf, len + 4 - data.size()),
                                                    f.get())) > 0)
    data.append(buf, got);
  if (std::ferror(f.get())) raise(kQlvoErrFile, "cannot read '%s': %s", path.c_str(), std::strerror(errno));
  if (data.size() < len + 4) raise(kQlvoErrFile, "%s: the file is truncated", path.c_str());
  if (std::fread(buf, 1, 1, f.get()) > 0)
    raise(kQlvoErrFile, "%s: unexpected data after the saved state", path.c_str());
  uint32_t crc;
  std::memcpy(&crc, data.data() + len, 4);
  data.resize(len);
  if (crc != fio::crc32(data.data(), data.size()))
    raise(kQlvoErrFile, "%s: the file is corrupted (checksum mismatch)", path.c_str());
  return data;
}

void restoreImpl(QLVOprob_s* p, const char* probname, const char* flags) {
  if (!flags) flags = "";
  for (const char* c = flags; *c; ++c)
    if (*c != 'h' && *c != 'v')
      raise(kQlvoErrInvalidArgument, "unknown flag '%c' for QLVOrestore (accepted: \"hv\")", *c);
  std::string path = savePath(probname, std::strchr(flags, 'v') != nullptr);
  uint32_t ver = 0;
  std::string payload = readState(path, ver);
  std::unique_ptr<QLVOprob_s> t(new QLVOprob_s);
  initControls(t.get());
  clearModel(t.get());
  In a{payload, ver};
  try {
    ioProblem(a, t.get());
  } catch (const Corrupt&) {
    raise(kQlvoErrFile, "%s: the saved state is malformed", path.c_str());
  }
  if (a.pos != payload.size() || !consistent(t.get()))
    raise(kQlvoErrFile, "%s: the saved state is malformed", path.c_str());
  if (!numbersAccepted(t.get()))
    raise(kQlvoErrFile, "%s: the saved state holds a NaN, an infinity or a formula token that a model cannot hold",
          path.c_str());
  // Pool cuts get new handles (the saved ones may still name cuts of the problem saved).
  std::vector<PoolCut> cuts;
  for (auto& [h, c] : t->input.pool) cuts.push_back(std::move(c));
  t->input.pool.clear();
  copyModel(p, t.get(), true);
  for (auto& c : cuts) {
    p->input.pool.emplace(newCutId(), std::move(c));
  }
  p->mipStarts = std::move(t->mipStarts);
  p->ctl = std::move(t->ctl);
  p->msgStatus = std::move(t->msgStatus);
  p->res = std::move(t->res);
  p->name = std::move(t->name);
}

}  // namespace

extern "C" QLVO_API int QLVOsaveas(QLVOprob prob, const char* filename) {
  return guard(prob, "QLVOsaveas", kRead, [&] {
    saveImpl(prob, filename);
    return 0;
  });
}

extern "C" QLVO_API int QLVOrestore(QLVOprob prob, const char* probname, const char* flags) {
  return guard(prob, "QLVOrestore", kMeta, [&] {
    restoreImpl(prob, probname, flags);
    return 0;
  });
}

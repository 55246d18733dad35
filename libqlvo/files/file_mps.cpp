// MPS problem files, free and fixed: the reader and the writer.
//
// Sections read: NAME, OBJSENSE, OBJNAME, ROWS, OBJECTIVES (ours), COLUMNS with MARKER INTORG/INTEND,
// RHS, RANGES, BOUNDS (UP LO FX FR MI PL BV LI UI SC SI, and our PI and SL), SOS, QUADOBJ, QSECTION,
// QMATRIX, QCMATRIX, INDICATORS, PWLCONS and GENCONS (ours: piecewise-linear and general constraints),
// NONLINEAR (ours: row formulas and nonlinear coefficients), each of ours one entry a line (see
// files/files.h), ENDATA. Each data line is split at blanks first; a line that does not make
// sense that way is read again by the fixed column positions (2-3, 5-12, 15-22, 25-36, 40-47,
// 50-61), so that fixed files whose names hold blanks read as well. The writer writes free MPS whose
// fields sit at the fixed positions whenever they fit.
#include "files/files.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <set>

namespace qlvo::fio {

namespace {

enum Section {
  kSecNone,
  kSecObjSense,
  kSecObjName,
  kSecRows,
  kSecObjectives,
  kSecColumns,
  kSecRhs,
  kSecRanges,
  kSecBounds,
  kSecSos,
  kSecQuadObj,
  kSecQMatrix,
  kSecQcMatrix,
  kSecIndicators,
  kSecPwl,
  kSecGen,
  kSecNonlinear
};

using Fields = std::vector<std::string_view>;

std::string quote(std::string_view s) { return "'" + std::string(s) + "'"; }

// Fields of a line by the fixed column positions; false when the line does not follow them.
bool fixedFields(std::string_view line, Fields& out) {
  static const size_t at[6][2] = {{1, 3}, {4, 12}, {14, 22}, {24, 36}, {39, 47}, {49, 61}};
  static const size_t gaps[][2] = {{0, 1}, {3, 4}, {12, 14}, {22, 24}, {36, 39}, {47, 49}};
  for (auto& g : gaps)
    for (size_t k = g[0]; k < g[1] && k < line.size(); ++k)
      if (!isSpace(line[k])) return false;
  if (line.size() > 61 && !trim(line.substr(61)).empty()) return false;
  out.clear();
  for (int f = 0; f < 6; ++f) {
    std::string_view v = at[f][0] < line.size() ? trim(line.substr(at[f][0], at[f][1] - at[f][0])) : std::string_view();
    if (f == 0 && v.empty()) continue;
    out.push_back(v);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return true;
}

class MpsReader {
 public:
  MpsReader(Builder& b, QLVOprob_s* target) : b_(b), src_(b.src) {
    rhsWanted_ = target->ctl[controlSlot(QLVO_MPSRHSNAME)].s;
  }
  void run();

 private:
  Builder& b_;
  Source& src_;
  std::string err_;
  Section sec_ = kSecNone;
  std::string rhsWanted_, objWanted_;
  bool haveObjRow_ = false, marker_ = false;
  int cur_ = -1;                              // column of the COLUMNS lines being read
  std::vector<int> lastRowCol_, lastObjCol_;  // last column with an entry in each row / objective
  std::vector<double> rangeIn_;               // RANGES value per row (NaN: none)
  std::string_view rhsSet_, rngSet_, bndSet_;
  bool rhsSeen_ = false, rngSeen_ = false, bndSeen_ = false;
  int qcRow_ = -1;
  int sosCur_ = -1;
  // Entries of QMATRIX and QCMATRIX off the diagonal count half. Their map holds the sum of what was
  // written, halved at the end, until that sum passes the greatest double: halving each entry first
  // would lose the last bit of a subnormal one (the writer gives both halves of an entry).
  std::set<std::pair<QMap*, std::pair<int, int>>> whole_;

  bool bad(const std::string& why) {
    err_ = why;
    return false;
  }
  bool num(std::string_view s, double& v, bool finite = false) {
    if (!parseNumber(s, v)) return bad("bad number " + quote(s));
    if (finite && !std::isfinite(v)) return bad("number " + quote(s) + " is not finite");
    return true;
  }
  bool rowKey(std::string_view s, int& key) {
    if (!b_.findRowKey(s, key)) return bad("unknown row " + quote(s));
    return true;
  }
  bool col(std::string_view s, int& j) {
    j = b_.findCol(s);
    return j >= 0 || bad("unknown column " + quote(s));
  }
  bool setMatches(std::string_view name, std::string_view& chosen, bool& seen, const std::string& wanted) {
    if (name.empty()) return true;
    if (!wanted.empty()) return name == wanted;
    if (!seen) chosen = name, seen = true;
    return name == chosen;
  }

  void header(std::string_view line);
  bool data(const Fields& f);
  bool rowsLine(const Fields& f);
  bool objectivesLine(const Fields& f);
  bool columnsLine(const Fields& f);
  bool rhsLine(const Fields& f, bool ranges);
  bool boundsLine(const Fields& f);
  bool sosLine(const Fields& f);
  bool quadLine(const Fields& f);
  bool indicatorLine(const Fields& f);
  void applyRanges();
  void halveWhole();
};

void MpsReader::run() {
  std::string_view line;
  Fields f, ff;
  while (src_.next(line)) {
    if (line.empty() || line[0] == '*' || trim(line).empty()) continue;
    src_.requireText(line);
    if (!isSpace(line[0])) {
      splitFields(line, f);
      if (ieq(f[0], "ENDATA")) {
        applyRanges();
        halveWhole();
        return;
      }
      header(line);
      continue;
    }
    if (sec_ == kSecNonlinear) {
      readNonlinearEntry(b_, {}, line, false);
      continue;
    }
    if (sec_ == kSecPwl || sec_ == kSecGen) {  // blank-separated fields only: names hold no blank here
      splitFields(line, f);
      sec_ == kSecPwl ? readPwlEntry(b_, f, false) : readGenEntry(b_, f, false);
      continue;
    }
    splitFields(line, f);
    if (data(f)) continue;
    std::string first = err_;
    if (fixedFields(line, ff) && !ff.empty() && data(ff)) continue;
    src_.fail("%s", first.c_str());
  }
  src_.fail("the file ends without ENDATA (truncated?)");
}

void MpsReader::header(std::string_view line) {
  Fields f;
  splitFields(line, f);
  std::string_view key = f[0];
  auto rest = [&] { return trim(line.substr(key.size())); };
  qcRow_ = -1;
  if (ieq(key, "NAME")) {
    b_.probName = std::string(rest());
    sec_ = kSecNone;
  } else if (ieq(key, "OBJSENSE") || ieq(key, "OBJSENCE")) {
    sec_ = kSecObjSense;
    if (f.size() > 1 && !data(Fields{f[1]})) src_.fail("%s", err_.c_str());
  } else if (ieq(key, "OBJNAME")) {
    sec_ = kSecObjName;
    if (f.size() > 1) objWanted_ = std::string(f[1]);
  } else if (ieq(key, "ROWS")) {
    sec_ = kSecRows;
  } else if (ieq(key, "OBJECTIVES")) {
    sec_ = kSecObjectives;
  } else if (ieq(key, "COLUMNS")) {
    sec_ = kSecColumns;
    lastRowCol_.assign(b_.rows.size(), -1);
    lastObjCol_.assign(b_.objs.size(), -1);
  } else if (ieq(key, "RHS")) {
    sec_ = kSecRhs;
  } else if (ieq(key, "RANGES")) {
    sec_ = kSecRanges;
  } else if (ieq(key, "BOUNDS")) {
    sec_ = kSecBounds;
  } else if (ieq(key, "SOS")) {
    sec_ = kSecSos;
  } else if (ieq(key, "QUADOBJ")) {
    sec_ = kSecQuadObj;
  } else if (ieq(key, "QSECTION")) {
    // Another name of QUADOBJ (one triangle); the objective's name may follow it.
    std::string_view name = f.size() == 2 ? f[1] : rest();
    int key2 = -1;
    if (!name.empty() && !b_.findRowKey(name, key2))
      src_.fail("QSECTION names an unknown row '%.*s'", (int)name.size(), name.data());
    if (key2 >= 0)
      src_.fail("QSECTION names the row '%.*s' (the quadratic part of a row is read from QCMATRIX)", (int)name.size(),
                name.data());
    if (key2 != -1)
      src_.fail("QSECTION names the objective '%.*s' (only the first objective can be quadratic)", (int)name.size(),
                name.data());
    sec_ = kSecQuadObj;
  } else if (ieq(key, "QMATRIX")) {
    sec_ = kSecQMatrix;
  } else if (ieq(key, "QCMATRIX")) {
    sec_ = kSecQcMatrix;
    std::string_view name = f.size() == 2 ? f[1] : rest();
    int key2;
    if (!b_.findRowKey(name, key2)) src_.fail("QCMATRIX names an unknown row '%.*s'", (int)name.size(), name.data());
    if (key2 < 0) src_.fail("QCMATRIX names the objective '%.*s' (use QUADOBJ)", (int)name.size(), name.data());
    qcRow_ = key2;
    if (!b_.rows[qcRow_].q) b_.rows[qcRow_].q = std::make_unique<QMap>();
  } else if (ieq(key, "INDICATORS")) {
    sec_ = kSecIndicators;
  } else if (ieq(key, "PWLCONS")) {
    sec_ = kSecPwl;
  } else if (ieq(key, "GENCONS")) {
    sec_ = kSecGen;
  } else if (ieq(key, "NONLINEAR")) {
    sec_ = kSecNonlinear;
  } else {
    src_.fail("unknown section '%.*s'", static_cast<int>(key.size()), key.data());
  }
}

bool MpsReader::data(const Fields& f) {
  switch (sec_) {
    case kSecObjSense:
      if (f.size() != 1) return bad("OBJSENSE expects MIN or MAX");
      if (ieq(f[0], "MAX") || ieq(f[0], "MAXIMIZE") || ieq(f[0], "MAXIMISE"))
        b_.sense = -1;
      else if (ieq(f[0], "MIN") || ieq(f[0], "MINIMIZE") || ieq(f[0], "MINIMISE"))
        b_.sense = 1;
      else
        return bad("OBJSENSE expects MIN or MAX, not " + quote(f[0]));
      return true;
    case kSecObjName:
      if (f.size() != 1) return bad("OBJNAME expects one name");
      objWanted_ = std::string(f[0]);
      return true;
    case kSecRows: return rowsLine(f);
    case kSecObjectives: return objectivesLine(f);
    case kSecColumns: return columnsLine(f);
    case kSecRhs: return rhsLine(f, false);
    case kSecRanges: return rhsLine(f, true);
    case kSecBounds: return boundsLine(f);
    case kSecSos: return sosLine(f);
    case kSecQuadObj:
    case kSecQMatrix:
    case kSecQcMatrix: return quadLine(f);
    case kSecIndicators: return indicatorLine(f);
    case kSecPwl:
    case kSecGen:
    case kSecNonlinear: break;  // read whole lines by run()
    case kSecNone: break;
  }
  return bad("data line outside a section");
}

bool MpsReader::rowsLine(const Fields& f) {
  if (f.size() != 2 || f[0].size() != 1) return bad("a ROWS line holds a type and a name");
  char t = static_cast<char>(std::toupper(static_cast<unsigned char>(f[0][0])));
  if (t != 'N' && t != 'L' && t != 'G' && t != 'E') return bad("unknown row type " + quote(f[0]));
  int key;
  if (b_.findRowKey(f[1], key)) return bad("duplicate row name " + quote(f[1]));
  bool isObj = t == 'N' && !haveObjRow_ && (objWanted_.empty() || f[1] == objWanted_);
  if (isObj) {
    haveObjRow_ = true;
    b_.addObjective(f[1]);
  } else {
    b_.addRow(f[1], t);
  }
  return true;
}

// OBJECTIVES: "name [PRIORITY p] [WEIGHT w] [ABSTOL a] [RELTOL r]". A name not yet known declares the
// next objective; the name of the objective row sets the attributes of objective 0.
bool MpsReader::objectivesLine(const Fields& f) {
  if (f.empty() || f.size() % 2 == 0) return bad("an OBJECTIVES line holds a name and keyword-value pairs");
  ObjCtl c;
  for (size_t k = 1; k < f.size(); k += 2) {
    double v;
    bool tol = ieq(f[k], "ABSTOL") || ieq(f[k], "RELTOL");
    if (!num(f[k + 1], v, !tol)) return false;
    if (tol && v < 0) return bad("tolerance " + quote(f[k + 1]) + " is negative");
    if (ieq(f[k], "PRIORITY")) {
      if (v != std::floor(v) || std::fabs(v) > 2e9) return bad("priority " + quote(f[k + 1]) + " is not an integer");
      c.priority = static_cast<int64_t>(v);
    } else if (ieq(f[k], "WEIGHT")) {
      c.weight = v;
    } else if (ieq(f[k], "ABSTOL")) {
      c.abstol = v;
    } else if (ieq(f[k], "RELTOL")) {
      c.reltol = v;
    } else {
      return bad("unknown objective attribute " + quote(f[k]));
    }
  }
  int key;
  int k;
  if (b_.findRowKey(f[0], key)) {
    if (key >= 0) return bad("row " + quote(f[0]) + " is not an objective");
    k = -1 - key;
  } else {
    if (!haveObjRow_ && b_.objs.empty()) haveObjRow_ = true;
    k = b_.addObjective(f[0]);
  }
  b_.objs[k].ctl = c;
  return true;
}

bool MpsReader::columnsLine(const Fields& f) {
  if (lastRowCol_.size() != b_.rows.size()) lastRowCol_.resize(b_.rows.size(), -1);
  if (lastObjCol_.size() != b_.objs.size()) lastObjCol_.resize(b_.objs.size(), -1);
  if (f.size() == 3 && f[1] == "'MARKER'" && (f[2] == "'INTORG'" || f[2] == "'INTEND'")) {
    marker_ = f[2] == "'INTORG'";
    return true;
  }
  if (f.size() != 3 && f.size() != 5) return bad("a COLUMNS line holds a column and one or two row-value pairs");
  int keys[2];
  double vals[2];
  int pairs = static_cast<int>(f.size() - 1) / 2;
  for (int k = 0; k < pairs; ++k)
    if (!rowKey(f[1 + 2 * k], keys[k]) || !num(f[2 + 2 * k], vals[k], true)) return false;
  if (pairs == 2 && keys[0] == keys[1]) return bad("two entries for row " + quote(f[1]));
  int j = cur_;
  bool fresh = cur_ < 0 || b_.colNames[cur_] != f[0];
  if (fresh) {
    if (b_.findCol(f[0]) >= 0) return bad("the entries of column " + quote(f[0]) + " are not together");
  }
  for (int k = 0; k < pairs && !fresh; ++k) {
    int last = keys[k] >= 0 ? lastRowCol_[keys[k]] : lastObjCol_[-1 - keys[k]];
    if (last == j) return bad("two entries for row " + quote(f[1 + 2 * k]) + " in column " + quote(f[0]));
  }
  if (fresh) {
    j = cur_ = b_.addCol(f[0]);
    if (marker_) b_.cols[j].type = 'I';
  }
  for (int k = 0; k < pairs; ++k) {
    if (keys[k] >= 0) {
      lastRowCol_[keys[k]] = j;
      if (vals[k] != 0) b_.rows[keys[k]].coefs.push_back(Coef{j, vals[k]});
    } else {
      lastObjCol_[-1 - keys[k]] = j;
      if (vals[k] != 0) b_.objs[-1 - keys[k]].coefs.push_back(Coef{j, vals[k]});
    }
  }
  return true;
}

// RHS and RANGES: "[set] row value [row value]". On an objective, the right-hand side is minus the
// objective's constant.
bool MpsReader::rhsLine(const Fields& f, bool ranges) {
  if (f.size() < 2 || f.size() > 5) return bad("a RHS or RANGES line holds [set] row value [row value]");
  bool named = f.size() % 2 == 1;
  size_t at = named ? 1 : 0;
  int keys[2];
  double vals[2];
  int pairs = static_cast<int>(f.size() - at) / 2;
  for (int k = 0; k < pairs; ++k)
    if (!rowKey(f[at + 2 * k], keys[k]) || !num(f[at + 1 + 2 * k], vals[k])) return false;
  bool use = ranges ? setMatches(named ? f[0] : std::string_view(), rngSet_, rngSeen_, std::string())
                    : setMatches(named ? f[0] : std::string_view(), rhsSet_, rhsSeen_, rhsWanted_);
  if (!use) return true;
  if (ranges && rangeIn_.size() < b_.rows.size()) rangeIn_.resize(b_.rows.size(), NAN);
  for (int k = 0; k < pairs; ++k) {
    int key = keys[k];
    if (ranges) {
      if (key >= 0 && b_.rows[key].type != 'N') rangeIn_[key] = vals[k];
    } else if (key >= 0) {
      b_.rows[key].rhs = clampInf(vals[k]);
    } else {
      if (!std::isfinite(vals[k])) return bad("the objective constant is not finite");
      b_.objs[-1 - key].constant = 0.0 - vals[k];
    }
  }
  return true;
}

// BOUNDS: "type [set] column [value]". A negative UP bound on a column whose lower bound is not
// stated makes that lower bound -infinity (with a later LO bound winning), as is customary.
bool MpsReader::boundsLine(const Fields& f) {
  if (f.size() < 2 || f.size() > 4) return bad("a BOUNDS line holds type [set] column [value]");
  std::string_view t = f[0];
  static const char* const withValue[] = {"UP", "LO", "FX", "LI", "UI", "PI", "SL"};
  static const char* const noValue[] = {"FR", "MI", "PL", "BV"};
  static const char* const optValue[] = {"SC", "SI"};
  int kind = -1;  // 0 value needed, 1 no value (one ignored), 2 value optional
  for (const char* s : withValue) kind = ieq(t, s) ? 0 : kind;
  for (const char* s : noValue) kind = ieq(t, s) ? 1 : kind;
  for (const char* s : optValue) kind = ieq(t, s) ? 2 : kind;
  if (kind < 0) return bad("unknown bound type " + quote(t));
  std::string_view set, colName, valText;
  if (f.size() == 4) {
    set = f[1], colName = f[2], valText = f[3];
  } else if (f.size() == 2) {
    if (kind == 0) return bad("bound type " + quote(t) + " needs a value");
    colName = f[1];
  } else if (kind == 0) {
    colName = f[1], valText = f[2];
  } else {  // three fields without a needed value: "type set column" or "type column value"
    double dummy;
    if (b_.findCol(f[2]) >= 0 || !parseNumber(f[2], dummy))
      set = f[1], colName = f[2];
    else
      colName = f[1], valText = f[2];
  }
  int j;
  if (!col(colName, j)) return false;
  double v = kInf;
  if (!valText.empty() && !num(valText, v)) return false;
  if (!setMatches(set, bndSet_, bndSeen_, std::string())) return true;
  ColIn& c = b_.cols[j];
  std::string up(t);
  for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (up == "UP" || up == "UI") {
    if (v < 0 && !c.lbSet) c.lb = -kInf;
    b_.setBound(j, 'U', v);
  } else if (up == "LO" || up == "LI") {
    b_.setBound(j, 'L', v);
  } else if (up == "FX") {
    b_.setBound(j, 'B', v);
  } else if (up == "FR") {
    b_.setBound(j, 'L', -kInf);
    b_.setBound(j, 'U', kInf);
  } else if (up == "MI") {
    b_.setBound(j, 'L', -kInf);
  } else if (up == "PL") {
    b_.setBound(j, 'U', kInf);
  } else if (up == "BV") {
    c.type = 'B';
    c.lb = 0, c.ub = 1;
    c.lbSet = c.ubSet = false;
  } else if (up == "SC" || up == "SI") {
    c.type = up == "SI" || c.type == 'I' ? 'R' : 'S';
    b_.setBound(j, 'U', v);
  } else if (up == "PI") {
    c.type = 'P';
    c.limit = clampInf(v), c.limitSet = true;
  } else if (up == "SL") {
    c.limit = clampInf(v), c.limitSet = true;
  }
  if ((up == "UI" || up == "LI") && c.type != 'B') c.type = 'I';
  return true;
}

// SOS: a set starts with " S1 SOS name [priority]" (or S2); its members follow as
// "[name] column reference".
bool MpsReader::sosLine(const Fields& f) {
  if (f.size() >= 2 && f.size() <= 4 && f[0].size() == 2 && (ieq(f[0], "S1") || ieq(f[0], "S2")) && ieq(f[1], "SOS")) {
    if (f.size() == 4) {
      double pr;
      if (!num(f[3], pr)) return false;
    }
    b_.addSet(f[0][1], f.size() >= 3 ? f[2] : std::string_view());
    sosCur_ = static_cast<int>(b_.sets.size()) - 1;
    return true;
  }
  if (f.size() != 2 && f.size() != 3)
    return bad("a SOS line is a set header \"S1 SOS name\" or a member \"[set] column reference\"");
  if (sosCur_ < 0) return bad("set member before any set header");
  SetIn& s = b_.sets[sosCur_];
  if (f.size() == 3 && f[0] != s.name) return bad("member of set " + quote(f[0]) + " inside set " + quote(s.name));
  int j;
  double ref;
  if (!col(f[f.size() - 2], j) || !num(f[f.size() - 1], ref, true)) return false;
  s.cols.push_back(j);
  s.refs.push_back(ref);
  return true;
}

// QUADOBJ and QSECTION: one triangle of Q in c'x + 1/2 x'Qx. QMATRIX: the whole Q. QCMATRIX: the whole matrix of
// the row's x'Qx (no one-half). In the whole-matrix forms each off-diagonal entry counts half.
bool MpsReader::quadLine(const Fields& f) {
  if (f.size() != 3) return bad("a quadratic line holds two columns and a value");
  int i, j;
  double v;
  if (!col(f[0], i) || !col(f[1], j) || !num(f[2], v, true)) return false;
  QMap& m = sec_ == kSecQcMatrix ? *b_.rows[qcRow_].q : b_.objQ;
  std::pair<int, int> key{std::min(i, j), std::max(i, j)};
  bool half = sec_ != kSecQuadObj && i != j;
  auto it = m.find(key);
  auto w = whole_.find({&m, key});
  double cur = it == m.end() ? 0.0 : it->second, sum;
  bool whole = w != whole_.end() || (it == m.end() && half);
  if (whole) {
    sum = cur + (half ? v : 2 * v);
    if (!std::isfinite(sum)) whole = false, sum = cur / 2 + (half ? v / 2 : v);
  } else {
    sum = cur + (half ? v / 2 : v);
  }
  if (!std::isfinite(sum))
    return bad("quadratic coefficient of " + quote(f[0]) + " and " + quote(f[1]) + " is not finite, found " +
               quote(f[2]));
  if (sum == 0.0)
    m.erase(key), whole = false;
  else
    m[key] = sum;
  if (whole && w == whole_.end()) whole_.insert({&m, key});
  if (!whole && w != whole_.end()) whole_.erase(w);
  return true;
}

void MpsReader::halveWhole() {
  for (auto& [m, key] : whole_) {
    double& v = (*m)[key];
    v /= 2;
    if (v == 0.0) m->erase(key);
  }
  whole_.clear();
}

// INDICATORS: "IF row column value", value 1 (the row holds when the column is 1) or 0.
bool MpsReader::indicatorLine(const Fields& f) {
  if (f.size() != 4 || !ieq(f[0], "IF")) return bad("an INDICATORS line reads \"IF row column value\"");
  int key, j;
  double v;
  if (!rowKey(f[1], key) || !col(f[2], j) || !num(f[3], v)) return false;
  if (key < 0) return bad("the objective " + quote(f[1]) + " cannot be an indicator row");
  if (v != 0 && v != 1) return bad("indicator value " + quote(f[3]) + " is neither 0 nor 1");
  b_.rows[key].indCol = j;
  b_.rows[key].indComp = v == 1 ? 1 : -1;
  return true;
}

// RANGES on an L row give [rhs - |r|, rhs]; on a G row [rhs, rhs + |r|]; on an E row [rhs, rhs + r]
// for r > 0 and [rhs + r, rhs] for r < 0 (r = 0 keeps the equality).
void MpsReader::applyRanges() {
  for (size_t i = 0; i < rangeIn_.size(); ++i) {
    double r = rangeIn_[i];
    if (std::isnan(r)) continue;
    RowIn& row = b_.rows[i];
    double a = std::fabs(r);
    if (row.type == 'E' && r == 0) continue;
    if (row.type == 'G' || (row.type == 'E' && r > 0)) row.rhs = clampInf(row.rhs + a);
    row.type = 'R';
    row.rng = clampInf(a);
  }
}

// ---- writer -----------------------------------------------------------------------------------

class MpsWriter {
 public:
  explicit MpsWriter(std::string& o) : o_(o) {}
  void line(const char* type) {
    start_ = o_.size();
    o_ += ' ';
    o_ += type;
  }
  void field(size_t col, std::string_view s) {
    size_t cur = o_.size() - start_;
    if (cur < col)
      o_.append(col - cur, ' ');
    else
      o_ += ' ';
    o_ += s;
  }
  // Bounds, right-hand sides and ranges are kept within +-1e20 (infinite); coefficients, constants and
  // reference values are written exactly whatever their size.
  bool bounds = false;
  void number(size_t col, double x) {
    if (bounds && x >= kInf) return field(col, "1e+30");
    if (bounds && x <= -kInf) return field(col, "-1e+30");
    std::string t;
    putNumber(t, x);
    field(col, t);
  }
  void end() { o_ += '\n'; }
  // A data line "type f2 f3 value [f5 value]" at the fixed positions.
  void entry(const char* type, std::string_view a, std::string_view b, const double* x, std::string_view c = {},
             const double* y = nullptr) {
    line(type);
    field(4, a);
    field(14, b);
    if (x) number(24, *x);
    if (!c.empty()) {
      field(39, c);
      number(49, *y);
    }
    end();
  }

 private:
  std::string& o_;
  size_t start_ = 0;
};

}  // namespace

void readMps(Builder& b, QLVOprob_s* target) {
  MpsReader r(b, target);
  r.run();
}

void writeMps(const View& v, std::string& o, const char* flags, const std::string& rhsName) {
  const QLVOprob_s& p = v.p;
  MpsWriter w(o);
  bool one = hasFlag(flags, 'o');
  int64_t nnz = countElems(&p);
  if (!hasFlag(flags, 't')) {
    o += "* Problem written by libqlvo\n";
    o += "* " + std::to_string(v.nrows) + " rows, " + std::to_string(v.ncols) + " columns, " + std::to_string(nnz) +
         " coefficients, " + std::to_string(v.nobj) + " objective(s)\n";
  }
  o += "NAME";
  if (!p.name.empty()) {
    std::string n = p.name;
    for (char& c : n)
      if (c == '\n' || c == '\r') c = ' ';
    o += "          " + n;
  }
  o += '\n';
  if (p.sense < 0) o += "OBJSENSE\n    MAX\n";
  o += "ROWS\n";
  w.line("N");
  w.field(4, v.objName[0]);
  w.end();
  for (int i = 0; i < v.nrows; ++i) {
    char t[2] = {p.rtype[i] == 'R' ? 'L' : p.rtype[i], 0};
    w.line(t);
    w.field(4, v.rowName[i]);
    w.end();
  }
  if (v.objAttrs) {
    o += "OBJECTIVES\n";
    for (int k = 0; k < v.nobj; ++k) {
      const ObjCtl& c = p.objCtl[k];
      o += "    " + v.objName[k] + "  PRIORITY " + std::to_string(c.priority) + "  WEIGHT ";
      putNumber(o, c.weight);
      o += "  ABSTOL ";
      putNumber(o, c.abstol);
      o += "  RELTOL ";
      putNumber(o, c.reltol);
      o += '\n';
    }
  }
  // columns: objectives first, then the matrix column by column
  std::vector<int64_t> cs(v.ncols + 1, 0);
  for (auto& r : rowsOf(&p))
    for (auto& c : r) ++cs[c.idx + 1];
  for (int j = 0; j < v.ncols; ++j) cs[j + 1] += cs[j];
  std::vector<int> ri(nnz);
  std::vector<double> rv(nnz);
  {
    std::vector<int64_t> fillAt(cs.begin(), cs.end() - 1);
    for (int i = 0; i < v.nrows; ++i)
      for (auto& c : rowsOf(&p)[i]) {
        ri[fillAt[c.idx]] = i;
        rv[fillAt[c.idx]++] = c.val;
      }
  }
  o += "COLUMNS\n";
  bool inInt = false;
  std::vector<std::pair<const std::string*, double>> ent;
  for (int j = 0; j < v.ncols; ++j) {
    bool isInt = p.ctype[j] == 'I' || p.ctype[j] == 'B';
    if (isInt != inInt) {
      o += isInt ? "    MARKER                 'MARKER'                 'INTORG'\n"
                 : "    MARKER                 'MARKER'                 'INTEND'\n";
      inInt = isInt;
    }
    ent.clear();
    for (int k = 0; k < v.nobj; ++k) {
      double c = v.objCoefs(k)[j];
      if (c != 0) ent.emplace_back(&v.objName[k], c);
    }
    for (int64_t e = cs[j]; e < cs[j + 1]; ++e) ent.emplace_back(&v.rowName[ri[e]], rv[e]);
    if (ent.empty()) ent.emplace_back(&v.objName[0], 0.0);
    for (size_t e = 0; e < ent.size(); e += one ? 1 : 2) {
      if (e + 1 < ent.size() && !one)
        w.entry("", v.colName[j], *ent[e].first, &ent[e].second, *ent[e + 1].first, &ent[e + 1].second);
      else
        w.entry("", v.colName[j], *ent[e].first, &ent[e].second);
    }
  }
  if (inInt) o += "    MARKER                 'MARKER'                 'INTEND'\n";
  o += "RHS\n";
  for (int k = 0; k < v.nobj; ++k) {
    double c = 0.0 - v.objConst(k);
    if (c != 0) w.entry("", rhsName, v.objName[k], &c);
  }
  w.bounds = true;
  for (int i = 0; i < v.nrows; ++i)
    if (p.rhs[i] != 0) w.entry("", rhsName, v.rowName[i], &p.rhs[i]);
  bool any = false;
  for (int i = 0; i < v.nrows; ++i)
    if (p.rtype[i] == 'R') {
      if (!any) o += "RANGES\n", any = true;
      w.entry("", "RNG", v.rowName[i], &p.rng[i]);
    }
  // bounds relative to the defaults [0, +inf) ([0, 1] after BV)
  std::string bo;
  MpsWriter bw(bo);
  bw.bounds = true;
  for (int j = 0; j < v.ncols; ++j) {
    char t = p.ctype[j];
    ColFile f = v.col(j);
    const std::string& n = v.colName[j];
    if (t == 'B') bw.entry("BV", "BND", n, nullptr);
    if (f.lb <= -kInf && f.ub >= kInf && t != 'S' && t != 'R') {
      bw.entry("FR", "BND", n, nullptr);
    } else if (f.lb == f.ub && t != 'S' && t != 'R') {
      bw.entry("FX", "BND", n, &f.lb);
    } else {
      if (f.lb <= -kInf)
        bw.entry("MI", "BND", n, nullptr);
      else if (f.lb != 0 || (f.ub < 0 && t != 'S' && t != 'R'))
        bw.entry("LO", "BND", n, &f.lb);
      if (t == 'S' || t == 'R')
        bw.entry(t == 'S' ? "SC" : "SI", "BND", n, &f.ub);
      else if (f.ub >= kInf && View::defaultUb(t) < kInf)
        bw.entry("PL", "BND", n, nullptr);
      else if (f.ub != View::defaultUb(t))
        bw.entry("UP", "BND", n, &f.ub);
    }
    double lim = limitOf(&p, j);
    if (t == 'P')
      bw.entry("PI", "BND", n, &lim);
    else if (f.limitLine)
      bw.entry("SL", "BND", n, &lim);
  }
  if (!bo.empty()) o += "BOUNDS\n" + bo;
  w.bounds = false;
  if (!p.sets.empty()) {
    o += "SOS\n";
    for (size_t s = 0; s < p.sets.size(); ++s) {
      const SosSet& st = p.sets[s];
      w.line(st.type == '1' ? "S1" : "S2");
      w.field(4, "SOS");
      w.field(14, v.setName[s]);
      w.end();
      for (size_t k = 0; k < st.cols.size(); ++k) w.entry("", v.setName[s], v.colName[st.cols[k]], &st.refs[k]);
    }
  }
  if (!p.objQ.empty()) {
    o += "QUADOBJ\n";
    for (auto& [key, q] : p.objQ) w.entry("", v.colName[key.first], v.colName[key.second], &q);
  }
  for (int i = 0; i < v.nrows; ++i) {
    if (!p.rowQ[i] || p.rowQ[i]->empty()) continue;
    o += "QCMATRIX   " + v.rowName[i] + "\n";
    for (auto& [key, q] : *p.rowQ[i]) {
      w.entry("", v.colName[key.first], v.colName[key.second], &q);
      if (key.first != key.second) w.entry("", v.colName[key.second], v.colName[key.first], &q);
    }
  }
  any = false;
  for (int i = 0; i < v.nrows; ++i)
    if (p.indComp[i] != 0) {
      if (!any) o += "INDICATORS\n", any = true;
      double one1 = p.indComp[i] > 0 ? 1 : 0;
      w.entry("IF", v.rowName[i], v.colName[p.indCol[i]], &one1);
    }
  if (!p.input.pwl.empty()) {
    o += "PWLCONS\n";
    writePwlEntries(v, o, [](int) {});
  }
  if (!p.input.gen.empty()) {
    o += "GENCONS\n";
    writeGenEntries(v, o, [](int) {});
  }
  if (hasNonlinearEntries(p)) {
    o += "NONLINEAR\n";
    writeNonlinearEntries(v, o, [](int) {});
  }
  o += "ENDATA\n";
}

}  // namespace qlvo::fio

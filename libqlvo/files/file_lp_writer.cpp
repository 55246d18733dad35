// LP problem files: the writer (the sections are those the reader in file_lp.cpp takes).
#include "files/files.h"

#include <cmath>

namespace qlvo::fio {

namespace {

class LpWriter {
 public:
  LpWriter(const View& v, std::string& o, bool one, bool pad) : v_(v), p_(v.p), o_(o), one_(one), pad_(pad) {
    seen_.assign(v.ncols, 0);
  }
  void run(const char* flags);
  bool inOrder() const {
    if (static_cast<int>(order_.size()) != v_.ncols) return false;
    for (int j = 0; j < v_.ncols; ++j)
      if (order_[j] != j) return false;
    return true;
  }

 private:
  const View& v_;
  const QLVOprob_s& p_;
  std::string& o_;
  bool one_, pad_;
  size_t lineStart_ = 0;
  std::vector<char> seen_;
  std::vector<int> order_;

  void nl() {
    o_ += '\n';
    lineStart_ = o_.size();
  }
  void brk() {
    if (one_ || o_.size() - lineStart_ > 100) {
      nl();
      o_ += ' ';
    }
  }
  void num(double x) {
    if (x >= kInf)
      o_ += "inf";
    else if (x <= -kInf)
      o_ += "-inf";
    else
      putNumber(o_, x);
  }
  void col(int j) {
    if (!seen_[j]) seen_[j] = 1, order_.push_back(j);
    o_ += v_.colName[j];
  }
  // " + c name" (or " - ", the first term without "+", coefficient 1 omitted unless forced).
  void term(bool& first, double c, int j, int j2 = -1, bool square = false) {
    brk();
    bool neg = std::signbit(c) && c != 0;
    if (neg)
      o_ += first ? " -" : " -";
    else if (!first)
      o_ += " +";
    first = false;
    double a = std::fabs(c);
    if (a != 1 || j < 0) {
      o_ += ' ';
      putNumber(o_, a);
    }
    if (j < 0) return;
    o_ += ' ';
    col(j);
    if (square) o_ += " ^ 2";
    if (j2 >= 0) {
      o_ += " * ";
      col(j2);
    }
  }
  template <class M>
  void quad(bool& first, const M& q, bool objective) {
    brk();
    o_ += first ? " [" : " + [";
    first = false;
    bool inner = true;
    for (auto& [key, c] : q) {
      if (key.first == key.second) {
        term(inner, c, key.first, -1, true);
      } else if (std::isfinite(2 * c)) {
        term(inner, 2 * c, key.first, key.second);
      } else {  // twice the entry passes the greatest double: two terms that the reader sums
        term(inner, c, key.first, key.second);
        term(inner, c, key.first, key.second);
      }
    }
    o_ += objective ? " ] / 2" : " ]";
  }
  void linear(bool& first, const Row& row) {
    for (auto& c : row) term(first, c.val, c.idx);
  }
  // A ranged row is written with its two sides when reading them back gives its range again.
  bool exactRange(int i) const { return rangeOf(p_.rlo[i], p_.rhs[i]) == p_.rng[i]; }
  void names(const char* head, bool (*want)(char)) {
    bool any = false;
    for (int j = 0; j < v_.ncols; ++j) {
      if (!want(p_.ctype[j])) continue;
      if (!any) o_ += head, nl(), any = true;
      brk();
      o_ += ' ';
      col(j);
    }
    if (any) nl();
  }
};

void LpWriter::run(const char* flags) {
  if (!hasFlag(flags, 't')) {
    o_ += "\\ Problem written by libqlvo: " + std::to_string(v_.nrows) + " rows, " + std::to_string(v_.ncols) +
          " columns, " + std::to_string(countElems(&p_)) + " coefficients";
    nl();
  }
  std::string n = p_.name;
  for (char& c : n)
    if (c == '\n' || c == '\r') c = ' ';
  o_ += "\\Problem name: " + n;
  nl();
  o_ += p_.sense < 0 ? "Maximize" : "Minimize";
  nl();
  for (int k = 0; k < v_.nobj; ++k) {
    o_ += ' ' + v_.objName[k] + ':';
    if (v_.objAttrs) {
      const ObjCtl& c = p_.objCtl[k];
      o_ += " priority = " + std::to_string(c.priority) + " weight = ";
      putNumber(o_, c.weight);
      o_ += " abstol = ";
      putNumber(o_, c.abstol);
      o_ += " reltol = ";
      putNumber(o_, c.reltol);
    }
    bool first = true;
    const std::vector<double>& oc = v_.objCoefs(k);
    for (int j = 0; j < v_.ncols; ++j) {
      if (oc[j] != 0)
        term(first, oc[j], j);
      else if (pad_ && k == 0)
        brk(), o_ += first ? " 0 " : " + 0 ", col(j), first = false;
    }
    if (k == 0 && !p_.objQ.empty()) quad(first, p_.objQ, true);
    if (v_.objConst(k) != 0 || first) term(first, v_.objConst(k), -1);
    nl();
  }
  std::vector<int> ranges;
  if (v_.nrows > 0) o_ += "Subject To", nl();
  for (int i = 0; i < v_.nrows; ++i) {
    o_ += ' ' + v_.rowName[i] + ':';
    if (p_.indComp[i] != 0) {
      o_ += ' ';
      col(p_.indCol[i]);
      o_ += p_.indComp[i] > 0 ? " = 1 ->" : " = 0 ->";
    }
    char t = p_.rtype[i];
    bool ranged = t == 'N' || (t == 'R' && exactRange(i));
    if (t == 'R' && !ranged) ranges.push_back(i);
    if (ranged) {
      o_ += ' ';
      if (t == 'N')
        o_ += "-inf";
      else
        num(p_.rlo[i]);
      o_ += " <=";
    }
    bool first = true;
    linear(first, rowsOf(&p_)[i]);
    if (p_.rowQ[i] && !p_.rowQ[i]->empty()) quad(first, *p_.rowQ[i], false);
    if (first) o_ += " 0";
    o_ += t == 'G' ? " >= " : t == 'E' ? " = " : " <= ";
    if (t == 'N')
      o_ += "inf";
    else
      num(p_.rhs[i]);
    nl();
  }
  bool any = false;
  for (int j = 0; j < v_.ncols; ++j) {
    char t = p_.ctype[j];
    ColFile f = v_.col(j);
    double du = View::defaultUb(t);
    if (f.lb == 0 && f.ub == du) continue;
    if (!any) o_ += "Bounds", nl(), any = true;
    o_ += ' ';
    if (f.lb <= -kInf && f.ub >= kInf) {
      col(j), o_ += " free";
    } else if (f.lb == f.ub) {
      col(j), o_ += " = ", num(f.lb);
    } else if (f.ub == du) {
      col(j), o_ += " >= ", num(f.lb);
    } else if (f.lb == 0) {
      col(j), o_ += " <= ", num(f.ub);
    } else {
      num(f.lb), o_ += " <= ", col(j), o_ += " <= ", num(f.ub);
    }
    nl();
  }
  names("Generals", [](char t) { return t == 'I' || t == 'R'; });
  names("Binaries", [](char t) { return t == 'B'; });
  names("Semi-continuous", [](char t) { return t == 'S' || t == 'R'; });
  names("Partial-integers", [](char t) { return t == 'P'; });
  any = false;
  for (int j = 0; j < v_.ncols; ++j) {
    if (!v_.col(j).limitLine) continue;
    if (!any) o_ += "Limits", nl(), any = true;
    o_ += ' ';
    col(j);
    o_ += " = ";
    num(limitOf(&p_, j));
    nl();
  }
  if (!p_.sets.empty()) {
    o_ += "SOS";
    nl();
    for (size_t s = 0; s < p_.sets.size(); ++s) {
      const SosSet& st = p_.sets[s];
      o_ += ' ' + v_.setName[s] + (st.type == '1' ? ": S1::" : ": S2::");
      for (size_t k = 0; k < st.cols.size(); ++k) {
        brk();
        o_ += ' ';
        col(st.cols[k]);
        o_ += ':';
        putNumber(o_, st.refs[k]);
      }
      nl();
    }
  }
  if (!ranges.empty()) {
    o_ += "Ranges";
    nl();
    for (int i : ranges) {
      o_ += ' ' + v_.rowName[i] + " = ";
      num(p_.rng[i]);
      nl();
    }
  }
  auto mention = [&](int j) {
    if (!seen_[j]) seen_[j] = 1, order_.push_back(j);
  };
  if (!p_.input.pwl.empty()) {
    o_ += "Pwlcons";
    nl();
    writePwlEntries(v_, o_, mention);
    lineStart_ = o_.size();
  }
  if (!p_.input.gen.empty()) {
    o_ += "Gencons";
    nl();
    writeGenEntries(v_, o_, mention);
    lineStart_ = o_.size();
  }
  if (hasNonlinearEntries(p_)) {
    o_ += "Nonlinear";
    nl();
    writeNonlinearEntries(v_, o_, mention);
    lineStart_ = o_.size();
  }
  o_ += "End";
  nl();
}

}  // namespace

// Columns are numbered by first mention when read: when the natural order of the file differs from
// the column order, the first objective lists every column (with zero coefficients where needed).
void writeLp(const View& v, std::string& out, const char* flags) {
  bool one = hasFlag(flags, 'o');
  LpWriter w(v, out, one, false);
  w.run(flags);
  if (w.inOrder()) return;
  out.clear();
  LpWriter w2(v, out, one, true);
  w2.run(flags);
}

}  // namespace qlvo::fio

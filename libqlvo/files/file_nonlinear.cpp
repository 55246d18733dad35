// The nonlinear section of problem files: row formulas, nonlinear coefficients and the SLP data of rows
// and columns, one entry a line, the formulas in the text syntax of formulas with the file's column names.
#include "files/files.h"
#include "slp/slp.h"

#include <cmath>
#include <cstring>

namespace qlvo::fio {

namespace {

// Names as the reader sees them: the builder's columns, the target problem's user functions.
class ReadNames : public FormulaNames {
 public:
  ReadNames(Builder& b, bool newColumns) : b_(b), new_(newColumns) {}
  std::string columnText(int j) override { return std::to_string(j); }
  int findColumn(std::string_view name) override {
    int j = b_.findCol(name);
    if (j >= 0 || !new_) return j;
    b_.ownNames.emplace_back(name);
    return b_.addCol(b_.ownNames.back());
  }
  int columnByIndex(int j) override { return j >= 0 && j < static_cast<int>(b_.cols.size()) ? j : -1; }
  std::string userText(int id) override { return "#" + std::to_string(id); }
  int findUser(std::string_view name) override { return b_.target ? ProblemNames(b_.target).findUser(name) : -1; }
  bool hasUser(int id) override { return b_.target && ProblemNames(b_.target).hasUser(id); }

 private:
  Builder& b_;
  bool new_;
};

// Names as the writer writes them: the view's (unique, valid) column names.
class WriteNames : public FormulaNames {
 public:
  WriteNames(const View& v, const std::function<void(int)>& mention) : v_(v), mention_(mention) {}
  std::string columnText(int j) override {
    mention_(j);
    return nameText(v_.colName[j]);
  }
  int findColumn(std::string_view) override { return -1; }
  int columnByIndex(int) override { return -1; }
  std::string userText(int id) override { return ProblemNames(const_cast<QLVOprob_s*>(&v_.p)).userText(id); }
  int findUser(std::string_view) override { return -1; }
  bool hasUser(int) override { return false; }

 private:
  const View& v_;
  const std::function<void(int)>& mention_;
};

// Splits off the first blank-separated field of s.
std::string_view field(std::string_view& s) {
  s = trim(s);
  size_t e = 0;
  while (e < s.size() && !isSpace(s[e])) ++e;
  std::string_view f = s.substr(0, e);
  s = s.substr(e);
  return f;
}

}  // namespace

void readNonlinearEntry(Builder& b, std::string_view kind, std::string_view rest, bool newColumns) {
  if (kind.empty()) kind = field(rest);
  char k = kind.size() == 1 ? kind[0] : 0;
  if (!k || !std::strchr("FCTISD", k))
    b.src.fail("a nonlinear entry starts with F, C, T, I, S or D, not '%.*s'", static_cast<int>(kind.size()),
               kind.data());
  auto column = [&](std::string_view c) {
    int j = newColumns ? b.colOrNew(c) : b.findCol(c);
    if (j < 0) b.src.fail("unknown column '%.*s' in the nonlinear section", static_cast<int>(c.size()), c.data());
    return j;
  };
  auto number = [&](std::string_view f, const char* what) {
    double v;
    if (!parseNumber(f, v))
      b.src.fail("bad %s '%.*s' in the nonlinear section", what, static_cast<int>(f.size()), f.data());
    if (!std::isfinite(v))
      b.src.fail("%s: number '%.*s' is not finite", what, static_cast<int>(f.size()), f.data());
    return v;
  };
  auto end = [&] {
    if (!trim(rest).empty()) b.src.fail("unexpected text after a nonlinear entry");
  };
  if (k == 'I' || k == 'D') {
    int j = column(field(rest));
    if (k == 'I') {
      b.nlInit[j] = number(field(rest), "starting value");
    } else {
      std::string_view rn = field(rest);
      int r;
      if (!b.findRowKey(rn, r) || r < 0)
        b.src.fail("unknown row '%.*s' in the nonlinear section", static_cast<int>(rn.size()), rn.data());
      b.nlDetRow[j] = r;
    }
    end();
    return;
  }
  std::string_view rowName = field(rest);
  int row;
  if (!b.findRowKey(rowName, row) || row < 0)
    b.src.fail("unknown row '%.*s' in the nonlinear section", static_cast<int>(rowName.size()), rowName.data());
  if (k == 'S') {
    double v = number(field(rest), "status");
    if (v != static_cast<int>(v)) b.src.fail("bad status in the nonlinear section");
    if (v != 0) b.nlRowStatus[row] = static_cast<int>(v);
    end();
    return;
  }
  ReadNames names(b, newColumns);
  int col = k == 'F' ? kFormulaCol : k == 'C' ? column(field(rest)) : -1000;
  double factor = k == 'F' ? 1.0 : number(field(rest), "factor");
  Formula fm;
  try {
    fm = parseFormulaText(trim(rest), names);
  } catch (const Error& e) {
    b.src.fail("%s", e.text.c_str());
  }
  if (k == 'F') {
    if (b.nlFormulaRow.size() <= static_cast<size_t>(row)) b.nlFormulaRow.resize(b.rows.size(), 0);
    if (b.nlFormulaRow[row])
      b.src.fail("a second formula for row '%.*s'", static_cast<int>(rowName.size()), rowName.data());
    b.nlFormulaRow[row] = 1;
  }
  b.nl.push_back(NlCoef{row, col, factor, 1, std::move(fm.type), std::move(fm.value)});
}

void writeNonlinearEntries(const View& v, std::string& out, const std::function<void(int)>& mention) {
  WriteNames names(v, mention);
  for (const NlCoef& c : v.p.nlcoefs) {
    out += c.col == kFormulaCol ? " F " : c.col >= 0 ? " C " : " T ";
    out += v.rowName[c.row];
    if (c.col >= 0) {  // the column of a coefficient is a field: its name as it is
      mention(c.col);
      out += ' ' + v.colName[c.col];
    }
    if (c.col != kFormulaCol) {
      out += ' ';
      putNumber(out, c.factor);
    }
    out += ' ';
    out += printFormula(c.type.data(), c.value.data(), c.type.size(), names);
    out += '\n';
  }
  const QLVOprob_s& p = v.p;
  for (int j = 0; j < v.ncols && j < static_cast<int>(p.nlInit.size()); ++j)
    if (!std::isnan(p.nlInit[j])) {
      mention(j);
      out += " I " + v.colName[j] + ' ';
      putNumber(out, p.nlInit[j]);
      out += '\n';
    }
  for (auto& [row, bits] : p.nlRowStatus) out += " S " + v.rowName[row] + ' ' + std::to_string(bits) + '\n';
  for (auto& [j, row] : p.nlDetRow) {
    mention(j);
    out += " D " + v.colName[j] + ' ' + v.rowName[row] + '\n';
  }
}

bool hasNonlinearEntries(const QLVOprob_s& p) {
  if (!p.nlcoefs.empty() || !p.nlRowStatus.empty() || !p.nlDetRow.empty()) return true;
  for (double x : p.nlInit)
    if (!std::isnan(x)) return true;
  return false;
}

}  // namespace qlvo::fio

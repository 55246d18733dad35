// The nonlinear section of problem files: row formulas and nonlinear coefficients, one entry a line,
// the formulas in the text syntax of formulas with the file's column names.
#include "file_io.h"
#include "slp_text.h"

#include <cmath>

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
  if (k != 'F' && k != 'C' && k != 'T')
    b.src.fail("a nonlinear entry starts with F, C or T, not '%.*s'", static_cast<int>(kind.size()), kind.data());
  std::string_view rowName = field(rest);
  int row;
  if (!b.findRowKey(rowName, row) || row < 0)
    b.src.fail("unknown row '%.*s' in the nonlinear section", static_cast<int>(rowName.size()), rowName.data());
  ReadNames names(b, newColumns);
  int col = k == 'F' ? kFormulaCol : -1000;
  if (k == 'C') {
    std::string_view c = field(rest);
    col = newColumns ? b.colOrNew(c) : b.findCol(c);
    if (col < 0) b.src.fail("unknown column '%.*s' in the nonlinear section", static_cast<int>(c.size()), c.data());
  }
  double factor = 1.0;
  if (k != 'F') {
    std::string_view f = field(rest);
    if (!parseNumber(f, factor) || !std::isfinite(factor))
      b.src.fail("bad factor '%.*s' in the nonlinear section", static_cast<int>(f.size()), f.data());
  }
  Formula fm;
  try {
    fm = parseFormulaText(trim(rest), names);
  } catch (const Error& e) {
    b.src.fail("%s", e.text.c_str());
  }
  for (const NlCoef& c : b.nl)
    if (k == 'F' && c.row == row && c.col == kFormulaCol)
      b.src.fail("a second formula for row '%.*s'", static_cast<int>(rowName.size()), rowName.data());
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
}

}  // namespace qlvo::fio

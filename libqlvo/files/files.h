// Private declarations of the problem-file code: the text source the readers scan, number reading and
// writing, the builder both readers fill, and the view of a problem both writers walk.
#pragma once

#include "internal.h"

#include <cmath>
#include <cstdarg>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <tsl/robin_map.h>

namespace qlvo::fio {

// ---- text -------------------------------------------------------------------------------------

// A whole input file in memory, scanned line by line. Errors name the file and the line.
struct Source {
  std::string path;
  std::string data;
  size_t pos = 0;
  int64_t line = 0;  // number of the line last returned (1-based)

  bool next(std::string_view& out);  // next line without its end-of-line characters
  // Files are UTF-8 text: every part of a line that is read (all but comments) goes through here, so
  // that names and the texts of errors hold valid UTF-8 only. Fails naming the line and the column.
  void requireText(std::string_view part) const;
  [[noreturn]] void fail(const char* f, ...) const __attribute__((format(printf, 2, 3)));
  [[noreturn]] void failAt(int64_t atLine, const char* f, ...) const __attribute__((format(printf, 3, 4)));
};

// A whole file into out. A text file (no magic) is refused at its first NUL byte; a binary one is
// read only while it begins with magic (the caller then refuses what it got).
void readFile(const std::string& path, bool gz, std::string& out, std::string_view magic = {});

// Length of the longest prefix of s that is whole UTF-8 characters (s itself when valid).
size_t utf8Prefix(std::string_view s);
void writeFile(const std::string& path, bool gz, const std::string& data);

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
std::string_view trim(std::string_view s);
bool ieq(std::string_view a, std::string_view b);  // ASCII case-insensitive
void splitFields(std::string_view line, std::vector<std::string_view>& out);

// Numbers: "inf", "infinity" (any case, signed), Fortran "D" exponents; NaN is refused. Values of
// magnitude >= 1e20 are infinite in the store.
bool parseNumber(std::string_view s, double& v);
void putNumber(std::string& out, double v);  // shortest text that reads back to the same double

// ---- reading: one builder for both formats ------------------------------------------------------

// Name -> index over names that live in the source text (open addressing, hashes kept).
using NameIndex = tsl::robin_map<std::string_view, int, std::hash<std::string_view>, std::equal_to<std::string_view>,
                                 std::allocator<std::pair<std::string_view, int>>, true>;

struct ColIn {
  double lb = 0, ub = kInf, limit = 0;
  char type = 'C';
  bool lbSet = false, ubSet = false, limitSet = false;
};
struct RowIn {
  char type = 'N';
  double rhs = 0, rng = 0;
  double lo = NAN;  // the lower side of a ranged row when the file gives it as such
  std::vector<Coef> coefs;
  std::unique_ptr<QMap> q;
  int indCol = -1, indComp = 0;
};
struct ObjIn {
  std::vector<Coef> coefs;
  double constant = 0;
  ObjCtl ctl;
};
struct SetIn {
  char type;
  std::string_view name;
  std::vector<int> cols;
  std::vector<double> refs;
};

// Rows and objectives share one name space: a key >= 0 is a row, -1 - k is objective k.
class Builder {
 public:
  explicit Builder(Source& src) : src(src) {}

  Source& src;
  std::string probName;
  int sense = 1;
  std::vector<ColIn> cols;
  std::vector<std::string_view> colNames;
  std::vector<RowIn> rows;
  std::vector<std::string_view> rowNames;
  std::vector<ObjIn> objs;
  std::vector<std::string_view> objNames;
  QMap objQ;
  std::vector<SetIn> sets;
  std::vector<PwlCon> pwl;                   // piecewise-linear constraints, with their names
  std::vector<std::string_view> pwlNames;
  std::vector<GenCon> gen;                   // general constraints, with their names
  std::vector<std::string_view> genNames;
  std::vector<NlCoef> nl;            // row formulas and nonlinear coefficients, in file order
  std::vector<char> nlFormulaRow;    // rows given a formula so far
  std::map<int, double> nlInit;      // column -> starting value of the nonlinear solve
  std::map<int, int> nlRowStatus;    // row -> SLP row status bits
  std::map<int, int> nlDetRow;       // column -> determining row
  std::deque<std::string> ownNames;  // names the text does not hold as they are (quoted in a formula)
  QLVOprob_s* target = nullptr;      // the problem read into: its user functions name formulas' functions

  int findCol(std::string_view name) const;
  int addCol(std::string_view name);  // refuses a duplicate name
  int colOrNew(std::string_view name) {
    int j = findCol(name);
    return j >= 0 ? j : addCol(name);
  }
  bool findRowKey(std::string_view name, int& key) const;
  int addRow(std::string_view name, char type);  // name may be empty (unnamed row)
  int addObjective(std::string_view name);
  void addSet(char type, std::string_view name);
  void addPwl(std::string_view name, PwlCon c);  // refuse a duplicate name
  void addGen(std::string_view name, GenCon g);

  void setBound(int j, char which, double v);  // 'L', 'U' or 'B' (both): marks the bound as stated

  // The store the file describes, with the column rules applied: unstated bounds take the type's
  // defaults, and the threshold rule of semi-continuous columns (see finishColumn).
  std::unique_ptr<QLVOprob_s> finish();

 private:
  NameIndex colIndex_, rowIndex_, setIndex_, pwlIndex_, genIndex_;
  std::vector<int64_t> setLines_;  // line of each set's declaration, for errors found at the end
  void checkName(std::string_view name, const char* what) const;
};

// ---- writing: one view of the problem for both formats -----------------------------------------

struct NameRules {
  bool (*valid)(std::string_view);  // may the name be written as it is?
};

struct ColFile {   // what the files state about a column
  double lb, ub;   // lower bound as written (threshold rule applied), upper bound
  bool limitLine;  // the limit needs its own statement
};

struct View {
  const QLVOprob_s& p;
  int ncols, nrows, nobj;
  std::vector<std::string> colName, rowName, objName, setName, pwlName, genName;  // unique, valid names
  bool objAttrs;  // objective priorities, weights or tolerances differ from their defaults

  View(const QLVOprob_s& p, bool scramble, bool (*valid)(std::string_view));
  const std::vector<double>& objCoefs(int k) const { return k == 0 ? p.obj : p.objN[k - 1]; }
  double objConst(int k) const { return k == 0 ? 0.0 - p.objConstSlot : p.objCtl[k].rhs; }
  ColFile col(int j) const;
  static double defaultUb(char type) { return type == 'B' ? 1.0 : kInf; }
};

// Range of a row stated by its two sides, as both readers and the LP writer compute it.
double rangeOf(double lo, double up);

// ---- the two formats --------------------------------------------------------------------------

void readMps(Builder& b, QLVOprob_s* target);  // target: the problem read into (its controls)
void readLp(Builder& b);
void writeMps(const View& v, std::string& out, const char* flags, const std::string& rhsName);
void writeLp(const View& v, std::string& out, const char* flags);

// The nonlinear section of both formats (file_nonlinear.cpp), one entry a line:
//   F <row> <formula>                     the row's formula
//   C <row> <column> <factor> <formula>   factor * formula * column in the row
//   T <row> <factor> <formula>            factor * formula in the row (no column)
//   I <column> <value>                    starting value of the column for the nonlinear solve
//   S <row> <bits>                        SLP status bits of the row
//   D <column> <row>                      determining row of the column
// The formula is the rest of the line in the text syntax of formulas; columns by their names in the
// file. kind is the entry's first field ("": the first field of rest), rest what follows it on the
// line; newColumns: a name not yet seen makes a column (LP).
void readNonlinearEntry(Builder& b, std::string_view kind, std::string_view rest, bool newColumns);
// The entries; mention(j) is told of every column written, in order. False: the problem has none.
bool hasNonlinearEntries(const QLVOprob_s& p);
void writeNonlinearEntries(const View& v, std::string& out, const std::function<void(int)>& mention);

// The piecewise-linear and general constraints of both formats (file_special.cpp), one entry a line;
// f[0] is the entry's name, columns are named as in the file:
//   name resultant column x1 y1 ... xn yn          resultant = f(column), f through the points
//   name type resultant n column1 ... columnn v1 ... type max, min, and, or or abs, of the n columns
//                                                   and the values that follow them
// newColumns: a name not yet seen makes a column (LP). The writers tell mention(j) of every column
// written, in order.
void readPwlEntry(Builder& b, const std::vector<std::string_view>& f, bool newColumns);
void readGenEntry(Builder& b, const std::vector<std::string_view>& f, bool newColumns);
void writePwlEntries(const View& v, std::string& out, const std::function<void(int)>& mention);
void writeGenEntries(const View& v, std::string& out, const std::function<void(int)>& mention);

bool hasFlag(const char* flags, char c);

// ---- our other files (file_items.cpp): directives, solutions, saved states ------------------------

uint32_t crc32(const void* data, size_t n);
// An item in a file: its name when that can be written as it is and finds the item back, else "#k".
std::string itemToken(QLVOprob_s* p, int space, int k);
int itemIndex(QLVOprob_s* p, int space, int count, std::string_view tok, const Source& src);
// File name: "" means the problem's name; without 'v' the extension (and ".gz" with 'z') is appended
// unless the name already ends in it; a name ending in ".gz" is compressed.
std::string namedPath(QLVOprob_s* p, const char* filename, const char* flags, const char* ext, bool& gz);
// The file so named, read whole.
Source readNamed(QLVOprob_s* p, const char* filename, const char* flags, const char* ext);
void checkFlagSet(const char* flags, const char* allowed, const char* fn);

}  // namespace qlvo::fio

// Formulas as text and as token lists: the tree both forms describe, the text parser and printer, and
// the conversions between postfix (parsed) and infix (unparsed) token lists (slp_text.cpp).
//
// Text syntax (the infix form the module prints nonlinear expressions in):
//   expr    := term (("+" | "-") term)*                 left-associative
//   term    := unary (("*" | "/") unary)*               left-associative
//   unary   := "-" unary | "+" unary | power             "-2" is the constant -2, "-(2)" its negation
//   power   := primary (("**" | "^") unary)?            right-associative: x ** y ** z = x ** (y ** z)
//   primary := number | column | function "(" expr ("," expr)* ")" | "(" expr ")"
// Numbers as in C ("1", "2.5", "1e-3"). A column is written by its name; a name holding a blank or
// one of + - * / ^ ( ) , ' # or starting with a digit or "." is written between single quotes ('' for
// a quote inside); "#k" is column k by its index (the printer's form for a column whose name does not
// find it back). Functions: abs acos asin atan cos erf erfc exp log log10 max min prod pwl sign sin
// sqrt sum tan (any case; arcsin arccos arctan too), user functions by their registered name, or "#k"
// for user function k. pwl(x, x1, y1, x2, y2, ...) is the piecewise linear function through the
// points (xk, yk).
//
// Infix token lists (parsed = 0) are the same items as tokens: 1 number, 10 column, 31 operator (5 +,
// 6 -, 3 *, 4 /, 2 **, 1 unary minus; 6 is also a unary minus where an operand is expected), 12
// internal function or 11 user function followed by 22 (the opening bracket of its arguments), 24
// between arguments, 21 an opening and 23 a closing bracket, 0 the end. Postfix lists (parsed = 1)
// write a function as 22, its arguments last to first, then the function token; 24 is skipped.
#pragma once

#include "slp.h"

#include <string>
#include <string_view>
#include <vector>

namespace qlvo {

// How a text names columns and user functions.
class FormulaNames {
 public:
  virtual ~FormulaNames() = default;
  virtual std::string columnText(int j) = 0;          // the text of column j (quoted or "#j" as needed)
  virtual int findColumn(std::string_view name) = 0;  // -1 when unknown
  virtual int columnByIndex(int j) = 0;               // j when "#j" names a column, else -1
  virtual std::string userText(int id) = 0;           // "#id" for a function the names do not know
  virtual int findUser(std::string_view name) = 0;    // -1 when unknown
  virtual bool hasUser(int id) = 0;
};

// The names of a problem: its column names (default names for unnamed columns) and the user
// functions of its companion.
class ProblemNames : public FormulaNames {
 public:
  explicit ProblemNames(QLVOprob_s* p) : p_(p) {}
  std::string columnText(int j) override;
  int findColumn(std::string_view name) override;
  int columnByIndex(int j) override;
  std::string userText(int id) override;
  int findUser(std::string_view name) override;
  bool hasUser(int id) override;

 private:
  QLVOprob_s* p_;
};

// A name as the text writes it: bare, or between quotes when the syntax needs them.
std::string nameText(std::string_view name);

struct Formula {
  std::vector<int> type;
  std::vector<double> value;
};

// Text -> postfix tokens (ended by the end token). Raises kQlvoErrInvalidArgument naming the place.
Formula parseFormulaText(std::string_view text, FormulaNames& names);
// Postfix tokens (up to an end token or n) -> text. Raises on a list that is no formula.
std::string printFormula(const int* type, const double* value, size_t n, FormulaNames& names);

// Tokens as given to the library (parsed 1 postfix, 0 infix; n tokens, an end token may close them
// earlier) -> checked postfix tokens ended by one end token. Column tokens must name columns of a
// problem with ncols columns, operators and internal functions must be known; raises otherwise.
Formula normalizeFormula(int parsed, const int* type, const double* value, size_t n, int ncols);
// Stored postfix tokens -> the form asked for (1 postfix as stored, 0 infix).
Formula formulaInForm(const Formula& postfix, int parsed);

// ---- formulas in the store (slp_formulas.cpp) ---------------------------------------------------

// Tokens given with their array lengths, or (lengths < 0) up to their end token within a sane bound.
Formula readTokens(QLVOprob_s* p, int parsed, const int* type, int64_t type_n, const double* value, int64_t value_n);
// n formulas: formula k is tokens [formulastart[k], formulastart[k+1]).
std::vector<Formula> readFormulas(QLVOprob_s* p, int n, const int* formulastart, int64_t starts_n, int parsed,
                                  const int* type, int64_t type_n, const double* value, int64_t value_n);
// Two-call token output: *count the tokens of f in the form asked for; type/value (each may be null)
// receive them when max covers the count (arrays of type_n / value_n elements; < 0: unknown).
void putTokens(const Formula& f, int parsed, int max, int* count, int* type, int64_t type_n, double* value,
               int64_t value_n);
// Two-call text output: *length without the NUL; buf (may be null) receives the text when size covers it.
void putText(const std::string& text, char* buf, int64_t size, int* length);
// The value of a formula at x (the problem's user functions); raises kQlvoErrEvaluation.
double evaluate(QLVOprob_s* p, const Formula& f, const double* x);
Formula storedFormula(const NlCoef& c);

}  // namespace qlvo

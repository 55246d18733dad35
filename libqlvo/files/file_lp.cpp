// LP problem files: the reader (the writer is in file_lp_writer.cpp).
//
// Sections: Minimize/Maximize (one or several labelled objectives, quadratic part "[ ... ] / 2",
// constant), Subject To (rows "expr <= rhs", ranged rows "lo <= expr <= up", indicators
// "b = 1 -> row", quadratic part "[ ... ]"), Bounds, Generals, Binaries, Semi-continuous, SOS, End;
// and ours: Partial-integers, Limits ("x = 3": threshold or integer limit), Ranges ("row = 7": the
// exact range of a row written "expr <= rhs"), Pwlcons and Gencons (piecewise-linear and general
// constraints), Nonlinear (row formulas and nonlinear coefficients); each of ours one entry a line (see
// files/files.h). Columns take their indices in order of first mention.
#include "files/files.h"

#include <cmath>
#include <cstring>
#include <deque>

namespace qlvo::fio {

namespace {

enum Tok {
  tEnd,
  tNum,
  tName,
  tPlus,
  tMinus,
  tTimes,
  tPow,
  tDiv,
  tLBr,
  tRBr,
  tColon,
  tDColon,
  tLe,
  tGe,
  tEq,
  tArrow,
  tSection
};
enum Kw {
  kwMin,
  kwMax,
  kwSt,
  kwBounds,
  kwGen,
  kwBin,
  kwSemi,
  kwSos,
  kwEnd,
  kwPartial,
  kwLimits,
  kwRanges,
  kwPwl,
  kwGenCons,
  kwNonlinear
};

struct Token {
  Tok t;
  std::string_view s;
  double v;
  int kw;
  int64_t line;
};

bool isOpChar(char c) { return std::strchr("+-*^[]<>=:\\", c) != nullptr; }

class Lexer {
 public:
  Lexer(Source& src, std::string& probName) : src_(src), probName_(probName) {}
  const Token& peek(size_t k = 0) {
    while (ahead_.size() <= k) ahead_.push_back(scan());
    return ahead_[k];
  }
  Token take() {
    peek();
    Token t = ahead_.front();
    ahead_.pop_front();
    return t;
  }
  // The rest of the line of the last token taken (nothing may have been looked at beyond it), comment cut.
  std::string_view restOfLine() {
    std::string_view r = at_ < line_.size() ? line_.substr(at_) : std::string_view();
    at_ = line_.size();
    return r.substr(0, r.find('\\'));
  }

 private:
  Source& src_;
  std::string& probName_;
  std::string_view line_;
  size_t at_ = 0;
  bool fresh_ = false;  // at the start of a line
  bool done_ = false;
  std::deque<Token> ahead_;

  bool sectionWord(Token& tok);
  Token scan();
};

// A section keyword begins a line and is not followed by ':' (which would make it a label).
bool Lexer::sectionWord(Token& tok) {
  size_t b = at_;
  while (b < line_.size() && isSpace(line_[b])) ++b;
  size_t e = b;
  while (e < line_.size() && !isSpace(line_[e]) && line_[e] != ':') ++e;
  std::string_view w = line_.substr(b, e - b);
  size_t after = e;
  while (after < line_.size() && isSpace(line_[after])) ++after;
  if (w.empty() || (after < line_.size() && line_[after] == ':')) return false;
  static const struct {
    const char* w;
    Kw k;
  } words[] = {{"minimize", kwMin},
               {"minimise", kwMin},
               {"minimum", kwMin},
               {"min", kwMin},
               {"maximize", kwMax},
               {"maximise", kwMax},
               {"maximum", kwMax},
               {"max", kwMax},
               {"st", kwSt},
               {"s.t.", kwSt},
               {"st.", kwSt},
               {"bounds", kwBounds},
               {"bound", kwBounds},
               {"general", kwGen},
               {"generals", kwGen},
               {"gen", kwGen},
               {"integer", kwGen},
               {"integers", kwGen},
               {"binary", kwBin},
               {"binaries", kwBin},
               {"bin", kwBin},
               {"semi-continuous", kwSemi},
               {"semis", kwSemi},
               {"semi", kwSemi},
               {"sos", kwSos},
               {"end", kwEnd},
               {"partial-integers", kwPartial},
               {"limits", kwLimits},
               {"ranges", kwRanges},
               {"pwlcons", kwPwl},
               {"gencons", kwGenCons},
               {"nonlinear", kwNonlinear}};
  int kw = -1;
  for (auto& x : words)
    if (ieq(w, x.w)) kw = x.k;
  if (kw < 0 && (ieq(w, "subject") || ieq(w, "such"))) {
    size_t b2 = after, e2 = b2;
    while (e2 < line_.size() && !isSpace(line_[e2])) ++e2;
    std::string_view w2 = line_.substr(b2, e2 - b2);
    if (!(ieq(w, "subject") ? ieq(w2, "to") : ieq(w2, "that"))) return false;
    kw = kwSt;
    e = e2;
  }
  if (kw < 0) return false;
  tok = Token{tSection, w, 0, kw, src_.line};
  at_ = e;
  return true;
}

Token Lexer::scan() {
  for (;;) {
    if (done_) return Token{tEnd, {}, 0, -1, src_.line};
    if (at_ >= line_.size()) {
      if (!src_.next(line_)) {
        done_ = true;
        continue;
      }
      at_ = 0;
      fresh_ = true;
      src_.requireText(line_.substr(0, line_.find('\\')));  // all but a comment
    }
    if (fresh_) {
      fresh_ = false;
      Token t;
      if (sectionWord(t)) return t;
    }
    while (at_ < line_.size() && isSpace(line_[at_])) ++at_;
    if (at_ >= line_.size()) continue;
    char c = line_[at_];
    int64_t ln = src_.line;
    if (c == '\\') {
      std::string_view rest = trim(line_.substr(at_ + 1));
      if (probName_.empty() && rest.size() > 13 && ieq(rest.substr(0, 13), "problem name:")) {
        std::string_view name = trim(rest.substr(13));
        src_.requireText(name);
        probName_ = std::string(name);
      }
      at_ = line_.size();
      continue;
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      size_t b = at_, e = at_;
      while (e < line_.size() && ((line_[e] >= '0' && line_[e] <= '9') || line_[e] == '.')) ++e;
      if (e < line_.size() && (line_[e] == 'e' || line_[e] == 'E')) {
        size_t x = e + 1;
        if (x < line_.size() && (line_[x] == '+' || line_[x] == '-')) ++x;
        if (x < line_.size() && line_[x] >= '0' && line_[x] <= '9') {
          e = x;
          while (e < line_.size() && line_[e] >= '0' && line_[e] <= '9') ++e;
        }
      }
      at_ = e;
      Token t{tNum, line_.substr(b, e - b), 0, -1, ln};
      if (!parseNumber(t.s, t.v)) src_.failAt(ln, "bad number '%.*s'", static_cast<int>(t.s.size()), t.s.data());
      return t;
    }
    auto op = [&](Tok k, size_t len) {
      Token t{k, line_.substr(at_, len), 0, -1, ln};
      at_ += len;
      return t;
    };
    char d = at_ + 1 < line_.size() ? line_[at_ + 1] : 0;
    switch (c) {
      case '+': return op(tPlus, 1);
      case '-': return d == '>' ? op(tArrow, 2) : op(tMinus, 1);
      case '*': return op(tTimes, 1);
      case '^': return op(tPow, 1);
      case '/': return op(tDiv, 1);
      case '[': return op(tLBr, 1);
      case ']': return op(tRBr, 1);
      case ':': return d == ':' ? op(tDColon, 2) : op(tColon, 1);
      case '<': return d == '=' ? op(tLe, 2) : op(tLe, 1);
      case '>': return d == '=' ? op(tGe, 2) : op(tGe, 1);
      case '=': return d == '<' ? op(tLe, 2) : d == '>' ? op(tGe, 2) : op(tEq, 1);
      default: break;
    }
    size_t b = at_, e = at_;
    while (e < line_.size() && !isSpace(line_[e]) && (!isOpChar(line_[e]) || line_[e] == '\\')) {
      if (line_[e] == '\\') break;
      ++e;
    }
    at_ = e;
    return Token{tName, line_.substr(b, e - b), 0, -1, ln};
  }
}

bool isInf(const Token& t) { return t.t == tName && (ieq(t.s, "inf") || ieq(t.s, "infinity")); }
bool isRel(Tok t) { return t == tLe || t == tGe || t == tEq; }

// A quadratic term: its coefficient as written (signed), the divisor of its block, and the number
// that gave the coefficient (the divisor where there is one).
struct QTerm {
  int i, j;
  double c, div;
  Token from;
};

struct Expr {
  std::vector<Coef> lin;
  std::vector<QTerm> quad;
  double constant = 0;
};

class LpReader {
 public:
  explicit LpReader(Builder& b) : b_(b), lx_(b.src, b.probName) {}
  void run();

 private:
  Builder& b_;
  Lexer lx_;
  std::vector<int> slot_;  // column -> place of its term in the expression being read (-1: none yet)

  [[noreturn]] void fail(const Token& t, const char* what) {
    std::string s = t.t == tEnd ? std::string("the end of the file") : "'" + std::string(t.s) + "'";
    b_.src.failAt(t.line, "%s, found %s", what, s.c_str());
  }
  bool isLabel(size_t k = 0) { return lx_.peek(k).t == tName && lx_.peek(k + 1).t == tColon; }
  bool endsExpr(const Token& t) {
    return t.t == tEnd || t.t == tSection || isRel(t.t) || t.t == tArrow || t.t == tColon || t.t == tDColon;
  }
  std::string_view label() {
    if (!isLabel()) return {};
    std::string_view s = lx_.take().s;
    lx_.take();
    return s;
  }
  double number() {
    double sign = 1;
    while (lx_.peek().t == tPlus || lx_.peek().t == tMinus) sign = lx_.take().t == tMinus ? -sign : sign;
    Token t = lx_.take();
    if (t.t == tNum) return sign * t.v;
    if (isInf(t)) return sign * HUGE_VAL;
    fail(t, "expected a number");
  }
  int column(const Token& t) {
    if (t.t != tName) fail(t, "expected a variable name");
    return b_.colOrNew(t.s);
  }
  void expr(Expr& e);
  void linear(Expr& e, int j, double v, const Token& at);
  void quadBlock(Expr& e, double sign);
  void putQuad(QMap& m, const Expr& e, double diag, double off);
  void objectives();
  void constraint();
  void bound();
  void sosSet();
  void setTypes(int kw);
  void assignment(int kw);
};

void LpReader::run() {
  int sec = -1;
  bool sawObj = false;
  for (;;) {
    const Token& t = lx_.peek();
    if (t.t == tEnd) b_.src.failAt(t.line, "the file ends without End (truncated?)");
    if (t.t == tSection) {
      Token s = lx_.take();
      sec = s.kw;
      if (sec == kwEnd) return;
      if (sec == kwMin || sec == kwMax) {
        if (sawObj) fail(s, "a second objective section");
        sawObj = true;
        b_.sense = sec == kwMax ? -1 : 1;
        objectives();
      }
      continue;
    }
    switch (sec) {
      case kwSt: constraint(); break;
      case kwBounds: bound(); break;
      case kwGen:
      case kwBin:
      case kwSemi:
      case kwPartial: setTypes(sec); break;
      case kwSos: sosSet(); break;
      case kwLimits:
      case kwRanges: assignment(sec); break;
      case kwPwl:
      case kwGenCons: {
        Token name = lx_.take();
        if (name.t != tName) fail(name, "expected the name of a constraint");
        std::vector<std::string_view> f{name.s}, rest;
        splitFields(lx_.restOfLine(), rest);
        f.insert(f.end(), rest.begin(), rest.end());
        sec == kwPwl ? readPwlEntry(b_, f, true) : readGenEntry(b_, f, true);
        break;
      }
      case kwNonlinear: {
        Token kind = lx_.take();
        readNonlinearEntry(b_, kind.s, lx_.restOfLine(), true);
        break;
      }
      default: fail(t, "expected a section keyword");
    }
  }
}

void LpReader::quadBlock(Expr& e, double sign) {
  lx_.take();  // '['
  std::vector<QTerm> q;
  bool first = true;
  for (;;) {
    if (lx_.peek().t == tRBr) break;
    double s = 1;
    bool signed_ = false;
    while (lx_.peek().t == tPlus || lx_.peek().t == tMinus) s = lx_.take().t == tMinus ? -s : s, signed_ = true;
    if (!first && !signed_) fail(lx_.peek(), "expected + or - between quadratic terms");
    first = false;
    double c = 1;
    Token from = lx_.peek();
    if (from.t == tNum) {
      lx_.take();
      if (!std::isfinite(from.v)) fail(from, "quadratic coefficient is not finite");
      c = from.v;
    }
    int i = column(lx_.take()), j = i;
    if (lx_.peek().t == tPow) {
      lx_.take();
      Token two = lx_.take();
      if (two.t != tNum || two.v != 2) fail(two, "expected the exponent 2");
      j = i;
    } else if (lx_.peek().t == tTimes) {
      lx_.take();
      j = column(lx_.take());
    } else {
      fail(lx_.peek(), "expected '^ 2' or '* name' in a quadratic term");
    }
    q.push_back({i, j, s * c, 1.0, from});
  }
  lx_.take();  // ']'
  double div = 1;
  if (lx_.peek().t == tDiv) {
    lx_.take();
    Token d = lx_.take();
    if (d.t != tNum || d.v == 0) fail(d, "expected a nonzero divisor");
    if (!std::isfinite(d.v)) fail(d, "divisor is not finite");
    div = d.v;
    for (auto& x : q) x.from = d;
  }
  for (auto& x : q) e.quad.push_back({x.i, x.j, sign * x.c, div, x.from});
}

// Sums the terms into m, the diagonal ones times diag / div, the others times off / div. The factor
// goes first and the divisor then, each exact for the powers of two the writer uses ("[ ... ] / 2"
// of the objective: x^2 times 2 / 2, x*y, written twice the entry, times 1 / 2), so that a subnormal
// entry reads back as written; the divisor first where the factor alone passes the greatest double.
// A coefficient that a tiny divisor, the factor or the sum carries past it is refused at its number.
void LpReader::putQuad(QMap& m, const Expr& e, double diag, double off) {
  for (const QTerm& t : e.quad) {
    double f = t.i == t.j ? diag : off, v = t.c * f;
    v = std::isfinite(v) ? v / t.div : t.c / t.div * f;
    addQTerm(m, t.i, t.j, v, true);
    auto it = m.find({std::min(t.i, t.j), std::max(t.i, t.j)});
    if (it != m.end() && !std::isfinite(it->second)) fail(t.from, "quadratic coefficient is not finite");
  }
}

// A column's terms in one expression are summed here, so that a sum carried past the greatest double
// is refused at the number that carried it, as a single coefficient beyond it is.
void LpReader::linear(Expr& e, int j, double v, const Token& at) {
  if (static_cast<size_t>(j) >= slot_.size()) slot_.resize(std::max(slot_.size() * 2, static_cast<size_t>(j) + 1), -1);
  int& s = slot_[j];
  if (s < 0) {
    s = static_cast<int>(e.lin.size());
    e.lin.push_back(Coef{j, v});
    return;
  }
  double sum = e.lin[s].val + v;
  if (!std::isfinite(sum)) fail(at, "coefficient is not finite");
  e.lin[s].val = sum;
}

// Terms up to a relation, a label, a section or the end. Terms after the first need a sign.
void LpReader::expr(Expr& e) {
  bool first = true;
  for (;;) {
    const Token& t = lx_.peek();
    if (endsExpr(t) || isLabel()) {
      for (const Coef& c : e.lin) slot_[c.idx] = -1;
      return;
    }
    double sign = 1;
    bool signed_ = false;
    while (lx_.peek().t == tPlus || lx_.peek().t == tMinus)
      sign = lx_.take().t == tMinus ? -sign : sign, signed_ = true;
    if (!first && !signed_) fail(lx_.peek(), "expected + or - between terms");
    first = false;
    const Token& u = lx_.peek();
    if (u.t == tLBr) {
      quadBlock(e, sign);
    } else if (u.t == tNum) {
      Token n = lx_.take();
      if (lx_.peek().t == tTimes) lx_.take();
      if (lx_.peek().t == tName && !isLabel()) {
        if (!std::isfinite(n.v)) fail(n, "coefficient is not finite");
        linear(e, column(lx_.take()), sign * n.v, n);
      } else {
        e.constant += sign * n.v;
        if (!std::isfinite(e.constant)) fail(n, "constant is not finite");
      }
    } else if (u.t == tName) {
      Token name = lx_.peek();
      linear(e, column(lx_.take()), sign, name);
    } else {
      fail(u, "expected a term");
    }
  }
}

// Objectives: "[name:] [priority = p] [weight = w] [abstol = a] [reltol = r] expr"; a label starts the
// next objective. Only the first objective may have a quadratic part.
void LpReader::objectives() {
  for (;;) {
    const Token& t = lx_.peek();
    if (t.t == tSection || t.t == tEnd) return;
    int64_t ln = t.line;
    std::string_view name = label();
    if (!b_.objs.empty() && name.empty()) fail(lx_.peek(), "expected the label of the next objective");
    int k = b_.addObjective(name);
    ObjIn& o = b_.objs[k];
    while (lx_.peek().t == tName && lx_.peek(1).t == tEq) {
      Token a = lx_.take();
      lx_.take();
      double v = number();
      bool tol = ieq(a.s, "abstol") || ieq(a.s, "reltol");
      if (tol ? !(v >= 0) : !std::isfinite(v))
        fail(a, tol ? "a tolerance must be >= 0" : "objective attribute is not finite");
      if (ieq(a.s, "priority")) {
        if (v != std::floor(v) || std::fabs(v) > 2e9) fail(a, "priority must be an integer");
        o.ctl.priority = static_cast<int64_t>(v);
      } else if (ieq(a.s, "weight")) {
        o.ctl.weight = v;
      } else if (ieq(a.s, "abstol")) {
        o.ctl.abstol = v;
      } else if (ieq(a.s, "reltol")) {
        o.ctl.reltol = v;
      } else {
        fail(a, "unknown objective attribute");
      }
    }
    Expr e;
    expr(e);
    if (isRel(lx_.peek().t) || lx_.peek().t == tArrow) fail(lx_.peek(), "a relation in the objective");
    if (lx_.peek().t == tColon || lx_.peek().t == tDColon) fail(lx_.peek(), "unexpected ':' in the objective");
    if (k > 0 && !e.quad.empty()) b_.src.failAt(ln, "only the first objective may have quadratic terms");
    b_.objs[k].coefs = std::move(e.lin);
    b_.objs[k].constant = e.constant;
    putQuad(b_.objQ, e, 2, 1);
  }
}

// "[name:] [b = 1 ->] (expr rel rhs | lo <= expr <= up | up >= expr >= lo)".
void LpReader::constraint() {
  std::string_view name = label();
  int ind = -1, comp = 0;
  if (lx_.peek().t == tName && lx_.peek(1).t == tEq && lx_.peek(2).t == tNum && lx_.peek(3).t == tArrow) {
    ind = column(lx_.take());
    lx_.take();
    Token v = lx_.take();
    if (v.v != 0 && v.v != 1) fail(v, "an indicator value is 0 or 1");
    comp = v.v == 1 ? 1 : -1;
    lx_.take();
  }
  // A constant then a relation starts a ranged row, unless it is "constant rel constant" alone.
  size_t k = 0;
  while (lx_.peek(k).t == tPlus || lx_.peek(k).t == tMinus) ++k;
  bool ranged = false;
  if ((lx_.peek(k).t == tNum || isInf(lx_.peek(k))) && isRel(lx_.peek(k + 1).t)) {
    size_t m = k + 2;
    while (lx_.peek(m).t == tPlus || lx_.peek(m).t == tMinus) ++m;
    const Token& c2 = lx_.peek(m);
    const Token& after = lx_.peek(m + 1);
    bool rhsOnly = (c2.t == tNum || isInf(c2)) && !(isRel(after.t) || after.t == tTimes || after.t == tLBr ||
                                                    (after.t == tName && lx_.peek(m + 2).t != tColon));
    ranged = !rhsOnly;
  }
  Expr e;
  char type;
  double rhs, rng = 0, lower = NAN;
  if (ranged) {
    double a = number();
    Token r1 = lx_.take();
    expr(e);
    Token r2 = lx_.take();
    if (r1.t == tEq || r1.t != r2.t) fail(r2, "a ranged row needs two '<=' or two '>='");
    double c = number();
    double lo = (r1.t == tLe ? a : c) - e.constant, up = (r1.t == tLe ? c : a) - e.constant;
    if (lo <= -kInf && up >= kInf) {
      type = 'N', rhs = 0;
    } else {
      type = 'R', rhs = clampInf(up), rng = rangeOf(lo, up), lower = clampInf(lo);
      if (rng < 0) fail(r2, "the lower side of the ranged row is above its upper side");
    }
  } else {
    expr(e);
    Token r = lx_.take();
    if (!isRel(r.t)) fail(r, "expected <=, >= or =");
    type = r.t == tLe ? 'L' : r.t == tGe ? 'G' : 'E';
    rhs = clampInf(number() - e.constant);
  }
  int i = b_.addRow(name, type);
  RowIn& row = b_.rows[i];
  row.rhs = rhs, row.rng = rng, row.lo = lower, row.indCol = ind, row.indComp = comp;
  row.coefs = std::move(e.lin);
  if (!e.quad.empty()) {
    row.q = std::make_unique<QMap>();
    putQuad(*row.q, e, 1, 0.5);
  }
}

// "x free", "x rel v", "v rel x", "v1 rel x rel v2".
void LpReader::bound() {
  auto apply = [&](int j, Tok rel, double v, bool varLeft) {
    if (rel == tEq) return b_.setBound(j, 'B', v);
    bool upper = (rel == tLe) == varLeft;
    b_.setBound(j, upper ? 'U' : 'L', v);
  };
  const Token& t = lx_.peek();
  if (t.t == tName && !isInf(t)) {
    int j = column(lx_.take());
    if (lx_.peek().t == tName && ieq(lx_.peek().s, "free")) {
      lx_.take();
      b_.setBound(j, 'L', -kInf);
      b_.setBound(j, 'U', kInf);
      return;
    }
    Token r = lx_.take();
    if (!isRel(r.t)) fail(r, "expected a relation or 'free' in a bound");
    apply(j, r.t, number(), true);
    return;
  }
  double a = number();
  Token r1 = lx_.take();
  if (!isRel(r1.t)) fail(r1, "expected a relation in a bound");
  int j = column(lx_.take());
  apply(j, r1.t, a, false);
  if (isRel(lx_.peek().t)) {
    Token r2 = lx_.take();
    apply(j, r2.t, number(), true);
  }
}

void LpReader::setTypes(int kw) {
  Token t = lx_.take();
  int j = column(t);
  ColIn& c = b_.cols[j];
  switch (kw) {
    case kwGen: c.type = c.type == 'S' || c.type == 'R' ? 'R' : c.type == 'B' ? 'B' : 'I'; break;
    case kwBin: c.type = 'B'; break;
    case kwSemi: c.type = c.type == 'I' || c.type == 'R' ? 'R' : 'S'; break;
    case kwPartial: c.type = 'P'; break;
  }
}

// Limits: "x = v" (threshold of a semi-continuous column, integer limit of a partial-integer one).
// Ranges: "row = r", the range of a row written "expr <= rhs".
void LpReader::assignment(int kw) {
  Token n = lx_.take();
  if (n.t != tName) fail(n, "expected a name");
  Token eq = lx_.take();
  if (eq.t != tEq) fail(eq, "expected '='");
  double v = number();
  if (kw == kwLimits) {
    ColIn& c = b_.cols[column(n)];
    c.limit = clampInf(v);
    c.limitSet = true;
    return;
  }
  int key;
  if (!b_.findRowKey(n.s, key) || key < 0) fail(n, "expected the name of a row");
  if (!(v >= 0)) fail(n, "a range must not be negative");
  b_.rows[key].type = 'R';
  b_.rows[key].rng = clampInf(v);
  b_.rows[key].lo = NAN;  // the range gives the lower side
}

// "[name:] S1:: x:1 y:2 ..." (or S2).
void LpReader::sosSet() {
  std::string_view name;
  if (isLabel() && lx_.peek(2).t == tName && lx_.peek(3).t == tDColon) name = label();
  Token t = lx_.take();
  if (t.t != tName || !(ieq(t.s, "S1") || ieq(t.s, "S2")) || lx_.peek().t != tDColon) fail(t, "expected S1:: or S2::");
  lx_.take();
  b_.addSet(t.s[1], name);
  SetIn& s = b_.sets.back();
  while (isLabel() && !(lx_.peek(2).t == tName && lx_.peek(3).t == tDColon)) {
    int j = column(lx_.take());
    lx_.take();
    double ref = number();
    if (!std::isfinite(ref)) fail(lx_.peek(), "reference value is not finite");
    s.cols.push_back(j);
    s.refs.push_back(ref);
  }
}

}  // namespace

void readLp(Builder& b) {
  LpReader r(b);
  r.run();
}

}  // namespace qlvo::fio

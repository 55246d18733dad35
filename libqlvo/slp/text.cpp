// Formulas as text and as token lists. Every form goes through one tree: postfix tokens are read
// with a stack, texts and infix tokens become a list of items that one recursive-descent parser
// reads; the tree is written back as postfix tokens, or as items (with the brackets the precedence
// rules need) that make infix tokens or text.
#include "slp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qlvo {

namespace {

enum : int { kTokLBracket = 21, kTokRBracket = 23 };

// ---- internal functions --------------------------------------------------------------------------

struct FuncInfo {
  int code;
  const char* name;
  int arity;  // 1, or 0 for a list of arguments
};
const FuncInfo kFuncs[] = {{14, "log10", 1}, {15, "log", 1},  {16, "exp", 1}, {17, "abs", 1},  {18, "sqrt", 1},
                           {27, "sin", 1},   {28, "cos", 1},  {29, "tan", 1}, {30, "asin", 1}, {31, "acos", 1},
                           {32, "atan", 1},  {33, "min", 0},  {34, "max", 0}, {35, "pwl", 0},  {36, "sum", 0},
                           {37, "prod", 0},  {46, "sign", 1}, {49, "erf", 1}, {50, "erfc", 1}};

const FuncInfo* funcByCode(int code) {
  for (auto& f : kFuncs)
    if (f.code == code) return &f;
  return nullptr;
}

bool ieqName(std::string_view a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) != b[k]) return false;
  return true;
}

const FuncInfo* funcByName(std::string_view name) {
  for (auto& f : kFuncs)
    if (ieqName(name, f.name)) return &f;
  static const struct {
    const char* alias;
    int code;
  } aliases[] = {{"arcsin", 30}, {"arccos", 31}, {"arctan", 32}};
  for (auto& a : aliases)
    if (ieqName(name, a.alias)) return funcByCode(a.code);
  return nullptr;
}

// ---- the tree ------------------------------------------------------------------------------------

// Formulas nest at most this deep: the tree is walked recursively.
constexpr int kMaxDepth = 1000;
[[noreturn]] void tooDeep() { raise(kQlvoErrInvalidArgument, "the formula nests deeper than %d levels", kMaxDepth); }

struct Node {
  int type;  // kTokConst, kTokCol, kTokOp, kTokFunc, kTokUser
  double value;
  std::vector<int> kids;  // operands, first argument first
  int depth;
};

struct Tree {
  std::vector<Node> nodes;
  int root = -1;
  int add(int type, double value, std::vector<int> kids = {}) {
    int depth = 1;
    for (int k : kids) depth = std::max(depth, nodes[k].depth + 1);
    if (depth > kMaxDepth) tooDeep();
    nodes.push_back(Node{type, value, std::move(kids), depth});
    return static_cast<int>(nodes.size()) - 1;
  }
};

bool integral(double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 2147483648.0; }

// Postfix tokens -> tree, by the rules of the evaluator. ncols < 0: columns are not checked.
Tree treeOfPostfix(const int* type, const double* value, size_t n, int ncols) {
  Tree t;
  std::vector<int> st;  // node indices, -1 for the start of an argument list
  auto pop = [&](size_t k) {
    if (st.empty() || st.back() < 0) raise(kQlvoErrInvalidArgument, "token %zu: an operator lacks an operand", k);
    int a = st.back();
    st.pop_back();
    return a;
  };
  for (size_t k = 0; k < n; ++k) {
    int ty = type[k];
    double v = value[k];
    if (ty == kTokEnd) break;
    switch (ty) {
      case kTokDelim: break;
      case kTokMark: st.push_back(-1); break;
      case kTokConst: st.push_back(t.add(kTokConst, v)); break;
      case kTokCol:
        if (!integral(v) || v < 0 || (ncols >= 0 && v >= ncols))
          raise(kQlvoErrInvalidArgument, "token %zu: column %g out of range (%d columns)", k, v, ncols);
        st.push_back(t.add(kTokCol, v));
        break;
      case kTokOp: {
        if (!integral(v) || static_cast<int>(v) < kOpNeg || static_cast<int>(v) > kOpSub)
          raise(kQlvoErrInvalidArgument, "token %zu: unknown operator %g", k, v);
        if (static_cast<int>(v) == kOpNeg) {
          int a = pop(k);
          st.push_back(t.add(kTokOp, v, {a}));
        } else {
          int b = pop(k), a = pop(k);
          st.push_back(t.add(kTokOp, v, {a, b}));
        }
        break;
      }
      case kTokFunc:
      case kTokUser: {
        const FuncInfo* f = nullptr;
        if (ty == kTokFunc && (!integral(v) || !(f = funcByCode(static_cast<int>(v)))))
          raise(kQlvoErrInvalidArgument, "token %zu: unknown function code %g", k, v);
        if (ty == kTokUser && (!integral(v) || v < 1))
          raise(kQlvoErrInvalidArgument, "token %zu: invalid user function id %g", k, v);
        std::vector<int> args;
        if (f && f->arity == 1) {
          args.push_back(pop(k));
          if (!st.empty() && st.back() < 0) st.pop_back();
        } else {
          while (!st.empty() && st.back() >= 0) args.push_back(st.back()), st.pop_back();
          if (st.empty()) raise(kQlvoErrInvalidArgument, "token %zu: a function's argument list has no start", k);
          st.pop_back();
          if (args.empty()) raise(kQlvoErrInvalidArgument, "token %zu: a function without arguments", k);
        }
        if (f && f->code == 35 && (args.size() < 3 || args.size() % 2 == 0))
          raise(kQlvoErrInvalidArgument, "token %zu: pwl takes x and pairs of breakpoint values", k);
        st.push_back(t.add(ty, v, std::move(args)));
        break;
      }
      default: raise(kQlvoErrInvalidArgument, "token %zu: unknown token type %d", k, ty);
    }
  }
  if (st.size() != 1 || st[0] < 0) raise(kQlvoErrInvalidArgument, "the tokens do not make one formula");
  t.root = st[0];
  return t;
}

void postfixOf(const Tree& t, int k, Formula& out) {
  auto put = [&](int ty, double v) { out.type.push_back(ty), out.value.push_back(v); };
  const Node& n = t.nodes[k];
  switch (n.type) {
    case kTokConst:
    case kTokCol: put(n.type, n.value); return;
    case kTokOp:
      for (int c : n.kids) postfixOf(t, c, out);
      put(kTokOp, n.value);
      return;
    default:  // functions: the start of the arguments, the arguments last to first, the function
      put(kTokMark, 0);
      for (size_t a = n.kids.size(); a-- > 0;) postfixOf(t, n.kids[a], out);
      put(n.type, n.value);
  }
}

Formula postfixOf(const Tree& t) {
  Formula f;
  postfixOf(t, t.root, f);
  f.type.push_back(kTokEnd);
  f.value.push_back(0);
  return f;
}

// ---- items: the infix form shared by text and infix tokens ---------------------------------------

enum ItemKind { iNum, iCol, iFunc, iUser, iOp, iLBr, iArgs, iRBr, iComma, iEnd };

struct Item {
  ItemKind kind;
  double v;
  int pos;  // 1-based place in the text (character) or the token list (token)
};

int precedence(const Tree& t, int k) {
  const Node& n = t.nodes[k];
  if (n.type == kTokConst) return std::signbit(n.value) ? 4 : 9;
  if (n.type != kTokOp) return 9;
  switch (static_cast<int>(n.value)) {
    case kOpAdd:
    case kOpSub: return 2;
    case kOpMul:
    case kOpDiv: return 3;
    case kOpNeg: return 4;
    default: return 5;  // power
  }
}

// The tree as items, with the brackets that make the parser read the same tree back.
void itemsOf(const Tree& t, int k, std::vector<Item>& out) {
  auto put = [&](ItemKind kind, double v) { out.push_back(Item{kind, v, 0}); };
  auto sub = [&](int c, bool br) {
    if (br) put(iLBr, 0);
    itemsOf(t, c, out);
    if (br) put(iRBr, 0);
  };
  const Node& n = t.nodes[k];
  switch (n.type) {
    case kTokConst: put(iNum, n.value); return;
    case kTokCol: put(iCol, n.value); return;
    case kTokOp: {
      int op = static_cast<int>(n.value);
      if (op == kOpNeg) {
        put(iOp, kOpNeg);
        int c = n.kids[0];
        // "-2" is read as the constant -2: the negation of a constant keeps its brackets.
        sub(c, precedence(t, c) <= 4 || t.nodes[c].type == kTokConst);
        return;
      }
      int P = precedence(t, k), l = n.kids[0], r = n.kids[1];
      bool lbr = op == kOpPow ? precedence(t, l) <= 5 : precedence(t, l) < P;
      bool rbr = op == kOpPow ? precedence(t, r) < 4 : precedence(t, r) <= P;
      sub(l, lbr);
      put(iOp, op);
      sub(r, rbr);
      return;
    }
    default:
      put(n.type == kTokFunc ? iFunc : iUser, n.value);
      put(iArgs, 0);
      for (size_t a = 0; a < n.kids.size(); ++a) {
        if (a) put(iComma, 0);
        itemsOf(t, n.kids[a], out);
      }
      put(iRBr, 0);
  }
}

class Parser {
 public:
  Parser(const std::vector<Item>& items, const char* unit, std::string_view text)
      : it_(items), unit_(unit), text_(text) {}

  Tree run() {
    if (it_.empty() || it_[0].kind == iEnd) raise(kQlvoErrInvalidArgument, "%s", where("an empty formula").c_str());
    t_.root = expr();
    if (cur().kind != iEnd)
      fail(cur().kind == iRBr     ? "an unmatched ')'"
           : cur().kind == iComma ? "a ',' outside a function"
                                  : "an operator expected");
    return std::move(t_);
  }

 private:
  const std::vector<Item>& it_;
  const char* unit_;
  std::string_view text_;
  size_t at_ = 0;
  Tree t_;

  const Item& cur() const { return it_[at_ < it_.size() ? at_ : it_.size() - 1]; }
  const Item& peek(size_t k) const { return it_[at_ + k < it_.size() ? at_ + k : it_.size() - 1]; }
  bool isOp(const Item& i, int op) const { return i.kind == iOp && static_cast<int>(i.v) == op; }
  bool isMinus(const Item& i) const { return isOp(i, kOpSub) || isOp(i, kOpNeg); }

  std::string where(const char* what) const {
    std::string s = std::strcmp(unit_, "character") ? std::string("formula") : "formula \"" + std::string(text_) + "\"";
    return s + ": " + what;
  }
  [[noreturn]] void fail(const std::string& what) const {
    raise(kQlvoErrInvalidArgument, "%s at %s %d", where(what.c_str()).c_str(), unit_, cur().pos);
  }

  int depth_ = 0;
  struct Nest {  // one level of the descent: every recursion passes through unary()
    int& d;
    explicit Nest(int& d) : d(d) {
      if (++d > kMaxDepth) tooDeep();
    }
    ~Nest() { --d; }
  };

  int expr() {
    int a = term();
    while (isOp(cur(), kOpAdd) || isOp(cur(), kOpSub)) {
      int op = static_cast<int>(it_[at_++].v);
      a = t_.add(kTokOp, op, {a, term()});
    }
    return a;
  }
  int term() {
    int a = unary();
    while (isOp(cur(), kOpMul) || isOp(cur(), kOpDiv)) {
      int op = static_cast<int>(it_[at_++].v);
      a = t_.add(kTokOp, op, {a, unary()});
    }
    return a;
  }
  bool isPow(const Item& i) const { return isOp(i, kOpPow); }
  int unary() {
    Nest n(depth_);
    if (isOp(cur(), kOpAdd)) {
      ++at_;
      return unary();
    }
    if (isMinus(cur())) {
      if (peek(1).kind == iNum && !isPow(peek(2))) {
        double v = peek(1).v;
        at_ += 2;
        return t_.add(kTokConst, -v);
      }
      ++at_;
      return t_.add(kTokOp, kOpNeg, {unary()});
    }
    int a = primary();
    if (isPow(cur())) {
      ++at_;
      a = t_.add(kTokOp, kOpPow, {a, unary()});
    }
    return a;
  }
  int primary() {
    const Item& i = cur();
    switch (i.kind) {
      case iNum: ++at_; return t_.add(kTokConst, i.v);
      case iCol: ++at_; return t_.add(kTokCol, i.v);
      case iLBr: {
        ++at_;
        int a = expr();
        if (cur().kind != iRBr) fail("')' expected");
        ++at_;
        return a;
      }
      case iFunc:
      case iUser: {
        ++at_;
        if (cur().kind != iArgs) fail("'(' expected after a function name");
        ++at_;
        std::vector<int> args{expr()};
        while (cur().kind == iComma) ++at_, args.push_back(expr());
        if (cur().kind != iRBr) fail("')' expected");
        if (i.kind == iFunc) {
          const FuncInfo* f = funcByCode(static_cast<int>(i.v));
          if (f->arity == 1 && args.size() != 1) fail(fmt("%s takes one argument, not %zu", f->name, args.size()));
          if (f->code == 35 && (args.size() < 3 || args.size() % 2 == 0))
            fail("pwl takes x and pairs of breakpoint values");
        }
        ++at_;
        return t_.add(i.kind == iFunc ? kTokFunc : kTokUser, i.v, std::move(args));
      }
      case iEnd: fail("an operand expected");
      case iRBr: fail("an operand expected before ')'");
      default: fail("an operand expected");
    }
  }
};

// ---- text ------------------------------------------------------------------------------------------

bool bareChar(char c) { return !(static_cast<unsigned char>(c) <= ' ' || std::strchr("+-*/^(),'#", c) || c == 127); }
bool bareName(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9') || s[0] == '.') return false;
  for (char c : s)
    if (!bareChar(c)) return false;
  return true;
}

// Text -> items; names are resolved here (a name before "(" is a function).
std::vector<Item> itemsOfText(std::string_view s, FormulaNames& names) {
  std::vector<Item> out;
  auto fail = [&](size_t at, const std::string& what) {
    raise(kQlvoErrInvalidArgument, "formula \"%.*s\": %s at character %zu", static_cast<int>(s.size()), s.data(),
          what.c_str(), at + 1);
  };
  size_t k = 0;
  for (;;) {
    while (k < s.size() && static_cast<unsigned char>(s[k]) <= ' ') ++k;
    if (k >= s.size()) break;
    size_t b = k;
    int pos = static_cast<int>(b) + 1;
    char c = s[k];
    if ((c >= '0' && c <= '9') || c == '.') {
      double v = 0;
      auto r = std::from_chars(s.data() + k, s.data() + s.size(), v);
      if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) fail(b, "a bad number");
      k = static_cast<size_t>(r.ptr - s.data());
      if (k < s.size() && (bareChar(s[k]) || s[k] == '#'))
        fail(b, "a bad number '" + std::string(s.substr(b, k + 1 - b)) + "'");
      if (r.ec == std::errc::result_out_of_range) {  // from_chars leaves v as it was: strtod says which way
        std::string t(s.substr(b, k - b));
        v = std::strtod(t.c_str(), nullptr);
        if (!std::isfinite(v)) fail(b, "number '" + t + "' is not finite");
      }
      out.push_back(Item{iNum, v, pos});
      continue;
    }
    const char* ops = "+-*/^";
    if (std::strchr(ops, c)) {
      int op = c == '+' ? kOpAdd : c == '-' ? kOpSub : c == '/' ? kOpDiv : c == '^' ? kOpPow : kOpMul;
      ++k;
      if (c == '*' && k < s.size() && s[k] == '*') op = kOpPow, ++k;
      out.push_back(Item{iOp, static_cast<double>(op), pos});
      continue;
    }
    if (c == '(' || c == ')' || c == ',') {
      ++k;
      out.push_back(Item{c == '(' ? iLBr : c == ')' ? iRBr : iComma, 0, pos});
      continue;
    }
    // A name: bare, quoted, or "#k".
    std::string name;
    bool index = false, quoted = false;
    if (c == '\'') {
      quoted = true;
      for (++k;; ++k) {
        if (k >= s.size()) fail(b, "an unterminated quoted name");
        if (s[k] == '\'') {
          if (k + 1 < s.size() && s[k + 1] == '\'') {
            name += '\'', ++k;
            continue;
          }
          ++k;
          break;
        }
        name += s[k];
      }
    } else if (c == '#') {
      ++k;
      while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
      if (k == b + 1 || k - b > 11 || (k < s.size() && bareChar(s[k]))) fail(b, "'#' followed by an index expected");
      name = std::string(s.substr(b + 1, k - b - 1));
      index = true;
    } else {
      while (k < s.size() && bareChar(s[k])) ++k;
      name = std::string(s.substr(b, k - b));
      if (name.empty()) fail(b, fmt("an unexpected character '%c'", c));
    }
    size_t n = k;
    while (n < s.size() && static_cast<unsigned char>(s[n]) <= ' ') ++n;
    bool call = n < s.size() && s[n] == '(';
    long idx = index ? std::strtol(name.c_str(), nullptr, 10) : -1;
    if (call) {
      const FuncInfo* f = index ? nullptr : funcByName(name);
      if (f) {
        out.push_back(Item{iFunc, static_cast<double>(f->code), pos});
      } else {
        int id = index ? static_cast<int>(idx) : names.findUser(name);
        if (id < 1 || (index && !names.hasUser(id)))
          fail(b, "an unknown function '" + std::string(s.substr(b, k - b)) + "'");
        out.push_back(Item{iUser, static_cast<double>(id), pos});
      }
      out.push_back(Item{iArgs, 0, static_cast<int>(n) + 1});
      k = n + 1;
      continue;
    }
    int j = index ? (idx <= 2147483647 ? names.columnByIndex(static_cast<int>(idx)) : -1) : names.findColumn(name);
    if (j < 0) fail(b, "an unknown column '" + std::string(s.substr(b, k - b)) + "'");
    (void)quoted;
    out.push_back(Item{iCol, static_cast<double>(j), pos});
  }
  out.push_back(Item{iEnd, 0, static_cast<int>(s.size()) + 1});
  return out;
}

void putNum(std::string& out, double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string textOfItems(const std::vector<Item>& items, FormulaNames& names) {
  std::string s;
  for (const Item& i : items) {
    switch (i.kind) {
      case iNum: putNum(s, i.v); break;
      case iCol: s += names.columnText(static_cast<int>(i.v)); break;
      case iFunc: s += funcByCode(static_cast<int>(i.v))->name; break;
      case iUser: s += names.userText(static_cast<int>(i.v)); break;
      case iOp: {
        static const char* const ops[] = {"", "-", " ** ", " * ", " / ", " + ", " - "};
        s += ops[static_cast<int>(i.v)];
        break;
      }
      case iLBr:
      case iArgs: s += '('; break;
      case iRBr: s += ')'; break;
      case iComma: s += ", "; break;
      case iEnd: break;
    }
  }
  return s;
}

// Infix tokens -> items.
std::vector<Item> itemsOfInfix(const int* type, const double* value, size_t n, int ncols) {
  std::vector<Item> out;
  for (size_t k = 0; k < n; ++k) {
    int ty = type[k];
    double v = value[k];
    int pos = static_cast<int>(k);
    if (ty == kTokEnd) break;
    switch (ty) {
      case kTokConst: out.push_back(Item{iNum, v, pos}); break;
      case kTokCol:
        if (!integral(v) || v < 0 || v >= ncols)
          raise(kQlvoErrInvalidArgument, "token %zu: column %g out of range (%d columns)", k, v, ncols);
        out.push_back(Item{iCol, v, pos});
        break;
      case kTokOp:
        if (!integral(v) || static_cast<int>(v) < kOpNeg || static_cast<int>(v) > kOpSub)
          raise(kQlvoErrInvalidArgument, "token %zu: unknown operator %g", k, v);
        out.push_back(Item{iOp, v, pos});
        break;
      case kTokFunc:
        if (!integral(v) || !funcByCode(static_cast<int>(v)))
          raise(kQlvoErrInvalidArgument, "token %zu: unknown function code %g", k, v);
        out.push_back(Item{iFunc, v, pos});
        break;
      case kTokUser:
        if (!integral(v) || v < 1) raise(kQlvoErrInvalidArgument, "token %zu: invalid user function id %g", k, v);
        out.push_back(Item{iUser, v, pos});
        break;
      case kTokMark: out.push_back(Item{iArgs, 0, pos}); break;
      case kTokDelim: out.push_back(Item{iComma, 0, pos}); break;
      case kTokLBracket: out.push_back(Item{iLBr, 0, pos}); break;
      case kTokRBracket: out.push_back(Item{iRBr, 0, pos}); break;
      default: raise(kQlvoErrInvalidArgument, "token %zu: unknown token type %d", k, ty);
    }
  }
  int end = static_cast<int>(out.size());
  out.push_back(Item{iEnd, 0, end});
  return out;
}

}  // namespace

// ---- names of a problem ----------------------------------------------------------------------------

std::string nameText(std::string_view name) {
  if (bareName(name)) return std::string(name);
  std::string s = "'";
  for (char c : name) {
    if (c == '\'') s += '\'';
    s += c;
  }
  return s + "'";
}

std::string ProblemNames::columnText(int j) {
  if (static_cast<int>(p_->names[kQlvoNamesCols].size()) != p_->ncols()) p_->names[kQlvoNamesCols].resize(p_->ncols());
  const std::string& own = p_->names[kQlvoNamesCols].raw(j);
  std::string name = own.empty() ? defaultName(kQlvoNamesCols, j) : own;
  if (findColumn(name) != j) return "#" + std::to_string(j);
  return nameText(name);
}

int ProblemNames::findColumn(std::string_view name) {
  NameSpace& ns = p_->names[kQlvoNamesCols];
  int n = p_->ncols();
  if (static_cast<int>(ns.size()) != n) ns.resize(n);
  int k = ns.find(std::string(name));
  if (k >= 0) return k;
  // An unnamed column answers to its default name.
  std::string_view pre = "C";
  if (name.size() < 2 || name.size() > 11 || name.substr(0, 1) != pre) return -1;
  for (char c : name.substr(1))
    if (c < '0' || c > '9') return -1;
  if (name[1] == '0' && name.size() > 2) return -1;
  long j = std::strtol(std::string(name.substr(1)).c_str(), nullptr, 10);
  if (j >= n || !ns.raw(static_cast<int>(j)).empty()) return -1;
  return static_cast<int>(j);
}

int ProblemNames::columnByIndex(int j) { return j >= 0 && j < p_->ncols() ? j : -1; }

bool ProblemNames::hasUser(int id) {
  UserFnRef f;
  return userFunction(p_, id, f);
}

std::string ProblemNames::userText(int id) {
  UserFnRef f;
  if (!userFunction(p_, id, f)) return "#" + std::to_string(id);
  if (funcByName(f.name) || findUser(f.name) != id) return "#" + std::to_string(id);
  return nameText(f.name);
}

int ProblemNames::findUser(std::string_view name) {
  int n = userFunctionCount(p_);
  for (int id = 1; id <= n; ++id) {
    UserFnRef f;
    if (userFunction(p_, id, f) && name == f.name) return id;
  }
  return -1;
}

// ---- entry points of the file ----------------------------------------------------------------------

Formula parseFormulaText(std::string_view text, FormulaNames& names) {
  std::vector<Item> items = itemsOfText(text, names);
  Tree t = Parser(items, "character", text).run();
  return postfixOf(t);
}

std::string printFormula(const int* type, const double* value, size_t n, FormulaNames& names) {
  Tree t = treeOfPostfix(type, value, n, -1);
  std::vector<Item> items;
  itemsOf(t, t.root, items);
  return textOfItems(items, names);
}

Formula normalizeFormula(int parsed, const int* type, const double* value, size_t n, int ncols) {
  if (parsed != 0 && parsed != 1) raise(kQlvoErrInvalidArgument, "parsed must be 0 or 1, not %d", parsed);
  if (n > 0 && (!type || !value)) raise(kQlvoErrInvalidArgument, "null token array");
  if (parsed == 1) return postfixOf(treeOfPostfix(type, value, n, ncols));
  std::vector<Item> items = itemsOfInfix(type, value, n, ncols);
  return postfixOf(Parser(items, "token", {}).run());
}

Formula formulaInForm(const Formula& postfix, int parsed) {
  if (parsed != 0 && parsed != 1) raise(kQlvoErrInvalidArgument, "parsed must be 0 or 1, not %d", parsed);
  if (parsed == 1) return postfix;
  Tree t = treeOfPostfix(postfix.type.data(), postfix.value.data(), postfix.type.size(), -1);
  std::vector<Item> items;
  itemsOf(t, t.root, items);
  Formula f;
  for (const Item& i : items) {
    static const int types[] = {kTokConst,    kTokCol,  kTokFunc,     kTokUser,  kTokOp,
                                kTokLBracket, kTokMark, kTokRBracket, kTokDelim, kTokEnd};
    f.type.push_back(types[i.kind]);
    f.value.push_back(i.kind == iNum || i.kind == iCol || i.kind == iFunc || i.kind == iUser || i.kind == iOp ? i.v
                                                                                                              : 0);
  }
  f.type.push_back(kTokEnd);
  f.value.push_back(0);
  return f;
}

}  // namespace qlvo

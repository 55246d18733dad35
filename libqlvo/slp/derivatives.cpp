// Evaluation of postfix formulas with exact first derivatives: a forward sweep builds a small
// tape (each node's value and its partial derivatives with respect to its operands), a reverse
// sweep accumulates the derivatives of the columns.
#include "slp.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qlvo {

namespace {

// Internal function codes.
enum : int {
  kFnLog10 = 14,
  kFnLog = 15,
  kFnExp = 16,
  kFnAbs = 17,
  kFnSqrt = 18,
  kFnSin = 27,
  kFnCos = 28,
  kFnTan = 29,
  kFnAsin = 30,
  kFnAcos = 31,
  kFnAtan = 32,
  kFnMin = 33,
  kFnMax = 34,
  kFnPwl = 35,
  kFnSum = 36,
  kFnProd = 37,
  kFnSign = 46,
  kFnErf = 49,
  kFnErfc = 50
};

// Fixed operand count of an internal function, 0 when it takes a list.
int funcArity(int code) {
  switch (code) {
    case kFnMin:
    case kFnMax:
    case kFnPwl:
    case kFnSum:
    case kFnProd: return 0;
    case kFnLog10:
    case kFnLog:
    case kFnExp:
    case kFnAbs:
    case kFnSqrt:
    case kFnSin:
    case kFnCos:
    case kFnTan:
    case kFnAsin:
    case kFnAcos:
    case kFnAtan:
    case kFnSign:
    case kFnErf:
    case kFnErfc: return 1;
    default: return -1;
  }
}

struct Tape {
  std::vector<double> val;
  std::vector<int> col;                       // column of a column leaf, else -1
  std::vector<size_t> edgeStart;              // edges of node k: [edgeStart[k], edgeStart[k + 1])
  std::vector<std::pair<int, double>> edges;  // (operand node, partial derivative)
  std::vector<int> stack;                     // operand nodes; -1 marks the start of a list

  void clear() {
    val.clear();
    col.clear();
    edgeStart.assign(1, 0);
    edges.clear();
    stack.clear();
  }
  int node(double v, int c = -1) {
    val.push_back(v);
    col.push_back(c);
    edgeStart.push_back(edges.size());
    return static_cast<int>(val.size()) - 1;
  }
  void edge(int from, double d) { edges.emplace_back(from, d); }
  // Closes the node being built (edges added since the last node belong to it).
  int close(double v) {
    val.push_back(v);
    col.push_back(-1);
    edgeStart.push_back(edges.size());
    return static_cast<int>(val.size()) - 1;
  }
};

thread_local Tape tTape;

struct Fail {
  std::string why;
};

[[noreturn]] void fail(const char* f, ...) __attribute__((format(printf, 1, 2)));
void fail(const char* f, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  throw Fail{buf};
}

const char* funcName(int code) {
  switch (code) {
    case kFnLog10: return "log10";
    case kFnLog: return "log";
    case kFnExp: return "exp";
    case kFnAbs: return "abs";
    case kFnSqrt: return "sqrt";
    case kFnSin: return "sin";
    case kFnCos: return "cos";
    case kFnTan: return "tan";
    case kFnAsin: return "arcsin";
    case kFnAcos: return "arccos";
    case kFnAtan: return "arctan";
    case kFnMin: return "min";
    case kFnMax: return "max";
    case kFnPwl: return "pwl";
    case kFnSum: return "sum";
    case kFnProd: return "prod";
    case kFnSign: return "sign";
    case kFnErf: return "erf";
    case kFnErfc: return "erfc";
    default: return "function";
  }
}

// Pops the operands of a list function: the nodes above the nearest marker, first operand on
// top (the writer puts them last to first), and the marker.
std::vector<int> popList(Tape& t) {
  std::vector<int> args;
  while (!t.stack.empty() && t.stack.back() != -1) {
    args.push_back(t.stack.back());
    t.stack.pop_back();
  }
  if (t.stack.empty()) fail("a function's argument list has no start");
  t.stack.pop_back();
  return args;
}

int pop(Tape& t) {
  if (t.stack.empty() || t.stack.back() == -1) fail("an operator lacks an operand");
  int k = t.stack.back();
  t.stack.pop_back();
  return k;
}

// Unary internal function at a, with its derivative.
void unary(int code, double a, double& v, double& d) {
  switch (code) {
    case kFnLog10:
      if (!(a > 0)) fail("log10 of %g", a);
      v = std::log10(a), d = 1.0 / (a * std::log(10.0));
      return;
    case kFnLog:
      if (!(a > 0)) fail("log of %g", a);
      v = std::log(a), d = 1.0 / a;
      return;
    case kFnExp: v = std::exp(a), d = v; return;
    case kFnAbs: v = std::fabs(a), d = a > 0 ? 1.0 : (a < 0 ? -1.0 : 0.0); return;
    case kFnSqrt:
      if (a < 0) fail("sqrt of %g", a);
      v = std::sqrt(a);
      // At 0 the slope is unbounded: a large finite one keeps the linearisation usable.
      d = v > 0 ? 0.5 / v : 1e8;
      return;
    case kFnSin: v = std::sin(a), d = std::cos(a); return;
    case kFnCos: v = std::cos(a), d = -std::sin(a); return;
    case kFnTan: {
      double c = std::cos(a);
      if (c == 0) fail("tan of %g", a);
      v = std::tan(a), d = 1.0 / (c * c);
      return;
    }
    case kFnAsin:
    case kFnAcos: {
      if (a < -1 || a > 1) fail("%s of %g", funcName(code), a);
      double s = std::sqrt(std::max(1e-16, 1 - a * a));
      v = code == kFnAsin ? std::asin(a) : std::acos(a);
      d = (code == kFnAsin ? 1.0 : -1.0) / s;
      return;
    }
    case kFnAtan: v = std::atan(a), d = 1.0 / (1 + a * a); return;
    case kFnSign: v = a > 0 ? 1.0 : (a < 0 ? -1.0 : 0.0), d = 0; return;
    case kFnErf: v = std::erf(a), d = 2.0 / std::sqrt(M_PI) * std::exp(-a * a); return;
    case kFnErfc: v = std::erfc(a), d = -2.0 / std::sqrt(M_PI) * std::exp(-a * a); return;
    default: fail("unknown function code %d", code);
  }
}

// Piecewise linear function of x through points (px, py): interpolation, and the end segments
// extended beyond the first and last point.
void pwl(const std::vector<double>& px, const std::vector<double>& py, double x, double& v, double& d) {
  size_t n = px.size();
  if (n == 0) fail("pwl without points");
  if (n == 1) {
    v = py[0], d = 0;
    return;
  }
  size_t i = 1;
  while (i < n - 1 && px[i] <= x) ++i;
  double dx = px[i] - px[i - 1];
  if (dx == 0) fail("pwl with two points at the same x");
  d = (py[i] - py[i - 1]) / dx;
  v = py[i - 1] + (x - px[i - 1]) * d;
}

void userCall(QLVOprob_s* p, int id, const std::vector<double>& in, bool wantGrad, double& v, std::vector<double>& d) {
  UserFnRef f;
  if (!userFunction(p, id, f)) fail("unknown user function %d", id);
  if (static_cast<int>(in.size()) != f.nin)
    fail("user function %d takes %d inputs, the formula gives %d", id, f.nin, static_cast<int>(in.size()));
  d.assign(in.size(), 0.0);
  auto value = [&](const double* at, double& out) -> bool {
    if (f.type == kQslpUserFuncDeriv) {
      int rc = reinterpret_cast<QSLPuserfunc_deriv>(f.fn)(at, nullptr, &out, nullptr, f.context);
      return rc == 0;
    }
    int before = userFunctionErrors(p);
    out = reinterpret_cast<QSLPuserfunc_value>(f.fn)(at, f.context);
    return userFunctionErrors(p) == before;
  };
  if (f.type == kQslpUserFuncDeriv && wantGrad) {
    std::vector<double> deltas(in.size());
    for (size_t k = 0; k < in.size(); ++k) deltas[k] = 1e-6 * std::max(1.0, std::fabs(in[k]));
    int rc = reinterpret_cast<QSLPuserfunc_deriv>(f.fn)(in.data(), deltas.data(), &v, d.data(), f.context);
    if (rc != 0) fail("user function %d reported an error", id);
  } else {
    if (!value(in.data(), v)) fail("user function %d reported an error", id);
    if (wantGrad) {
      std::vector<double> at = in;
      for (size_t k = 0; k < in.size(); ++k) {
        double h = 1e-6 * std::max(1.0, std::fabs(in[k]));
        double hi, lo;
        at[k] = in[k] + h;
        bool ok = value(at.data(), hi);
        at[k] = in[k] - h;
        ok = ok && value(at.data(), lo);
        at[k] = in[k];
        if (!ok) fail("user function %d reported an error", id);
        d[k] = (hi - lo) / (2 * h);
      }
    }
  }
  if (!std::isfinite(v)) fail("user function %d returned %g", id, v);
  for (double g : d)
    if (!std::isfinite(g)) fail("user function %d has a derivative that is not finite", id);
}

void forward(QLVOprob_s* p, Tape& t, const int* type, const double* value, size_t n, const double* x, bool wantGrad) {
  t.clear();
  std::vector<double> uin, ud;
  for (size_t k = 0; k < n; ++k) {
    int ty = type[k];
    double tv = value[k];
    if (ty == kTokEnd) break;
    switch (ty) {
      case kTokDelim: break;
      case kTokMark: t.stack.push_back(-1); break;
      case kTokConst: t.stack.push_back(t.node(tv)); break;
      case kTokCol: {
        int c = static_cast<int>(tv);
        t.stack.push_back(t.node(x[c], c));
        break;
      }
      case kTokOp: {
        int op = static_cast<int>(tv);
        if (op == kOpNeg) {
          int a = pop(t);
          t.edge(a, -1.0);
          t.stack.push_back(t.close(-t.val[a]));
          break;
        }
        int b = pop(t), a = pop(t);
        double av = t.val[a], bv = t.val[b], v;
        switch (op) {
          case kOpAdd:
            v = av + bv;
            t.edge(a, 1);
            t.edge(b, 1);
            break;
          case kOpSub:
            v = av - bv;
            t.edge(a, 1);
            t.edge(b, -1);
            break;
          case kOpMul:
            v = av * bv;
            t.edge(a, bv);
            t.edge(b, av);
            break;
          case kOpDiv:
            if (bv == 0) fail("division by zero");
            v = av / bv;
            t.edge(a, 1.0 / bv);
            t.edge(b, -av / (bv * bv));
            break;
          case kOpPow: {
            v = std::pow(av, bv);
            if (!std::isfinite(v)) fail("%g ** %g is not a finite number", av, bv);
            double da = bv == 0 ? 0.0 : (bv == 2 ? 2 * av : bv * std::pow(av, bv - 1));
            if (!std::isfinite(da)) da = av == 0 ? 1e8 : da;  // slope unbounded at 0 (x ** 0.5)
            t.edge(a, da);
            t.edge(b, av > 0 ? v * std::log(av) : 0.0);
            break;
          }
          default: fail("unknown operator %d", op);
        }
        t.stack.push_back(t.close(v));
        break;
      }
      case kTokFunc: {
        int code = static_cast<int>(tv);
        int ar = funcArity(code);
        if (ar < 0) fail("unknown function code %d", code);
        if (ar == 1) {
          int a = pop(t);
          if (!t.stack.empty() && t.stack.back() == -1) t.stack.pop_back();
          double v, d;
          unary(code, t.val[a], v, d);
          t.edge(a, d);
          t.stack.push_back(t.close(v));
          break;
        }
        std::vector<int> args = popList(t);
        if (args.empty()) fail("%s without arguments", funcName(code));
        double v = 0;
        switch (code) {
          case kFnMin:
          case kFnMax: {
            size_t best = 0;
            for (size_t i = 1; i < args.size(); ++i)
              if (code == kFnMin ? t.val[args[i]] < t.val[args[best]] : t.val[args[i]] > t.val[args[best]]) best = i;
            v = t.val[args[best]];
            t.edge(args[best], 1.0);
            break;
          }
          case kFnSum:
            for (int a : args) v += t.val[a], t.edge(a, 1.0);
            break;
          case kFnProd: {
            v = 1;
            for (int a : args) v *= t.val[a];
            for (size_t i = 0; i < args.size(); ++i) {
              double o = 1;
              for (size_t j = 0; j < args.size(); ++j)
                if (j != i) o *= t.val[args[j]];
              t.edge(args[i], o);
            }
            break;
          }
          case kFnPwl: {
            if (args.size() < 3 || args.size() % 2 == 0) fail("pwl needs x and pairs of breakpoint values");
            std::vector<double> px, py;
            for (size_t i = 1; i + 1 < args.size(); i += 2)
              px.push_back(t.val[args[i]]), py.push_back(t.val[args[i + 1]]);
            double d;
            pwl(px, py, t.val[args[0]], v, d);
            t.edge(args[0], d);
            break;
          }
        }
        t.stack.push_back(t.close(v));
        break;
      }
      case kTokUser: {
        std::vector<int> args = popList(t);
        uin.clear();
        for (int a : args) uin.push_back(t.val[a]);
        double v;
        userCall(p, static_cast<int>(tv), uin, wantGrad, v, ud);
        for (size_t i = 0; i < args.size(); ++i) t.edge(args[i], ud[i]);
        t.stack.push_back(t.close(v));
        break;
      }
      default: fail("unknown token type %d", ty);
    }
    if (!t.val.empty() && !std::isfinite(t.val.back())) fail("a value that is not a finite number");
  }
  if (t.stack.size() != 1 || t.stack[0] < 0) fail("the formula does not reduce to one value");
}

}  // namespace

bool evalFormula(QLVOprob_s* p, const int* type, const double* value, size_t n, const double* x, double* out,
                 SparseGrad* grad, double scale, std::string* why) {
  Tape& t = tTape;
  try {
    forward(p, t, type, value, n, x, grad != nullptr);
  } catch (const Fail& f) {
    if (why) *why = f.why;
    return false;
  }
  int root = t.stack[0];
  *out = t.val[root];
  if (!grad) return true;
  std::vector<double> adj(t.val.size(), 0.0);
  adj[root] = scale;
  for (int k = root; k >= 0; --k) {
    double a = adj[k];
    if (a == 0) continue;
    if (t.col[k] >= 0) {
      grad->emplace_back(t.col[k], a);
      continue;
    }
    for (size_t e = t.edgeStart[k]; e < t.edgeStart[k + 1]; ++e) adj[t.edges[e].first] += a * t.edges[e].second;
  }
  for (auto& g : *grad)
    if (!std::isfinite(g.second)) {
      if (why) *why = "a derivative that is not a finite number";
      return false;
    }
  return true;
}

}  // namespace qlvo

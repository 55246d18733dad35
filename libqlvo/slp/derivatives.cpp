// Evaluation of postfix formulas with exact first and second derivatives: a forward sweep builds a
// small tape (each node's value, its partial derivatives with respect to its operands and, when asked
// for, its second partial derivatives), a reverse sweep accumulates the derivatives of the columns;
// second derivatives by pushing the tape's nonlinear edges down to the columns in the same sweep.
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
  // Second partial derivatives of node k with respect to its operands a, b (one entry per unordered
  // pair, a == b for the diagonal): [hessStart[k], hessStart[k + 1]), recorded only when second is set.
  struct Second {
    int a, b;
    double v;
  };
  bool second = false;
  std::vector<size_t> hessStart;
  std::vector<Second> hess;

  void clear() {
    val.clear();
    col.clear();
    edgeStart.assign(1, 0);
    edges.clear();
    stack.clear();
    hessStart.assign(1, 0);
    hess.clear();
  }
  int node(double v, int c = -1) { return close(v, c); }
  void edge(int from, double d) { edges.emplace_back(from, d); }
  // A second partial derivative of the node being built; one where the first is capped (an unbounded
  // slope) counts as 0.
  void edge2(int a, int b, double v) {
    if (second && v != 0 && std::isfinite(v)) hess.push_back({a, b, v});
  }
  // Closes the node being built (edges added since the last node belong to it).
  int close(double v, int c = -1) {
    val.push_back(v);
    col.push_back(c);
    edgeStart.push_back(edges.size());
    hessStart.push_back(hess.size());
    return static_cast<int>(val.size()) - 1;
  }
};

// Each thread's tape, reached through a call the compiler cannot see into: named directly, a
// thread-local object of a shared library costs a call to the TLS lookup at every use, which the
// compiler repeats for each member access of the inlined and cloned tape functions (a quarter of
// the time of a Hessian's evaluation).
__attribute__((noinline)) Tape& threadTape() {
  static thread_local Tape tape;
  return tape;
}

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

// A constant leaf: neither a column nor anything with operands.
bool constNode(const Tape& t, int k) { return t.col[k] < 0 && t.edgeStart[k] == t.edgeStart[k + 1]; }

int pop(Tape& t) {
  if (t.stack.empty() || t.stack.back() == -1) fail("an operator lacks an operand");
  int k = t.stack.back();
  t.stack.pop_back();
  return k;
}

// Unary internal function at a, with its first and second derivatives (abs and sign: 0, piecewise linear).
void unary(int code, double a, double& v, double& d, double& d2) {
  d2 = 0;
  switch (code) {
    case kFnLog10:
      if (!(a > 0)) fail("log10 of %g", a);
      v = std::log10(a), d = 1.0 / (a * std::log(10.0)), d2 = -d / a;
      return;
    case kFnLog:
      if (!(a > 0)) fail("log of %g", a);
      v = std::log(a), d = 1.0 / a, d2 = -d * d;
      return;
    case kFnExp: v = std::exp(a), d = v, d2 = v; return;
    case kFnAbs: v = std::fabs(a), d = a > 0 ? 1.0 : (a < 0 ? -1.0 : 0.0); return;
    case kFnSqrt:
      if (a < 0) fail("sqrt of %g", a);
      v = std::sqrt(a);
      // At 0 the slope is unbounded: a large finite one keeps the linearisation usable.
      d = v > 0 ? 0.5 / v : 1e8;
      d2 = v > 0 ? -0.5 * d / a : 0.0;
      return;
    case kFnSin: v = std::sin(a), d = std::cos(a), d2 = -v; return;
    case kFnCos: v = std::cos(a), d = -std::sin(a), d2 = -v; return;
    case kFnTan: {
      double c = std::cos(a);
      if (c == 0) fail("tan of %g", a);
      v = std::tan(a), d = 1.0 / (c * c), d2 = 2 * v * d;
      return;
    }
    case kFnAsin:
    case kFnAcos: {
      if (a < -1 || a > 1) fail("%s of %g", funcName(code), a);
      double s2 = std::max(1e-16, 1 - a * a), s = std::sqrt(s2);
      v = code == kFnAsin ? std::asin(a) : std::acos(a);
      d = (code == kFnAsin ? 1.0 : -1.0) / s;
      d2 = d * a / s2;
      return;
    }
    case kFnAtan: v = std::atan(a), d = 1.0 / (1 + a * a), d2 = -2 * a * d * d; return;
    case kFnSign: v = a > 0 ? 1.0 : (a < 0 ? -1.0 : 0.0), d = 0; return;
    case kFnErf: v = std::erf(a), d = 2.0 / std::sqrt(M_PI) * std::exp(-a * a), d2 = -2 * a * d; return;
    case kFnErfc: v = std::erfc(a), d = -2.0 / std::sqrt(M_PI) * std::exp(-a * a), d2 = -2 * a * d; return;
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
    int before = userFunctionErrorsHere();
    out = reinterpret_cast<QSLPuserfunc_value>(f.fn)(at, f.context);
    return userFunctionErrorsHere() == before;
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

// Second derivatives of a user function at in (k x k, row-major, symmetric): central differences of
// its first derivatives (its own for functions that give them, else those userCall differences).
void userSecond(QLVOprob_s* p, int id, const std::vector<double>& in, std::vector<double>& H) {
  UserFnRef f;
  if (!userFunction(p, id, f)) fail("unknown user function %d", id);
  size_t k = in.size();
  H.assign(k * k, 0.0);
  // Differences of exact derivatives take a small step; of differenced ones a larger one, so that
  // their rounding errors stay below the step's
  double rel = f.type == kQslpUserFuncDeriv ? 1e-5 : 1e-4;
  std::vector<double> at = in, dp, dm;
  for (size_t i = 0; i < k; ++i) {
    double h = rel * std::max(1.0, std::fabs(in[i])), v;
    at[i] = in[i] + h;
    userCall(p, id, at, true, v, dp);
    at[i] = in[i] - h;
    userCall(p, id, at, true, v, dm);
    at[i] = in[i];
    for (size_t j = 0; j < k; ++j) H[i * k + j] = (dp[j] - dm[j]) / (2 * h);
  }
  for (size_t i = 0; i < k; ++i)
    for (size_t j = i + 1; j < k; ++j) H[i * k + j] = H[j * k + i] = 0.5 * (H[i * k + j] + H[j * k + i]);
}

void forward(QLVOprob_s* p, Tape& t, const int* type, const double* value, size_t n, const double* x, bool wantGrad) {
  t.clear();
  std::vector<double> uin, ud, uh;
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
            t.edge2(a, b, 1.0);
            break;
          case kOpDiv:
            if (bv == 0) fail("division by zero");
            v = av / bv;
            t.edge(a, 1.0 / bv);
            t.edge(b, -av / (bv * bv));
            t.edge2(a, b, -1.0 / (bv * bv));
            t.edge2(b, b, 2 * av / (bv * bv * bv));
            break;
          case kOpPow: {
            v = std::pow(av, bv);
            if (!std::isfinite(v)) fail("%g ** %g is not a finite number", av, bv);
            double da = bv == 0 ? 0.0 : (bv == 2 ? 2 * av : bv * std::pow(av, bv - 1));
            if (!std::isfinite(da)) da = av == 0 ? 1e8 : da;  // slope unbounded at 0 (x ** 0.5)
            t.edge(a, da);
            t.edge(b, av > 0 ? v * std::log(av) : 0.0);
            if (t.second) {
              t.edge2(a, a, bv == 0 || bv == 1 ? 0.0 : (bv == 2 ? 2.0 : bv * (bv - 1) * std::pow(av, bv - 2)));
              if (av > 0 && !constNode(t, b)) {
                double lg = std::log(av);
                t.edge2(a, b, std::pow(av, bv - 1) * (1 + bv * lg));
                t.edge2(b, b, v * lg * lg);
              }
            }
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
          double v, d, d2;
          unary(code, t.val[a], v, d, d2);
          t.edge(a, d);
          t.edge2(a, a, d2);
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
            for (size_t i = 0; t.second && i < args.size(); ++i)
              for (size_t j = i + 1; j < args.size(); ++j) {
                double o = 1;
                for (size_t l = 0; l < args.size(); ++l)
                  if (l != i && l != j) o *= t.val[args[l]];
                t.edge2(args[i], args[j], o);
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
        if (t.second) {
          userSecond(p, static_cast<int>(tv), uin, uh);
          for (size_t i = 0; i < args.size(); ++i)
            for (size_t j = i; j < args.size(); ++j) t.edge2(args[i], args[j], uh[i * args.size() + j]);
        }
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
  Tape& t = threadTape();
  t.second = false;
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
  size_t grad0 = grad->size();  // the caller's entries before this formula's (checked already)
  for (int k = root; k >= 0; --k) {
    double a = adj[k];
    if (a == 0) continue;
    if (t.col[k] >= 0) {
      grad->emplace_back(t.col[k], a);
      continue;
    }
    for (size_t e = t.edgeStart[k]; e < t.edgeStart[k + 1]; ++e) adj[t.edges[e].first] += a * t.edges[e].second;
  }
  for (size_t k = grad0; k < grad->size(); ++k)
    if (!std::isfinite((*grad)[k].second)) {
      if (why) *why = "a derivative that is not a finite number";
      return false;
    }
  return true;
}

namespace {

// The reverse sweep with second derivatives ("edge pushing"): w holds the nonlinear edges {a, b}
// between live nodes (each stored with both ends, weight W_ab of the symmetric second-order form),
// self the diagonal W_aa. Node k, taken from the root down, passes its edges and its own curvature
// (its adjoint times its second partials) on to its operands by the chain rule, then its adjoint;
// what remains between column leaves at the end is the Hessian.
struct Pusher {
  std::vector<double> adj, self;
  std::vector<std::vector<std::pair<int, double>>> w;
  std::vector<char> dead;
  void reset(size_t n) {
    adj.assign(n, 0.0);
    self.assign(n, 0.0);
    dead.assign(n, 0);
    if (w.size() < n) w.resize(n);
    for (size_t k = 0; k < n; ++k) w[k].clear();
  }
  void link(int a, int b, double v) {
    w[a].emplace_back(b, v);
    w[b].emplace_back(a, v);
  }
};

__attribute__((noinline)) Pusher& threadPusher() {
  static thread_local Pusher pusher;
  return pusher;
}

}  // namespace

bool evalFormulaHessian(QLVOprob_s* p, const int* type, const double* value, size_t n, const double* x, double* out,
                        SparseGrad* grad, double scale, std::vector<HessTerm>& hess, std::string* why) {
  Tape& t = threadTape();
  t.second = true;
  try {
    forward(p, t, type, value, n, x, true);
  } catch (const Fail& f) {
    t.second = false;
    if (why) *why = f.why;
    return false;
  }
  t.second = false;
  int root = t.stack[0];
  *out = t.val[root];
  Pusher& u = threadPusher();
  u.reset(t.val.size());
  u.adj[root] = scale;
  size_t hess0 = hess.size(), grad0 = grad ? grad->size() : 0;
  for (int k = root; k >= 0; --k) {
    size_t e0 = t.edgeStart[k], e1 = t.edgeStart[k + 1];
    if (t.col[k] >= 0 || e0 == e1) continue;  // a leaf
    for (auto [q, wq] : u.w[k]) {
      if (u.dead[q] || wq == 0) continue;
      for (size_t e = e0; e < e1; ++e) {
        auto [a, d] = t.edges[e];
        if (d == 0) continue;
        if (a == q)
          u.self[a] += 2 * d * wq;
        else
          u.link(a, q, d * wq);
      }
    }
    if (double s = u.self[k]; s != 0)
      for (size_t e = e0; e < e1; ++e) {
        auto [a, da] = t.edges[e];
        if (da == 0) continue;
        u.self[a] += da * da * s;
        for (size_t f = e + 1; f < e1; ++f)
          if (t.edges[f].second != 0) u.link(a, t.edges[f].first, da * t.edges[f].second * s);
      }
    double vk = u.adj[k];
    if (vk != 0) {
      for (size_t h = t.hessStart[k]; h < t.hessStart[k + 1]; ++h) {
        auto& c = t.hess[h];
        if (c.a == c.b)
          u.self[c.a] += vk * c.v;
        else
          u.link(c.a, c.b, vk * c.v);
      }
      for (size_t e = e0; e < e1; ++e) u.adj[t.edges[e].first] += vk * t.edges[e].second;
    }
    u.dead[k] = 1;
    u.w[k].clear();
  }
  for (int k = 0; k <= root; ++k) {
    int c = t.col[k];
    if (c < 0) continue;
    if (grad && u.adj[k] != 0) grad->emplace_back(c, u.adj[k]);
    if (u.self[k] != 0) hess.push_back({c, c, u.self[k]});
    for (auto [q, wq] : u.w[k]) {
      int cq = t.col[q];
      if (q >= k || cq < 0 || wq == 0) continue;  // each pair once, from its later leaf
      if (cq == c)
        hess.push_back({c, c, 2 * wq});
      else
        hess.push_back({std::max(c, cq), std::min(c, cq), wq});
    }
  }
  bool finite = true;
  for (size_t k = hess0; k < hess.size(); ++k) finite &= std::isfinite(hess[k].v);
  for (size_t k = grad0; grad && k < grad->size(); ++k) finite &= std::isfinite((*grad)[k].second);
  if (!finite && why) *why = "a derivative that is not a finite number";
  return finite;
}

bool formulaHessianPattern(const int* type, const double* value, size_t n, std::vector<std::pair<int, int>>& pairs,
                           std::vector<int>& cols, std::string* why) {
  // The formula's tree: per node its column (leaves), operands and the pairs of operands whose second
  // partial derivative can be nonzero; the pattern is D(a) x D(b) over those pairs, D(a) the columns
  // under operand a.
  enum Kind : char { kLinear, kMul, kDiv, kPow, kCurved, kProd, kAll };
  std::vector<int> col;
  std::vector<char> kind;
  std::vector<size_t> kidStart{0};
  std::vector<int> kids, stack;
  auto close = [&](int c, Kind k) {
    col.push_back(c);
    kind.push_back(k);
    kidStart.push_back(kids.size());
    stack.push_back(static_cast<int>(col.size()) - 1);
  };
  auto pop1 = [&] {
    if (stack.empty() || stack.back() == -1) throw Fail{"an operator lacks an operand"};
    int k = stack.back();
    stack.pop_back();
    return k;
  };
  try {
    for (size_t k = 0; k < n && type[k] != kTokEnd; ++k) {
      int ty = type[k], tv = static_cast<int>(value[k]);
      switch (ty) {
        case kTokDelim: break;
        case kTokMark: stack.push_back(-1); break;
        case kTokConst: close(-1, kLinear); break;
        case kTokCol: close(tv, kLinear); break;
        case kTokOp: {
          if (tv == kOpNeg) {
            kids.push_back(pop1());
            close(-1, kLinear);
            break;
          }
          int b = pop1(), a = pop1();
          kids.push_back(a);
          kids.push_back(b);
          close(-1, tv == kOpMul ? kMul : tv == kOpDiv ? kDiv : tv == kOpPow ? kPow : kLinear);
          break;
        }
        case kTokFunc:
        case kTokUser: {
          if (ty == kTokFunc && funcArity(tv) == 1) {
            kids.push_back(pop1());
            if (!stack.empty() && stack.back() == -1) stack.pop_back();
            close(-1, tv == kFnAbs || tv == kFnSign ? kLinear : kCurved);
            break;
          }
          while (!stack.empty() && stack.back() != -1) kids.push_back(pop1());
          if (stack.empty()) throw Fail{"a function's argument list has no start"};
          stack.pop_back();
          close(-1, ty == kTokUser ? kAll : tv == kFnProd ? kProd : kLinear);
          break;
        }
        default: throw Fail{"unknown token type"};
      }
    }
    if (stack.size() != 1 || stack[0] < 0) throw Fail{"the formula does not reduce to one value"};
  } catch (const Fail& f) {
    if (why) *why = f.why;
    return false;
  }
  // D(k): the columns under node k, sorted and unique
  std::vector<int> todo;
  auto under = [&](int k, std::vector<int>& out) {
    out.clear();
    todo.assign(1, k);
    while (!todo.empty()) {
      int a = todo.back();
      todo.pop_back();
      if (col[a] >= 0) out.push_back(col[a]);
      for (size_t e = kidStart[a]; e < kidStart[a + 1]; ++e) todo.push_back(kids[e]);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  };
  std::vector<std::vector<int>> d;
  auto cross = [&](const std::vector<int>& a, const std::vector<int>& b) {
    for (int i : a)
      for (int j : b) pairs.emplace_back(std::max(i, j), std::min(i, j));
  };
  pairs.clear();
  for (size_t k = 0; k < col.size(); ++k) {
    if (kind[k] == kLinear) continue;
    size_t nk = kidStart[k + 1] - kidStart[k];
    d.resize(std::max(d.size(), nk));
    for (size_t e = 0; e < nk; ++e) under(kids[kidStart[k] + e], d[e]);
    switch (kind[k]) {
      case kMul: cross(d[0], d[1]); break;
      case kDiv: cross(d[0], d[1]), cross(d[1], d[1]); break;  // operands in pushed order: a, b
      case kPow: cross(d[0], d[0]), cross(d[0], d[1]), cross(d[1], d[1]); break;
      case kCurved: cross(d[0], d[0]); break;
      default:
        for (size_t i = 0; i < nk; ++i)
          for (size_t j = kind[k] == kProd ? i + 1 : i; j < nk; ++j) cross(d[i], d[j]);
    }
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  under(stack[0], cols);
  return true;
}

}  // namespace qlvo

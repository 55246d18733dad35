// Problems whose nonlinear part is all in the objective, under bounds only: a trust-region Newton
// method with conjugate gradients (Steihaug) on the columns free of active bounds, the products of
// the Hessian with a vector exact (the sparse Hessian, evaluated once per iteration) or by differences
// of the exact gradient. Memory and the work of an iteration are linear in the size of the formulas.
#include "slp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

struct Newton {
  const NewtonInput& in;
  int n;
  std::vector<double> gt, xt;  // scratch of the Hessian products
  bool exact = false;          // the exact Hessian at the current point is there

  explicit Newton(const NewtonInput& i) : in(i), n(static_cast<int>(i.colLo.size())) {}

  // The largest magnitude among the columns the method moves.
  double size(const std::vector<double>& x) const {
    double m = 0;
    for (int j = 0; j < n; ++j)
      if (!in.held[j]) m = std::max(m, std::fabs(x[j]));
    return m;
  }

  // f - ft, piece by piece where both have the same pieces
  static double drop(double f, double ft, const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || a.size() != b.size()) return f - ft;
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i) d += a[i] - b[i];
    return d;
  }

  // 1 + the magnitudes of the pieces that differ
  static double changed(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 1;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) s += std::max(std::fabs(a[i]), std::fabs(b[i]));
    return s;
  }

  static bool finite(const std::vector<double>& v) {
    for (double a : v)
      if (!std::isfinite(a)) return false;
    return true;
  }

  double clip(int j, double v) const { return std::min(in.colUp[j], std::max(in.colLo[j], v)); }

  // Columns the step may move: not held, not at a bound the gradient pushes against.
  std::vector<char> freeSet(const std::vector<double>& x, const std::vector<double>& g) const {
    std::vector<char> f(n, 0);
    for (int j = 0; j < n; ++j) {
      if (in.held[j] || in.colLo[j] == in.colUp[j]) continue;
      bool atLo = x[j] <= in.colLo[j] && g[j] > 0, atUp = x[j] >= in.colUp[j] && g[j] < 0;
      f[j] = !atLo && !atUp;
    }
    return f;
  }

  // H v, exact or by a forward difference of the gradient along v (v zero off the free set).
  bool hessVec(const std::vector<double>& x, const std::vector<double>& g, const std::vector<double>& v,
               std::vector<double>& out) {
    out.assign(n, 0.0);
    if (exact) {
      in.product(v, out);
      return true;
    }
    double nv = std::sqrt(dot(v, v));
    if (nv == 0) return true;
    double h = 1e-7 * (1 + size(x)) / nv;
    xt.resize(n);
    for (int j = 0; j < n; ++j) xt[j] = x[j] + h * v[j];
    double f;
    if (!in.evaluate(xt, f, gt, nullptr) || !finite(gt)) return false;
    for (int j = 0; j < n; ++j) out[j] = (gt[j] - g[j]) / h;
    return true;
  }

  // Steihaug's conjugate gradients for min g'd + 1/2 d'Hd, |d| <= delta, over the free set, to a
  // residual of min(1/2, sqrt(error)) times the gradient's (error: the first-order test's, relative
  // to each column's own scale), so that the steps near the optimum are Newton's.
  // With bent set, a direction of negative curvature ends it (true, *bent true, d unusable) instead.
  bool step(const std::vector<double>& x, const std::vector<double>& g, const std::vector<char>& fr, double delta,
            double error, std::vector<double>& d, bool* bent = nullptr) {
    d.assign(n, 0.0);
    std::vector<double> r(n, 0.0), p(n, 0.0), hp;
    // the model divided by the largest gradient entry (the step is the same): its products stay
    // finite where the gradient is huge (exp(100 x) at x = 5: 1e219, p'Hp beyond the largest double)
    double gs = 1;
    for (int j = 0; j < n; ++j)
      if (fr[j]) gs = std::max(gs, std::fabs(g[j]));
    for (int j = 0; j < n; ++j)
      if (fr[j]) r[j] = -g[j] / gs;
    p = r;
    double rr = dot(r, r), r0 = std::sqrt(rr);
    // (the gradient divided by its largest entry kept this at half the residual whatever the error:
    // a minimal surface over a saddle at 4,900 columns took 101 iterations, 9 with it)
    double tol = std::min(0.5, std::sqrt(error)) * r0;
    for (int it = 0; it < std::max(50, std::min(n, 500)); ++it) {
      if (!hessVec(x, g, p, hp)) return false;
      for (int j = 0; j < n; ++j) hp[j] = fr[j] ? hp[j] / gs : 0.0;
      double php = dot(p, hp);
      auto toBoundary = [&] {
        double dd = dot(d, d), dp = dot(d, p), pp = dot(p, p);
        double tau = (-dp + std::sqrt(std::max(0.0, dp * dp + pp * (delta * delta - dd)))) / pp;
        for (int j = 0; j < n; ++j) d[j] += tau * p[j];
      };
      // negative curvature, or curvature beyond the doubles (exp(100 x) near 7): to the boundary along
      // p, where the trust region's test judges the step
      if (!(php > 0) || !std::isfinite(php)) {
        if (bent) return *bent = true;
        toBoundary();
        return true;
      }
      double alpha = rr / php;
      std::vector<double> dn = d;
      for (int j = 0; j < n; ++j) dn[j] += alpha * p[j];
      if (std::sqrt(dot(dn, dn)) >= delta) {
        toBoundary();
        return true;
      }
      d.swap(dn);
      for (int j = 0; j < n; ++j) r[j] -= alpha * hp[j];
      double rn = dot(r, r);
      if (std::sqrt(rn) <= tol) return true;
      double beta = rn / rr;
      rr = rn;
      for (int j = 0; j < n; ++j) p[j] = r[j] + beta * p[j];
    }
    return true;
  }

  // A step along d (clipped at the bounds), halved until the objective falls by a 1e-4 share of what
  // its slope promises; taken with its value, gradient and pieces, delta at least its length. False
  // (nothing changed) where no length down to a tenth of delta, or ten halvings, does.
  bool searchAlong(std::vector<double>& x, double& f, std::vector<double>& g, std::vector<double>& terms,
                   std::vector<double>& parts, const std::vector<double>& d, double& delta) {
    std::vector<double> xt(n), s(n), gn, termsNew, partsNew;
    double alpha = 1;
    for (int k = 0; k < 10; ++k, alpha *= 0.5) {
      for (int j = 0; j < n; ++j) xt[j] = clip(j, x[j] + alpha * d[j]), s[j] = xt[j] - x[j];
      double sn = std::sqrt(dot(s, s)), slope = dot(g, s);
      if (!(sn >= 0.1 * delta) || !(slope < 0)) return false;
      double ft;
      if (!in.evaluate(xt, ft, gn, &termsNew) || !std::isfinite(ft) || !finite(gn)) continue;
      if (in.parts) in.parts(partsNew);
      if (!(drop(f, ft, parts, partsNew) >= -1e-4 * slope)) continue;
      x.swap(xt);
      f = ft;
      g.swap(gn);
      terms.swap(termsNew);
      parts.swap(partsNew);
      delta = std::max(delta, sn);
      return true;
    }
    return false;
  }

  // At a point the first-order test passes: whether the Newton step from there still promises a decrease
  // above opttol^2 of the objective's scale (its value, or what it fell by), the share a gradient error
  // of opttol on each column's own scale leaves. The test's floor is shared by all columns: a column
  // whose terms are a millionth of the largest one's (its units a thousandth of the others') passed it
  // far from its optimum, where its Newton step still promised a tenth of the objective. Unlike the
  // floor, this measure is the same at any scale of the columns or of the objective.
  bool stepRemains(const std::vector<double>& x, double f, double f0, const std::vector<double>& g,
                   const std::vector<char>& fr, double pg, bool& moved) {
    if (moved) exact = in.curvature && in.curvature(x);
    moved = false;
    std::vector<double> d, hd;
    bool bent = false;
    if (!step(x, g, fr, INFINITY, pg, d, &bent) || bent) return false;
    bool beyondRounding = false;
    for (int j = 0; j < n; ++j) beyondRounding |= std::fabs(d[j]) > 1e-12 * std::fabs(x[j]);
    if (!beyondRounding || !hessVec(x, g, d, hd)) return false;
    double pred = -(dot(g, d) + 0.5 * dot(d, hd));
    double scale = std::max(std::fabs(f), std::fabs(f0 - f));
    return pred > in.opttol * in.opttol * scale && pred > 1e-15 * std::fabs(f);
  }

  SlpOutcome run(std::vector<double>& x, double& f, std::vector<double>& g, int64_t& iters) {
    for (int j = 0; j < n; ++j) x[j] = clip(j, x[j]);
    std::vector<double> terms, termsNew;  // per column, the magnitude of its gradient's terms
    if (!in.evaluate(x, f, g, &terms) || !finite(g)) return SlpOutcome::kStalled;
    std::vector<double> parts, partsNew;  // f's pieces at x and at the trial point
    if (in.parts) in.parts(parts);
    double f0 = f;
    double delta = std::max(1.0, 0.1 * size(x)) * std::sqrt(static_cast<double>(std::max(1, n)));
    std::vector<double> d, s(n), hs, gn;
    bool moved = true;
    while (true) {
      if (in.stop && in.stop()) return SlpOutcome::kStopped;
      std::vector<char> fr = freeSet(x, g);
      // each column on its own scale: a large gradient elsewhere hides no column's
      double pg = 0;
      for (int j = 0; j < n; ++j) {
        double least = in.floor && static_cast<int>(in.floor->size()) == n ? (*in.floor)[j] : 1.0;
        double own = std::max({least, std::fabs(g[j]), j < static_cast<int>(terms.size()) ? terms[j] : 0.0});
        if (fr[j] && g[j] != 0) pg = std::max(pg, own > 0 ? std::fabs(g[j]) / own : INFINITY);
      }
      if (pg <= in.opttol && !stepRemains(x, f, f0, g, fr, pg, moved)) return SlpOutcome::kConverged;
      if (iters >= in.maxIter) return SlpOutcome::kIterLimit;
      if (in.onIteration) in.onIteration(x);
      ++iters;
      if (moved) exact = in.curvature && in.curvature(x);
      moved = false;
      // The Newton step itself first, shortened until the objective falls enough (Armijo): where the
      // quadratic model fails far out but its direction holds (a minimal surface over a saddle at 4,900
      // columns), the trust region alone shrank to a 500th of the steps it took later and kept there.
      // Its length then sets the trust region. Where the step meets negative curvature, or no length
      // of it pays, the trust region's step.
      bool bent = false;
      if (!step(x, g, fr, INFINITY, pg, d, &bent)) return SlpOutcome::kStalled;
      if (!bent && searchAlong(x, f, g, terms, parts, d, delta)) {
        moved = true;
        if ((size(x) > 1e15 && f < f0 - 1e10 * (1 + std::fabs(f0))) || f < -1e30) return SlpOutcome::kUnbounded;
        continue;
      }
      if (!step(x, g, fr, delta, pg, d)) return SlpOutcome::kStalled;
      std::vector<double> xt(n);
      for (int j = 0; j < n; ++j) xt[j] = clip(j, x[j] + d[j]), s[j] = xt[j] - x[j];
      // the model's decrease for the step as taken (after the bounds cut it)
      if (!hessVec(x, g, s, hs)) return SlpOutcome::kStalled;
      double pred = -(dot(g, s) + 0.5 * dot(s, hs));
      double ft;
      // (a trial point whose value or gradient overflows is a rejected step)
      bool ok = in.evaluate(xt, ft, gn, &termsNew) && std::isfinite(ft) && finite(gn);
      if (ok && in.parts) in.parts(partsNew);
      double ared = !ok ? -INFINITY : drop(f, ft, parts, partsNew);
      double sn = std::sqrt(dot(s, s));
      double fscale = 1 + std::fabs(f);
      // (the rounding of the decrease: of the pieces that changed, where f comes in pieces)
      double dscale = ok && !parts.empty() && parts.size() == partsNew.size() ? changed(parts, partsNew) : fscale;
      bool accept = ok && ((pred > 0 && ared >= 1e-4 * pred) || (pred <= 1e-13 * fscale && ared >= -1e-14 * dscale));
      if (accept) {
        x.swap(xt);
        f = ft;
        g.swap(gn);
        terms.swap(termsNew);
        parts.swap(partsNew);
        moved = true;
        // unbounded: far out, and the objective fallen far below where it started
        if ((size(x) > 1e15 && f < f0 - 1e10 * (1 + std::fabs(f0))) || f < -1e30) return SlpOutcome::kUnbounded;
        if (ared >= 0.75 * pred && sn >= 0.99 * delta) delta *= 2;
        else if (ared < 0.25 * pred) delta = std::max(0.25 * sn, 1e-3 * delta);
      } else {
        delta = 0.25 * std::min(delta, sn);
      }
      if (delta <= 1e-15 * (1 + size(x))) return SlpOutcome::kStalled;
    }
  }
};

}  // namespace

SlpOutcome newtonSolve(const NewtonInput& in, std::vector<double>& x, double& f, std::vector<double>& g,
                       int64_t& iters) {
  return Newton(in).run(x, f, g, iters);
}

}  // namespace qlvo

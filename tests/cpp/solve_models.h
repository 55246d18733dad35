// Models shared by the C++ tests of solves: a dense model description loaded into a problem, and
// a hard pure-binary model (equality knapsacks with random weights) whose MIP search runs long.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "qlvo.h"

// A dense little model description used by the table-driven tests.
struct Model {
  int sense = 1;
  std::vector<double> obj, lb, ub;
  std::vector<char> ctype;                // empty = all continuous
  std::vector<std::vector<double>> rows;  // dense coefficient rows
  std::vector<char> rtype;
  std::vector<double> rhs, rng;
};

inline QLVOprob load(const Model& m) {
  QLVOprob p;
  QLVOcreateprob(&p);
  QLVOsetintcontrol(p, QLVO_OUTPUTLOG, 0);
  int n = static_cast<int>(m.obj.size());
  QLVOaddcols(p, n, 0, m.obj.data(), nullptr, nullptr, nullptr, m.lb.data(), m.ub.data());
  std::vector<int64_t> start;
  std::vector<int> ci;
  std::vector<double> cv;
  for (auto& r : m.rows) {
    start.push_back(static_cast<int64_t>(ci.size()));
    for (int j = 0; j < n; ++j)
      if (r[j] != 0) ci.push_back(j), cv.push_back(r[j]);
  }
  std::vector<double> rng = m.rng.empty() ? std::vector<double>(m.rows.size(), 0.0) : m.rng;
  if (!m.rows.empty())
    QLVOaddrows64(p, static_cast<int>(m.rows.size()), static_cast<int64_t>(ci.size()), m.rtype.data(), m.rhs.data(),
                  rng.data(), start.data(), ci.data(), cv.data());
  if (!m.ctype.empty()) {
    std::vector<int> cols(n);
    for (int j = 0; j < n; ++j) cols[j] = j;
    QLVOchgcoltype(p, n, cols.data(), m.ctype.data());
  }
  QLVOchgobjsense(p, m.sense);
  return p;
}

inline QLVOprob hardMip() {
  const int rows = 4, n = 36;
  unsigned s = 12345;
  Model m;
  m.sense = 1;
  m.obj.assign(n, 0);
  m.lb.assign(n, 0);
  m.ub.assign(n, 1);
  m.ctype.assign(n, 'B');
  for (int i = 0; i < rows; ++i) {
    std::vector<double> r(n);
    double sum = 0;
    for (int j = 0; j < n; ++j) {
      s = s * 1103515245u + 12345u;
      r[j] = (s >> 16) % 100;
      sum += r[j];
    }
    m.rows.push_back(r);
    m.rtype.push_back('E');
    m.rhs.push_back(std::floor(sum / 2));
  }
  QLVOprob p = load(m);
  QLVOsetintcontrol(p, QLVO_OUTPUTLOG, 0);
  return p;
}

// Whether x satisfies the rows of m (to 1e-9).
inline bool rowsHold(const Model& m, const std::vector<double>& x) {
  for (size_t i = 0; i < m.rows.size(); ++i) {
    double a = 0;
    for (size_t j = 0; j < x.size(); ++j) a += m.rows[i][j] * x[j];
    char t = m.rtype[i];
    if ((t == 'L' && a > m.rhs[i] + 1e-9) || (t == 'G' && a < m.rhs[i] - 1e-9) ||
        (t == 'E' && std::fabs(a - m.rhs[i]) > 1e-9))
      return false;
  }
  return true;
}

// Best objective over every integer point in the bounds that `ok` accepts (NaN: none).
inline double bruteForce(const Model& m, const std::function<bool(const std::vector<double>&)>& ok) {
  int n = static_cast<int>(m.obj.size());
  std::vector<double> x(m.lb);
  double best = NAN;
  while (true) {
    if (ok(x)) {
      double v = 0;
      for (int j = 0; j < n; ++j) v += m.obj[j] * x[j];
      if (std::isnan(best) || m.sense * v < m.sense * best) best = v;
    }
    int j = 0;
    while (j < n && x[j] >= m.ub[j]) x[j] = m.lb[j], ++j;
    if (j == n) break;
    x[j] += 1;
  }
  return best;
}

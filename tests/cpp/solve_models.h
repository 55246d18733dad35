// Models shared by the C++ tests of solves: a dense model description loaded into a problem, and
// a hard pure-binary model (equality knapsacks with random weights) whose MIP search runs long.
#pragma once

#include <cmath>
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

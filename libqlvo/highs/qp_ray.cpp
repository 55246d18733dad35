// Q's rows stacked below a QP's rows: the system on which a direction is taken onto Q's null space
// (qp_check.cpp, where a ray of descent is judged).
#include "highs/qp.h"

namespace qlvo {

QRows qpStackQ(const QpData& d) {
  int n = d.n, m = d.m;
  // Q's row i (entries of both triangles) becomes row m + k, k counting Q's rows with entries
  std::vector<int> rowOf(n, -1);
  int k = m;
  for (int j = 0; j < n; ++j)
    for (int e = d.qstart[j]; e < d.qstart[j + 1]; ++e)
      if (d.qval[e] != 0) {
        int i = d.qidx[e];
        if (rowOf[i] < 0) rowOf[i] = k++;
        if (rowOf[j] < 0) rowOf[j] = k++;
      }
  std::vector<std::vector<std::pair<int, double>>> cols(n);
  for (int j = 0; j < n; ++j)
    for (int e = d.astart[j]; e < d.astart[j + 1]; ++e) cols[j].emplace_back(d.aidx[e], d.aval[e]);
  for (int j = 0; j < n; ++j)
    for (int e = d.qstart[j]; e < d.qstart[j + 1]; ++e) {
      if (d.qval[e] == 0) continue;
      int i = d.qidx[e];
      cols[j].emplace_back(rowOf[i], d.qval[e]);
      if (i != j) cols[i].emplace_back(rowOf[j], d.qval[e]);
    }
  QRows s;
  s.m = k;
  s.start.assign(n + 1, 0);
  for (int j = 0; j < n; ++j) {
    for (auto& e : cols[j]) s.idx.push_back(e.first), s.val.push_back(e.second);
    s.start[j + 1] = static_cast<int>(s.idx.size());
  }
  s.idx.push_back(0), s.val.push_back(0.0);  // never empty
  return s;
}

}  // namespace qlvo

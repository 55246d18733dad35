// A point a little off the rows or bounds pulled inside them: along the segment to a point that meets
// them, as short a way as the given test of rows and bounds asks (the segment halved kPullHalvings
// times). The rows are linear: a side's excess along the segment is at most the start's, shrunk in
// proportion to the way gone. Only a point the test passed is given back.
#include "qp/qp.h"

#include <algorithm>

namespace qlvo {

namespace {
constexpr int kPullHalvings = 30;
// The way found taken this share longer (towards the inside point), where the test still passes: the
// shortest way left a side's excess at the tolerance itself, which a caller's own sum of the row's
// terms, rounded otherwise, put 5e-14 beyond it. Along the segment the excess shrinks in proportion,
// by this share of the start's.
constexpr double kPullMargin = 1e-3;
}  // namespace

bool qpPullInside(const std::vector<double>& x, const std::vector<double>& inside,
                  const std::function<bool(const double*)>& meets, std::vector<double>& out) {
  size_t n = x.size();
  if (n == 0 || inside.size() != n || !meets(inside.data())) return false;
  std::vector<double> at(n), last = inside;
  double lo = 0, hi = 1;
  for (int k = 0; k < kPullHalvings; ++k) {
    double mid = 0.5 * (lo + hi);
    for (size_t j = 0; j < n; ++j) at[j] = x[j] + mid * (inside[j] - x[j]);
    if (meets(at.data())) {
      hi = mid;
      last = at;
    } else {
      lo = mid;
    }
  }
  double t = std::min(1.0, hi * (1 + kPullMargin));
  for (size_t j = 0; j < n; ++j) at[j] = x[j] + t * (inside[j] - x[j]);
  if (hi < 1 && meets(at.data())) last.swap(at);
  out.swap(last);
  return true;
}

}  // namespace qlvo

// Piecewise-linear and general constraints: their store (add, delete, get, upkeep when columns go)
// and the mixed-integer encodings the solve gives HiGHS for them.
#include "internal.h"

#include <algorithm>
#include <cmath>

using namespace qlvo;

namespace qlvo {

namespace {

const char* const kGenNames[] = {"max", "min", "and", "or", "abs"};

std::string itemLabel(QLVOprob_s* p, int space, int k) {
  const NameSpace& ns = p->names[space];
  std::string n = ns.size() > static_cast<size_t>(k) ? ns.raw(k) : std::string();
  const char* what = space == kQlvoNamesPwl ? "piecewise-linear constraint" : "general constraint";
  return fmt("%s %d ('%s')", what, k, (n.empty() ? defaultName(space, k) : n).c_str());
}

std::string colName(QLVOprob_s* p, int j) {
  const NameSpace& ns = p->names[kQlvoNamesCols];
  std::string n = ns.size() > static_cast<size_t>(j) ? ns.raw(j) : std::string();
  return fmt("column %d ('%s')", j, (n.empty() ? defaultName(kQlvoNamesCols, j) : n).c_str());
}

// Bounds a column can take in the solve (binaries within [0, 1], semi-continuous down to 0).
void bounds(QLVOprob_s* p, int j, double& lo, double& up) {
  lo = p->lb[j];
  up = p->ub[j];
  char t = p->ctype[j];
  if (t == 'B') lo = std::max(lo, 0.0), up = std::min(up, 1.0);
  if (t == 'S' || t == 'R') lo = std::min(lo, 0.0);
}

bool isBinary(QLVOprob_s* p, int j) {
  char t = p->ctype[j];
  return t == 'B' || (t == 'I' && p->lb[j] >= 0 && p->ub[j] <= 1);
}

double hv(double v) { return v >= kInf ? INFINITY : (v <= -kInf ? -INFINITY : v); }

// One operand of max / min: a column or a constant, with its finite range.
struct Operand {
  int col;  // -1: constant
  double lo, up;
};

// The encodings keep every row short whatever the number of breakpoints or operands: HiGHS's
// presolve (its dominated columns) walks, for each column, the shortest row the column is in, so a
// column found only in long rows makes it take time quadratic in their length (minutes for some ten
// thousand), in which it checks neither its time limit nor a stop.

// A piecewise-linear function is a list of pieces (segments, and single points where a jump leaves
// an end alone), each a convex combination of one or two breakpoints. The pieces go in groups of
// 256, or about the square root of their number when more, each group with breakpoints of its own (a breakpoint two
// pieces share within a group is one column); rows over a group stay near that length. The group
// is chosen by the binary code of its index, and the piece within it by the reflected binary (Gray)
// code of its place in the group, shared by all groups: two neighbouring pieces differ in one bit,
// so their common breakpoint is allowed when that bit takes either value. Binaries: the base-2
// logarithms of the number of groups and of the group size, together about that of the pieces.
struct Piece {
  double xa, ya, xb, yb;
};

int bitsFor(size_t count) {  // binaries that tell count choices apart
  int b = 0;
  while ((size_t{1} << b) < count) ++b;
  return b;
}

void encodePwl(QLVOprob_s* p, int k, ExtraModel& x, bool relax) {
  const PwlCon& c = p->input.pwl[k];
  size_t K = c.x.size();
  std::vector<Piece> segs;
  for (size_t q = 0; q + 1 < K; ++q)
    if (c.x[q] < c.x[q + 1]) segs.push_back({c.x[q], c.y[q], c.x[q + 1], c.y[q + 1]});
  auto slope = [](const Piece& s) { return (s.yb - s.ya) / (s.xb - s.xa); };
  double s0 = segs.empty() ? 0.0 : slope(segs.front()), s1 = segs.empty() ? 0.0 : slope(segs.back());
  // An end point that a jump separates from the rest (or a single point) is a piece of its own.
  if (K == 1 || c.x[0] == c.x[1]) segs.insert(segs.begin(), Piece{c.x[0], c.y[0], c.x[0], c.y[0]});
  if (K > 1 && c.x[K - 1] == c.x[K - 2]) segs.push_back(Piece{c.x[K - 1], c.y[K - 1], c.x[K - 1], c.y[K - 1]});
  // Beyond the breakpoints the first and last segments go on; that part needs finite bounds on x.
  double lo, up;
  bounds(p, c.col, lo, up);
  if (lo < c.x.front()) {
    if (infDown(lo))
      raise(kQlvoErrNotSupported,
            "%s: the encoding needs a finite lower bound on %s (it can lie below the first breakpoint)",
            itemLabel(p, kQlvoNamesPwl, k).c_str(), colName(p, c.col).c_str());
    segs.insert(segs.begin(), Piece{lo, c.y.front() - s0 * (c.x.front() - lo), c.x.front(), c.y.front()});
  }
  if (up > c.x.back()) {
    if (infUp(up))
      raise(kQlvoErrNotSupported,
            "%s: the encoding needs a finite upper bound on %s (it can lie above the last breakpoint)",
            itemLabel(p, kQlvoNamesPwl, k).c_str(), colName(p, c.col).c_str());
    segs.push_back(Piece{c.x.back(), c.y.back(), up, c.y.back() + s1 * (up - c.x.back())});
  }
  // Pieces outside x's bounds are left out, those across a bound cut at it: the weights then span the
  // graph over x's range alone (the relaxation is its convex hull). A piece ending at a bound keeps
  // its end point there (at a jump, one of the values f takes).
  if (lo <= up) {
    std::vector<Piece> in;
    for (Piece s : segs) {
      if (s.xb < lo || s.xa > up) continue;
      auto at = [&s](double v) { return s.ya + (s.yb - s.ya) * ((v - s.xa) / (s.xb - s.xa)); };
      if (s.xa < lo) s.ya = s.xb == lo ? s.yb : at(lo), s.xa = lo;
      if (s.xb > up) s.yb = s.xa == up ? s.ya : at(up), s.xb = up;
      in.push_back(s);
    }
    if (!in.empty()) segs.swap(in);
  }
  // A single point that ends a neighbouring piece adds nothing; left in, it would make a third piece
  // share that breakpoint, which the codes below cannot tell apart from others.
  auto point = [](const Piece& s) { return s.xa == s.xb && s.ya == s.yb; };
  std::vector<Piece> kept;
  for (size_t s = 0; s < segs.size(); ++s) {
    const Piece& sg = segs[s];
    bool inPrev = !kept.empty() && kept.back().xb == sg.xa && kept.back().yb == sg.ya;
    bool inNext = s + 1 < segs.size() && segs[s + 1].xa == sg.xa && segs[s + 1].ya == sg.ya;
    if (!point(sg) || (!inPrev && !inNext) || segs.size() == 1) kept.push_back(sg);
  }
  segs.swap(kept);
  size_t S = segs.size();
  size_t B = 256;  // group size: a power of two, at least the square root of S
  while (B * B < S) B *= 2;
  B = std::min(B, S);
  size_t G = (S + B - 1) / B;
  int inBits = bitsFor(B), groupBits = bitsFor(G);
  auto binary = [&] { return x.addCol(0, 1, !relax); };
  // weights allowed only when binary z is 1 (set) or 0 (clear)
  auto choose = [&](std::vector<Coef> set, std::vector<Coef> clear, int z) {
    if (!set.empty()) set.push_back(Coef{z, -1.0}), x.addRow(std::move(set), -INFINITY, 0);
    if (!clear.empty()) clear.push_back(Coef{z, 1.0}), x.addRow(std::move(clear), -INFINITY, 1);
  };
  std::vector<int> zIn(inBits), zGroup(groupBits);
  for (int& z : zIn) z = binary();
  for (int& z : zGroup) z = binary();
  // Over the groups: the weights add up to 1, the groups' x and y to the columns' values. With several
  // groups, x is measured from the least x of the pieces (ox; the row of x reads x - sum = ox), so
  // that the value 0 of an unchosen group's x column is an end of the range it takes when chosen,
  // never inside it. Measured from 0, a group whose x's lay across 0 had its column in [-20, 300] say,
  // and HiGHS's presolve declared feasible models infeasible with x at 0 (a 60,000-point saw from
  // x = 0, x >= -20 and a row x = 0).
  double ox = 0;
  if (G > 1) {
    ox = INFINITY;
    for (const Piece& sg : segs) ox = std::min({ox, sg.xa, sg.xb});
  }
  std::vector<Coef> weights, xs{Coef{c.col, 1.0}}, ys{Coef{c.res, 1.0}};
  std::vector<int> groupWeight;
  for (size_t g = 0; g < G; ++g) {
    size_t first = g * B, n = std::min(B, S - first);
    // The group's breakpoints; which of its pieces each one ends.
    std::vector<double> px, py;
    std::vector<std::pair<int, int>> of;  // the pieces (places in the group) using it; -1: none
    for (size_t s = 0; s < n; ++s) {
      const Piece& sg = segs[first + s];
      int here = static_cast<int>(s);
      if (s > 0 && segs[first + s - 1].xb == sg.xa && segs[first + s - 1].yb == sg.ya)
        of.back().second = here;  // shared with the piece before
      else
        px.push_back(sg.xa), py.push_back(sg.ya), of.push_back({here, -1});
      if (sg.xb != sg.xa || sg.yb != sg.ya) px.push_back(sg.xb), py.push_back(sg.yb), of.push_back({here, -1});
    }
    size_t m = px.size();
    std::vector<int> lam(m);
    for (int& l : lam) l = x.addCol(0, 1, false);
    std::vector<Coef> w, gx, gy;
    for (size_t i = 0; i < m; ++i) {
      w.push_back(Coef{lam[i], -1.0});
      gx.push_back(Coef{lam[i], ox - px[i]});
      gy.push_back(Coef{lam[i], -py[i]});
    }
    if (G == 1) {  // the group's sums are the function's
      for (Coef& e : w) e.val = 1.0;
      x.addRow(std::move(w), 1, 1);
      xs.insert(xs.end(), gx.begin(), gx.end());
      ys.insert(ys.end(), gy.begin(), gy.end());
    } else {  // the group's weight, x - ox and y as columns: 0 or values within its range
      double xb = *std::max_element(px.begin(), px.end()) - ox;
      double ya = std::min(0.0, *std::min_element(py.begin(), py.end()));
      double yb = std::max(0.0, *std::max_element(py.begin(), py.end()));
      int wc = x.addCol(0, 1, false), xc = x.addCol(0, xb, false), yc = x.addCol(ya, yb, false);
      w.insert(w.begin(), Coef{wc, 1.0});
      gx.insert(gx.begin(), Coef{xc, 1.0});
      gy.insert(gy.begin(), Coef{yc, 1.0});
      x.addRow(std::move(w), 0, 0);
      x.addRow(std::move(gx), 0, 0);
      x.addRow(std::move(gy), 0, 0);
      weights.push_back(Coef{wc, 1.0});
      xs.push_back(Coef{xc, -1.0});
      ys.push_back(Coef{yc, -1.0});
      groupWeight.push_back(wc);
    }
    // The piece within the group: a breakpoint whose pieces all have bit b of their Gray code set
    // is allowed only when zIn[b] is 1, one whose pieces all have it clear only when it is 0.
    for (int b = 0; b < inBits; ++b) {
      std::vector<Coef> set, clear;
      for (size_t i = 0; i < m; ++i) {
        auto bit = [&](int s) { return ((s ^ (s >> 1)) >> b) & 1; };
        int v = bit(of[i].first);
        if (of[i].second >= 0 && bit(of[i].second) != v) continue;
        (v ? set : clear).push_back(Coef{lam[i], 1.0});
      }
      choose(std::move(set), std::move(clear), zIn[b]);
    }
  }
  if (G > 1) {
    x.addRow(std::move(weights), 1, 1);
    // the group: its weight allowed only when the binaries spell its index
    for (int b = 0; b < groupBits; ++b) {
      std::vector<Coef> set, clear;
      for (size_t g = 0; g < G; ++g) ((g >> b) & 1 ? set : clear).push_back(Coef{groupWeight[g], 1.0});
      choose(std::move(set), std::move(clear), zGroup[b]);
    }
  }
  x.addRow(std::move(xs), ox, ox);
  x.addRow(std::move(ys), 0, 0);
}

void encodeGen(QLVOprob_s* p, int k, ExtraModel& x, bool relax) {
  const GenCon& g = p->input.gen[k];
  int y = g.res;
  auto need = [&](int j, bool upper) {
    raise(kQlvoErrNotSupported, "%s (%s): the encoding needs a finite %s bound on %s",
          itemLabel(p, kQlvoNamesGencons, k).c_str(), kGenNames[g.type], upper ? "upper" : "lower",
          colName(p, j).c_str());
  };
  auto ofCol = [](int j) { return std::vector<Coef>{Coef{j, 1.0}}; };
  if (g.type == 2 || g.type == 3) {  // and / or of binaries (values are constants 0 / 1)
    for (int j : g.cols)
      if (!isBinary(p, j))
        raise(kQlvoErrNotSupported, "%s (%s): %s is not binary", itemLabel(p, kQlvoNamesGencons, k).c_str(),
              kGenNames[g.type], colName(p, j).c_str());
    if (!isBinary(p, y))
      raise(kQlvoErrNotSupported, "%s (%s): its resultant %s is not binary", itemLabel(p, kQlvoNamesGencons, k).c_str(),
            kGenNames[g.type], colName(p, y).c_str());
    bool isAnd = g.type == 2;
    double cnst = isAnd ? 1 : 0;  // and: the least constant; or: the greatest
    for (double v : g.vals) cnst = isAnd ? std::min(cnst, v != 0 ? 1.0 : 0.0) : std::max(cnst, v != 0 ? 1.0 : 0.0);
    // a constant 0 forces the and to 0, a 1 the or to 1; the others leave the columns to decide
    if (g.cols.empty() || cnst == (isAnd ? 0 : 1)) {
      x.addRow(ofCol(y), cnst, cnst);
      return;
    }
    // pairwise up a balanced tree, the inner values continuous (integral where their operands are):
    // and: m <= a, m <= b, m >= a + b - 1; or: m >= a, m >= b, m <= a + b
    std::vector<int> level(g.cols);
    while (level.size() > 1) {
      std::vector<int> next;
      for (size_t q = 0; q + 1 < level.size(); q += 2) {
        int a = level[q], b = level[q + 1];
        int m = level.size() == 2 ? y : x.addCol(0, 1, false);
        for (int o : {a, b})
          x.addRow({Coef{m, 1.0}, Coef{o, -1.0}}, isAnd ? -INFINITY : 0, isAnd ? 0 : INFINITY);
        if (isAnd)
          x.addRow({Coef{m, 1.0}, Coef{a, -1.0}, Coef{b, -1.0}}, -1, INFINITY);
        else
          x.addRow({Coef{m, 1.0}, Coef{a, -1.0}, Coef{b, -1.0}}, -INFINITY, 0);
        next.push_back(m);
      }
      if (level.size() % 2) next.push_back(level.back());
      level.swap(next);
    }
    if (level[0] != y) x.addRow({Coef{y, 1.0}, Coef{level[0], -1.0}}, 0, 0);  // a single column
    return;
  }
  if (g.type == 4) {  // abs of one column
    if (g.cols.size() != 1 || !g.vals.empty())
      raise(kQlvoErrInvalidArgument, "%s (abs) takes exactly one column and no value",
            itemLabel(p, kQlvoNamesGencons, k).c_str());
    int j = g.cols[0];
    double lo, up;
    bounds(p, j, lo, up);
    if (lo >= 0) {
      x.addRow({Coef{y, 1.0}, Coef{j, -1.0}}, 0, 0);
      return;
    }
    if (up <= 0) {
      x.addRow({Coef{y, 1.0}, Coef{j, 1.0}}, 0, 0);
      return;
    }
    if (infDown(lo)) need(j, false);
    if (infUp(up)) need(j, true);
    // z = 1: x >= 0 and y = x; z = 0: x <= 0 and y = -x
    int z = x.addCol(0, 1, !relax);
    x.addRow({Coef{y, 1.0}, Coef{j, -1.0}}, 0, INFINITY);
    x.addRow({Coef{y, 1.0}, Coef{j, 1.0}}, 0, INFINITY);
    x.addRow({Coef{y, 1.0}, Coef{j, -1.0}, Coef{z, 2 * (-lo)}}, -INFINITY, 2 * (-lo));  // y <= x + 2|lo|(1 - z)
    x.addRow({Coef{y, 1.0}, Coef{j, 1.0}, Coef{z, -2 * up}}, -INFINITY, 0);             // y <= -x + 2 up z
    x.addRow({Coef{j, 1.0}, Coef{z, lo}}, lo, INFINITY);                                // x >= lo (1 - z)
    x.addRow({Coef{j, 1.0}, Coef{z, -up}}, -INFINITY, 0);                               // x <= up z
    return;
  }
  // max (type 0) / min (type 1) of columns and values
  bool isMax = g.type == 0;
  std::vector<Operand> ops;
  for (int j : g.cols) {
    double lo, up;
    bounds(p, j, lo, up);
    ops.push_back({j, lo, up});
  }
  if (!g.vals.empty()) {  // the values count as their best one
    double v = g.vals[0];
    for (double w : g.vals) v = isMax ? std::max(v, w) : std::min(v, w);
    ops.push_back({-1, v, v});
  }
  if (ops.empty())
    raise(kQlvoErrInvalidArgument, "%s (%s) has no column and no value", itemLabel(p, kQlvoNamesGencons, k).c_str(),
          kGenNames[g.type]);
  auto diff = [&](const Operand& o, double ysign) {  // y - o (ysign 1) as a row, and its constant side
    std::vector<Coef> c{Coef{y, ysign}};
    if (o.col >= 0) c.push_back(Coef{o.col, -ysign});
    return c;
  };
  if (ops.size() == 1) {
    const Operand& o = ops[0];
    double cst = o.col >= 0 ? 0 : o.lo;
    x.addRow(diff(o, 1), cst, cst);
    return;
  }
  // The big-M rows need finite bounds on every column operand.
  for (const Operand& o : ops)
    if (o.col >= 0) {
      if (infUp(o.up)) need(o.col, true);
      if (infDown(o.lo)) need(o.col, false);
    }
  // The maximum of pairs up a balanced tree (a min is the max of the negated operands, sg = -1): a
  // column m for each pair's maximum, m >= a, m >= b, and a binary z choosing which it equals:
  // m <= a + M_a (1 - z), m <= b + M_b z, with M_o = U - (least value of o), U the pair's greatest.
  const double sg = isMax ? 1 : -1;
  struct Node {
    int col;     // -1: the constant cst
    double cst;  // in the negated values for a min, as lo and up
    double lo, up;
  };
  std::vector<Node> level;
  for (const Operand& o : ops)
    level.push_back(o.col >= 0 ? Node{o.col, 0, isMax ? o.lo : -o.up, isMax ? o.up : -o.lo}
                               : Node{-1, sg * o.lo, sg * o.lo, sg * o.lo});
  // sg x_m - o + zc z within [lo, up]
  auto row = [&](int m, const Node& o, int z, double zc, double lo, double up) {
    std::vector<Coef> c{Coef{m, sg}};
    if (o.col >= 0)
      c.push_back(Coef{o.col, -sg});
    else
      lo += o.cst, up += o.cst;
    if (zc != 0) c.push_back(Coef{z, zc});
    x.addRow(std::move(c), lo, up);
  };
  while (level.size() > 1) {
    std::vector<Node> next;
    for (size_t q = 0; q + 1 < level.size(); q += 2) {
      const Node &a = level[q], &b = level[q + 1];
      double lo = std::max(a.lo, b.lo), up = std::max(a.up, b.up);
      int m = level.size() == 2 ? y : x.addCol(isMax ? lo : -up, isMax ? up : -lo, false);
      int z = x.addCol(0, 1, !relax);
      row(m, a, z, 0, 0, INFINITY);
      row(m, b, z, 0, 0, INFINITY);
      row(m, a, z, up - a.lo, -INFINITY, up - a.lo);
      row(m, b, z, -(up - b.lo), -INFINITY, 0);
      next.push_back(Node{m, 0, lo, up});
    }
    if (level.size() % 2) next.push_back(level.back());
    level.swap(next);
  }
}

void checkCols(QLVOprob_s* p, const int* cols, int64_t n, const char* what) {
  for (int64_t k = 0; k < n; ++k) checkCol(p, cols[k], what);
}

void addPwlImpl(QLVOprob_s* p, int npwl, int64_t npoints, const int* col, const int* res, const int64_t* start,
                const double* xv, const double* yv) {
  if (npwl < 0 || npoints < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (npwl == 0) return;
  needPtr(col, "colind");
  needPtr(res, "resultant");
  needPtr(start, "start");
  if (npoints > 0) {
    needPtr(xv, "xval");
    needPtr(yv, "yval");
  }
  std::vector<PwlCon> add(npwl);
  for (int k = 0; k < npwl; ++k) {
    checkCol(p, col[k], "column");
    checkCol(p, res[k], "resultant");
    int64_t b = start[k], e = k + 1 < npwl ? start[k + 1] : npoints;
    if (b < 0 || e < b || e > npoints)
      raise(kQlvoErrInvalidArgument, "start of piecewise-linear constraint %d is out of order or past the points", k);
    if (e == b) raise(kQlvoErrInvalidArgument, "piecewise-linear constraint %d has no breakpoint", k);
    PwlCon& c = add[k];
    c.col = col[k];
    c.res = res[k];
    for (int64_t q = b; q < e; ++q) {
      checkFinite(xv[q], "breakpoint x value");
      checkFinite(yv[q], "breakpoint y value");
      if (std::fabs(xv[q]) >= kInf || std::fabs(yv[q]) >= kInf)
        raise(kQlvoErrInvalidArgument, "breakpoint %lld of piecewise-linear constraint %d is infinite",
              (long long)(q - b), k);
      if (q > b && xv[q] < xv[q - 1])
        raise(kQlvoErrInvalidArgument, "the x values of piecewise-linear constraint %d decrease", k);
      if (q > b + 1 && xv[q] == xv[q - 1] && xv[q] == xv[q - 2])
        raise(kQlvoErrInvalidArgument, "piecewise-linear constraint %d has three breakpoints at one x value", k);
      c.x.push_back(xv[q]);
      c.y.push_back(yv[q]);
    }
  }
  for (auto& c : add) p->input.pwl.push_back(std::move(c));
  p->names[kQlvoNamesPwl].resize(p->input.pwl.size());
}

void addGenImpl(QLVOprob_s* p, int ngc, int64_t ncols, int64_t nvals, const int* type, const int* res,
                const int64_t* colstart, const int* colind, const int64_t* valstart, const double* val) {
  if (ngc < 0 || ncols < 0 || nvals < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (ngc == 0) return;
  needPtr(type, "contype");
  needPtr(res, "resultant");
  needPtr(colstart, "colstart");
  if (ncols > 0) needPtr(colind, "colind");
  if (nvals > 0) {
    needPtr(valstart, "valstart");
    needPtr(val, "val");
  }
  std::vector<GenCon> add(ngc);
  for (int k = 0; k < ngc; ++k) {
    if (type[k] < 0 || type[k] > 4) raise(kQlvoErrInvalidArgument, "general constraint type %d is not 0..4", type[k]);
    checkCol(p, res[k], "resultant");
    GenCon& g = add[k];
    g.type = type[k];
    g.res = res[k];
    int64_t b = colstart[k], e = k + 1 < ngc ? colstart[k + 1] : ncols;
    if (b < 0 || e < b || e > ncols)
      raise(kQlvoErrInvalidArgument, "colstart of general constraint %d is out of order", k);
    checkCols(p, colind + b, e - b, "column");
    g.cols.assign(colind + b, colind + e);
    if (nvals > 0) {
      int64_t vb = valstart[k], ve = k + 1 < ngc ? valstart[k + 1] : nvals;
      if (vb < 0 || ve < vb || ve > nvals)
        raise(kQlvoErrInvalidArgument, "valstart of general constraint %d is out of order", k);
      for (int64_t q = vb; q < ve; ++q) {
        checkFinite(val[q], "value");
        if (std::fabs(val[q]) >= kInf) raise(kQlvoErrInvalidArgument, "value of general constraint %d is infinite", k);
      }
      g.vals.assign(val + vb, val + ve);
    }
    if (g.type == 4 && (g.cols.size() != 1 || !g.vals.empty()))
      raise(kQlvoErrInvalidArgument, "general constraint %d (abs) takes exactly one column and no value", k);
    if (g.cols.empty() && g.vals.empty())
      raise(kQlvoErrInvalidArgument, "general constraint %d has no column and no value", k);
  }
  for (auto& g : add) p->input.gen.push_back(std::move(g));
  p->names[kQlvoNamesGencons].resize(p->input.gen.size());
}

template <class T>
void delItems(QLVOprob_s* p, std::vector<T>& v, int space, int n, const int* ind, const char* what) {
  std::vector<char> del = deletionMask(n, ind, static_cast<int>(v.size()), what);
  eraseMask(v, del);
  p->names[space].resize(del.size());
  p->names[space].eraseMask(del);
}

}  // namespace

bool hasSpecial(const QLVOprob_s* p) { return !p->input.pwl.empty() || !p->input.gen.empty(); }

void buildSpecial(QLVOprob_s* p, ExtraModel& x, bool relax) {
  for (int k = 0; k < static_cast<int>(p->input.pwl.size()); ++k) encodePwl(p, k, x, relax);
  for (int k = 0; k < static_cast<int>(p->input.gen.size()); ++k) encodeGen(p, k, x, relax);
  for (auto& [h, c] : p->input.pool) {
    if (!c.managed) continue;
    double lo = c.rtype == 'L' ? -INFINITY : hv(c.rhs), up = c.rtype == 'G' ? INFINITY : hv(c.rhs);
    x.addRow(c.coefs, lo, up);
  }
}

void inputCheckDelCols(QLVOprob_s* p, const std::vector<char>& del) {
  for (size_t k = 0; k < p->input.pwl.size(); ++k) {
    const PwlCon& c = p->input.pwl[k];
    for (int j : {c.col, c.res})
      if (del[j])
        raise(kQlvoErrInvalidArgument, "%s is used by %s; delete that first", colName(p, j).c_str(),
              itemLabel(p, kQlvoNamesPwl, static_cast<int>(k)).c_str());
  }
  for (size_t k = 0; k < p->input.gen.size(); ++k) {
    const GenCon& g = p->input.gen[k];
    std::vector<int> used = g.cols;
    used.push_back(g.res);
    for (int j : used)
      if (del[j])
        raise(kQlvoErrInvalidArgument, "%s is used by %s; delete that first", colName(p, j).c_str(),
              itemLabel(p, kQlvoNamesGencons, static_cast<int>(k)).c_str());
  }
}

}  // namespace qlvo

// ---- entry points -------------------------------------------------------------------------------

extern "C" QLVO_API int QLVOaddpwlcons64(QLVOprob prob, int npwl, int64_t npoints, const int* colind,
                                         const int* resultant, const int64_t* start, const double* xval,
                                         const double* yval) {
  return guard(prob, "QLVOaddpwlcons64", kModify, [&] {
    addPwlImpl(prob, npwl, npoints, colind, resultant, start, xval, yval);
    return 0;
  });
}

extern "C" QLVO_API int QLVOaddpwlcons64_witharraysizes(QLVOprob prob, int npwl, int64_t npoints, const int* colind,
                                                        int64_t colind_n, const int* resultant, int64_t resultant_n,
                                                        const int64_t* start, int64_t start_n, const double* xval,
                                                        int64_t xval_n, const double* yval, int64_t yval_n) {
  return guard(prob, "QLVOaddpwlcons64_witharraysizes", kModify, [&] {
    if (npwl > 0) {
      checkSize(colind_n, npwl, "colind");
      checkSize(resultant_n, npwl, "resultant");
      checkSize(start_n, npwl, "start");
    }
    if (npoints > 0) {
      checkSize(xval_n, npoints, "xval");
      checkSize(yval_n, npoints, "yval");
    }
    addPwlImpl(prob, npwl, npoints, colind, resultant, start, xval, yval);
    return 0;
  });
}

// Deletions of piecewise-linear and general constraints: the plain and the sized entry point.
#define DEL_ITEMS(fn, member, space, what)                                                           \
  extern "C" QLVO_API int fn(QLVOprob prob, int n, const int* idx) {                                 \
    return guard(prob, #fn, kModify, [&] {                                                           \
      delItems(prob, prob->input.member, space, n, idx, what);                                       \
      return 0;                                                                                      \
    });                                                                                              \
  }                                                                                                  \
  extern "C" QLVO_API int fn##_witharraysizes(QLVOprob prob, int n, const int* idx, int64_t idx_n) { \
    return guard(prob, #fn "_witharraysizes", kModify, [&] {                                         \
      if (n > 0) checkSize(idx_n, n, "index array");                                                 \
      delItems(prob, prob->input.member, space, n, idx, what);                                       \
      return 0;                                                                                      \
    });                                                                                              \
  }
DEL_ITEMS(QLVOdelpwlcons, pwl, kQlvoNamesPwl, "piecewise-linear constraint")
DEL_ITEMS(QLVOdelgencons, gen, kQlvoNamesGencons, "general constraint")

extern "C" QLVO_API int QLVOgetpwlcons64_witharraysizes(QLVOprob prob, int* colind, int64_t colind_n, int* resultant,
                                                        int64_t resultant_n, int64_t* start, int64_t start_n,
                                                        double* xval, int64_t xval_n, double* yval, int64_t yval_n,
                                                        int64_t maxpoints, int64_t* npoints, int first, int last) {
  return guard(prob, "QLVOgetpwlcons64_witharraysizes", kRead, [&] {
    auto& v = prob->input.pwl;
    checkRange(first, last, static_cast<int>(v.size()), "piecewise-linear constraints");
    int64_t total = 0;
    for (int k = first; k <= last; ++k) total += static_cast<int64_t>(v[k].x.size());
    if (npoints) *npoints = total;
    int n = last - first + 1;
    if (colind) {
      checkSize(colind_n, n, "colind");
      for (int k = 0; k < n; ++k) colind[k] = v[first + k].col;
    }
    if (resultant) {
      checkSize(resultant_n, n, "resultant");
      for (int k = 0; k < n; ++k) resultant[k] = v[first + k].res;
    }
    if (start) {
      checkSize(start_n, n + 1, "start");
      int64_t pos = 0;
      for (int k = 0; k < n; ++k) start[k] = pos, pos += static_cast<int64_t>(v[first + k].x.size());
      start[n] = pos;
    }
    if ((xval || yval) && maxpoints > 0) {
      if (maxpoints < total)
        raise(kQlvoErrBufferTooSmall, "room for %lld points, %lld needed", (long long)maxpoints, (long long)total);
      int64_t pos = 0;
      if (xval) checkSize(xval_n, total, "xval");
      if (yval) checkSize(yval_n, total, "yval");
      for (int k = first; k <= last; ++k)
        for (size_t q = 0; q < v[k].x.size(); ++q, ++pos) {
          if (xval) xval[pos] = v[k].x[q];
          if (yval) yval[pos] = v[k].y[q];
        }
    }
    return 0;
  });
}

extern "C" QLVO_API int QLVOaddgencons64(QLVOprob prob, int ngc, int64_t ncols, int64_t nvals, const int* contype,
                                         const int* resultant, const int64_t* colstart, const int* colind,
                                         const int64_t* valstart, const double* val) {
  return guard(prob, "QLVOaddgencons64", kModify, [&] {
    addGenImpl(prob, ngc, ncols, nvals, contype, resultant, colstart, colind, valstart, val);
    return 0;
  });
}

extern "C" QLVO_API int QLVOaddgencons64_witharraysizes(QLVOprob prob, int ngc, int64_t ncols, int64_t nvals,
                                                        const int* contype, int64_t contype_n, const int* resultant,
                                                        int64_t resultant_n, const int64_t* colstart,
                                                        int64_t colstart_n, const int* colind, int64_t colind_n,
                                                        const int64_t* valstart, int64_t valstart_n, const double* val,
                                                        int64_t val_n) {
  return guard(prob, "QLVOaddgencons64_witharraysizes", kModify, [&] {
    if (ngc > 0) {
      checkSize(contype_n, ngc, "contype");
      checkSize(resultant_n, ngc, "resultant");
      checkSize(colstart_n, ngc, "colstart");
      if (valstart) checkSize(valstart_n, ngc, "valstart");
    }
    if (ncols > 0) checkSize(colind_n, ncols, "colind");
    if (nvals > 0) checkSize(val_n, nvals, "val");
    addGenImpl(prob, ngc, ncols, nvals, contype, resultant, colstart, colind, valstart, val);
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetgencons64_witharraysizes(QLVOprob prob, int* contype, int64_t contype_n, int* resultant,
                                                        int64_t resultant_n, int64_t* colstart, int64_t colstart_n,
                                                        int* colind, int64_t colind_n, int64_t colcap, int64_t* ncols,
                                                        int64_t* valstart, int64_t valstart_n, double* val,
                                                        int64_t val_n, int64_t valcap, int64_t* nvals, int first,
                                                        int last) {
  return guard(prob, "QLVOgetgencons64_witharraysizes", kRead, [&] {
    auto& v = prob->input.gen;
    checkRange(first, last, static_cast<int>(v.size()), "general constraints");
    int n = last - first + 1;
    int64_t tc = 0, tv = 0;
    for (int k = first; k <= last; ++k)
      tc += static_cast<int64_t>(v[k].cols.size()), tv += static_cast<int64_t>(v[k].vals.size());
    if (ncols) *ncols = tc;
    if (nvals) *nvals = tv;
    if (contype) {
      checkSize(contype_n, n, "contype");
      for (int k = 0; k < n; ++k) contype[k] = v[first + k].type;
    }
    if (resultant) {
      checkSize(resultant_n, n, "resultant");
      for (int k = 0; k < n; ++k) resultant[k] = v[first + k].res;
    }
    int64_t pc = 0, pv = 0;
    if (colstart) checkSize(colstart_n, n + 1, "colstart");
    if (valstart) checkSize(valstart_n, n + 1, "valstart");
    bool cols = colind && colcap > 0, vals = val && valcap > 0;
    if (cols) {
      if (colcap < tc)
        raise(kQlvoErrBufferTooSmall, "room for %lld columns, %lld needed", (long long)colcap, (long long)tc);
      checkSize(colind_n, tc, "colind");
    }
    if (vals) {
      if (valcap < tv)
        raise(kQlvoErrBufferTooSmall, "room for %lld values, %lld needed", (long long)valcap, (long long)tv);
      checkSize(val_n, tv, "val");
    }
    for (int k = 0; k < n; ++k) {
      const GenCon& g = v[first + k];
      if (colstart) colstart[k] = pc;
      if (valstart) valstart[k] = pv;
      for (int j : g.cols) {
        if (cols) colind[pc] = j;
        ++pc;
      }
      for (double w : g.vals) {
        if (vals) val[pv] = w;
        ++pv;
      }
    }
    if (colstart) colstart[n] = pc;
    if (valstart) valstart[n] = pv;
    return 0;
  });
}

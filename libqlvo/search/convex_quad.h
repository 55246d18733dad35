// The convex quadratic parts of a mixed-integer problem the search relaxes by tangent planes
// (convex.cpp), the model with its integers fixed (settle.cpp), and the objective's unit for the time
// of a search (objective_unit.cpp).
#pragma once

#include "internal.h"

#include <memory>
#include <vector>

namespace qlvo {

struct HModel;

// The convex quadratic parts of a mixed-integer problem that the search relaxes by tangent planes
// (convex.cpp): the objective's form, whose value the model's column tcol holds, and the quadratic
// rows, whose sides the model leaves free.
struct ConvexQuad {
  struct Term {
    int i, j;
    double v;
  };
  struct Row {
    int row = 0;
    QuadRowKind kind = kQuadRowNotConvex;
    double side = 0;  // the bound: above (convex below, cone: 0) or below (concave above)
    std::vector<Coef> lin;
    std::vector<Term> q;  // x'Qx: v x_i^2 on the diagonal, 2 v x_i x_j off it
    int t = -1;           // a cone's column and the root of its coefficient
    double ct = 0;
  };
  // The objective's form q(x) (v/2 x_i^2 on the diagonal, v x_i x_j off it) split into blocks of
  // columns its terms link, each held by a column of its own: the planes of a separable form are
  // planes of one column each, which meet the form with a few of them.
  struct Block {
    std::vector<Term> terms;
    int tcol = -1;
  };
  int sense = 1;
  std::vector<Block> blocks;  // none: a linear objective
  std::vector<Row> rows;
  // a block's value; g (sized to the columns), when given, receives its gradient added in
  double value(const Block& b, const double* x, std::vector<double>* g) const;
  double objective(const double* x) const;
  // the row's linear and quadratic activity; g receives its gradient added in
  double activity(const Row& r, const double* x, std::vector<double>* g) const;
  double violation(const Row& r, const double* x) const;  // positive: violated (a cone's in its norm)
  bool rowsHold(const double* x, double feasTol) const;
};
// The model as an LP (with a convex quadratic objective's Hessian when quad has one: its own
// columns then cost nothing), minimised, every column's bounds [0, 0] until set (settle.cpp). unit: the
// factor of m's costs (the search's keyUnit), which the Hessian then takes as well. scale: each
// column's unit in the instance (a power of two; the instance's column j is x_j / scale[j]), set
// with a Hessian so that its diagonal is about 1 (empty: every column's 1); fixedIntegerBounds and
// fixedIntegerSolution convert.
void* fixedIntegerModel(QLVOprob_s* p, const struct HModel& m, const ConvexQuad* quad, int threads, double unit,
                        std::vector<double>& scale);
void fixedIntegerBounds(void* h, const std::vector<double>& scale, std::vector<double> l, std::vector<double> u);
void fixedIntegerSolution(void* h, const std::vector<double>& scale, std::vector<double>& out);
// p's quadratic objective and rows when each is convex (the objective in p's sense, the rows by
// quadRowKind) and no nonlinear formula is present; else null.
std::shared_ptr<ConvexQuad> convexQuadOf(QLVOprob_s* p);

// The model's objective (costs, constant) and the quadratic blocks' forms, for the time of a search,
// multiplied by 2^exponent (0: as they are), and the node LP's column units. The model's costs are
// restored after.
//
// A continuous column with curvature of its own (v/2 x^2 in a block, v > 0) takes the unit 2^e that
// brings its curvature in the objective's unit to [1, 4) (e = -ilogb(v 2^exponent) / 2, rounded
// towards 0) when that is far from 1, another continuous column the unit of its reach when that is
// far from 1 (reachUnits, as HiGHS's MIP run takes it), every other column 1: HiGHS measures an LP's reduced costs against an absolute
// tolerance, and a column whose curvature is far below the others' (its unit 2^20 times theirs)
// takes planes whose entries fall below it while the column's reach times them is the objective's
// whole size: the LP then ends at a vertex that is not its optimum, its key no bound (a node's
// region dropped that held the optimum). In these units each plane's entry measures the objective's
// change over the column's own reach (powers of two: the LP is the model exactly).
//
// The exponent is that of the coefficients the units leave as they are (the other columns' costs
// in their units, the terms between them; all of them when there are none): the power of two that
// brings the largest to about 1, the smallest kept at 2^kLeastCostExp or more (a linear objective's
// too, only when that is above 0). scaled: the blocks' forms at that exponent (left as it is without quad).
struct ObjectiveUnit {
  HModel& m;
  int exponent = 0;
  std::vector<double> units;  // the node LP's column units
  std::vector<double> cost;
  double offset = 0;
  ObjectiveUnit(HModel& m_, const ConvexQuad* quad, ConvexQuad& scaled);
  ~ObjectiveUnit();
};

}  // namespace qlvo

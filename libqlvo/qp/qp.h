// Continuous convex QPs: the model as both methods see it, the check of an answer (qp_check.cpp), the
// exact finish of an answer on its active set (qp_finish.cpp, solving on qp_active.cpp, the flat
// directions of its faces by projection in qp_flat.cpp), the rays of
// descent (qp_ray.cpp, qp_unbounded.cpp), the rows' feasibility by their LP (qp_infeasible.cpp), the
// library's interior point method on the model (qp_interior.cpp), an answer's multipliers of the right
// signs (qp_signs.cpp) and the choice between it and HiGHS's QP solver (qp_route.cpp).
// Everything is in HiGHS's space: the minimisation the HModel holds (a maximised QP negated), and
// HiGHS's multipliers: reduced costs z = c + Qx - A'y, a row or column held at its lower side with
// a multiplier >= 0, at its upper side <= 0.
#pragma once

#include "highs/highs.h"
#include "slp/linalg.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qlvo {

// min c'x + 1/2 x'Qx + offset over rlo <= Ax <= rup, clo <= x <= cup (infinite sides +-INFINITY or
// beyond +-kInf). A column-wise (start: n + 1 entries); Q by its lower triangle column-wise (column
// j: rows >= j; qstart: n + 1 entries). The arrays are the HModel's; they live as long as it does.
struct QpData {
  int n = 0, m = 0;
  const double *cost = nullptr, *clo = nullptr, *cup = nullptr, *rlo = nullptr, *rup = nullptr;
  const int* astart = nullptr;
  const int* aidx = nullptr;
  const double* aval = nullptr;
  std::vector<int> qstart;
  const int* qidx = nullptr;
  const double* qval = nullptr;
  double offset = 0;
  // The QP's units (qpScaling): column j in colScale[j] (empty: 1) and the objective in 1 / objScale
  // (the finish solves in these); every column in colUnit and the objective in 1 / evenObjUnit (the
  // check measures in these).
  std::vector<double> colScale;
  double objScale = 1;
  double colUnit = 1, evenObjUnit = 1;

  // out = Q x (n entries)
  void qTimes(const double* x, double* out) const;
  // out = A x (m entries)
  void aTimes(const double* x, double* out) const;
  double objective(const double* x) const;
};
// A sum kept in two doubles (hi + lo, error free additions): every term's rounding is carried on.
struct QpTwoSum {
  double hi = 0, lo = 0;
  void add(double v) {
    double s = hi + v, b = s - hi;
    lo += (hi - (s - b)) + (v - b);
    hi = s;
  }
  // a * b added without its rounding (the product's low part from a fused multiply-add)
  void addProduct(double a, double b) {
    double p = a * b;
    add(p);
    add(std::fma(a, b, -p));
  }
  double value() const { return hi + lo; }
};
// count entries of p (null when count is 0) in an array of at least one entry (HiGHS's calls take
// their arrays' addresses even when empty)
template <class To, class From>
std::vector<To> qpPadded(const From* p, int count) {
  std::vector<To> v(std::max(count, 1), To{});
  if (count > 0) std::copy(p, p + count, v.begin());
  return v;
}
// The model's arrays as QpData (the model holds its arrays: not released), its units set (qpScaling).
QpData qpData(const HModel& m);

// The units of a QP (qp_scale.cpp): per column the inverse of its largest row coefficient (else its
// bounds' magnitude, else its cost over its curvature, else 1), within 100 times the median of them
// (colUnit); for the objective the inverse of its largest cost or curvature in those units, or with
// every column in colUnit. Scaling the objective by s, or every column by t, scales them alike, so
// that a measure taken in these units does not change.
void qpScaling(QpData& d);

// A QP in the units of another (x = colScale x~, objective objScale f): its own arrays (the rows'
// sides and the matrices' patterns are the original's), units 1.
struct QpScaled {
  QpData d;
  std::vector<double> col;  // the original's colScale (1 where it had none)
  double obj = 1;
  std::vector<double> cost, clo, cup, aval, qval;
  // x, y, z (any may be null) from the original's units into these and back
  void in(double* x, double* y, double* z) const;
  void out(double* x, double* y, double* z) const;
};
// Which units: every column in its own (colScale) and the objective in objScale; every column in
// colUnit and the objective in evenObjUnit; the columns as the model has them and the objective in
// evenObjUnit; the model's own (qpScaled copies it as it is); balanced (qpBalanced, not qpScaled).
enum class QpUnits { kOwn, kEven, kObjective, kModel, kBalanced };
void qpScaled(const QpData& d, QpScaled& s, QpUnits units = QpUnits::kOwn);
// The QP in balanced units (qp_scale.cpp): its columns as A's rows and columns equilibrated together
// leave them, the objective's largest cost or curvature then near 1
void qpBalanced(const QpData& d, QpScaled& s);
// Where the Hessian's diagonal spreads kCurvatureSpread times as far in one of the model's and the
// balanced units as in the other (qp_scale.cpp): kModelApart, the model's columns scaled far apart and
// its units misleading; kBalancedApart, an LP beside a block of curvatures whose rows' entries spread
// over many decades, the balanced units drawn from those entries misleading
enum class QpCurvedUnits { kAlike, kModelApart, kBalancedApart };
QpCurvedUnits qpCurvedUnits(const QpData& d);

// A QP with what its bounds and single rows settle taken out (qp_presolve.cpp): columns pinned to a
// point (their bounds, or a row of that column alone with a bound, meet there, also crossing by
// rounding), columns in no row and of no curvature (at a bound, or 0 when of no cost), rows of one
// column (made its bounds), rows with no column left and free rows, rows that are multiples of
// another left (one row with the sides they all allow). The reduced model's own arrays; its columns
// and rows in the original's order.
struct QpReduced {
  QpData d;
  int n0 = 0, m0 = 0;          // the original's size
  std::vector<int> col, row;   // the original's index of each column and row left
  std::vector<double> x;       // per original column the value of one taken out
  std::vector<int> order;      // the columns taken out, in that order
  std::vector<int> loFrom, upFrom;  // per original column the row that gave its lower, upper bound (-1: none)
  std::vector<double> rowCoef;      // per original row made a bound, its column's coefficient
  // per original row that is a multiple of others: the row left for them all (joins; -1: none), its
  // factor (the row = rowFactor times that one), and for the row left which row gives its lower and
  // upper side (sideLo, sideUp; -1: none)
  std::vector<int> joins, sideLo, sideUp;
  std::vector<double> rowFactor;
  // the free columns of no curvature taken out through the one row they were left in (in that order):
  // the column, its row, the row's multiplier (the column's cost then over its coefficient) and the
  // row's side its value meets (-1 lower, 1 upper, 0 none: a column of no cost in a row of sides
  // apart, which meets the row wherever the others leave it)
  std::vector<int> subCol, subRow;
  std::vector<double> subY;
  std::vector<signed char> subSide;
  std::vector<double> cost, clo, cup, rlo, rup, aval, qval;
  std::vector<int> astart, aidx, qidx;
};
// False when nothing is taken out, or the rows and bounds conflict on the way (left to the methods).
bool qpPresolve(const QpData& d, QpReduced& r);
// The rows left (rowGone 0) that are multiples of another on the columns left (colGone 0): per row
// the row it joins (itself for the one each group joins, the row of the largest entries; -1 for
// rows in no group or not left) and the factor (row = factor times the one it joins). Rows given
// row-wise (start, idx, val; columns ascending).
void qpParallelRows(int m, const std::vector<int>& start, const std::vector<int>& idx, const std::vector<double>& val,
                    const std::vector<char>& colGone, const std::vector<char>& rowGone, std::vector<int>& joins,
                    std::vector<double>& factor);
// The original's x and row multipliers y from the reduced model's xr and yr (null: zero); a row made
// a bound takes over its column's reduced cost where the column stands at that bound; a row left for
// its multiples hands its multiplier to the one of them that gives the side it holds; a free column
// taken out through its row takes the value that row leaves it, the row the multiplier it was given.
void qpExpand(const QpData& d, const QpReduced& r, const std::vector<double>& xr, const std::vector<double>* yr,
              std::vector<double>& x, std::vector<double>& y);

// The first-order conditions of a convex QP at x with row multipliers y and reduced costs z, each
// measure taken in the QP's even units (colUnit, evenObjUnit: the same verdict for the QP with its
// objective or its columns scaled) and scaled: rows and bounds met (feastol times 1 + the side's
// magnitude), stationarity c + Qx - A'y - z = 0 (opttol times 1 + the largest of the entry's
// terms; not on a fixed column, which any reduced cost makes stationary), every multiplier of the
// sign of the side it holds and nonzero only where that side holds (complementarity), and the sum
// of the complementarity products (the gap between the objective and the dual's) within opttol of
// the objective.
struct QpVerdict {
  bool ok = false;
  double primal = 0, stat = 0, comp = 0, gap = 0;  // the worst scaled measures
  std::string why;                                  // the first failing measure, when not ok
  // whether what the first-order errors can change of the objective lies within the tolerance of the
  // objective itself (and the rounding of its terms): no share of its terms allowed for
  bool withinObjective = false;
  // (strict) whether the rounding allowed for, summed over every column, outweighs the tolerance of
  // the objective's own value, or the objective was judged of no size beside the gradient's largest
  // entry times the point's (far out along a flat direction): the first-order errors then tell little
  // of how far the objective lies above the optimum (qpLowerPoint asks)
  bool doubtful = false;
  // (strict) the objective's value its tolerance is a share of (of no size: kZeroShare of the
  // gradient's largest entry times the point's, as the check takes it)
  double value = 0;
};
// strict: the residuals and multipliers measured against the gradient's largest entry and their
// column's terms as they sum (those of Qx and A'y that cancel counted at a share of their size)
// rather than against the objective's unit and every term at its size; at x far out along a flat
// direction of Q (bounds of 1e7 standing for none) that unit and those terms are large, and an
// answer off by the order of the gradient (HiGHS's QP solver regularises Q) passes the default test.
QpVerdict qpCheck(const QpData& d, const double* x, const double* y, const double* z, double feastol, double opttol,
                  bool strict = false);

// The exact solution of the first-order conditions on the active set that the point (x, y, z)
// shows (rows and bounds whose distance is below their multiplier, equality rows, fixed columns):
// the KKT system of the free columns and the active rows solved by a regularised factorisation
// with iterative refinement, the active set then mended (rows and bounds the solution violates
// added, multipliers of the wrong sign dropped) for a few rounds. True, with x, y, z replaced by
// the solution, when it passes qpCheck (strict: its strict test); x, y, z are left as they were otherwise.
// fromPoint, for a last point that nothing better follows: when that fails, the mended rounds once
// more with each solve starting from the point (along a direction of no curvature that no active
// side holds, the solution stays near the point rather than near 0). tight: sides and multipliers'
// signs mended to rounding from the first round (for a point moved onto its sides: in the QP's units
// a multiplier of the costs' size can vanish beside bounds of 1e9, and a point moved by the
// feasibility tolerance there passed 50 above the optimum). thorough, for a point where every method
// has failed: only a primal active-set descent from the active set it shows, for as many sets as it
// takes (up to some hundreds, each a factorisation), while each set's system is solved exactly.
bool qpFinish(const QpData& d, std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
              double feastol, double opttol, const std::function<bool()>& stop, bool strict = false,
              bool fromPoint = false, bool tight = false, bool thorough = false);
// qpFinish with each active set's system solved in the model's own units rather than the QP's (where
// the two differ): for a point that another form of the QP (presolved, rescaled) has finished
bool qpFinishInModelUnits(const QpData& d, std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
                          double feastol, double opttol, const std::function<bool()>& stop, bool fromPoint = false);
// A point within the rows and bounds (feastol, as qpCheck measures) whose objective lies more than
// drop below x's, looked for along the steps that LPs of the gradient at x find (qp_descent.cpp):
// within the Hessian's null space, then within each column's reach, then the step of the QP of that
// gradient and the Hessian; a point's violations, priced at x's multipliers yx and zx (null: none),
// count against its drop. 1 with the point in lower; -1 where only points off the rows or bounds
// lie that low (the lowest in off, when given: to be finished); -2 none, but an LP or the QP ended
// without its answer, or the time ran out first (or the search was stopped); 0 none. seconds: the
// thread's processor time for them in all.
int qpLowerPoint(const QpData& d, const double* x, const double* yx, const double* zx, double feastol, double drop,
                 double seconds, const std::function<bool()>& stop, std::vector<double>& lower,
                 std::vector<double>* off = nullptr);
// Whether y lies within the rows and bounds (feastol, or no more violated than x) and its objective
// more than drop below x's, its violations priced at x's multipliers (yx, zx): for multipliers of an
// optimum that price bounds what violations can buy, so that a right answer is not undercut so
// (qpLowerPoint's own points are held to kWithin of feastol, before they are finished)
bool qpLowerWithin(const QpData& d, const double* x, const double* yx, const double* zx, double feastol, double drop,
                   const double* y);
// An LP run of HiGHS inside the QP layer interrupted where stop says so (stopped then set): qpWatchLp
// sets the instance h's callback with ls as its data, for the run's length (qp_unbounded.cpp)
struct QpLpStop {
  const std::function<bool()>* stop;
  bool stopped = false;
};
void qpWatchLp(void* h, QpLpStop& ls);
// The processor time this thread has taken (seconds; -1 where the system tells none): not the wall
// clock's, which a loaded machine stretches while the thread waits for a core (qp_unbounded.cpp)
double qpThreadSeconds();
// Whether d is LP-like: a Hessian on at most a third of its columns (qp_finish.cpp)
bool qpLpLike(const QpData& d);
// A key of the active set qpFinish starts from at (x, y, z): equal keys, the same set (in its units)
uint64_t qpFinishSet(const QpData& d, const std::vector<double>& x, const std::vector<double>& y,
                     const std::vector<double>& z);

// The active set of a point (qp_active.cpp): where each column and row stands.
enum : char { kQpOff = 0, kQpAtLo = 1, kQpAtUp = 2, kQpFixed = 3 };
// The side a value holds by its multiplier w: a side whose distance is below w (of that side's sign),
// fixed when both sides are equal, else off.
char qpGuessSide(double val, double lo, double up, double w);

// With few free columns (cs off), the held rows of rs (nearly) dependent on others held on them set
// off (qp_independent.cpp): rows taken by priority (higher first; equality rows first of all, and
// never set off), each kept when its part on the free columns lies clearly off the span of those
// kept before it. The number set off (0 also where the free columns are too many for the dense work).
int qpIndependentRows(const QpData& d, const std::vector<char>& cs, std::vector<char>& rs,
                      const std::vector<double>& priority);

// Held rows (rs) nearly multiples of another held row on the free columns of cs, not copies there
// (qp_held_pairs.cpp): each replaced, in a model of its own, by its difference from the other (the
// row less the other times their ratio, scaled to the row's largest free entry), held at the
// difference of their held sides; the other row is kept as it is. The active set's points are the
// same; its system's rows lie apart where they had been within 1e-9 of one another.
struct QpHeldPairs {
  QpData d;  // the model with those rows replaced (its arrays below, the rest the original's)
  std::vector<int> astart, aidx;
  std::vector<double> aval, rlo, rup;
  std::vector<int> of;  // per row replaced the row it is taken against (-1: none)
  std::vector<double> factor, scale;  // row i replaced by scale (a_i - factor a_of)
  int count = 0;
  // row multipliers (m entries) from the original's terms into the replaced rows', and back
  void toPairs(double* y) const;
  void fromPairs(double* y) const;
};
int qpHeldPairs(const QpData& d, const std::vector<char>& cs, const std::vector<char>& rs, QpHeldPairs& p);
// Forgets the orders of the active sets' systems this thread analysed (qpSolveActive reuses the last
// for the next set of the same model); said as a route starts.
void qpForgetOrders();

// The factor of the regularised system a run of solves on one active set made last: a solve whose
// regularised system is that matrix, entry for entry, solves on it rather than factorising it again
// (the same factor either way). Held by the caller across the run; large as the factor is.
struct QpSolveMemo {
  SymMatrix k;  // the regularised system factorised
  Ldlt f;
  bool clean = false;  // whether its pivots all stood
  bool held = false;   // whether k and f hold a finished factorisation
};

// Whether a solve on an active set takes such rows as their differences (qpHeldPairs): never; only
// where the solve on the model falls short of its target (and the paired one reaches it); first.
// (Taken so in every solve, the finish's mended faces followed a flat direction 3e6 out, to where a
// near copy stopped it, and other descents took sets that failed where the model's solves answered:
// the descent from a last point takes them once it has failed without, the thorough one first.)
enum class QpNearPairs { kNone, kFallback, kFirst };
// One solve on an active set (bounds of cs at their side, rows of rs at theirs). exact: the KKT
// system [Q_FF A_WF'; A_WF 0] of the free columns F and active rows W, x and y set from it (z left to
// the caller); else the least move of the free columns that puts the active rows on their sides
// ([I A_WF'; A_WF 0]), y left as it is. False when the factorisation fails or is stopped. fromPoint
// (exact): the solution nearest (x, y) where the system has many (the refinement starts there, not at
// 0: the face of solutions of a singular system, a Hessian of low rank and free columns of no cost,
// is met near the start, within the start's bounds). reached (when given): whether the solution's
// residual came within the refinement's target, or its componentwise backward error within that
// share of its terms (not: the system is singular and its right-hand side off its range, or too
// ill-conditioned to solve). flat (given, n
// entries, on the free columns): a null vector of the matrix whose part the right-hand side is
// rid of, so that a face with one flat direction (or several, where the gradient's part in them lies
// along flat) is solved, its solution's place along flat being arbitrary. Held rows that are
// multiples of another held row on the free columns, on one hyperplane with it, are solved as that
// row (its multiplier on it, or on a copy whose side its sign suits; the others' 0). nearPairs: held
// rows nearly multiples of another held row taken as their differences from it (see QpNearPairs).
// memo (given): the factor of the last system it factorised, kept for the solves after it (see QpSolveMemo).
bool qpSolveActive(const QpData& d, const std::vector<char>& cs, const std::vector<char>& rs, std::vector<double>& x,
                   std::vector<double>& y, bool exact, const std::function<bool()>& stop, bool fromPoint = false,
                   bool* reached = nullptr, const std::vector<double>* flat = nullptr,
                   QpNearPairs nearPairs = QpNearPairs::kNone, QpSolveMemo* memo = nullptr);

// A flat direction of descent on the face of an active set: u on the free columns with Qu = 0 and
// A_W u = 0 (the held rows stay on their sides), along which the objective falls: c'u < 0 (the
// slope (c + Qx)'u at any x) clearly above rounding. Found by inverse iteration on the face's
// regularised KKT matrix from the gradient g of the free columns at x with them at 0 (x holds the
// others' sides): the part of g in the matrix's null space is what a solution on the face leaves
// unmet, and u lies along it, so that a solve rid of u's part is exact (with a vanishing pivot no
// solution exists: on a graph Laplacian with costs of a nonzero sum every free column's value is off
// by the same amount, and a least-residual solution lies anywhere along the direction of ones).
// ref: a point of ordinary size where x'Qu (zero but for rounding) is measured against the slope.
// project: where that factor is too inexact to show the direction (qpFlatProject), it is sought by
// projection as well (a few more factorisations of a larger system).
struct QpFlatMove {
  std::vector<double> u;
  double slope = 0;
  // where the move along u from a point first meets a side (qpFirstSide): the column (col) or row
  // (row) and at which side (side, kQpAtLo / kQpAtUp; kQpOff when none: the face is unbounded along u),
  // and the step to it (step)
  int col = -1, row = -1;
  char side = kQpOff;
  double step = INFINITY;
};
bool qpFlatDescent(const QpData& d, const std::vector<char>& cs, const std::vector<char>& rs,
                   const std::vector<double>& x, const std::vector<double>& ref, const std::function<bool()>& stop,
                   QpFlatMove& mv, bool project = false);
// The same direction by projection (qp_flat.cpp), for a face whose KKT factor is too inexact for the
// inverse iteration: the negative of g (n entries, read on the free columns) taken onto the directions
// u with Qu = 0, A_W u = 0 and u = 0 on the columns held, by a solve with refinement on those rows
// (each over its largest entry). u: the result over its largest entry (not yet tested flat: the
// caller measures it). False when the solve fails or nothing is left of g.
bool qpFlatProject(const QpData& d, const std::vector<char>& cs, const std::vector<char>& rs,
                   const std::vector<double>& g, const std::function<bool()>& stop, std::vector<double>& u);
// The first side that the move along mv.u from x meets: a free column's bound, a row not held.
void qpFirstSide(const QpData& d, const std::vector<char>& cs, const std::vector<char>& rs,
                 const std::vector<double>& x, QpFlatMove& mv);

// Whether the point x (multipliers y, z) lies short of the optimum along a flat direction of descent:
// a direction u on the columns off their sides (as the multipliers show them) with Qu = 0, A_W u = 0
// for the rows held, c'u < 0, along which the first side lies farther than feastol (or none lies).
// The first-order check, measured in the QP's units, can pass such a point far out along u (bounds of
// 1e9 standing for none set those units, and a residual of the costs' size counts as nothing there).
bool qpFlatShort(const QpData& d, const double* x, const double* y, const double* z, double feastol,
                 const std::function<bool()>& stop);

// Whether the direction of the feasible point x (x over its largest entry) is a ray along which the
// objective falls without end: within the columns' and rows' recession cone (a column with a lower
// side does not fall, one with an upper side does not rise, the same for the rows' values), of no
// curvature (u'Qu within rounding of Q's scale) and of descent (c'u clearly negative). With x
// feasible this certifies that the QP is unbounded; an interior point method that follows such a
// ray ends at a huge point whose first-order residuals are lost in rounding.
// ray (when given): the direction, taken onto the cone's faces and Q's null space, where it is one.
bool qpRay(const QpData& d, const double* x, std::vector<double>* ray = nullptr);
// The same for a direction (not a point): whether dir, near the recession cone, taken onto the cone's
// faces and Q's null space it lies near, is of no curvature and of descent.
// near: how far from the cone and Q's null space the direction may lie to be taken onto them (a share
// of its size; its curvature that share of Q's largest entry times n), where it is then judged strictly.
bool qpRayDirection(const QpData& d, const double* dir, std::vector<double>* ray = nullptr, double near = 1e-6);
// Whether the recession cone holds a ray of descent that the point x leads to: the direction
// nearest the costs' negative within the cone and Q's null space (in the QP's units), found by an
// active-set descent from the cone's face that x shows (the sides its multipliers y, z hold there,
// and every side on both ends, moved to 0), and judged as qpRayDirection judges. Where the interior
// point method walked far out along such a ray, its point's direction need not show the ray (the
// part that stays within the sides outweighs it), nor its stationarity residuals, small against the
// terms out there. doubt (when given): set when the search ends on a direction in the cone and Q's
// null space of no curvature whose slope lies beyond the rounding it can be told from, but not by
// the margin that certifies a ray: the point is then no optimum to claim.
// dir (when given): the ray found (in the model's units).
bool qpFaceRay(const QpData& d, const double* x, const double* y, const double* z, const std::function<bool()>& stop,
               bool* doubt = nullptr, std::vector<double>* dir = nullptr);

// The columns that every direction u with Qu = 0 leaves at 0 (zero), as the model's entries alone
// show them, where sign says per column what u may do there (0: stay at 0, 1: >= 0, 2: <= 0, 3:
// either) and rowSign per row what Au must (bit 1: >= 0, bit 2: <= 0, both: = 0): those sign gives;
// a column of curvature whose other Hessian entries all lie in such columns ((Qu)_j is q_jj u_j
// then); the columns left in a row that asks for (Au)_i >= 0 where each of their terms a_ij u_j can
// only be <= 0 (or the other way round), each term then 0; the one column left in a row asking for
// = 0; the columns of curvature left, all at once, where Q's block on them is strictly diagonally
// dominant, so definite (u'Qu > 0 unless they are 0; a column of no curvature has no Hessian entry in
// a convex QP). Taken until none is added; true when only columns of no cost are left: c'u = 0
// along every such direction.
bool qpPinnedByPattern(const QpData& d, const std::vector<char>& sign, const std::vector<char>& rowSign,
                       std::vector<char>& zero);

// Q = F F' on the columns Q's entries touch (qp_null_ray.cpp): a pivoted Cholesky factor of that dense
// block, of Q's rank, so that Qu = 0 exactly where F'u = 0 (r rows in place of one per column).
// The work (flops) the dense projections of qpRayByFace may take in all: kQpFaceFlops by default (about
// 0.1-0.2 s), kQpPointFlops where a method's point is tested along the way (about 0.02-0.05 s, no more
// than the cone's system of qpRay took on 230 dense columns).
constexpr double kQpFaceFlops = 5e8, kQpPointFlops = 1e8;
using QpHessianFactor = HessianFactor;
// False (f.rank -1) where the block is too large, or not positive semidefinite.
bool qpHessianFactor(const QpData& d, QpHessianFactor& f);
// The factor of d's Hessian, kept for the next call on the same Hessian (its arrays and entries).
const QpHessianFactor& qpHessianFactorOf(const QpData& d);
// f (the convexity check's factor of the same Hessian, over the columns its entries touch) kept as
// d's for qpHessianFactorOf (not where its columns are not those).
void qpHessianFactorGiven(const QpData& d, std::shared_ptr<const QpHessianFactor> f);
// The costs' steepest descent within F's null space (-c projected onto it) taken onto the face it
// shows by qpRayByFace: a ray of descent where the costs' part along Q's null space points into the
// recession cone (a column of no curvature whose cost its open side lowers), and often near one.
// maxFlops: as qpRayByFace's, the first projection's work with the rest.
bool qpRayOfCosts(const QpData& d, std::vector<double>* ray, double maxFlops = kQpFaceFlops);
// qpRay's quick test (qp_null_ray.cpp): the direction of x (or its opposite) taken onto the face it
// shows by qpRayByFace, within kQpPointFlops each.
bool qpRayByFaceOfPoint(const QpData& d, const double* x, std::vector<double>* ray);
// Whether the direction dir, taken onto the face of the recession cone it shows (the sides it lies
// at, beyond, or within nearSide of: a share of its largest entry, of a row's terms) and onto F's
// null space by least squares, the sides that then crosses held for a few rounds, is a ray of
// descent: in the cone, Q's rows at 0 within 1e-10 of their terms, no curvature and a slope as
// qpRayDirection asks. ray (when given): that direction. (The drift of an interior point method's
// points 5 steps apart lay 1e-2 beyond columns' sides and 1e-4 off rows' where their face was the ray's.)
// f: the Hessian's factor (null: qpHessianFactorOf's, built only once dir passes its first test);
// likely (when given): set where dir itself is of descent and nearly no curvature (tried at all).
constexpr double kQpDriftSide = 1e-3;
// projected: dir lies in F's null space already, with its columns and rows of sides at both ends at 0
// (not projected again where nothing else is held).
// maxFlops: at most this much work in all for the projections (their dense orthogonalisations), else false.
bool qpRayByFace(const QpData& d, const QpHessianFactor* f, const double* dir, std::vector<double>* ray = nullptr,
                 double nearSide = kQpDriftSide, bool* likely = nullptr, bool projected = false,
                 double maxFlops = kQpFaceFlops);

// The exact test of unboundedness (qp_unbounded.cpp): one LP for a direction u of the recession
// cone with Qu = 0 (each of Q's rows scaled to its largest entry) and every entry within -1..1,
// minimising c'u, by HiGHS's simplex; point: a point of the QP within its rows and bounds, or null:
// the LP then finds one as well. True when the LP's optimum is negative, the direction passes
// qpRayDirection and the point the rows and bounds (feastol, scaled as qpCheck does): the QP is
// unbounded. seconds: the time left (the LP's time limit); stop: asked while it runs; ray (when
// given): the direction, as qpRayDirection gives it; none (when given): set where the LP ended at its
// optimum without descent (the rows and bounds, with the point found, leave no ray). f: the Hessian's
// factor (null: qpHessianFactorOf's), whose rows F'u = 0 stand for Q's where they have fewer entries (Qu = 0
// implies F'u = 0; a direction of F's null space is judged against Q itself).
bool qpRayLp(const QpData& d, const double* point, double seconds, double feastol, const std::function<bool()>& stop,
             std::vector<double>* ray = nullptr, bool* none = nullptr, const QpHessianFactor* f = nullptr);
// Whether some rows, each over its norm, lie within 1e-6 of one another (or of the other's negation)
// but are not multiples of one another (qp_near.cpp): HiGHS's QP solver corrupts the heap on them.
bool qpNearCopies(const QpData& d);
// The same for rows within near of one another (each over its norm, up to sign). restApart: not rows
// near only through the shared column of their largest entries, the rest of each (that column taken
// out, over its own norm) far from the other's rest, up to sign
bool qpNearRows(const QpData& d, double near, bool restApart = false);
// A fixed direction's entry for column j, in [-1, 1): a splitmix64 hash of j, seed apart (the near
// rows' searches sort the rows by their projections on such directions)
double qpFixedDirection(uint64_t j, uint64_t seed);
// The QP with its groups of rows nearly multiples of one another (each over its norm within 2e-3 of
// the group's first row, up to sign) lifted through a column per group (qp_lift.cpp): s = a x for
// the group's first row a, held by a row a x - s = 0 added after the model's rows; that first row
// made s, each other row of the group f s plus its difference from f a (f their ratio). The lifted columns come after the model's, free, of no cost
// or curvature; the model's rows keep their places and sides. A point of the model is the lifted
// point's first n entries; its row multipliers the first m, its reduced costs the first n. The number
// of groups (0: none, l left unset).
struct QpLifted {
  QpData d;
  int groups = 0;
  std::vector<double> cost, clo, cup, rlo, rup, aval;
  std::vector<int> astart, aidx;
};
int qpLift(const QpData& d, QpLifted& l);

// x pulled along the segment towards inside, a point that meets passes, as short a way as meets
// allows: out a point meets passed (inside itself at worst); false when meets refuses inside.
bool qpPullInside(const std::vector<double>& x, const std::vector<double>& inside,
                  const std::function<bool(const double*)>& meets, std::vector<double>& out);
// The test of a QP's feasibility by the LP of its rows and bounds (HiGHS's simplex, no presolve):
// 1 with point set when the LP finds a point within them (feastol, scaled as qpCheck does), 0 when
// a side or bound alone, or else the LP's Farkas multipliers, checked here, prove that no point
// meets the rows and bounds within feastol; -1 when it tells neither (stopped, out of time, a point that fails the
// measure, multipliers that prove nothing). ray (when given): the LP's Farkas multipliers of the rows
// (m entries, signed as the rows' multipliers) where they prove it; left as it is otherwise.
// iterations (>= 0): a limit on each of its simplex runs (where a time limit would depend on the
// machine's load).
// resume (when given): a run that ran out of its time is kept there (the instance with the model and
// its basis), and the next call with it goes on from where that run stopped (the same LP asked again).
struct QpLpResume;
// The time its LP has run: HiGHS's time limit counts it (a run that goes on within seconds more is
// given this plus seconds).
double qpLpResumeSeconds(const QpLpResume& r);
int qpFeasibleLp(const QpData& d, double seconds, double feastol, const std::function<bool()>& stop,
                 std::vector<double>& point, std::vector<double>* ray = nullptr, int64_t iterations = -1,
                 std::shared_ptr<QpLpResume>* resume = nullptr);

// The same LP with HiGHS's presolve (its bound propagation tells MPC-shaped QPs of 6,400 columns
// infeasible in 0.05 s where its simplex takes 4.5 s without): 1 with point set as there, 0 where
// HiGHS calls the LP infeasible (its word alone, unproved: on rows nearly parallel to one another it
// calls feasible LPs so), -1 neither.
int qpPresolvedLp(const QpData& d, double seconds, double feastol, const std::function<bool()>& stop,
                  std::vector<double>& point);
// Whether the rows' multipliers y (m entries, or -y) prove that no point meets the rows and bounds
// within feastol (qp_unbounded.cpp): the rows moved out by feastol as qpCheck measures, a free
// column taken as far as 1e6 times the model's largest side.
bool qpFarkasProves(const QpData& d, const std::vector<double>& y, double feastol);
// The same question as qpFeasibleLp with the rows of one entry made bounds of their columns first
// (qp_infeasible.cpp): bounds that then cross, or a row that no value within them meets, prove it at
// once; else the LP runs on the rows left. ray: the multipliers of the model's rows that prove it
// (checked by qpFarkasProves on the model). backed: a method has found the rows' violation at a
// positive minimum; HiGHS's presolve is asked first, and where it calls the rows infeasible (rows
// not nearly parallel to one another) that verdict stands, with a certificate where the LP without
// presolve gives one within seconds, without one otherwise.
int qpRowsFeasible(const QpData& d, double seconds, double feastol, const std::function<bool()>& stop,
                   std::vector<double>& point, std::vector<double>& ray, bool backed = false,
                   std::shared_ptr<QpLpResume>* resume = nullptr);

// The rows' feasibility asked of their LP (qpRowsFeasible) once a method shows signs that no point
// meets them (qp_infeasible.cpp): asked at most kTries times, a verdict that tells kept for every
// later question of the same solve.
struct QpRowsBeside;
struct QpRowsVerdict {
  int verdict = -1;               // 1: a point within the rows and bounds, 0: proved that none exists, -1: not told
  int tries = 0;
  std::shared_ptr<QpLpResume> resume;  // ask's LP where it ran out of time (the next ask goes on from there)
  std::vector<double> point, ray;  // the LP's point (verdict 1); its Farkas multipliers (verdict 0, where it gave them)
  // The LP may run on a thread of the library's pool beside the method (besideLp), once per solve.
  bool parallel = false;
  std::shared_ptr<QpRowsBeside> beside;  // that LP, running or ended and not yet taken in (taken: null)
  bool besideStarted = false;
  QpRowsVerdict() = default;
  QpRowsVerdict(const QpRowsVerdict&) = delete;
  QpRowsVerdict& operator=(const QpRowsVerdict&) = delete;
  ~QpRowsVerdict();  // an LP still running beside is told to stop (it owns its copy of the rows)
  // qpRowsFeasible on a copy of d's rows and bounds, started on a thread of the pool: false where
  // parallel is off, a verdict is kept, one was started before, or no thread could take it.
  bool besideLp(const QpData& d, double feastol);
  // The verdict, the LP beside taken in where it has ended (cheap: one atomic read while it runs).
  int poll();
  // Waits up to seconds for the LP beside to end (stop: it is told to stop), then poll().
  int await(double seconds, const std::function<bool()>& stop);
  // The verdict, qpRowsFeasible run (within seconds, backed as there) unless one was kept or the
  // tries are spent.
  int decide(const QpData& d, double seconds, double feastol, const std::function<bool()>& stop, bool backed = false);
  // The verdict of the sides alone (qpRowsFeasible's first test, no LP): 0 where they prove it.
  int sides(const QpData& d, double feastol);
  // The verdict, qpRowsFeasible run (not backed) unless one was kept; not counted among the tries
  // (a question asked within a share of a run's time, as its steps show signs: qpRunWatch).
  int ask(const QpData& d, double seconds, double feastol, const std::function<bool()>& stop);
};
// o made the answer that no point meets the QP's rows and bounds, the LP's multipliers its certificate
// (the time and iterations it holds kept).
void qpInfeasibleAnswer(const QpRowsVerdict& v, RunOut& o);

// What the interior point method's steps show of a QP without an optimum (qp_watch.cpp): rows whose
// violation stays where it was steps before, points that run out with the objective falling; each
// sign asks the LP that proves it (qpRowsFeasible, qpRayLp on the model), within a share of the time
// the run has taken. model: the QP as the solve has it (the LPs'); run: as the method has it (its
// steps' points, whose first run.n entries are its columns); rows: the solve's verdict on its rows
// (null: not asked).
struct QpRunWatch {
  using Clock = std::chrono::steady_clock;
  enum : int { kNone = 0, kInfeasible = 1, kUnbounded = 2 };
  // toModel: a point of the run taken to the model's columns
  QpRunWatch(const QpData& model, const QpData& run, const std::function<void(std::vector<double>&)>& toModel,
             QpRowsVerdict* rows, double feastol, const std::function<bool()>& stop);
  // At each step: true once a verdict is proved (the run is to stop).
  bool step(const std::vector<double>& x);
  // o made the verdict proved: infeasible with the rows' certificate, unbounded with its ray.
  void answer(RunOut& o) const;
  int proved = kNone;
  std::vector<double> ray;  // the ray of descent (the model's columns), unbounded

 private:
  // the largest violation of x against d's rows (and bounds), each over 1 + its side's magnitude
  double violation(const QpData& d, const double* x, bool bounds = true);
  const QpData& model_;
  const QpData& run_;
  std::function<void(std::vector<double>&)> toModel_;
  QpRowsVerdict* rows_;
  double feastol_;
  std::function<bool()> stop_;
  Clock::time_point began_;
  double far_ = 0, lastObj_ = INFINITY, lastBig_ = INFINITY, rowsNext_ = 0, rayNext_ = 0, driftNext_ = 0;
  double lpGuess_ = 0;  // the rows' LP's time guessed from its size (seconds)
  bool rayNone_ = false, costsTried_ = false;
  int64_t steps_ = 0;
  std::vector<double> viol_, ax_, last_;  // last_: the point kOutEvery steps before (the model's columns)
};

// The model's rows with Q's rows that have entries below them (rows m, m + 1, ..., in the order of
// Q's rows), column-wise; idx and val never empty.
struct QRows {
  int m = 0;
  std::vector<int> start, idx;
  std::vector<double> val;
};
QRows qpStackQ(const QpData& d);
// The rows rs holds (not kQpOff), row-wise: their nonzero entries, columns ascending.
QRows qpHeldRows(const QpData& d, const std::vector<char>& rs);

// The reduced costs z = c + Qx - A'y at (x, y).
void qpReducedCosts(const QpData& d, const double* x, const double* y, std::vector<double>& z);
// The reduced costs that the sides x stands on leave free set to the gradient c + Qx - A'y at
// (x, y): a fixed column's always (any value makes it stationary), a column's on a side (within
// rounding) where the gradient's sign suits that side. The others are left as they are.
void qpSideReducedCosts(const QpData& d, const double* x, const double* y, double* z);

// The library's interior point method on the QP, every answer it would take finished and checked
// (qpFinish). Fills o with HiGHS's model status and, for an optimal one, the point and both sets of
// multipliers (primal and dual status 2): kHighsModelStatusOptimal when a finished answer passed
// the check, kHighsModelStatusTimeLimit / Interrupt / IterationLimit when those stopped it,
// kHighsModelStatusSolveError when it ended without an answer (why says how). stop: asked between
// iterations and inside its factorisations; timeUp: whether the stop it answered was the time limit.
// maxFill: a factor of its KKT matrix beyond it ends it at once (kHighsModelStatusSolveError).
// start: where the method starts (moved inside the bounds; none: the origin). units: what the method
// runs on: the model as it is (kModel), the model with its objective in the QP's even unit
// (kObjective: its largest cost or curvature 1, the same run for the QP with its objective scaled)
// the QP in its even units (kEven: every column in colUnit as well) or in its own (kOwn: each column
// in colScale, the objective in objScale); its answers taken back to the model's.
// unfinished (given): each point where a run stalled and its finish failed, with its multipliers (in
// the model's units), added for a thorough finish once every method has failed.
// rows (given): the solve's verdict on its rows' feasibility, asked where a run ends off the rows
// without an answer; proved infeasible, the run ends so (kHighsModelStatusInfeasible, the LP's
// multipliers its certificate).
// pdipm (given): the primal-dual run's part in it. handOver: a run that gives up within a few steps
// without an answer ends it there (handedOver set; o's status unknown), for the caller to try the run
// in other units first; alone: the run without the method's after it (o's status unknown where it
// gives no answer); skip: the method without the run (taken before, handed over).
struct QpPdipmPart {
  bool handOver = false, alone = false, skip = false;
  bool handedOver = false;
};
struct QpPoint {
  std::vector<double> x, y, z;
};
void qpInterior(QLVOprob_s* p, const QpData& d, FactorCap maxFill, const std::function<bool()>& stop,
                const std::function<bool()>& timeUp, RunOut& o, std::string& why,
                const std::vector<double>* start = nullptr, QpUnits units = QpUnits::kModel,
                std::vector<QpPoint>* unfinished = nullptr, QpRowsVerdict* rows = nullptr,
                QpPdipmPart* pdipm = nullptr);

// HiGHS's QP solver on a copy of the QP on an instance of the pool (qp_highs_units.cpp), within seconds
// and iterations, the objective scaled by 2^exponent (its option user_objective_scale): in the QP's own
// units (own, kOwn) or the model's, with rows that are multiples of one another made one (reduce:
// qpPresolve, with what else it takes out). Its status, and its point with both sets of multipliers
// taken back to the model (primal status 2) when it has one; why: what went wrong when it errs (status
// kHighsModelStatusSolveError).
struct QpSpareRun {
  double seconds = INFINITY;
  int64_t iterations = INT32_MAX;
  bool own = true, reduce = false;
  int exponent = 0;
};
void qpHighsSpare(const QpData& d, const QpSpareRun& how, RunOut& o, std::string& why);
// Whether some rows of the QP are multiples of one another by a factor other than 1 and -1 (as
// qpPresolve finds them).
bool qpScaledCopies(const QpData& d);

// Whether the interior point method's factor of the QP's KKT matrix would stay within maxFill (its
// symbolic analysis alone; false when stopped).
bool qpFactorFits(const QpData& d, FactorCap maxFill, const std::function<bool()>& stop);

// An optimal answer mended before it is reported (qp_settle.cpp). descendAlone: each column outside
// every row moved alone to its best value within its bounds where that lowers the objective beyond
// the point's rounding. settleOnSides: columns put on the sides they hold, and rows broken beyond
// feastol max(1, |side|) finished again on the active set; an optimal answer whose rows stay broken
// keeps its point without the claim (status unknown).
void descendAlone(const QpData& d, RunOut& o, double feastol, double opttol, const std::function<bool()>& stop);
void settleOnSides(const QpData& d, RunOut& o, double feastol, double opttol, const std::function<bool()>& stop);
// An optimal answer whose multipliers hold a side the wrong way (beyond rounding; rows that are
// copies or combinations of others allow many sets of them) given those of an LP over the sides it
// holds, each of that side's sign, where the check passes them (qp_signs.cpp); taken: the seconds the
// solve has taken so far, which bound the LP's.
void settleSigns(const QpData& d, RunOut& o, double feastol, double opttol, const std::function<bool()>& stop,
                 double taken);

// The QP on the HiGHS instance that keeps it (qp_highs_instance.cpp). A kept instance's model (its
// arrays were let go once HiGHS held it) read back from HiGHS into c, d over c's arrays with its units
// set (qpScaling); false when HiGHS does not give it.
struct HighsCopy {
  std::vector<double> cost, clo, cup, rlo, rup, aval, qval;
  std::vector<HighsInt> astart, aidx, qstart, qidx, integ;
  double offset = 0;
};
bool readBack(void* h, HighsCopy& c, QpData& d);
// A run of HiGHS at an objective scale (its option user_objective_scale, a power of 2) on the
// instance that keeps the model: HiGHS scales the instance's costs, Hessian and offset in place for
// the run and back after it, but a run that errs leaves them scaled (a QP with its rows and columns
// rescaled, erring at 2^-7: each warm re-solve then read back and answered the model at 2^-7, its
// objective reported in those units, and a Hessian entry changed afterwards went in at the user's
// scale, the re-solve optimal at a point 132 % above the optimum). The objective is kept before the
// run and put back, with the option, whenever the run left it otherwise; not on an instance the run
// left to itself (the problem's slot no longer holds it: its run may go on).
class ScaledObjectiveRun {
 public:
  ScaledObjectiveRun(void* const& slot, int exponent);
  ~ScaledObjectiveRun();
  // the option set back and the objective as it was (once; after the run, before its answer is read)
  void restore();

 private:
  void* const& slot_;  // the problem's instance
  void* h_;
  bool set_ = false;
  HighsCopy kept_;
  QpData keptData_;
};
// What of the model lies beyond the magnitudes HiGHS accepts (its options large_matrix_value for
// the rows' and the Hessian's entries, infinite_cost for the costs), as words for a refusal ("" none).
std::string beyondHighs(void* h, const QpData& d);
// The power of 2 by which HiGHS's QP solver, misled on the objective as given, scales it for one more
// run: into the range it takes better, where the objective's largest cost or curvature lies far from
// it (0: none).
int highsObjectiveExponent(const QpData& d);

// Runs the continuous convex QP b holds (not a MIP) and fills o as runHighs does: the method that
// fits first (the interior point method, unless its factor would be large, a simplex is asked for or
// HiGHS holds the model from its last run), the other when it errs, ends without an answer or its
// answer fails qpCheck. highs: one run of HiGHS on the problem's instance (its options set; the time limit
// is set to what is left of seconds, the run's budget, before it). A run where neither method gives
// an answer that passes ends with HiGHS's status "unknown" and, when one method gave a point within
// the rows and bounds, that point (reported feasible, never optimal).
// The algorithm asked for (flags, lpflags, defaultalg) chooses the first method: the barrier the interior
// point method, a simplex HiGHS's QP solver.
void runConvexQp(QLVOprob_s* p, Build& b, bool warm, double seconds, const std::string& flags,
                 const std::function<void(RunOut&)>& highs, RunOut& o);

}  // namespace qlvo

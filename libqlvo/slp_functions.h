// The rows with quadratic or nonlinear parts and the objective of a problem, evaluated with their
// gradients at a point (slp_functions.cpp).
#pragma once

#include "slp.h"

namespace qlvo {

struct RowFn {
  int row;
  std::vector<int> coefs;  // positions in QLVOprob_s::nlcoefs
  const QRow* q;           // quadratic part (row convention), or null
};

struct NlFunctions {
  QLVOprob_s* p;
  int n, m;
  std::vector<RowFn> rows;  // the nonlinear rows, by row index
  std::vector<int> rowFn;   // row -> position in rows, -1 for a linear row
  std::vector<int> nlCols;  // columns that enter a nonlinear part, ascending
  std::vector<int> hpos;    // column -> position in nlCols, -1 for the others
  // The last evaluation failure.
  std::string why;
  int whyRow = -1, whyCol = -1;

  explicit NlFunctions(QLVOprob_s* prob);
  // Activity of nonlinear row k (linear part included); with g, its gradient terms are added.
  bool rowActivity(int k, const double* x, double& act, SparseGrad* g);
  // Objective 0 in the problem's sense (linear, constant and quadratic parts), dense gradient.
  double objective(const double* x, std::vector<double>* grad) const;
};

}  // namespace qlvo

// Directions of negative curvature for the nonlinear solver's second-order check (slp_curvature.cpp).
#pragma once

#include <vector>

namespace qlvo {

// A unit direction d with d'Hd < 0 (a combination of the eigenvectors of negative curvature) in the null space of the
// rows of A (each a dense n-vector), for the symmetric n x n matrix H (row-major); empty when H is positive
// semidefinite on that space up to tol times the largest entry of H.
std::vector<double> negativeCurvature(const std::vector<double>& H, int n, const std::vector<std::vector<double>>& A,
                                      double tol);

}  // namespace qlvo

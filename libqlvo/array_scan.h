// Passes over the n entries of an array of a load or a bulk add (array_scan.cpp), for the pieces of
// a large one (forPieces). The copies return whether some cost is not finite, some bound NaN; the
// bounds are clamped to +-kInf on the way.
#pragma once

#include <cstdint>

namespace qlvo {

bool copyCosts(const double* in, double* out, int64_t n);
bool copyBounds(const double* in, double* out, int64_t n);
bool anyNotFinite(const double* x, int64_t n);
bool anyZero(const double* x, int64_t n);
bool anyIndexOutside(const int* x, int64_t n, int limit);  // some x[k] outside 0 .. limit - 1
bool anyInvalidColType(const char* t, int64_t n);
bool anySemiColType(const char* t, int64_t n);  // S, R or P
// Some entry negative, or below the one before it.
bool anyNegativeOrDescent(const int64_t* s, int64_t n);

}  // namespace qlvo

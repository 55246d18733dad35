// Shared pieces of the query and analysis methods: range and start sizes computed without overflow,
// sizes from library counts, the default range of a method, and the docstring layout.
#pragma once

#include "methods/solve/solve.h"

#include <cstdint>
#include <vector>

// Elements of the inclusive range first..last: last - first + 1, or 0 when last < first or the
// difference does not fit a 32-bit count (the difference is taken in unsigned arithmetic).
inline int64_t qpy_range_len(int first, int last) {
    uint32_t d = (uint32_t)last - (uint32_t)first;
    return d <= 2147483646u ? (int64_t)d + 1 : 0;
}
// Start offsets of a sparse result over first..last: one per item and the closing one; a single
// entry for the empty range last = first - 1, none for other reversed ranges.
inline int64_t qpy_start_len(int first, int last) {
    int64_t n = qpy_range_len(first, last);
    return n ? n + 1 : ((int64_t)last - (int64_t)first == -1 ? 1 : 0);
}
// A count the library reported, as an array size: 0, or -1 with SolverError for a negative count.
int qpy_check_count(int64_t n);
// The range arguments at positions k, k + 1: defaults 0 and the method's count c minus 1. Returns the
// number of items to size the range's arrays for: the range rule's count when the range lies within
// the count's items, otherwise 0, so that a range the library refuses allocates nothing first.
inline int64_t qpy_range_args(qpy_frame &f, int k, int c, int &first, int &last) {
    first = f.i(k, 0);
    last = f.i(k + 1, (int)(f.count(c) - 1));
    return first >= 0 && last < f.count(c) ? qpy_range_len(first, last) : 0;
}

// The optional range arguments first, last of each index kind, and their documentation.
#define QPY_RANGE_COLS \
    {"first", QPY_COL, QPY_OPT}, { "last", QPY_COL, QPY_OPT }
#define QPY_RANGE_ROWS \
    {"first", QPY_ROW, QPY_OPT}, { "last", QPY_ROW, QPY_OPT }
#define QPY_RANGE_INTS \
    {"first", QPY_INT, QPY_OPT}, { "last", QPY_INT, QPY_OPT }
#define QPY_RANGE_DOC(kind) \
    "first  first " kind " of the range (default 0)\n  last   last " kind " of the range (default: the last one)"

// Docstring of a method in its sections.
#define QPY_DOC(sig, purpose, topics, synopsis, args, further, related)                                         \
    sig "\nPurpose:\n  " purpose "\nTopic areas:\n  " topics "\nSynopsis:\n  " synopsis "\nArguments:\n  " args \
        "\nFurther information:\n  " further "\nRelated topics:\n  " related

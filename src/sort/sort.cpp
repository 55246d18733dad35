// The six exported parallel-array sorts: one instantiation of the shared
// template per key order and set of arrays.
#include "sort.h"

#include "model/model.h"
#include "parallel_sort.h"

namespace {

using qpy_sort::cols;
using qpy_sort::int_order;
using qpy_sort::int_pair_order;
using qpy_sort::parallelSort;

struct var_order {
    static constexpr int nkeys = 1;
    static constexpr bool indirect = true;
    static uint64_t key(const var_s *v) { return var_key(v); }
};

// Pairs compare by the first variables and read the second variables only when
// the first ones tie, as most comparisons of distinct terms do not.
struct var_pair_key {
    const var_s *v1, *v2;
    bool operator>(const var_pair_key &o) const {
        uint64_t a = var_key(v1), b = var_key(o.v1);
        if (a != b) return a > b;
        return var_key(v2) > var_key(o.v2);
    }
};

struct var_pair_order {
    static constexpr int nkeys = 2;
    static constexpr bool indirect = true;
    static var_pair_key key(const var_s *v1, const var_s *v2) { return {v1, v2}; }
};

}  // namespace

void qpy_Sort_Int_Dbl(int *keys, double *vals, unsigned long n) {
    parallelSort(cols<int_order, int, double>{{keys, vals}}, n);
}

void qpy_Sort_Var_Ptr(const var_s **keys, const void **vals, unsigned long n) {
    parallelSort(cols<var_order, const var_s *, const void *>{{keys, vals}}, n);
}

void qpy_Sort_Var_Dbl(const var_s **keys, double *vals, unsigned long n) {
    parallelSort(cols<var_order, const var_s *, double>{{keys, vals}}, n);
}

void qpy_LexSort_IntInt_Dbl(int *keys1, int *keys2, double *vals, unsigned long n) {
    parallelSort(cols<int_pair_order, int, int, double>{{keys1, keys2, vals}}, n);
}

void qpy_LexSort_VarVar_Dbl(const var_s **keys1, const var_s **keys2, double *vals, unsigned long n) {
    parallelSort(cols<var_pair_order, const var_s *, const var_s *, double>{{keys1, keys2, vals}}, n);
}

void qpy_LexSort_VarVar_Ptr(const var_s **keys1, const var_s **keys2, const void **vals, unsigned long n) {
    parallelSort(cols<var_pair_order, const var_s *, const var_s *, const void *>{{keys1, keys2, vals}}, n);
}

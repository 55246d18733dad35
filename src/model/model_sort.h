// Term lists of an expression in variable-key order, for printing and extraction.
#pragma once

#include "model_internal.h"

#include <algorithm>
#include <vector>

struct qlv_lin_entry {
    var_s *v;
    double coef;
};
struct qlv_quad_entry {
    var_s *v1, *v2;
    double coef;
};

// Keys are unique within one map, so any sort gives the one order.
static inline void qlv_collect_sorted(const linmap *lin, const quadmap *quad, std::vector<qlv_lin_entry> &lout,
                                      std::vector<qlv_quad_entry> &qout) {
    if (lin) {
        lout.reserve(lin->t.size());
        for (auto &kv : lin->t) lout.push_back({kv.first, kv.second});
        std::sort(lout.begin(), lout.end(),
                  [](const qlv_lin_entry &a, const qlv_lin_entry &b) { return var_key(a.v) < var_key(b.v); });
    }
    if (quad) {
        qout.reserve(quadmap_size(quad));
        qlv_quad_each(quad, [&](var_s *u, var_s *w, double c) {
            qout.push_back({u, w, c});
            return 0;
        });
        std::sort(qout.begin(), qout.end(), [](const qlv_quad_entry &a, const qlv_quad_entry &b) {
            uint64_t a1 = var_key(a.v1), b1 = var_key(b.v1);
            return a1 != b1 ? a1 < b1 : var_key(a.v2) < var_key(b.v2);
        });
    }
}

// ([variables], [coefficients]) and ([first variables], [second variables], [coefficients]):
// new lists of the sorted entries, as a tuple.
PyObject *qlv_lin_lists(const std::vector<qlv_lin_entry> &lin);
PyObject *qlv_quad_lists(const std::vector<qlv_quad_entry> &quad);

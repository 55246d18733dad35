// Quadratic term table of the term maps: (first variable, second variable) -> coefficient.
// Like the linear tables, most quadratic expressions hold a handful of products, so up
// to QLV_QUAD_SMALL_MAX terms are kept as a short array of triples sorted by the two
// variable addresses, in the block the map was created in (past its first entries in an
// array of its own): sums merge two arrays, copies are a memcpy. Past QLV_QUAD_SMALL_MAX
// terms the map moves to a hash table of first variables, each with a linear table of
// second variables, where it stays.
//
// References: a small table holds one reference to each variable of each triple; a
// large one one reference to each first variable (its key) and the linear tables hold
// theirs. The functions in termmaps.cpp keep them; readers go through qlv_quad_each.
// Included from model_internal.h, after the linear table.
#pragma once

#include <cstdint>

#ifndef QLV_QUAD_SMALL_MAX
#define QLV_QUAD_SMALL_MAX 64
#endif

struct qlv_qterm {
    var_s *u, *w;  // the pair in the order of the expression's key (first, second)
    double c;
};

// Order of the small arrays: by first variable address, then second.
static inline bool qlv_qterm_before(const var_s *u1, const var_s *w1, const var_s *u2, const var_s *w2) noexcept {
    return u1 != u2 ? (uintptr_t)u1 < (uintptr_t)u2 : (uintptr_t)w1 < (uintptr_t)w2;
}

using qlv_quad_outer = tsl::robin_map<var_s *, linmap *, qlv_ptr_hash, std::equal_to<var_s *>,
                                      qlv_raw_alloc<std::pair<var_s *, linmap *>>>;

// Made by quadmap_new with room for its first `icap` terms right after it.
struct quadmap {
    static constexpr uint32_t small_max = QLV_QUAD_SMALL_MAX;
    qlv_qterm *d;         // small: sorted terms (inline area or an array of its own)
    qlv_quad_outer *big;  // large: first variable -> second variables; null while small
    uint32_t n;           // small: number of terms
    uint32_t cap;         // small: room in d
    uint32_t icap;        // room in the inline area
    uint32_t embedded;    // the block is its owner's (an expression's)

    bool is_big() const noexcept { return big != nullptr; }
    qlv_qterm *inline_area() noexcept { return reinterpret_cast<qlv_qterm *>(this + 1); }
    // First small term not before (u, w).
    qlv_qterm *lower(const var_s *u, const var_s *w) const noexcept {
        qlv_qterm *p = d;
        uint32_t k = n;
        while (k > 0) {
            uint32_t h = k / 2;
            if (qlv_qterm_before(p[h].u, p[h].w, u, w)) {
                p += h + 1;
                k -= h + 1;
            } else {
                k = h;
            }
        }
        return p;
    }
};

// Calls f(first, second, coefficient) for each term, in table order, until f returns
// non-zero; returns that value or 0.
template <class F> static inline int qlv_quad_each(const quadmap *m, F &&f) {
    if (!m) return 0;
    if (!m->is_big()) {
        for (uint32_t i = 0; i < m->n; i++)
            if (int rc = f(m->d[i].u, m->d[i].w, m->d[i].c)) return rc;
        return 0;
    }
    for (auto &kv : *m->big)
        for (auto &wc : kv.second->t)
            if (int rc = f(kv.first, wc.first, wc.second)) return rc;
    return 0;
}

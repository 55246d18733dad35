// Term maps of the modelling layer: variable to coefficient, products, key sets, the
// bound and name storage of free-standing variables and serial-id to index maps.
#include "model_internal.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

// ---- linmap ----

using lin_entry = qlv_lin_table::entry;

// A map and the room for its first terms are one block (expressions come and go by
// the million: x + 2*y - z <= 1 makes three).
linmap *linmap_new(size_t room) {
    const uint32_t inline_cap = room <= qlv_lin_table::small_max ? (uint32_t)room : 0;
    void *p = qlv_lin_alloc(linmap_bytes(inline_cap));
    if (!p) return nullptr;
    linmap *m = new (p) linmap{qlv_lin_table(inline_cap)};
    if (room > inline_cap && linmap_reserve(m, room) < 0) {
        m->~linmap();
        qlv_lin_free(m);
        return nullptr;
    }
    return m;
}


// Deletes m (its references are released already); an embedded map only lets go of
// the storage it holds elsewhere.
static void linmap_release(linmap *m) {
    const bool own_block = !m->t.embedded();
    m->~linmap();
    if (own_block) qlv_lin_free(m);
}

size_t linmap_size(const linmap *m) { return m->t.size(); }

int linmap_reserve(linmap *m, size_t n) {
    try {
        m->t.reserve(m->t.size() + n);
    } catch (...) {
        return -1;
    }
    return 0;
}

int linmap_add(linmap *m, var_s *v, double delta) {
    if (delta == 0.0) return 0;
    try {
        auto r = m->t.try_emplace(v, delta);
        if (r.second) {
            Py_INCREF(v);
            return 0;
        }
        double s = r.first->second + delta;
        if (s == 0.0) {
            m->t.erase(r.first);
            Py_DECREF(v);
        } else {
            r.first.value() = s;
        }
    } catch (...) {
        return -1;
    }
    return 0;
}

int linmap_add_pending(linmap *m, const qlv_pending_term *items, size_t n) {
    size_t i = 0;
    try {
        m->t.reserve(m->t.size() + n);
        for (; i < n; i++) {
            var_s *v = items[i].v;
            auto r = m->t.try_emplace(v, items[i].coef);
            if (r.second) continue;  // the map keeps the pending reference
            double s = r.first->second + items[i].coef;
            if (s == 0.0) {
                m->t.erase(r.first);
                Py_DECREF(v);
            } else {
                r.first.value() = s;
            }
            Py_DECREF(v);
        }
        // Repeated variables leave the reserved table mostly empty: fit it to the terms.
        if (m->t.is_big()) {
            qlv_lin_table::big_map &b = m->t.big();
            if (b.bucket_count() > 64 && b.size() < b.bucket_count() / 8) b.rehash(0);
        }
    } catch (...) {
        for (; i < n; i++) Py_DECREF(items[i].v);
        return -1;
    }
    return 0;
}

// Terms of a big batch scattered over a big table miss the cache once per run of
// neighbouring buckets. They are applied grouped by the table region their bucket
// lies in (a stable counting sort), each group in batch order. The resulting table is
// the same: robin-hood buckets hold each cluster ordered by home bucket, and entries
// of one home bucket in the order they came in, which the stable sort keeps; the
// table cannot grow meanwhile. References are taken in batch order first, so that
// the variables are touched in the order they come.
int linmap_add_batch(linmap *m, const qlv_lin_term *items, size_t n) {
    constexpr size_t kRegionShift = 9, kMinBatch = 4096;
    if (!m->t.is_big() || n < kMinBatch) {
        for (size_t i = 0; i < n; i++)
            if (linmap_add(m, items[i].v, items[i].coef) < 0) return -1;
        return 0;
    }
    qlv_lin_table::big_map &t = m->t.big();
    const size_t nb = t.bucket_count();
    const size_t threshold = (size_t)(float(nb) * t.max_load_factor());
    qlv_lin_term *sorted = nullptr;
    size_t *start = nullptr;
    if (nb >= ((size_t)64 << kRegionShift) && t.size() + n <= threshold) {
        sorted = (qlv_lin_term *)PyMem_RawMalloc(n * sizeof(qlv_lin_term));
        start = (size_t *)PyMem_RawCalloc((nb >> kRegionShift) + 1, sizeof(size_t));
    }
    if (!sorted || !start) {
        PyMem_RawFree(sorted);
        PyMem_RawFree(start);
        for (size_t i = 0; i < n; i++)
            if (linmap_add(m, items[i].v, items[i].coef) < 0) return -1;
        return 0;
    }
    const size_t mask = nb - 1;
    const qlv_ptr_hash hash;
    size_t kept = 0;
    for (size_t i = 0; i < n; i++) {
        if (items[i].coef == 0.0) continue;
        start[((hash(items[i].v) & mask) >> kRegionShift) + 1]++;
        Py_INCREF(items[i].v);
        kept++;
    }
    const size_t regions = nb >> kRegionShift;
    for (size_t r = 1; r <= regions; r++) start[r] += start[r - 1];
    for (size_t i = 0; i < n; i++) {
        if (items[i].coef == 0.0) continue;
        sorted[start[(hash(items[i].v) & mask) >> kRegionShift]++] = items[i];
    }
    PyMem_RawFree(start);
    size_t i = 0;
    int rc = 0;
    try {
        for (; i < kept; i++) {
            var_s *v = sorted[i].v;
            auto r = t.try_emplace(v, sorted[i].coef);
            if (r.second) continue;  // the map keeps the reference taken above
            double s = r.first->second + sorted[i].coef;
            if (s == 0.0) {
                t.erase(r.first);
                Py_DECREF(v);
            } else {
                r.first.value() = s;
            }
            Py_DECREF(v);
        }
    } catch (...) {
        for (; i < kept; i++) Py_DECREF(sorted[i].v);
        rc = -1;
    }
    PyMem_RawFree(sorted);
    return rc;
}

int linmap_set(linmap *m, var_s *v, double value) {
    auto it = m->t.find(v);
    if (it != m->t.end()) {
        if (value == 0.0) {
            m->t.erase(it);
            Py_DECREF(v);
        } else {
            it.value() = value;
        }
        return 0;
    }
    if (value == 0.0) return 0;
    try {
        m->t.emplace(v, value);
    } catch (...) {
        return -1;
    }
    Py_INCREF(v);
    return 0;
}

int linmap_get(const linmap *m, var_s *v, double *out) {
    auto it = m->t.find(v);
    if (it == m->t.end()) return -1;
    *out = it->second;
    return 0;
}

int linmap_has(const linmap *m, var_s *v) { return m->t.count(v) ? 1 : 0; }

int linmap_del(linmap *m, var_s *v) {
    auto it = m->t.find(v);
    if (it != m->t.end()) {
        m->t.erase(it);
        Py_DECREF(v);
    }
    return 0;
}

int linmap_assign_sorted(linmap *m, const lin_entry *items, size_t n) {
    try {
        m->t.assign_sorted(items, (uint32_t)n);
    } catch (...) {
        return -1;
    }
    for (size_t i = 0; i < n; i++) Py_INCREF(items[i].first);
    return 0;
}


int linmap_assign_copy(linmap *m, const linmap *src) {
    if (PyObject *k = linmap_keeper(src)) return linmap_assign_kept(m, src->t.small_data(), src->t.size(), k);
    try {
        m->t.assign_copy(src->t);  // a hash table is copied as it is: same order, no rehash
    } catch (...) {
        return -1;
    }
    if (m->t.is_flat()) return 0;  // a shared block of distinct terms holds the references
    for (auto &kv : m->t) Py_INCREF(kv.first);
    return 0;
}

linmap *linmap_from_flat(qlv_lin_flat *f) {
    linmap *m = linmap_new(0);
    if (!m) {
        qlv_lin_flat_release(f);
        return nullptr;
    }
    m->t.adopt_flat(f);
    return m;
}

int linmap_assign_scaled(linmap *m, const linmap *src, double factor) {
    const qlv_lin_table &s = src->t;
    if (!s.is_big()) {
        qlv_lin_buffer<qlv_lin_table::small_max> buf;
        lin_entry *out = buf.data();
        size_t k = 0;
        for (auto &kv : s) {
            double c = kv.second * factor;
            if (c != 0.0) qlv_lin_put(out + k++, kv.first, c);
        }
        return linmap_assign_kept(m, out, k, linmap_keeper(src));
    }
    if (linmap_reserve(m, s.size()) < 0) return -1;
    for (auto &kv : s)
        if (linmap_set(m, kv.first, kv.second * factor) < 0) return -1;
    return 0;
}

int linmap_copy(linmap **out, const linmap *src, size_t extra_room) {
    const qlv_lin_table &s = src->t;
    linmap *m = linmap_new(s.is_big() ? 0 : std::min<size_t>(s.size() + extra_room, qlv_lin_table::small_max));
    if (!m) return -1;
    if (linmap_assign_copy(m, src) < 0) {
        linmap_release(m);
        return -1;
    }
    *out = m;
    return 0;
}

size_t linmap_merge_small(const linmap *a, const linmap *b, double s, lin_entry *out) {
    const qlv_lin_table &ta = a->t, &tb = b->t;
    const lin_entry *p = ta.small_data(), *pe = p + ta.size(), *q = tb.small_data(), *qe = q + tb.size();
    size_t k = 0;
    while (p != pe && q != qe) {
        if (p->first < q->first) {
            qlv_lin_put(out + k++, p->first, p->second);
            p++;
        } else if (q->first < p->first) {
            double d = s * q->second;
            if (d != 0.0) qlv_lin_put(out + k++, q->first, d);
            q++;
        } else {
            double d = s * q->second, c = p->second + d;
            if (d == 0.0)
                qlv_lin_put(out + k++, p->first, p->second);
            else if (c != 0.0)
                qlv_lin_put(out + k++, p->first, c);
            p++, q++;
        }
    }
    for (; p != pe; p++) qlv_lin_put(out + k++, p->first, p->second);
    for (; q != qe; q++) {
        double d = s * q->second;
        if (d != 0.0) qlv_lin_put(out + k++, q->first, d);
    }
    return k;
}

void linmap_free(linmap **pm) {
    linmap *m = *pm;
    if (!m) return;
    *pm = nullptr;
    // A shared block of distinct terms releases its own references, a held table its keeper.
    if (!m->t.is_flat() && !m->t.held())
        for (auto &kv : m->t) Py_DECREF(kv.first);
    linmap_release(m);
}

// ---- quadmap ----

size_t quadmap_bytes(size_t room) { return sizeof(quadmap) + room * sizeof(qlv_qterm); }

quadmap *quadmap_new_at(void *mem, size_t room) {
    quadmap *m = static_cast<quadmap *>(mem);
    m->big = nullptr;
    m->n = 0;
    m->cap = m->icap = (uint32_t)room;
    m->d = m->inline_area();
    m->embedded = 1;
    return m;
}

quadmap *quadmap_new(size_t room) {
    if (room > quadmap::small_max) room = quadmap::small_max;
    void *p = qlv_lin_alloc(quadmap_bytes(room));
    if (!p) return nullptr;
    quadmap *m = quadmap_new_at(p, room);
    m->embedded = 0;
    return m;
}

// Frees a hash table of first variables with the references it holds.
static void quad_outer_free(qlv_quad_outer *b) {
    for (auto &kv : *b) {
        linmap *inner = kv.second;
        linmap_free(&inner);
        Py_DECREF(kv.first);
    }
    delete b;
}

static void quad_small_drop(quadmap *m) {
    if (m->d != m->inline_area()) qlv_lin_free(m->d);
    m->d = m->inline_area();
    m->n = 0;
    m->cap = m->icap;
}

static bool quad_grow(quadmap *m, uint32_t cap) {
    qlv_qterm *a = static_cast<qlv_qterm *>(qlv_lin_alloc(cap * sizeof(qlv_qterm)));
    if (!a) return false;
    if (m->n) std::memcpy((void *)a, (const void *)m->d, m->n * sizeof(qlv_qterm));
    if (m->d != m->inline_area()) qlv_lin_free(m->d);
    m->d = a;
    m->cap = cap;
    return true;
}

// Moves the terms of a full small map to a hash table of first variables.
static int quad_to_big(quadmap *m) {
    qlv_quad_outer *b = new (std::nothrow) qlv_quad_outer();
    if (!b) return -1;
    try {
        b->max_load_factor(QLV_MAX_LOAD);
        for (uint32_t i = 0; i < m->n; i++) {
            auto r = b->try_emplace(m->d[i].u, nullptr);
            if (r.second) Py_INCREF(m->d[i].u);
            linmap *inner = r.first->second;
            if (!inner) {
                if (!(inner = linmap_new())) throw std::bad_alloc();
                r.first.value() = inner;
            }
            if (linmap_add(inner, m->d[i].w, m->d[i].c) < 0) throw std::bad_alloc();
        }
    } catch (...) {
        quad_outer_free(b);
        return -1;
    }
    for (uint32_t i = 0; i < m->n; i++) {  // the table holds its own references now
        Py_DECREF(m->d[i].u);
        Py_DECREF(m->d[i].w);
    }
    quad_small_drop(m);
    m->big = b;
    return 0;
}

size_t quadmap_size(const quadmap *m) {
    if (!m->is_big()) return m->n;
    size_t n = 0;
    for (auto &kv : *m->big) n += kv.second->t.size();
    return n;
}

bool quadmap_empty(const quadmap *m) {
    if (!m->is_big()) return m->n == 0;
    for (auto &kv : *m->big)
        if (!kv.second->t.empty()) return false;
    return true;
}

bool quadmap_find(const quadmap *m, const var_s *u, const var_s *w, double *c) {
    if (!m->is_big()) {
        const qlv_qterm *p = m->lower(u, w);
        if (p == m->d + m->n || p->u != u || p->w != w) return false;
        *c = p->c;
        return true;
    }
    auto it = m->big->find(const_cast<var_s *>(u));
    return it != m->big->end() && linmap_get(it->second, const_cast<var_s *>(w), c) == 0;
}

bool quadmap_has_first(const quadmap *m, const var_s *v) {
    if (m->is_big()) return m->big->count(const_cast<var_s *>(v)) != 0;
    const qlv_qterm *p = m->lower(v, nullptr);
    return p != m->d + m->n && p->u == v;
}

var_s *quadmap_first_var(const quadmap *m) {
    if (!m->is_big()) return m->n ? m->d[0].u : nullptr;
    return m->big->empty() ? nullptr : m->big->begin()->first;
}

int quadmap_add(quadmap *m, var_s *first, var_s *second, double delta) {
    if (delta == 0.0) return 0;
    if (!m->is_big()) {
        qlv_qterm *p = m->lower(first, second);
        if (p != m->d + m->n && p->u == first && p->w == second) {
            double s = p->c + delta;
            if (s != 0.0) {
                p->c = s;
                return 0;
            }
            std::memmove((void *)p, (const void *)(p + 1), (size_t)(m->d + m->n - p - 1) * sizeof(qlv_qterm));
            m->n--;
            Py_DECREF(first);
            Py_DECREF(second);
            return 0;
        }
        if (m->n < quadmap::small_max) {
            if (m->n == m->cap) {
                size_t at = (size_t)(p - m->d);
                if (!quad_grow(m, std::min<uint32_t>(std::max<uint32_t>(2 * m->cap, 4), quadmap::small_max))) return -1;
                p = m->d + at;
            }
            std::memmove((void *)(p + 1), (const void *)p, (size_t)(m->d + m->n - p) * sizeof(qlv_qterm));
            *p = qlv_qterm{first, second, delta};
            m->n++;
            Py_INCREF(first);
            Py_INCREF(second);
            return 0;
        }
        if (quad_to_big(m) < 0) return -1;
    }
    // One probe: the slot of first, empty when first is new.
    qlv_quad_outer::iterator it;
    try {
        it = m->big->try_emplace(first, nullptr).first;
    } catch (...) {
        return -1;
    }
    linmap *inner = it->second;
    if (inner) {
        if (linmap_add(inner, second, delta) < 0) return -1;
        if (inner->t.empty()) {
            m->big->erase(it);
            linmap_free(&inner);
            Py_DECREF(first);
        }
        return 0;
    }
    inner = linmap_new();
    if (!inner || linmap_add(inner, second, delta) < 0) {
        m->big->erase(it);
        linmap_free(&inner);
        return -1;
    }
    it.value() = inner;
    Py_INCREF(first);
    return 0;
}

int quadmap_del(quadmap *m, var_s *first, var_s *second) {
    if (!m->is_big()) {
        qlv_qterm *p = m->lower(first, second);
        if (p == m->d + m->n || p->u != first || p->w != second) return 0;
        std::memmove((void *)p, (const void *)(p + 1), (size_t)(m->d + m->n - p - 1) * sizeof(qlv_qterm));
        m->n--;
        Py_DECREF(first);
        Py_DECREF(second);
        return 0;
    }
    auto it = m->big->find(first);
    if (it == m->big->end()) return 0;
    linmap *inner = it->second;
    linmap_del(inner, second);
    if (inner->t.empty()) {
        m->big->erase(it);
        linmap_free(&inner);
        Py_DECREF(first);
    }
    return 0;
}

int quadmap_assign_sorted(quadmap *m, const qlv_qterm *items, size_t n) {
    if (n > m->cap && !quad_grow(m, (uint32_t)n)) return -1;
    if (n) std::memcpy((void *)m->d, (const void *)items, n * sizeof(qlv_qterm));
    m->n = (uint32_t)n;
    for (size_t i = 0; i < n; i++) {
        Py_INCREF(items[i].u);
        Py_INCREF(items[i].w);
    }
    return 0;
}

int quadmap_assign_scaled(quadmap *m, const quadmap *src, double factor) {
    const bool same = std::fabs(factor - 1.0) <= 1e-15;
    if (!src->is_big()) {
        if (src->n > m->cap && !quad_grow(m, src->n)) return -1;
        uint32_t k = 0;
        for (uint32_t i = 0; i < src->n; i++) {
            const qlv_qterm &t = src->d[i];
            double c = same ? t.c : t.c * factor;
            if (c == 0.0) continue;
            m->d[k++] = qlv_qterm{t.u, t.w, c};
            Py_INCREF(t.u);
            Py_INCREF(t.w);
        }
        m->n = k;
        return 0;
    }
    qlv_quad_outer *b = new (std::nothrow) qlv_quad_outer();
    if (!b) return -1;
    try {
        b->max_load_factor(QLV_MAX_LOAD);
        b->reserve(src->big->size());
        for (auto &kv : *src->big) {
            linmap *inner = nullptr;
            if (same ? linmap_copy(&inner, kv.second) < 0
                     : (!(inner = linmap_new()) || linmap_assign_scaled(inner, kv.second, factor) < 0)) {
                linmap_free(&inner);
                throw std::bad_alloc();
            }
            if (inner->t.empty()) {
                linmap_free(&inner);
                continue;
            }
            b->emplace(kv.first, inner);  // room reserved above
            Py_INCREF(kv.first);
        }
    } catch (...) {
        quad_outer_free(b);
        return -1;
    }
    m->big = b;
    return 0;
}

quadmap *quadmap_scaled(const quadmap *src, double factor, size_t extra_room) {
    quadmap *m = quadmap_new(src->is_big() ? 0 : src->n + extra_room);
    if (m && quadmap_assign_scaled(m, src, factor) < 0) quadmap_free(&m);
    return m;
}

size_t quadmap_merge_small(const quadmap *a, const quadmap *b, double s, qlv_qterm *out) {
    const qlv_qterm *p = a->d, *pe = p + a->n, *q = b->d, *qe = q + b->n;
    size_t k = 0;
    while (p != pe && q != qe) {
        if (qlv_qterm_before(p->u, p->w, q->u, q->w)) {
            out[k++] = *p++;
        } else if (qlv_qterm_before(q->u, q->w, p->u, p->w)) {
            double d = s * q->c;
            if (d != 0.0) out[k++] = qlv_qterm{q->u, q->w, d};
            q++;
        } else {
            double d = s * q->c, c = p->c + d;
            if (d == 0.0)
                out[k++] = *p;
            else if (c != 0.0)
                out[k++] = qlv_qterm{p->u, p->w, c};
            p++, q++;
        }
    }
    for (; p != pe; p++) out[k++] = *p;
    for (; q != qe; q++) {
        double d = s * q->c;
        if (d != 0.0) out[k++] = qlv_qterm{q->u, q->w, d};
    }
    return k;
}

int quadmap_merge(quadmap *m, const quadmap *b, double s) {
    if (!m->is_big() && !b->is_big()) {
        qlv_qterm out[2 * quadmap::small_max];
        const size_t k = quadmap_merge_small(m, b, s, out);
        if (k <= quadmap::small_max) {
            if (k > m->cap && !quad_grow(m, (uint32_t)k)) return -1;
            for (size_t i = 0; i < k; i++) {  // references of the result first, then the old ones go
                Py_INCREF(out[i].u);
                Py_INCREF(out[i].w);
            }
            for (uint32_t i = 0; i < m->n; i++) {
                Py_DECREF(m->d[i].u);
                Py_DECREF(m->d[i].w);
            }
            std::memcpy((void *)m->d, (const void *)out, k * sizeof(qlv_qterm));
            m->n = (uint32_t)k;
            return 0;
        }
    }
    if (b == m) {  // m += s*m: from a copy
        quadmap *c = quadmap_scaled(b, 1.0);
        if (!c) return -1;
        int rc = quadmap_merge(m, c, s);
        quadmap_free(&c);
        return rc;
    }
    return qlv_quad_each(b, [&](var_s *u, var_s *w, double c) { return quadmap_add(m, u, w, s * c) < 0 ? -1 : 0; });
}

void quadmap_scale(quadmap *m, double factor) {
    if (!m->is_big()) {
        uint32_t k = 0;
        for (uint32_t i = 0; i < m->n; i++) {
            qlv_qterm t = m->d[i];
            if ((t.c *= factor) == 0.0) {
                Py_DECREF(t.u);
                Py_DECREF(t.w);
            } else {
                m->d[k++] = t;
            }
        }
        m->n = k;
        return;
    }
    std::vector<var_s *> zeros;
    for (auto &kv : *m->big) {
        zeros.clear();
        linmap *inner = kv.second;
        for (auto it = inner->t.begin(); it != inner->t.end(); ++it)
            if ((it.value() *= factor) == 0.0) zeros.push_back(it->first);
        for (var_s *v : zeros) linmap_del(inner, v);
    }
}

bool quadmaps_same(const quadmap *a, const quadmap *b) {
    const size_t na = a ? quadmap_size(a) : 0, nb = b ? quadmap_size(b) : 0;
    if (na != nb) return false;
    if (na == 0) return true;
    return qlv_quad_each(a, [&](var_s *u, var_s *w, double c) {
               double o;
               return quadmap_find(b, u, w, &o) && o == c ? 0 : 1;
           }) == 0;
}

int quadmap_copy(quadmap **out, const quadmap *src) {
    quadmap *m = quadmap_scaled(src, 1.0);
    if (!m) return -1;
    *out = m;
    return 0;
}

void quadmap_free(quadmap **pm) {
    quadmap *m = *pm;
    if (!m) return;
    *pm = nullptr;
    if (m->is_big()) quad_outer_free(m->big);
    for (uint32_t i = 0; i < m->n; i++) {
        Py_DECREF(m->d[i].u);
        Py_DECREF(m->d[i].w);
    }
    if (m->d != m->inline_area()) qlv_lin_free(m->d);
    if (!m->embedded) qlv_lin_free(m);
}

// ---- indexset ----

indexset *indexset_new() {
    indexset *s = new (std::nothrow) indexset();
    if (s) s->t.max_load_factor(QLV_MAX_LOAD);
    return s;
}

int indexset_add(indexset *s, const var_s *v) {
    try {
        s->t.insert(var_key(v));
    } catch (...) {
        return -1;
    }
    return 0;
}

int indexset_copy(indexset **out, const indexset *src) {
    indexset *s = new (std::nothrow) indexset();
    if (s) {
        try {
            s->t = src->t;
        } catch (...) {
            delete s;
            s = nullptr;
        }
    }
    *out = s;
    return s ? 0 : -1;
}

void indexset_free(indexset **ps) {
    delete *ps;
    *ps = nullptr;
}

// ---- boundmap and namemap ----

struct boundmap {
    tsl::robin_map<uint64_t, double, qlv_u64_hash, std::equal_to<uint64_t>, qlv_raw_alloc<std::pair<uint64_t, double>>>
        t;
};
struct namemap {
    tsl::robin_map<uint64_t, PyObject *, qlv_u64_hash, std::equal_to<uint64_t>,
                   qlv_raw_alloc<std::pair<uint64_t, PyObject *>>>
        t;
};

boundmap *boundmap_new() {
    boundmap *m = new (std::nothrow) boundmap();
    if (m) m->t.max_load_factor(QLV_MAX_LOAD);
    return m;
}

int boundmap_set(boundmap *m, uint64_t id, double value) {
    try {
        m->t.insert_or_assign(id, value);
    } catch (...) {
        return -1;
    }
    return 0;
}

// An absent id reads as 0.0; the flags of a variable say when an entry exists.
double boundmap_get(const boundmap *m, uint64_t id) {
    auto it = m->t.find(id);
    return it == m->t.end() ? 0.0 : it->second;
}

int boundmap_has(const boundmap *m, uint64_t id) { return m->t.count(id) ? 1 : 0; }

int boundmap_del(boundmap *m, uint64_t id) {
    m->t.erase(id);
    return 0;
}

void boundmap_free(boundmap **pm) {
    delete *pm;
    *pm = nullptr;
}

namemap *namemap_new() {
    namemap *m = new (std::nothrow) namemap();
    if (m) m->t.max_load_factor(QLV_MAX_LOAD);
    return m;
}

int namemap_set(namemap *m, uint64_t id, PyObject *name) {
    try {
        m->t.insert_or_assign(id, name);
    } catch (...) {
        return -1;
    }
    return 0;
}

PyObject *namemap_get(const namemap *m, uint64_t id) {
    auto it = m->t.find(id);
    return it == m->t.end() ? nullptr : it->second;
}

int namemap_has(const namemap *m, uint64_t id) { return m->t.count(id) ? 1 : 0; }

int namemap_del(namemap *m, uint64_t id) {
    auto it = m->t.find(id);
    if (it != m->t.end()) {
        PyObject *name = it->second;
        m->t.erase(it);
        Py_DECREF(name);
    }
    return 0;
}

void namemap_free(namemap **pm) {
    namemap *m = *pm;
    if (!m) return;
    *pm = nullptr;
    for (auto &kv : m->t) Py_DECREF(kv.second);
    delete m;
}

// ---- rowcolmap ----

struct rowcolmap {
    std::map<uint64_t, int64_t> t;
};

rowcolmap *rowcolmap_new() { return new (std::nothrow) rowcolmap(); }

int rowcolmap_set(rowcolmap *m, uint64_t id, int64_t index) {
    try {
        m->t[id] = index;
    } catch (...) {
        return -1;
    }
    return 0;
}

int rowcolmap_get(const rowcolmap *m, uint64_t id, long *out) {
    if (!m) return -1;
    auto it = m->t.find(id);
    if (it == m->t.end()) return -1;
    *out = (long)it->second;
    return 0;
}

int rowcolmap_has(const rowcolmap *m, uint64_t id) { return m && m->t.count(id) ? 1 : 0; }

int rowcolmap_del(rowcolmap *m, uint64_t id) {
    m->t.erase(id);
    return 0;
}

int rowcolmap_copy(rowcolmap **out, const rowcolmap *src) {
    if (!src) return 0;
    rowcolmap *m = new (std::nothrow) rowcolmap();
    if (m) {
        try {
            m->t = src->t;
        } catch (...) {
            delete m;
            m = nullptr;
        }
    }
    *out = m;
    return m ? 0 : -1;
}

void rowcolmap_free(rowcolmap **pm) {
    delete *pm;
    *pm = nullptr;
}

// Term maps of the modelling layer: variable to coefficient, products, key sets, the
// bound and name storage of free-standing variables and serial-id to index maps.
#include "model_internal.h"

#include <algorithm>
#include <map>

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

size_t linmap_bytes(size_t room) { return sizeof(linmap) + room * sizeof(lin_entry); }

linmap *linmap_new_at(void *mem, size_t room) { return new (mem) linmap{qlv_lin_table((uint32_t)room, true)}; }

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
    try {
        m->t.assign_copy(src->t);  // a hash table is copied as it is: same order, no rehash
    } catch (...) {
        return -1;
    }
    for (auto &kv : m->t) Py_INCREF(kv.first);
    return 0;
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
        return linmap_assign_sorted(m, out, k);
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
    for (auto &kv : m->t) Py_DECREF(kv.first);
    linmap_release(m);
}

// ---- quadmap ----

quadmap *quadmap_new() {
    quadmap *m = new (std::nothrow) quadmap();
    if (m) m->t.max_load_factor(QLV_MAX_LOAD);
    return m;
}

size_t quadmap_size(const quadmap *m) {
    size_t n = 0;
    for (auto &kv : m->t) n += kv.second->t.size();
    return n;
}

int quadmap_add(quadmap *m, var_s *first, var_s *second, double delta) {
    if (delta == 0.0) return 0;
    // One probe: the slot of first, empty when first is new.
    qlv_quad_table::iterator it;
    try {
        it = m->t.try_emplace(first, nullptr).first;
    } catch (...) {
        return -1;
    }
    linmap *inner = it->second;
    if (inner) {
        if (linmap_add(inner, second, delta) < 0) return -1;
        if (inner->t.empty()) {
            m->t.erase(it);
            linmap_free(&inner);
            Py_DECREF(first);
        }
        return 0;
    }
    inner = linmap_new();
    if (!inner || linmap_add(inner, second, delta) < 0) {
        m->t.erase(it);
        linmap_free(&inner);
        return -1;
    }
    it.value() = inner;
    Py_INCREF(first);
    return 0;
}

int quadmap_del(quadmap *m, var_s *first, var_s *second) {
    auto it = m->t.find(first);
    if (it == m->t.end()) return 0;
    linmap *inner = it->second;
    linmap_del(inner, second);
    if (inner->t.empty()) {
        m->t.erase(it);
        linmap_free(&inner);
        Py_DECREF(first);
    }
    return 0;
}

int quadmap_set(quadmap *m, var_s *first, linmap *inner) {
    try {
        auto r = m->t.try_emplace(first, inner);
        if (r.second) {
            Py_INCREF(first);
        } else {
            linmap *old = r.first->second;
            r.first.value() = inner;
            linmap_free(&old);
        }
    } catch (...) {
        return -1;
    }
    return 0;
}

int quadmap_get(const quadmap *m, var_s *first, linmap **out) {
    auto it = m->t.find(first);
    if (it == m->t.end()) return -1;
    *out = it->second;
    return 0;
}

int quadmap_copy(quadmap **out, const quadmap *src) {
    quadmap *m = quadmap_new();
    if (!m) return -1;
    try {
        m->t.reserve(src->t.size());
        for (auto &kv : src->t) {
            linmap *inner = nullptr;
            if (linmap_copy(&inner, kv.second) < 0) throw std::bad_alloc();
            m->t.emplace(kv.first, inner);
            Py_INCREF(kv.first);
        }
    } catch (...) {
        quadmap_free(&m);
        return -1;
    }
    *out = m;
    return 0;
}

void quadmap_free(quadmap **pm) {
    quadmap *m = *pm;
    if (!m) return;
    *pm = nullptr;
    for (auto &kv : m->t) {
        linmap *inner = kv.second;
        linmap_free(&inner);
        Py_DECREF(kv.first);
    }
    delete m;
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

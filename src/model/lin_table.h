// Linear term table (variable -> coefficient) of the term maps. Most expressions hold a
// handful of terms, so up to QLV_LIN_SMALL_MAX terms are kept as a short array of pairs
// sorted by variable address: lookups are a short search, two tables combine by a
// linear merge and a copy is a memcpy. The first entries live in the block the table
// was created in (linmap_new, or the block of an expression: qlv_expr_alloc_lin);
// past them the array moves to a block of its own,
// and past QLV_LIN_SMALL_MAX terms to a hash table, where it stays.
// A third form holds many distinct terms built in one go (a product of numbers by an
// array of variables): a shared block of entries in the order they were made, which
// tables copied from it share instead of copying. Such a table reads as a large one
// (is_big()); it is read in place through its const iterators, and anything else (a
// lookup, a change, a non-const iterator, big()) first gives it a hash table of its own.
// A small table in the block of an expression may be held: its variables, all linked to one
// problem when it was made, are kept alive by an object of that problem (its keeper, see
// qpy_problem_var_keeper), as a block's are by its lists, and the table holds one reference to
// the keeper instead of one to each variable: an elementwise operation then writes nothing into
// the variables it reads. Anything that adds or removes entries, or iterates the table to
// change it, first gives it its own references to its variables (own()).
//
// The interface is the subset of tsl::robin_map that the readers use: iterators with
// ->first, ->second and .value(), find, count, try_emplace, erase, reserve, clear.
// Small tables iterate in address order, large ones in hash order.
// Included from model_internal.h, after qlv_raw_alloc and qlv_ptr_hash.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#ifndef QLV_LIN_SMALL_MAX
#define QLV_LIN_SMALL_MAX 64
#endif

// Blocks of the small tables: the C heap, like the expressions that hold most of them.
static inline void *qlv_lin_alloc(size_t n) { return PyMem_RawMalloc(n); }
static inline void qlv_lin_free(void *p) { PyMem_RawFree(p); }

// The shared block of distinct terms: it holds one reference to each variable, however many
// tables share it, or, for variables all linked to one problem, references to the lists
// that keep them alive (the problem's list of variables and the list its deleted ones move
// to while such blocks exist: qpy_problem_var_holders); the entries follow the header.
struct qlv_lin_flat {
    size_t refs;
    uint32_t n;
    // Set when every entry's key was key0 + i * step when the block was made, each checked against
    // the problem's variables by column (holders[0], the list they were read from): while that
    // list is still the problem's and no variable of the problem was dropped since, the entries
    // are still the variables of those columns.
    uint32_t listed;
    PyObject *holders[2];  // null: one reference per variable
    // When step > 0: the keys (var_key) of the entries when the block was made, key0 + i * step
    // for entry i (an array of a problem's variables read along one axis). What a key stands for
    // may change later: readers check each entry against the problem before they rely on it.
    uint64_t key0;
    int64_t step;
    std::pair<var_s *, double> *items() noexcept { return reinterpret_cast<std::pair<var_s *, double> *>(this + 1); }
    const std::pair<var_s *, double> *items() const noexcept {
        return reinterpret_cast<const std::pair<var_s *, double> *>(this + 1);
    }
};
static_assert(sizeof(qlv_lin_flat) % alignof(std::pair<var_s *, double>) == 0, "entries follow the header");

// A block for n entries (one reference to the block, none to the variables yet), or null.
static inline qlv_lin_flat *qlv_lin_flat_new(uint32_t n) {
    void *p = qlv_lin_alloc(sizeof(qlv_lin_flat) + (size_t)n * sizeof(std::pair<var_s *, double>));
    if (!p) return nullptr;
    qlv_lin_flat *f = static_cast<qlv_lin_flat *>(p);
    f->refs = 1;
    f->n = n;
    f->listed = 0;
    f->holders[0] = f->holders[1] = nullptr;
    f->key0 = 0;
    f->step = 0;
    return f;
}

// Lets go of one reference to the block; the last one releases the variables' references.
static inline void qlv_lin_flat_release(qlv_lin_flat *f) noexcept {
    if (!f || --f->refs) return;
    if (f->holders[0]) {
        Py_DECREF(f->holders[0]);
        Py_XDECREF(f->holders[1]);
    } else {
        for (uint32_t i = 0; i < f->n; i++) Py_DECREF(f->items()[i].first);
    }
    qlv_lin_free(f);
}

class qlv_lin_table {
public:
    using entry = std::pair<var_s *, double>;
    using big_map = tsl::robin_map<var_s *, double, qlv_ptr_hash, std::equal_to<var_s *>, qlv_raw_alloc<entry>>;
    static constexpr uint32_t small_max = QLV_LIN_SMALL_MAX;
    static_assert(small_max >= 2 && small_max < 0xFF, "small table size");

    // A table with room for `inline_cap` entries in the memory right after it; an
    // embedded one lives in the block of its owner, which frees that block.
    explicit qlv_lin_table(uint32_t inline_cap = 0, bool embedded = false) noexcept
        : d_(inline_area()), n_(0), cap_((uint16_t)inline_cap), icap_((uint8_t)inline_cap), embedded_(embedded) {}
    qlv_lin_table(const qlv_lin_table &) = delete;
    qlv_lin_table &operator=(const qlv_lin_table &) = delete;
    ~qlv_lin_table() { release(); }

    template <bool Const> class iter {
        friend class qlv_lin_table;
        using big_it = std::conditional_t<Const, big_map::const_iterator, big_map::iterator>;
        entry *p_ = nullptr;  // small tables; null for hash tables
        big_it it_{};
        explicit iter(entry *p) noexcept : p_(p) {}
        explicit iter(big_it it) noexcept : it_(it) {}

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = const entry;
        using difference_type = std::ptrdiff_t;
        using reference = const entry &;
        using pointer = const entry *;
        iter() noexcept = default;
        template <bool C = Const, std::enable_if_t<C, int> = 0>
        iter(const iter<false> &o) noexcept : p_(o.p_), it_(o.it_) {}
        const entry &operator*() const noexcept { return p_ ? *p_ : *it_; }
        const entry *operator->() const noexcept { return &**this; }
        template <bool C = Const, std::enable_if_t<!C, int> = 0> double &value() const noexcept {
            return p_ ? p_->second : it_.value();
        }
        iter &operator++() noexcept {
            if (p_)
                ++p_;
            else
                ++it_;
            return *this;
        }
        iter operator++(int) noexcept {
            iter t = *this;
            ++*this;
            return t;
        }
        friend bool operator==(const iter &a, const iter &b) noexcept { return a.p_ ? a.p_ == b.p_ : a.it_ == b.it_; }
        friend bool operator!=(const iter &a, const iter &b) noexcept { return !(a == b); }
    };
    using iterator = iter<false>;
    using const_iterator = iter<true>;

    bool is_big() const noexcept { return cap_ >= kFlat; }
    // A shared block of distinct terms (is_big() too), not yet given a hash table.
    bool is_flat() const noexcept { return cap_ == kFlat; }
    bool embedded() const noexcept { return embedded_ & kEmbedded; }

    // Held tables (see above).
    bool held() const noexcept { return embedded_ & kHeld; }
    // An empty table in its owner's block may hold entries written into its inline area.
    bool can_hold(size_t n) const noexcept {
        return embedded_ == kEmbedded && cap_ == icap_ && n_ == 0 && n <= icap_;
    }
    PyObject *keeper() const noexcept { return held() ? keep_ : nullptr; }
    // Fills an empty table (can_hold(n)) with n entries sorted by variable address that the
    // keeper k keeps alive, taking a reference to k only.
    void assign_held(const entry *src, uint32_t n, PyObject *k) noexcept {
        copy_short(d_, src, n);
        n_ = n;
        keep_ = Py_NewRef(k);
        embedded_ |= kHeld;
    }
    // A held table takes a reference to each of its variables and lets go of the keeper.
    void own() noexcept {
        if (!held()) return;
        entry *e = inline_area();
        for (uint32_t i = 0; i < n_; i++) Py_INCREF(e[i].first);
        drop_keeper();
    }
    // The hash table of a large table (is_big()). Throws std::bad_alloc (a block
    // of distinct terms gets its table first).
    big_map &big() {
        settle();
        return *big_;
    }
    const big_map &big() const {
        settle();
        return *big_;
    }
    // The sorted entries of a small table (!is_big()).
    entry *small_data() noexcept { return data(); }
    const entry *small_data() const noexcept { return data(); }
    // The entries of a block of distinct terms (is_flat()), in the order they were made.
    const entry *flat_data() const noexcept { return flat_->items(); }
    const qlv_lin_flat *flat_block() const noexcept { return flat_; }

    size_t size() const noexcept { return cap_ == kBig ? big_->size() : n_; }
    bool empty() const noexcept { return size() == 0; }

    // Iterating a block of distinct terms reads it in place; a non-const iterator may
    // change coefficients, so the table gets a hash table of its own first.
    iterator begin() {
        settle();
        own();
        return cap_ == kBig ? iterator(big_->begin()) : iterator(d_);
    }
    // (A held table's entries are in its inline area: find() on it gives iterators there.)
    iterator end() {
        settle();
        return cap_ == kBig ? iterator(big_->end()) : iterator(data() + n_);
    }
    const_iterator begin() const noexcept {
        return cap_ == kBig ? const_iterator(big_->cbegin()) : const_iterator(cap_ == kFlat ? flat_->items() : data());
    }
    const_iterator end() const noexcept {
        return cap_ == kBig ? const_iterator(big_->cend())
                            : const_iterator((cap_ == kFlat ? flat_->items() : data()) + n_);
    }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    // Lookups of a block of distinct terms give it a hash table first (the const
    // ones too: the table reads the same). Throw std::bad_alloc then.
    iterator find(var_s *v) {
        settle();
        if (is_big()) return iterator(big_->find(v));
        entry *p = lower(v), *e = data() + n_;
        return iterator(p != e && p->first == v ? p : e);
    }
    const_iterator find(var_s *v) const {
        settle();
        if (is_big()) return const_iterator(big_->find(v));
        entry *p = lower(v), *e = data() + n_;
        return const_iterator(p != e && p->first == v ? p : e);
    }
    size_t count(var_s *v) const {
        settle();
        if (is_big()) return big_->count(v);
        entry *p = lower(v);
        return p != data() + n_ && p->first == v;
    }

    // The entry of v, inserted with coefficient c when absent (second: inserted).
    // Throws std::bad_alloc.
    std::pair<iterator, bool> try_emplace(var_s *v, double c) {
        settle();
        own();
        if (is_big()) {
            auto r = big_->try_emplace(v, c);
            return {iterator(r.first), r.second};
        }
        entry *p = lower(v);
        if (p != d_ + n_ && p->first == v) return {iterator(p), false};
        if (n_ == cap_) {
            if (cap_ >= small_max) {
                to_big(n_ + 1);
                auto r = big_->try_emplace(v, c);
                return {iterator(r.first), r.second};
            }
            size_t at = (size_t)(p - d_);
            grow(std::min<uint32_t>(std::max<uint32_t>(2 * cap_, 4), small_max));
            p = d_ + at;
        }
        std::memmove((void *)(p + 1), (const void *)p, (size_t)(d_ + n_ - p) * sizeof(entry));
        p->first = v;
        p->second = c;
        n_++;
        return {iterator(p), true};
    }
    std::pair<iterator, bool> emplace(var_s *v, double c) { return try_emplace(v, c); }

    iterator erase(iterator it) {
        settle();
        own();
        if (is_big()) return iterator(it.p_ ? big_->erase(big_->find(it.p_->first)) : big_->erase(it.it_));
        entry *p = it.p_;
        std::memmove((void *)p, (const void *)(p + 1), (size_t)(d_ + n_ - p - 1) * sizeof(entry));
        n_--;
        return iterator(p);
    }

    // Room for n entries in all; a hash table grows only when it must (its own reserve
    // rebuilds it even when it is large enough already). Throws std::bad_alloc.
    void reserve(size_t n) {
        settle();
        own();
        if (is_big()) {
            if ((double)n > (double)big_->bucket_count() * (double)big_->max_load_factor()) big_->reserve(n);
        } else if (n > cap_) {
            if (n <= small_max)
                grow((uint32_t)n);
            else
                to_big(n);
        }
    }

    // Drops the entries (their references are the caller's; a block of distinct
    // terms lets go of its own).
    void clear() noexcept {
        own();
        if (cap_ == kFlat)
            release();
        else if (is_big())
            big_->clear();
        else
            n_ = 0;
    }

    // Makes this empty table hold the block f, taking over one reference to it.
    void adopt_flat(qlv_lin_flat *f) noexcept {
        release();
        flat_ = f;
        n_ = f->n;
        cap_ = kFlat;
    }

    // Fills an empty small table with n entries sorted by variable address (no
    // references taken). Throws std::bad_alloc.
    void assign_sorted(const entry *src, uint32_t n) {
        own();
        if (!is_big() && n <= small_max) {
            if (n > cap_) grow(n);
            copy_short(d_, src, n);
            n_ = n;
            return;
        }
        reserve(n);
        for (uint32_t i = 0; i < n; i++) big_->emplace(src[i].first, src[i].second);
    }

    // Makes this empty table a copy of src, in src's order (no references taken).
    // Throws std::bad_alloc.
    // A block of distinct terms is shared, not copied: then the caller takes no
    // references (the block holds them).
    void assign_copy(const qlv_lin_table &src) {
        if (src.cap_ == kFlat) {
            src.flat_->refs++;
            adopt_flat(src.flat_);
            return;
        }
        if (!src.is_big()) return assign_sorted(src.data(), src.n_);
        big_box *b = new big_box(static_cast<const big_map &>(*src.big_));
        release();
        big_ = b;
        cap_ = kBig;
    }

private:
    static constexpr uint16_t kBig = 0xFFFF, kFlat = 0xFFFE;
    // A large table's hash table, with the block of distinct terms it was made from (kept
    // until the table goes, so that const iterators taken before stay valid).
    struct big_box : big_map {
        qlv_lin_flat *from = nullptr;
        big_box() = default;
        explicit big_box(const big_map &m) : big_map(m) {}
        big_box(const big_box &) = delete;  // a copy holds no block
        ~big_box() { qlv_lin_flat_release(from); }
    };
    union {
        entry *d_;            // small: sorted entries (inline area or an array of its own)
        big_box *big_;        // large
        qlv_lin_flat *flat_;  // a block of distinct terms
        PyObject *keep_;      // held: the keeper (the entries are in the inline area)
    };
    uint32_t n_;        // small, block: number of entries
    uint16_t cap_;      // small: room in d_; kBig: large; kFlat: a block
    uint8_t icap_;      // room in the inline area
    uint8_t embedded_;  // kEmbedded: the block is its owner's; kHeld: held
    static constexpr uint8_t kEmbedded = 1, kHeld = 2;

    // A block of distinct terms turned into a hash table of the table's own, which takes
    // its own references to the variables. Throws std::bad_alloc, the block kept then.
    // Const lookups do it too (the table reads the same; tables are never const objects).
    void settle() const {
        if (cap_ == kFlat) const_cast<qlv_lin_table *>(this)->flat_to_big();
    }
    void flat_to_big() {
        qlv_lin_flat *f = flat_;
        big_box *b = new big_box();
        try {
            b->max_load_factor(QLV_MAX_LOAD);
            b->reserve(f->n);
            for (uint32_t i = 0; i < f->n; i++) b->emplace(f->items()[i].first, f->items()[i].second);
        } catch (...) {
            delete b;
            throw;
        }
        for (uint32_t i = 0; i < f->n; i++) Py_INCREF(f->items()[i].first);
        b->from = f;
        big_ = b;
        n_ = 0;
        cap_ = kBig;
    }

    entry *inline_area() noexcept { return reinterpret_cast<entry *>(this + 1); }
    // A short run of entries copied by 16-byte moves: a memcpy of unknown length becomes a
    // string move here, whose start-up costs more than the handful of entries.
    static void copy_short(entry *d, const entry *s, uint32_t n) noexcept {
        for (uint32_t i = 0; i < n; i++) {
            uint64_t w[2];
            std::memcpy(w, (const void *)(s + i), sizeof w);
            std::memcpy((void *)(d + i), w, sizeof w);
        }
    }
    entry *inline_area() const noexcept { return const_cast<qlv_lin_table *>(this)->inline_area(); }
    // The entries of a small table.
    entry *data() const noexcept { return held() ? inline_area() : d_; }
    void drop_keeper() noexcept {
        PyObject *k = keep_;
        d_ = inline_area();
        embedded_ &= (uint8_t)~kHeld;
        Py_DECREF(k);
    }
    bool owns_array() const noexcept { return cap_ > icap_; }

    // First entry whose variable is not below v.
    entry *lower(var_s *v) const noexcept {
        entry *p = data();
        uint32_t n = n_;
        while (n > 0) {
            uint32_t h = n / 2;
            if (p[h].first < v) {
                p += h + 1;
                n -= h + 1;
            } else {
                n = h;
            }
        }
        return p;
    }

    void grow(uint32_t cap) {
        entry *a = static_cast<entry *>(qlv_lin_alloc(cap * sizeof(entry)));
        if (!a) throw std::bad_alloc();
        if (n_) std::memcpy((void *)a, (const void *)d_, n_ * sizeof(entry));
        if (owns_array()) qlv_lin_free(d_);
        d_ = a;
        cap_ = (uint16_t)cap;
    }

    void to_big(size_t reserve) {
        big_box *b = new big_box();
        try {
            b->max_load_factor(QLV_MAX_LOAD);
            b->reserve(std::max<size_t>(reserve, n_));
            for (uint32_t i = 0; i < n_; i++) b->emplace(d_[i].first, d_[i].second);
        } catch (...) {
            delete b;
            throw;
        }
        release();
        big_ = b;
        cap_ = kBig;
    }

    void release() noexcept {
        if (held()) drop_keeper();
        if (cap_ == kFlat)
            qlv_lin_flat_release(flat_);
        else if (cap_ == kBig)
            delete big_;
        else if (owns_array())
            qlv_lin_free(d_);
        d_ = inline_area();
        n_ = 0;
        cap_ = icap_;
    }
};

// Room for N entries on the stack, left unset (an array of pairs would be zeroed
// first); entries are written with qlv_lin_put.
template <size_t N> class qlv_lin_buffer {
    alignas(qlv_lin_table::entry) unsigned char raw_[N * sizeof(qlv_lin_table::entry)];

public:
    qlv_lin_table::entry *data() noexcept { return std::launder(reinterpret_cast<qlv_lin_table::entry *>(raw_)); }
};

static inline void qlv_lin_put(qlv_lin_table::entry *at, var_s *v, double c) noexcept {
    ::new ((void *)at) qlv_lin_table::entry(v, c);
}

// Linear term table (variable -> coefficient) of the term maps. Most expressions hold a
// handful of terms, so up to QLV_LIN_SMALL_MAX terms are kept as a short array of pairs
// sorted by variable address: lookups are a short search, two tables combine by a
// linear merge and a copy is a memcpy. The first entries live in the block the table
// was created in (linmap_new, or the block of an expression: qlv_expr_alloc_lin);
// past them the array moves to a block of its own,
// and past QLV_LIN_SMALL_MAX terms to a hash table, where it stays.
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

    bool is_big() const noexcept { return cap_ == kBig; }
    bool embedded() const noexcept { return embedded_; }
    // The hash table of a large table (is_big()).
    big_map &big() noexcept { return *big_; }
    const big_map &big() const noexcept { return *big_; }
    // The sorted entries of a small table (!is_big()).
    entry *small_data() noexcept { return d_; }
    const entry *small_data() const noexcept { return d_; }

    size_t size() const noexcept { return is_big() ? big_->size() : n_; }
    bool empty() const noexcept { return size() == 0; }

    iterator begin() noexcept { return is_big() ? iterator(big_->begin()) : iterator(d_); }
    iterator end() noexcept { return is_big() ? iterator(big_->end()) : iterator(d_ + n_); }
    const_iterator begin() const noexcept { return is_big() ? const_iterator(big_->cbegin()) : const_iterator(d_); }
    const_iterator end() const noexcept { return is_big() ? const_iterator(big_->cend()) : const_iterator(d_ + n_); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    iterator find(var_s *v) noexcept {
        if (is_big()) return iterator(big_->find(v));
        entry *p = lower(v);
        return iterator(p != d_ + n_ && p->first == v ? p : d_ + n_);
    }
    const_iterator find(var_s *v) const noexcept {
        if (is_big()) return const_iterator(big_->find(v));
        entry *p = lower(v);
        return const_iterator(p != d_ + n_ && p->first == v ? p : d_ + n_);
    }
    size_t count(var_s *v) const noexcept {
        if (is_big()) return big_->count(v);
        entry *p = lower(v);
        return p != d_ + n_ && p->first == v;
    }

    // The entry of v, inserted with coefficient c when absent (second: inserted).
    // Throws std::bad_alloc.
    std::pair<iterator, bool> try_emplace(var_s *v, double c) {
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

    iterator erase(iterator it) noexcept {
        if (is_big()) return iterator(big_->erase(it.it_));
        entry *p = it.p_;
        std::memmove((void *)p, (const void *)(p + 1), (size_t)(d_ + n_ - p - 1) * sizeof(entry));
        n_--;
        return iterator(p);
    }

    // Room for n entries in all; a hash table grows only when it must (its own reserve
    // rebuilds it even when it is large enough already). Throws std::bad_alloc.
    void reserve(size_t n) {
        if (is_big()) {
            if ((double)n > (double)big_->bucket_count() * (double)big_->max_load_factor()) big_->reserve(n);
        } else if (n > cap_) {
            if (n <= small_max)
                grow((uint32_t)n);
            else
                to_big(n);
        }
    }

    // Drops the entries (their references are the caller's).
    void clear() noexcept {
        if (is_big())
            big_->clear();
        else
            n_ = 0;
    }

    // Fills an empty small table with n entries sorted by variable address (no
    // references taken). Throws std::bad_alloc.
    void assign_sorted(const entry *src, uint32_t n) {
        if (!is_big() && n <= small_max) {
            if (n > cap_) grow(n);
            std::memcpy((void *)d_, (const void *)src, n * sizeof(entry));
            n_ = n;
            return;
        }
        reserve(n);
        for (uint32_t i = 0; i < n; i++) big_->emplace(src[i].first, src[i].second);
    }

    // Makes this empty table a copy of src, in src's order (no references taken).
    // Throws std::bad_alloc.
    void assign_copy(const qlv_lin_table &src) {
        if (!src.is_big()) return assign_sorted(src.d_, src.n_);
        big_map *b = new big_map(*src.big_);
        release();
        big_ = b;
        cap_ = kBig;
    }

private:
    static constexpr uint16_t kBig = 0xFFFF;
    union {
        entry *d_;      // small: sorted entries (inline area or an array of its own)
        big_map *big_;  // large
    };
    uint32_t n_;        // small: number of entries
    uint16_t cap_;      // small: room in d_; kBig: large
    uint8_t icap_;      // room in the inline area
    uint8_t embedded_;  // the block is its owner's

    entry *inline_area() noexcept { return reinterpret_cast<entry *>(this + 1); }
    bool owns_array() const noexcept { return cap_ > icap_; }

    // First entry whose variable is not below v.
    entry *lower(var_s *v) const noexcept {
        entry *p = d_;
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
        big_map *b = new big_map();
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
        if (is_big())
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

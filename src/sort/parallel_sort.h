// Stable in-place merge sort of parallel arrays, written once for every key
// order and set of moved arrays. Slot i of all arrays is one entry; every move
// moves the whole entry. A fixed 512-entry stack scratch per array bounds the
// memory of a call: no heap, no failure path, ties keep their input order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

namespace qpy_sort {

using idx = std::ptrdiff_t;

// The per-entry helpers below are a few instructions each; left to the
// inliner's size budget they become calls inside the merge loops.
#if defined(__GNUC__)
#define QPY_SORT_INLINE inline __attribute__((always_inline))
#define QPY_SORT_STEP __attribute__((always_inline))
#else
#define QPY_SORT_INLINE inline
#define QPY_SORT_STEP
#endif

constexpr idx kScratch = 512;  // entries per scratch array
constexpr idx kSmallMax = 96;  // largest count the small sort takes on its own
constexpr idx kAhead = 4;      // how far merge readers prefetch pointed-to keys

// A set of parallel arrays. Ord::nkeys (1 or 2) leading arrays are keys, which
// Ord::key maps to one value whose built-in ">" is the sort's order.
// Ord::indirect says the keys are pointers to the records that hold the values.
template <class Ord, class... T> struct cols {
    static constexpr std::size_t ncols = sizeof...(T);
    using entry = std::tuple<T...>;

    std::tuple<T *...> p;

    QPY_SORT_INLINE auto key(idx i) const {
        if constexpr (Ord::nkeys == 1)
            return Ord::key(std::get<0>(p)[i]);
        else
            return Ord::key(std::get<0>(p)[i], std::get<1>(p)[i]);
    }
    QPY_SORT_INLINE cols operator+(idx i) const {
        return std::apply([i](T *...q) { return cols{std::tuple<T *...>(q + i...)}; }, p);
    }
    // Starts loading the key records of slot i, the slot clamped into lo..hi.
    // A branch-free merge step cannot know which record it reads next before
    // the comparison in hand is done, so without this every step waits for one
    // load from memory.
    QPY_SORT_INLINE void ahead(idx i, idx lo, idx hi) const {
#if defined(__GNUC__)
        if constexpr (Ord::indirect) {
            i = i < lo ? lo : i > hi ? hi : i;
            __builtin_prefetch(std::get<0>(p)[i]);
            if constexpr (Ord::nkeys == 2) __builtin_prefetch(std::get<1>(p)[i]);
        }
#else
        (void)i, (void)lo, (void)hi;
#endif
    }
    // One-slot view of an entry held aside in a local.
    static cols at(entry &e) {
        return std::apply([](T &...v) { return cols{std::tuple<T *...>(&v...)}; }, e);
    }
};

// Uninitialised on purpose: every scratch entry is written before it is read.
template <class C> struct scratch;
template <class Ord, class... T> struct scratch<cols<Ord, T...>> {
    alignas(16) unsigned char raw[kScratch * (sizeof(T) + ...)];

    cols<Ord, T...> get() {
        std::size_t off = 0;
        // braced list: the offsets are taken left to right
        return cols<Ord, T...>{std::tuple<T *...>{carve<T>(off)...}};
    }

private:
    template <class U> U *carve(std::size_t &off) {
        U *q = reinterpret_cast<U *>(raw + off);
        off += kScratch * sizeof(U);
        return q;
    }
};

template <std::size_t I, class F, class... C> QPY_SORT_INLINE void each_at(F &f, const C &...c) {
    f(std::get<I>(c.p)...);
}

template <class F, std::size_t... I, class... C>
QPY_SORT_INLINE void each_seq(F &f, std::index_sequence<I...>, const C &...c) {
    (each_at<I>(f, c...), ...);
}

// Calls f with the I-th pointer of every argument, for each array I.
template <class F, class C0, class... C> QPY_SORT_INLINE void each(F &&f, const C0 &c0, const C &...c) {
    each_seq(f, std::make_index_sequence<C0::ncols>{}, c0, c...);
}

// x[i] comes strictly after y[j]: the one comparison every decision uses.
template <class C> QPY_SORT_INLINE bool after(const C &x, idx i, const C &y, idx j) { return x.key(i) > y.key(j); }

template <class C> QPY_SORT_INLINE void put(const C &d, idx i, const C &s, idx j) {
    each([=](auto *dp, auto *sp) QPY_SORT_STEP { dp[i] = sp[j]; }, d, s);
}

// d[w] = c ? x[i] : y[j], both read before the write, selected without a branch.
template <class C> QPY_SORT_INLINE void put_sel(const C &d, idx w, bool c, const C &x, idx i, const C &y, idx j) {
    each(
        [=](auto *dp, auto *xp, auto *yp) QPY_SORT_STEP {
            auto u = xp[i];
            auto v = yp[j];
            dp[w] = c ? u : v;
        },
        d, x, y);
}

template <class C> QPY_SORT_INLINE void copy(const C &d, idx i, const C &s, idx j, idx n) {
    each([=](auto *dp, auto *sp) QPY_SORT_STEP { std::memcpy(dp + i, sp + j, n * sizeof(*dp)); }, d, s);
}

template <class C> QPY_SORT_INLINE void move(const C &d, idx i, const C &s, idx j, idx n) {
    each([=](auto *dp, auto *sp) QPY_SORT_STEP { std::memmove(dp + i, sp + j, n * sizeof(*dp)); }, d, s);
}

template <class C> QPY_SORT_INLINE void swap(const C &a, idx i, idx j) {
    each([=](auto *q) QPY_SORT_STEP { std::swap(q[i], q[j]); }, a);
}

// Exchange slots i < j when c is set: the pair becomes (slot i + d, slot j - d), d = c * (j - i).
template <class C> QPY_SORT_INLINE void cx_if(const C &a, idx i, idx j, bool c) {
    idx lo = c ? j : i, hi = c ? i : j;
    each(
        [=](auto *q) QPY_SORT_STEP {
            auto u = q[lo];
            auto v = q[hi];
            q[i] = u;
            q[j] = v;
        },
        a);
}

template <class C> QPY_SORT_INLINE void cx(const C &a, idx i, idx j) { cx_if(a, i, j, after(a, i, a, j)); }

template <class C> void parallelSort_small(const C &a, const C &s, idx n);

template <class C> inline void parallelSort_sortFour(const C &a) {
    cx(a, 0, 1);
    cx(a, 2, 3);
    if (!after(a, 1, a, 2)) return;
    swap(a, 1, 2);
    cx(a, 0, 1);
    cx(a, 2, 3);
    cx(a, 1, 2);
}

// Slots 0..start-1 are sorted; inserts start..n-1 one by one, each after its
// equal keys. The test against slot 1 first keeps the two-step scan above slot 0.
template <class C> void parallelSort_insertTail(const C &a, idx start, idx n) {
    for (idx i = start; i < n; ++i) {
        if (!after(a, i - 1, a, i)) continue;
        typename C::entry held;
        C e = C::at(held);
        put(e, 0, a, i);
        if (after(a, 1, e, 0)) {
            move(a, 2, a, 1, i - 1);
            put(a, 1, e, 0);
            cx(a, 0, 1);
        } else {
            idx p = i - 1;
            do {
                put(a, p + 1, a, p);
                put(a, p, a, p - 1);
                p -= 2;
            } while (after(a, p, e, 0));
            put(a, p + 2, e, 0);
            cx(a, p + 1, p + 2);
        }
    }
}

// One step of a merge from the front: the smaller head (the left one on a tie)
// goes to d[fw]. last is the last slot of the two runs, the prefetch bound.
template <class C> QPY_SORT_INLINE void mergeFrontStep(const C &d, const C &s, idx &lf, idx &rf, idx &fw, idx last) {
    s.ahead(lf + kAhead, 0, last);
    s.ahead(rf + kAhead, 0, last);
    bool c = after(s, lf, s, rf);
    put(d, fw++, s, c ? rf : lf);
    rf += c;
    lf += !c;
}

// One step from the back: the larger tail (the right one on a tie) goes to d[bw].
template <class C> QPY_SORT_INLINE void mergeBackStep(const C &d, const C &s, idx &lb, idx &rb, idx &bw, idx last) {
    s.ahead(lb - kAhead, 0, last);
    s.ahead(rb - kAhead, 0, last);
    bool c = after(s, lb, s, rb);
    put(d, bw--, s, c ? lb : rb);
    lb -= c;
    rb -= !c;
}

// Stable merge of the adjacent runs s[0..l) and s[l..l+r) into d[0..l+r),
// from both ends at once. r is l or l+1, or l-1 under the two-end merge's
// shortcut, where the last front and back steps write the same middle slot
// with the same entry. No step checks a bound.
template <class C> inline void parallelSort_parityMerge(const C &d, const C &s, idx l, idx r) {
    idx lf = 0, rf = l, lb = l - 1, rb = l + r - 1, fw = 0, bw = l + r - 1;
    auto front = [&]() QPY_SORT_STEP { mergeFrontStep(d, s, lf, rf, fw, l + r - 1); };
    auto back = [&]() QPY_SORT_STEP { mergeBackStep(d, s, lb, rb, bw, l + r - 1); };
    if (l < r) front();
    front();
    for (idx k = l - 1; k > 0; --k) {
        front();
        back();
    }
    back();
}

template <class C> inline void parallelSort_mergeFourPairs(const C &a, const C &s) {
    parallelSort_parityMerge(s, a, 2, 2);
    parallelSort_parityMerge(s + 4, a + 4, 2, 2);
    parallelSort_parityMerge(a, s, 4, 4);
}

// Sorts up to 96 entries; uses at most n scratch entries.
template <class C> void parallelSort_small(const C &a, const C &s, idx n) {
    if (n < 2) return;
    if (n == 2) {
        cx(a, 0, 1);
        return;
    }
    if (n == 3) {
        cx(a, 0, 1);
        cx(a, 1, 2);
        cx(a, 0, 1);
        return;
    }
    if (n == 4) {
        parallelSort_sortFour(a);
        return;
    }
    if (n < 8) {
        parallelSort_sortFour(a);
        parallelSort_insertTail(a, 4, n);
        return;
    }
    if (n < 12) {
        cx(a, 0, 1);
        cx(a, 2, 3);
        cx(a, 4, 5);
        cx(a, 6, 7);
        if (after(a, 1, a, 2) || after(a, 3, a, 4) || after(a, 5, a, 6)) parallelSort_mergeFourPairs(a, s);
        parallelSort_insertTail(a, 8, n);
        return;
    }
    if (n >= 16 && n < 24) {
        parallelSort_sortFour(a);
        parallelSort_sortFour(a + 4);
        parallelSort_sortFour(a + 8);
        parallelSort_sortFour(a + 12);
        if (after(a, 3, a, 4) || after(a, 7, a, 8) || after(a, 11, a, 12)) {
            parallelSort_parityMerge(s, a, 4, 4);
            parallelSort_parityMerge(s + 8, a + 8, 4, 4);
            parallelSort_parityMerge(a, s, 8, 8);
        }
        parallelSort_insertTail(a, 16, n);
        return;
    }
    // Four quarters, each at most one longer than the one before it.
    idx h1 = n / 2, q1 = h1 / 2, q2 = h1 - q1, h2 = n - h1, q3 = h2 / 2, q4 = h2 - q3;
    parallelSort_small(a, s, q1);
    parallelSort_small(a + q1, s, q2);
    parallelSort_small(a + h1, s, q3);
    parallelSort_small(a + h1 + q3, s, q4);
    if (!after(a, q1 - 1, a, q1) && !after(a, h1 - 1, a, h1) && !after(a, h1 + q3 - 1, a, h1 + q3)) return;
    parallelSort_parityMerge(s, a, q1, q2);
    parallelSort_parityMerge(s + h1, a + h1, q3, q4);
    parallelSort_parityMerge(a, s, h1, h2);
}

// Reverses slots lo..hi of every array.
template <class C> inline void parallelSort_reverseRun(const C &a, idx lo, idx hi) {
    each([=](auto *q) QPY_SORT_STEP { std::reverse(q + lo, q + hi + 1); }, a);
}

// Stable merge of s[0..l) and s[l..l+r) into d[0..l+r), working from the front
// and the back; s and d are apart (one is the scratch). l >= 1, r >= 1.
template <class C> void parallelSort_twoEndMerge(const C &d, const C &s, idx l, idx r) {
    if (l + 1 >= r && r + 1 >= l && l >= 32 && after(s, 15, s, l) && !after(s, 0, s, l + 15) &&
        after(s, l - 1, s, l + r - 16) && !after(s, l - 16, s, l + r - 1)) {
        parallelSort_parityMerge(d, s, l, r);
        return;
    }
    idx lf = 0, rf = l, lb = l - 1, rb = l + r - 1, fw = 0, bw = l + r - 1;
    auto front = [&]() QPY_SORT_STEP { mergeFrontStep(d, s, lf, rf, fw, l + r - 1); };
    auto back = [&]() QPY_SORT_STEP { mergeBackStep(d, s, lb, rb, bw, l + r - 1); };
    // Unmerged counts are lb-lf+1 and rb-rf+1. With ten on each side the front
    // and back steps of eight rounds cannot meet, so they check no bound.
    while (lb - lf >= 9 && rb - rf >= 9) {
        if (!after(s, lf + 7, s, rf)) {
            do {
                copy(d, fw, s, lf, 8);
                fw += 8;
                lf += 8;
            } while (lb - lf >= 9 && !after(s, lf + 7, s, rf));
            if (lb - lf < 9) break;
        }
        if (after(s, lf, s, rf + 7)) {
            do {
                copy(d, fw, s, rf, 8);
                fw += 8;
                rf += 8;
            } while (rb - rf >= 9 && after(s, lf, s, rf + 7));
            if (rb - rf < 9) break;
        }
        if (!after(s, lb, s, rb - 7)) {
            do {
                copy(d, bw - 7, s, rb - 7, 8);
                bw -= 8;
                rb -= 8;
            } while (rb - rf >= 9 && !after(s, lb, s, rb - 7));
            if (rb - rf < 9) break;
        }
        if (after(s, lb - 7, s, rb)) {
            do {
                copy(d, bw - 7, s, lb - 7, 8);
                bw -= 8;
                lb -= 8;
            } while (lb - lf >= 9 && after(s, lb - 7, s, rb));
            if (lb - lf < 9) break;
        }
        for (int k = 0; k < 8; ++k) {
            front();
            back();
        }
    }
    // The run holding the larger of the two last entries cannot run out first.
    if (!after(s, lb, s, rb)) {
        while (lf <= lb) front();
        copy(d, fw, s, rf, rb - rf + 1);
    } else {
        while (rf <= rb) front();
        copy(d, fw, s, lf, lb - lf + 1);
    }
}

// Merges a[p..p+w) with a[p+w..p+l) in place, using at most S scratch entries.
// Either merges the whole stretch into the scratch from both ends (when it fits
// and the right part is large), or copies the right part aside and merges from
// the back.
template <class C> void parallelSort_partialMerge(const C &a, idx p, const C &s, idx S, idx l, idx w) {
    idx r = l - w;
    if (r == 0) return;
    C A = a + p;
    if (!after(A, w - 1, A, w)) return;
    if (l <= S && r >= 64) {
        parallelSort_twoEndMerge(s, A, w, r);
        copy(A, 0, s, 0, l);
        return;
    }
    copy(s, 0, A, w, r);
    // Readers on the last unmerged entries (left in A, right in s), writer on
    // the highest free slot; li+1 and ri+1 are the unmerged counts.
    idx li = w - 1, ri = r - 1, wi = l - 1;
    auto single = [&]() QPY_SORT_STEP {
        A.ahead(li - kAhead, 0, w - 1);
        s.ahead(ri - kAhead, 0, r - 1);
        bool c = after(A, li, s, ri);
        put_sel(A, wi--, c, A, li, s, ri);
        li -= c;
        ri -= !c;
    };
    auto pair = [&]() QPY_SORT_STEP {
        A.ahead(li - kAhead, 0, w - 1);
        s.ahead(ri - kAhead, 0, r - 1);
        if (!after(A, li, s, ri - 1)) {
            put(A, wi, s, ri);
            put(A, wi - 1, s, ri - 1);
            wi -= 2;
            ri -= 2;
        } else if (after(A, li - 1, s, ri)) {
            put(A, wi, A, li);
            put(A, wi - 1, A, li - 1);
            wi -= 2;
            li -= 2;
        } else {
            bool x = after(A, li, s, ri);
            put_sel(A, wi, x, A, li, s, ri);
            put_sel(A, wi - 1, x, s, ri, A, li);
            wi -= 2;
            --li;
            --ri;
            single();
        }
    };
    while (li >= 17 && ri >= 17) {
        if (!after(A, li, s, ri - 15)) {
            do {
                copy(A, wi - 15, s, ri - 15, 16);
                wi -= 16;
                ri -= 16;
            } while (ri >= 17 && !after(A, li, s, ri - 15));
            if (ri < 17) break;
        }
        if (after(A, li - 15, s, ri)) {
            do {
                copy(A, wi - 15, A, li - 15, 16);  // apart: wi - li > 16
                wi -= 16;
                li -= 16;
            } while (li >= 17 && after(A, li - 15, s, ri));
            if (li < 17) break;
        }
        for (int k = 0; k < 8; ++k) pair();
    }
    while (ri >= 2 && li >= 2) pair();
    while (ri >= 0 && li >= 0) single();
    // Left entries still unmerged already stand in their final slots.
    if (ri >= 0) copy(A, 0, s, 0, ri + 1);
}

// Joins the runs of width w in a[p..p+m) pairwise, doubling w while it is
// below m and within the scratch limit S.
template <class C> void parallelSort_mergeTail(const C &a, idx p, idx m, idx w, const C &s, idx S) {
    idx e = p + m;
    while (w < m && w <= S) {
        for (idx q = p; q + w < e;) {
            if (q + 2 * w < e) {
                parallelSort_partialMerge(a, q, s, S, 2 * w, w);
                q += 2 * w;
            } else {
                parallelSort_partialMerge(a, q, s, S, e - q, w);
                break;
            }
        }
        w *= 2;
    }
}

// Orders blocks of eight, reverses strictly descending stretches, forms runs of
// 32. Returns true when the whole array was one descending run, now sorted.
template <class C> bool parallelSort_presortBlocks(const C &a, idx n, const C &s) {
    auto inner_all = [](const C &b) { return after(b, 1, b, 2) && after(b, 3, b, 4) && after(b, 5, b, 6); };
    auto inner_any = [](const C &b) { return after(b, 1, b, 2) || after(b, 3, b, 4) || after(b, 5, b, 6); };
    idx nb = n / 8;
    bool open = false;
    idx run = 0;  // first slot of the open descending run
    for (idx k = 0; k < nb; ++k) {
        idx f = 8 * k;
        C b = a + f;
        for (idx j = 32; j < 40; ++j) b.ahead(j, -f, n - 1 - f);
        bool d0 = after(b, 0, b, 1), d1 = after(b, 2, b, 3), d2 = after(b, 4, b, 5), d3 = after(b, 6, b, 7);
        bool pairs_desc = d0 && d1 && d2 && d3, pairs_asc = !(d0 || d1 || d2 || d3);
        if (open) {
            if (pairs_desc && inner_all(b) && after(a, f - 1, a, f)) continue;
            parallelSort_reverseRun(a, run, f - 1);
            open = false;
            if (pairs_desc && inner_all(b)) {
                open = true;
                run = f;
                continue;
            }
            if (pairs_asc && !inner_any(b)) continue;
            cx_if(b, 0, 1, d0);
            cx_if(b, 2, 3, d1);
            cx_if(b, 4, 5, d2);
            cx_if(b, 6, 7, d3);
            if (inner_any(b)) parallelSort_mergeFourPairs(b, s);
            continue;
        }
        if (pairs_asc) {
            if (inner_any(b)) parallelSort_mergeFourPairs(b, s);
            continue;
        }
        if (pairs_desc && inner_all(b)) {
            open = true;
            run = f;
            continue;
        }
        cx_if(b, 0, 1, d0);
        cx_if(b, 2, 3, d1);
        cx_if(b, 4, 5, d2);
        cx_if(b, 6, 7, d3);
        parallelSort_mergeFourPairs(b, s);
    }

    idx t = n % 8, e = 8 * nb - 1;
    bool tail_sorted = false;
    if (open) {
        bool extends = true;
        for (idx i = n - 1; i > e; --i) {
            if (!after(a, i - 1, a, i)) {
                extends = false;
                break;
            }
        }
        if (extends) {
            parallelSort_reverseRun(a, run, n - 1);
            if (run == 0) return true;
            tail_sorted = true;
        } else {
            parallelSort_reverseRun(a, run, e);
        }
    }
    if (!tail_sorted) parallelSort_small(a + e + 1, s, t);

    for (idx k = 0; k + 32 <= n; k += 32) {
        C r = a + k;
        if (!after(r, 7, r, 8) && !after(r, 15, r, 16) && !after(r, 23, r, 24)) continue;
        parallelSort_parityMerge(s, r, 8, 8);
        parallelSort_parityMerge(s + 16, r + 16, 8, 8);
        parallelSort_parityMerge(r, s, 16, 16);
    }

    idx m = n % 32;
    parallelSort_mergeTail(a, n - m, m, 8, s, 32);
    return false;
}

// Four ordered runs of width q from slot p become one, through 4q scratch entries.
template <class C> void parallelSort_mergeFourRuns(const C &a, idx p, idx q, const C &s) {
    C A = a + p;
    bool c1 = after(A, q - 1, A, q), c3 = after(A, 3 * q - 1, A, 3 * q);
    if (!c1 && !c3) {
        if (!after(A, 2 * q - 1, A, 2 * q)) return;
        copy(s, 0, A, 0, 4 * q);
    } else {
        if (c1)
            parallelSort_twoEndMerge(s, A, q, q);
        else
            copy(s, 0, A, 0, 2 * q);
        if (c3)
            parallelSort_twoEndMerge(s + 2 * q, A + 2 * q, q, q);
        else
            copy(s, 2 * q, A, 2 * q, 2 * q);
    }
    parallelSort_twoEndMerge(A, s, 2 * q, 2 * q);
}

// From runs of 32 to runs of b (returned) that still fit the scratch.
template <class C> idx parallelSort_mergeBlocks(const C &a, idx n, const C &s) {
    idx g = 128;
    while (g <= n && g <= kScratch) {
        idx p = 0;
        do {
            parallelSort_mergeFourRuns(a, p, g / 4, s);
            p += g;
        } while (p + g <= n);
        if (p < n) parallelSort_mergeTail(a, p, n - p, g / 4, s, kScratch);
        g *= 4;
    }
    parallelSort_mergeTail(a, 0, n, g / 4, s, kScratch);
    return g / 2;
}

// Number of the m ordered entries of run that x is strictly after; the search
// has a fixed shape for a given m and no early exit.
template <class C> inline idx parallelSort_lowerBound(const C &x, idx i, const C &run, idx m) {
    idx e = m, t = m;
    while (t > 1) {
        idx k = t / 2;
        e -= after(x, i, run, e - k) ? 0 : k;
        t -= k;
    }
    if (!after(x, i, run, e - 1)) --e;
    return e;
}

// Exchanges the stretches x[0..a) and x[a..a+c) of one array, keeping the order
// inside each; sc is that array's scratch.
template <class T> void rotate_one(T *x, idx a, idx c, T *sc) {
    constexpr std::size_t z = sizeof(T);
    if (a == c) {
        std::swap_ranges(x, x + a, x + a);
        return;
    }
    if (a < c) {
        if (a <= kScratch) {
            std::memcpy(sc, x, a * z);
            std::memmove(x, x + a, c * z);
            std::memcpy(x + c, sc, a * z);
            return;
        }
        idx d = c - a;
        if (d >= 4 && d <= kScratch) {
            // The first d entries of the back stretch wait in the scratch while
            // the rest of it and the front stretch pass each other from the end.
            std::memcpy(sc, x + a, d * z);
            idx f = a, y = c, v = c + a;
            for (idx i = 0; i < a; ++i) {
                x[--y] = x[--v];
                x[v] = x[--f];
            }
            std::memcpy(x, sc, d * z);
            return;
        }
    } else {
        if (c <= kScratch) {
            std::memcpy(sc, x + a, c * z);
            std::memmove(x + c, x, a * z);
            std::memcpy(x, sc, c * z);
            return;
        }
        idx d = a - c;
        if (d >= 4 && d <= kScratch) {
            std::memcpy(sc, x + c, d * z);
            idx f = 0, y = a, v = c;
            for (idx i = 0; i < c; ++i) {
                x[v++] = x[f];
                x[f++] = x[y++];
            }
            std::memcpy(x + a + c - d, sc, d * z);
            return;
        }
    }
    // In place: four positions, the front f, the two sides g and j of the
    // border, and the back k.
    idx f = 0, g = a, j = a, k = a + c;
    for (idx i = std::min(a, c) / 2; i > 0; --i) {
        --g;
        --k;
        T t = x[g];
        x[g] = x[f];
        x[f] = x[j];
        x[j] = x[k];
        x[k] = t;
        ++f;
        ++j;
    }
    if (a < c) {
        for (idx i = (k - j) / 2; i > 0; --i) {
            --k;
            T t = x[j];
            x[j] = x[k];
            x[k] = x[f];
            x[f] = t;
            ++f;
            ++j;
        }
    } else {
        for (idx i = (g - f) / 2; i > 0; --i) {
            --g;
            --k;
            T t = x[g];
            x[g] = x[f];
            x[f] = x[k];
            x[k] = t;
            ++f;
        }
    }
    for (idx i = (k - f) / 2; i > 0; --i) {
        --k;
        std::swap(x[f], x[k]);
        ++f;
    }
}

// Slots p..p+a-1 and p+a..p+a+c-1 change places. Compares nothing, so each
// array is rotated on its own.
template <class C> inline void parallelSort_rotate(const C &arr, idx p, idx a, idx c, const C &s) {
    each([=](auto *x, auto *sc) QPY_SORT_STEP { rotate_one(x + p, a, c, sc); }, arr, s);
}

// Merges a[p..p+w) with a[p+w..p+l) in place from the front, the left part
// (at most 512 entries) copied to the scratch.
template <class C> void parallelSort_forwardMerge(const C &a, idx p, const C &s, idx l, idx w) {
    if (l == w) return;
    C A = a + p;
    if (!after(A, w - 1, A, w)) return;
    copy(s, 0, A, 0, w);
    idx li = 0, ri = w, wi = 0;  // left reader in s, right reader and writer in A
    auto single = [&]() QPY_SORT_STEP {
        s.ahead(li + kAhead, 0, w - 1);
        A.ahead(ri + kAhead, w, l - 1);
        bool c = after(s, li, A, ri);
        put_sel(A, wi++, c, A, ri, s, li);
        ri += c;
        li += !c;
    };
    while (w - li >= 3 && l - ri >= 3) {
        s.ahead(li + kAhead, 0, w - 1);
        A.ahead(ri + kAhead, w, l - 1);
        if (after(s, li, A, ri + 1)) {
            put(A, wi, A, ri);
            put(A, wi + 1, A, ri + 1);
            wi += 2;
            ri += 2;
        } else if (!after(s, li + 1, A, ri)) {
            put(A, wi, s, li);
            put(A, wi + 1, s, li + 1);
            wi += 2;
            li += 2;
        } else {
            bool x = after(s, li, A, ri);
            put_sel(A, wi, x, A, ri, s, li);
            put_sel(A, wi + 1, x, s, li, A, ri);
            wi += 2;
            ++li;
            ++ri;
            single();
        }
    }
    while (li < w && ri < l) single();
    // Right entries still unmerged already stand in their final slots.
    copy(A, wi, s, li, w - li);
}

inline bool unbalanced(idx x, idx y) { return 2 * x < y || 2 * y < x; }

// Merges the ordered runs a[p..p+w) and a[p+w..p+w+r) of any lengths. Halves the
// left run, splits the right run at the upper half's first entry, brings the
// split-off entries between the halves, and merges the two pairs of pieces:
// the left pair recursively, the right pair in the next turn of the loop.
template <class C> void parallelSort_rotateMergePair(const C &a, idx p, idx w, idx r, const C &s) {
    for (;;) {
        C A = a + p;
        if (!after(A, w - 1, A, w)) return;
        idx h = w - w / 2, u = w / 2;
        idx sc = parallelSort_lowerBound(A, h, A + w, r);
        if (sc > 0) {
            if (h + sc <= kScratch) {
                copy(s, 0, A, 0, h);
                copy(s, h, A, w, sc);
                move(A, h + sc, A, h, u);
                parallelSort_twoEndMerge(A, s, h, sc);
            } else {
                parallelSort_rotate(a, p + h, u, sc, s);
                if (unbalanced(h, sc) && sc <= kScratch)
                    parallelSort_partialMerge(a, p, s, kScratch, h + sc, h);
                else if (unbalanced(h, sc) && h <= kScratch)
                    parallelSort_forwardMerge(a, p, s, h + sc, h);
                else
                    parallelSort_rotateMergePair(a, p, h, sc, s);
            }
        }
        idx rr = r - sc;
        if (rr == 0) return;
        idx q = p + h + sc;
        if ((unbalanced(u, rr) && rr <= kScratch) || u + rr <= kScratch) {
            parallelSort_partialMerge(a, q, s, kScratch, u + rr, u);
            return;
        }
        if (unbalanced(u, rr) && u <= kScratch) {
            parallelSort_forwardMerge(a, q, s, u + rr, u);
            return;
        }
        p = q;
        w = u;
        r = rr;
    }
}

// Joins the runs of width b into one, never using more than the scratch.
template <class C> void parallelSort_rotateMerge(const C &a, idx n, idx b, const C &s) {
    if (n >= b && n <= 2 * b && n - b <= kScratch) {
        parallelSort_partialMerge(a, 0, s, kScratch, n, b);
        return;
    }
    for (; b < n; b *= 2) {
        for (idx p = 0; p + b < n;) {
            if (p + 2 * b < n) {
                parallelSort_rotateMergePair(a, p, b, b, s);
                p += 2 * b;
            } else {
                parallelSort_rotateMergePair(a, p, b, n - p - b, s);
                break;
            }
        }
    }
}

// Sorts n entries of the parallel arrays a with the scratch s (512 entries
// per array): ascending, stable, in place.
template <class C> void parallelSort(const C &a, idx n, const C &s) {
    if (n <= kSmallMax) {
        for (idx i = 0; n > 1 && i < n; ++i) a.ahead(i, 0, n - 1);
        parallelSort_small(a, s, n);
        return;
    }
    if (parallelSort_presortBlocks(a, n, s)) return;
    idx b = parallelSort_mergeBlocks(a, n, s);
    parallelSort_rotateMerge(a, n, b, s);
}

template <class C> void parallelSort(const C &a, std::size_t n) {
    scratch<C> buf;
    parallelSort(a, static_cast<idx>(n), buf.get());
}

// Key orders of the integer members; the variable orders live beside var_s.
struct int_order {
    static constexpr int nkeys = 1;
    static constexpr bool indirect = false;
    static std::int32_t key(int k) { return k; }
};

// (first, second) as one signed 64-bit number: first in the high half, second
// in the low half with its sign bit flipped so that it orders as signed.
struct int_pair_order {
    static constexpr int nkeys = 2;
    static constexpr bool indirect = false;
    static std::int64_t key(int k1, int k2) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::int64_t>(k1)) << 32) |
                                         (static_cast<std::uint32_t>(k2) ^ 0x80000000u));
    }
};

}  // namespace qpy_sort

// Speed of the six parallel-array sorts against std::stable_sort, in ns per
// element, on random input.
//
// std::stable_sort cannot sort parallel arrays, so it sorts an array of structs
// holding the same entries (key, second key, payload), with the same key order.
// The zipping is done before the clock starts, so std::stable_sort is timed on
// its most favourable layout: contiguous entries, no index indirection. Its
// temporary buffer allocation is part of its time, as it is part of its cost.
//
// Build: g++ -std=c++20 -O2 -I src -I <python include> src/sort/*.cpp bench/sort_bench.cpp
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "model/model.h"
#include "sort/sort.h"

namespace {

std::mt19937_64 rng(7);

// A pool of variables with random 48-bit keys; arrays point into it at random.
std::vector<var_s> make_pool(size_t n) {
    std::vector<var_s> pool(n);
    for (auto &v : pool) {
        v.index = static_cast<uint32_t>(rng());
        v.index_hi = static_cast<uint16_t>(rng() % 4);
    }
    return pool;
}

template <class K> K random_key(const std::vector<var_s> &pool);
template <> int random_key<int>(const std::vector<var_s> &) { return static_cast<int>(rng()); }
template <> const var_s *random_key<const var_s *>(const std::vector<var_s> &pool) {
    return &pool[rng() % pool.size()];
}

template <class P> P random_payload(size_t i, const std::vector<var_s> &pool);
template <> double random_payload<double>(size_t i, const std::vector<var_s> &) { return static_cast<double>(i); }
template <> const void *random_payload<const void *>(size_t i, const std::vector<var_s> &pool) {
    return &pool[i % pool.size()];
}

inline int64_t key_of(int k) { return k; }
inline uint64_t key_of(const var_s *v) { return var_key(v); }

template <class K, class P, bool Lex>
struct kind {
    const char *name;
    void (*plain)(K *, P *, unsigned long);
    void (*lex)(K *, K *, P *, unsigned long);
};

template <class K, class P, bool Lex> struct zipped {
    K k1, k2;
    P p;
};
template <class K, class P> struct zipped<K, P, false> {
    K k1;
    P p;
};

double now_ns() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class K, class P, bool Lex>
void bench(const kind<K, P, Lex> &kd, size_t n, const std::vector<var_s> &pool) {
    // Enough arrays of n entries to sort about two million entries per repetition.
    size_t arrays = std::max<size_t>(1, 2000000 / n), total = arrays * n;
    std::vector<K> k1(total), k2(total);
    std::vector<P> pay(total);
    for (size_t i = 0; i < total; ++i) {
        k1[i] = random_key<K>(pool);
        k2[i] = random_key<K>(pool);
        pay[i] = random_payload<P>(i, pool);
    }
    auto less = [](const zipped<K, P, Lex> &a, const zipped<K, P, Lex> &b) {
        if constexpr (Lex) {
            auto x = key_of(a.k1), y = key_of(b.k1);
            return x < y || (x == y && key_of(a.k2) < key_of(b.k2));
        } else {
            return key_of(a.k1) < key_of(b.k1);
        }
    };

    double best_ours = 1e300, best_std = 1e300;
    for (int rep = 0; rep < 5; ++rep) {
        std::vector<K> w1 = k1, w2 = k2;
        std::vector<P> wp = pay;
        double t0 = now_ns();
        for (size_t a = 0; a < arrays; ++a) {
            size_t o = a * n;
            if constexpr (Lex)
                kd.lex(&w1[o], &w2[o], &wp[o], n);
            else
                kd.plain(&w1[o], &wp[o], n);
        }
        best_ours = std::min(best_ours, now_ns() - t0);

        std::vector<zipped<K, P, Lex>> z(total);
        for (size_t i = 0; i < total; ++i) {
            if constexpr (Lex)
                z[i] = {k1[i], k2[i], pay[i]};
            else
                z[i] = {k1[i], pay[i]};
        }
        t0 = now_ns();
        for (size_t a = 0; a < arrays; ++a)
            std::stable_sort(z.begin() + a * n, z.begin() + (a + 1) * n, less);
        best_std = std::min(best_std, now_ns() - t0);
    }
    std::printf("%-20s %9zu %10.2f %12.2f %8.2f\n", kd.name, n, best_ours / total, best_std / total,
                best_ours / best_std);
}

template <class K, class P, bool Lex> void bench_all(const kind<K, P, Lex> &kd, const std::vector<var_s> &pool) {
    for (size_t n : {10, 100, 10000, 1000000})
        bench(kd, n, pool);
}

}  // namespace

int main() {
    std::vector<var_s> pool = make_pool(1 << 20);
    std::printf("%-20s %9s %10s %12s %8s\n", "sort", "n", "ours ns/el", "stable ns/el", "ratio");
    bench_all(kind<int, double, false>{"Sort_Int_Dbl", qpy_Sort_Int_Dbl, nullptr}, pool);
    bench_all(kind<const var_s *, const void *, false>{"Sort_Var_Ptr", qpy_Sort_Var_Ptr, nullptr}, pool);
    bench_all(kind<const var_s *, double, false>{"Sort_Var_Dbl", qpy_Sort_Var_Dbl, nullptr}, pool);
    bench_all(kind<int, double, true>{"LexSort_IntInt_Dbl", nullptr, qpy_LexSort_IntInt_Dbl}, pool);
    bench_all(kind<const var_s *, double, true>{"LexSort_VarVar_Dbl", nullptr, qpy_LexSort_VarVar_Dbl}, pool);
    bench_all(kind<const var_s *, const void *, true>{"LexSort_VarVar_Ptr", nullptr, qpy_LexSort_VarVar_Ptr}, pool);
    return 0;
}

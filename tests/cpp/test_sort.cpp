// Checks the six parallel-array sorts against std::stable_sort of the same
// entries (order, stability, payloads and second keys travelling with their
// keys), and the rotation and merge steps against their std counterparts.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/model.h"
#include "sort/parallel_sort.h"
#include "sort/sort.h"

namespace {

int passed = 0, failed = 0;

void check(bool ok, const std::string& what) {
  if (ok) {
    ++passed;
  } else {
    if (++failed <= 40) std::printf("FAIL %s\n", what.c_str());
  }
}

std::mt19937_64 rng(20240611);

uint32_t rnd32() { return static_cast<uint32_t>(rng()); }
size_t below(size_t m) { return m ? static_cast<size_t>(rng() % m) : 0; }

// ---- input patterns, as ranks in uint32 order ------------------------------

// Ranks that land on the edges of both key types: INT_MIN, -1, 0, INT_MAX, and
// variable keys with high parts 0, 1, 0x8000 and 0xFFFF.
const uint32_t kEdges[] = {0, 1, 7, 8, 65535, 65536, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};

using ranks = std::vector<uint32_t>;

ranks strictly_ascending(size_t n) {
  ranks r(n);
  uint64_t step = n ? 0xFFFFFFFFull / (n + 1) : 1;
  for (size_t i = 0; i < n; ++i) r[i] = static_cast<uint32_t>((i + 1) * step);
  return r;
}

struct pattern {
  const char* name;
  ranks (*make)(size_t n);
};

const pattern kPatterns[] = {
    {"random",
     [](size_t n) {
       ranks r(n);
       for (auto& x : r) x = rnd32();
       return r;
     }},
    {"ascending",
     [](size_t n) {
       ranks r(n);
       for (auto& x : r) x = rnd32() >> 8;
       std::sort(r.begin(), r.end());
       return r;
     }},
    {"descending",
     [](size_t n) {
       ranks r = strictly_ascending(n);
       std::reverse(r.begin(), r.end());
       return r;
     }},
    {"few",
     [](size_t n) {
       ranks r(n);
       for (auto& x : r) x = kEdges[below(std::size(kEdges))];
       return r;
     }},
    {"rotated",
     [](size_t n) {
       ranks r = strictly_ascending(n);
       std::rotate(r.begin(), r.begin() + below(n + 1), r.end());
       return r;
     }},
    {"halves",
     [](size_t n) {
       ranks r(n);
       for (size_t i = 0; i < n; ++i) r[i] = i < n / 2 ? 2 * i : 2 * (i - n / 2) + 1;
       return r;
     }},
    {"desc-pairs",
     [](size_t n) {
       ranks r(n);
       for (size_t i = 0; i < n; ++i) r[i] = static_cast<uint32_t>((n - i) / 2 * 1000);
       return r;
     }},
    {"desc-tail",
     [](size_t n) {
       ranks r = strictly_ascending(n);
       std::reverse(r.begin(), r.end());
       for (size_t i = n - n % 8; i < n; ++i) r[i] = rnd32();
       return r;
     }},
    {"desc-from-24",
     [](size_t n) {
       ranks r = strictly_ascending(n);
       std::reverse(r.begin(), r.end());
       std::sort(r.begin(), r.begin() + std::min<size_t>(n, 24));
       return r;
     }},
    {"runs",
     [](size_t n) {
       ranks r(n);
       for (size_t i = 0; i < n;) {
         size_t len = std::min(n - i, 1 + below(n / 3 + 2));
         for (size_t j = 0; j < len; ++j) r[i + j] = rnd32() % 64;
         if (below(2))
           std::sort(r.begin() + i, r.begin() + i + len);
         else
           std::sort(r.begin() + i, r.begin() + i + len, std::greater<>());
         i += len;
       }
       return r;
     }},
    {"sawtooth",
     [](size_t n) {
       ranks r(n);
       for (size_t i = 0; i < n; ++i) r[i] = static_cast<uint32_t>(i % 37);
       return r;
     }},
    {"equal", [](size_t n) { return ranks(n, 12345u); }},
};

// ---- the sorts under test ---------------------------------------------------

// Monotone maps from ranks to keys; a lexicographic entry takes the rank's
// upper bits as first key and its lowest three bits as second key.
int int_key(uint32_t r) { return static_cast<int>(r ^ 0x80000000u); }
void set_var(var_s& v, uint32_t r) {
  uint64_t k = (static_cast<uint64_t>(r) << 16) | (r >> 16);
  v.index = static_cast<uint32_t>(k);
  v.index_hi = static_cast<uint16_t>(k >> 32);
}

// The reference order, written from the record fields.
int64_t ref_key(int k) { return k; }
uint64_t ref_key(const var_s* v) { return (static_cast<uint64_t>(v->index_hi) << 32) + v->index; }

template <class K, class P, bool Lex>
struct sorter {
  const char* name;
  void (*plain)(K*, P*, unsigned long);
  void (*lex)(K*, K*, P*, unsigned long);
};

template <class P>
P payload(size_t i, const std::vector<int>& ids);
template <>
double payload<double>(size_t i, const std::vector<int>&) {
  uint64_t bits;
  if (i == 0)
    bits = 0x8000000000000000ull;  // -0.0
  else if (i % 3 == 0)
    bits = 0x7FF0000000000000ull | i;  // signalling NaN carrying i
  else if (i % 3 == 1)
    bits = 0xFFF8000000000000ull | i;  // quiet negative NaN carrying i
  else {
    double d = -static_cast<double>(i);
    std::memcpy(&bits, &d, 8);
  }
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
template <>
const void* payload<const void*>(size_t i, const std::vector<int>& ids) {
  return &ids[i];
}

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

template <class K, class P, bool Lex>
void run_case(const sorter<K, P, Lex>& s, const ranks& r, const char* pat) {
  size_t n = r.size();
  std::vector<var_s> vars(2 * n);  // value-initialised: zeroed records
  std::vector<int> ids(n);
  std::vector<K> k1(n), k2(n);
  std::vector<P> pay(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t a = Lex ? r[i] & ~7u : r[i], b = Lex ? (r[i] & 7u) << 29 : 0;
    if constexpr (std::is_same_v<K, int>) {
      k1[i] = int_key(a);
      k2[i] = int_key(b);
    } else {
      set_var(vars[2 * i], a);
      set_var(vars[2 * i + 1], b);
      k1[i] = &vars[2 * i];
      k2[i] = &vars[2 * i + 1];
    }
    pay[i] = payload<P>(i, ids);
  }
  std::vector<size_t> perm(n);
  std::iota(perm.begin(), perm.end(), 0);
  std::stable_sort(perm.begin(), perm.end(), [&](size_t x, size_t y) {
    if (!Lex) return ref_key(k1[x]) < ref_key(k1[y]);
    return std::pair(ref_key(k1[x]), ref_key(k2[x])) < std::pair(ref_key(k1[y]), ref_key(k2[y]));
  });
  std::vector<K> e1(n), e2(n);
  std::vector<P> ep(n);
  for (size_t i = 0; i < n; ++i) {
    e1[i] = k1[perm[i]];
    e2[i] = k2[perm[i]];
    ep[i] = pay[perm[i]];
  }
  if constexpr (Lex)
    s.lex(k1.data(), k2.data(), pay.data(), n);
  else
    s.plain(k1.data(), pay.data(), n);
  bool ok = same_bits(k1, e1) && same_bits(pay, ep) && (!Lex || same_bits(k2, e2));
  check(ok, std::string(s.name) + " " + pat + " n=" + std::to_string(n));
}

template <class K, class P, bool Lex>
void run_sorter(const sorter<K, P, Lex>& s, const std::vector<size_t>& sizes) {
  for (size_t n : sizes)
    for (const pattern& p : kPatterns) run_case(s, p.make(n), p.name);
  // Every member accepts n = 0 without touching its arrays.
  if constexpr (Lex)
    s.lex(nullptr, nullptr, nullptr, 0);
  else
    s.plain(nullptr, nullptr, 0);
}

// ---- steps checked on their own, on (int key, double payload) entries -------

using ic = qpy_sort::cols<qpy_sort::int_order, int, double>;
using qpy_sort::idx;

// A scratch of separate heap arrays of exactly 512 entries, so that a sanitizer
// sees any step reaching past its array's scratch.
struct heap_scratch {
  std::vector<int> k = std::vector<int>(qpy_sort::kScratch);
  std::vector<double> v = std::vector<double>(qpy_sort::kScratch);
  ic get() { return ic{{k.data(), v.data()}}; }
};

void sort_int_dbl_heap_scratch(int* keys, double* vals, unsigned long n) {
  heap_scratch s;
  qpy_sort::parallelSort(ic{{keys, vals}}, static_cast<idx>(n), s.get());
}

struct int_rows {
  std::vector<int> k;
  std::vector<double> v;
  explicit int_rows(size_t n) : k(n), v(n) {
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i);
  }
  ic cols() { return ic{{k.data(), v.data()}}; }
  bool operator==(const int_rows& o) const { return k == o.k && v == o.v; }
};

// Two ordered runs of w and n - w entries, keys from a range of m values.
int_rows two_runs(size_t n, size_t w, int m) {
  int_rows x(n);
  for (auto& k : x.k) k = static_cast<int>(below(m)) - m / 2;
  std::sort(x.k.begin(), x.k.begin() + w);
  std::sort(x.k.begin() + w, x.k.end());
  return x;
}

// Stable merge of the two runs, left entries first on ties.
int_rows merged(const int_rows& x, size_t w) {
  std::vector<size_t> perm(x.k.size());
  std::iota(perm.begin(), perm.end(), 0);
  std::inplace_merge(perm.begin(), perm.begin() + w, perm.end(), [&](size_t a, size_t b) { return x.k[a] < x.k[b]; });
  int_rows y(x.k.size());
  for (size_t i = 0; i < perm.size(); ++i) {
    y.k[i] = x.k[perm[i]];
    y.v[i] = x.v[perm[i]];
  }
  return y;
}

void test_rotate() {
  // (front, back): equal lengths; scratch path; bridge path at both ends of
  // its window; in-place path just outside it; and the mirror cases.
  const std::pair<idx, idx> table[] = {
      {1, 1},     {700, 700},  {1, 900},   {512, 513},  {512, 3000}, {513, 517},  {513, 1025},
      {513, 514}, {513, 515},  {513, 516}, {513, 1026}, {900, 2000}, {513, 1},    {900, 512},
      {517, 513}, {1025, 513}, {514, 513}, {516, 513},  {1026, 513}, {2000, 900}, {1400, 1397},
  };
  heap_scratch buf;
  for (auto [a, c] : table) {
    int_rows x(a + c + 6);
    for (auto& k : x.k) k = static_cast<int>(rnd32());
    int_rows y = x;
    std::rotate(y.k.begin() + 3, y.k.begin() + 3 + a, y.k.begin() + 3 + a + c);
    std::rotate(y.v.begin() + 3, y.v.begin() + 3 + a, y.v.begin() + 3 + a + c);
    qpy_sort::parallelSort_rotate(x.cols(), 3, a, c, buf.get());
    check(x == y, "rotate " + std::to_string(a) + "," + std::to_string(c));
  }
}

void test_lower_bound() {
  for (idx m = 1; m <= 300; m += (m < 40 ? 1 : 37)) {
    for (int rep = 0; rep < 8; ++rep) {
      int_rows x(m + 1);
      for (auto& k : x.k) k = static_cast<int>(below(2 * m)) - static_cast<int>(m);
      std::sort(x.k.begin() + 1, x.k.end());
      if (rep == 0) x.k[0] = x.k[1] - 1;                   // before every entry
      if (rep == 1) x.k[0] = x.k[m] + 1;                   // after every entry
      if (rep == 2) std::fill(x.k.begin(), x.k.end(), 5);  // all equal to x
      ic c = x.cols();
      idx want = std::lower_bound(x.k.begin() + 1, x.k.end(), x.k[0]) - (x.k.begin() + 1);
      idx got = qpy_sort::parallelSort_lowerBound(c, 0, c + 1, m);
      check(got == want, "lowerBound m=" + std::to_string(m) + " rep=" + std::to_string(rep));
    }
  }
}

void test_merges() {
  heap_scratch buf;
  ic s = buf.get();
  struct row {
    const char* step;
    idx l, w, limit;
  };
  // Backward and two-end paths of the partial merge on each side of r = 64,
  // the presort's limit of 32, the whole scratch on either side, the forward
  // merge with fewer than three entries on one side, and the parity shortcut
  // of the two-end merge with runs one apart in either direction.
  const row table[] = {
      {"partial", 127, 64, 512}, {"partial", 128, 64, 512}, {"partial", 1536, 1024, 512}, {"partial", 600, 88, 512},
      {"partial", 28, 16, 32},   {"partial", 31, 8, 32},    {"partial", 40, 39, 512},     {"partial", 300, 3, 512},
      {"forward", 1024, 512, 0}, {"forward", 514, 512, 0},  {"forward", 700, 2, 0},       {"forward", 40, 20, 0},
      {"twoend", 255, 128, 0},   {"twoend", 255, 127, 0},   {"twoend", 128, 64, 0},       {"twoend", 340, 40, 0},
      {"twoend", 340, 300, 0},   {"twoend", 2, 1, 0},       {"twoend", 51, 1, 0},         {"twoend", 51, 50, 0},
      {"twoend", 20, 10, 0},
  };
  for (const row& t : table) {
    for (int m : {3, 50, 100000}) {
      for (int shape = 0; shape < 4; ++shape) {
        int_rows x = two_runs(t.l, t.w, m);
        if (shape == 1) {  // interleaving evens and odds
          for (idx i = 0; i < t.l; ++i)
            x.k[i] = i < t.w ? static_cast<int>(2 * i) : static_cast<int>(2 * (i - t.w) + 1);
        }
        if (shape == 2)  // right run entirely below the left one
          for (idx i = t.w; i < t.l; ++i) x.k[i] -= 2 * m + 4;
        if (shape == 3)  // left run entirely below the right one
          for (idx i = 0; i < t.w; ++i) x.k[i] -= 2 * m + 4;
        int_rows want = merged(x, t.w);
        std::string step = t.step;
        if (step == "partial") {
          qpy_sort::parallelSort_partialMerge(x.cols(), 0, s, t.limit, t.l, t.w);
        } else if (step == "forward") {
          qpy_sort::parallelSort_forwardMerge(x.cols(), 0, s, t.l, t.w);
        } else {
          qpy_sort::copy(s, 0, x.cols(), 0, t.l);
          qpy_sort::parallelSort_twoEndMerge(x.cols(), s, t.w, t.l - t.w);
        }
        check(x == want, step + " l=" + std::to_string(t.l) + " w=" + std::to_string(t.w) + " m=" + std::to_string(m) +
                             " shape=" + std::to_string(shape));
      }
    }
  }
}

std::vector<size_t> test_sizes() {
  std::vector<size_t> sizes(301);
  std::iota(sizes.begin(), sizes.end(), 0);
  for (size_t n : {383,  384,  385,  447,  448,  449,  511,  512,  513,  639,  640,  641,  767,   768,   769,
                   1000, 1023, 1024, 1025, 1100, 1279, 1280, 1281, 1535, 1536, 1537, 1538, 1600,  2047,  2048,
                   2049, 2500, 3071, 3072, 3073, 4095, 4096, 4097, 5000, 6000, 8191, 8193, 20000, 100000})
    sizes.push_back(n);
  return sizes;
}

}  // namespace

int main() {
  test_rotate();
  test_lower_bound();
  test_merges();

  std::vector<size_t> sizes = test_sizes();
  run_sorter(sorter<int, double, false>{"Sort_Int_Dbl", qpy_Sort_Int_Dbl, nullptr}, sizes);
  run_sorter(sorter<int, double, false>{"Sort_Int_Dbl/heap scratch", sort_int_dbl_heap_scratch, nullptr}, sizes);
  run_sorter(sorter<const var_s*, const void*, false>{"Sort_Var_Ptr", qpy_Sort_Var_Ptr, nullptr}, sizes);
  run_sorter(sorter<const var_s*, double, false>{"Sort_Var_Dbl", qpy_Sort_Var_Dbl, nullptr}, sizes);
  run_sorter(sorter<int, double, true>{"LexSort_IntInt_Dbl", nullptr, qpy_LexSort_IntInt_Dbl}, sizes);
  run_sorter(sorter<const var_s*, double, true>{"LexSort_VarVar_Dbl", nullptr, qpy_LexSort_VarVar_Dbl}, sizes);
  run_sorter(sorter<const var_s*, const void*, true>{"LexSort_VarVar_Ptr", nullptr, qpy_LexSort_VarVar_Ptr}, sizes);

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}

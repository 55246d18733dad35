// Passes over whole arrays of a load or a bulk add: its checks, and the copies of its costs and
// bounds. Two values (sixteen types) at a time where SSE2 is there: the compiler makes no vector
// loop of a pass that compares values of one width and gathers the outcome in a flag.
#include "array_scan.h"
#include "internal.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qlvo {

bool copyCosts(const double* in, double* out, int64_t n) {
  int64_t k = 0;
  bool odd = false;
#if defined(__SSE2__)
  __m128d acc = _mm_setzero_pd();
  for (; k + 2 <= n; k += 2) {
    const __m128d y = _mm_loadu_pd(in + k);
    _mm_storeu_pd(out + k, y);
    const __m128d d = _mm_sub_pd(y, y);  // NaN exactly where y is not finite
    acc = _mm_or_pd(acc, _mm_cmpunord_pd(d, d));
  }
  odd = _mm_movemask_pd(acc) != 0;
#endif
  for (; k < n; ++k) {
    out[k] = in[k];
    odd |= !std::isfinite(in[k]);
  }
  return odd;
}

bool copyBounds(const double* in, double* out, int64_t n) {
  int64_t k = 0;
  bool nan = false;
#if defined(__SSE2__)
  const __m128d lo = _mm_set1_pd(-kInf), hi = _mm_set1_pd(kInf);
  __m128d acc = _mm_setzero_pd();
  for (; k + 2 <= n; k += 2) {
    const __m128d y = _mm_loadu_pd(in + k);
    _mm_storeu_pd(out + k, _mm_min_pd(_mm_max_pd(y, lo), hi));  // clampInf but for NaN
    acc = _mm_or_pd(acc, _mm_cmpunord_pd(y, y));
  }
  nan = _mm_movemask_pd(acc) != 0;
#endif
  for (; k < n; ++k) {
    out[k] = clampInf(in[k]);
    nan |= std::isnan(in[k]);
  }
  return nan;
}

bool anyNotFinite(const double* x, int64_t n) {
  int64_t k = 0;
  bool odd = false;
#if defined(__SSE2__)
  __m128d acc = _mm_setzero_pd();
  for (; k + 2 <= n; k += 2) {
    const __m128d y = _mm_loadu_pd(x + k);
    const __m128d d = _mm_sub_pd(y, y);
    acc = _mm_or_pd(acc, _mm_cmpunord_pd(d, d));
  }
  odd = _mm_movemask_pd(acc) != 0;
#endif
  for (; k < n; ++k) odd |= !std::isfinite(x[k]);
  return odd;
}

bool anyZero(const double* x, int64_t n) {
  int64_t k = 0;
  bool zero = false;
#if defined(__SSE2__)
  const __m128d z = _mm_setzero_pd();
  __m128d acc = z;
  for (; k + 2 <= n; k += 2) acc = _mm_or_pd(acc, _mm_cmpeq_pd(_mm_loadu_pd(x + k), z));
  zero = _mm_movemask_pd(acc) != 0;
#endif
  for (; k < n; ++k) zero |= x[k] == 0.0;
  return zero;
}

bool anyIndexOutside(const int* x, int64_t n, int limit) {
  unsigned out = 0;  // one width throughout: a vector loop
  for (int64_t k = 0; k < n; ++k) out |= static_cast<unsigned>(x[k]) >= static_cast<unsigned>(limit);
  return out != 0;
}

bool anyInvalidColType(const char* t, int64_t n) {
  int64_t k = 0;
  bool bad = false;
#if defined(__SSE2__)
  const __m128i C = _mm_set1_epi8('C'), B = _mm_set1_epi8('B'), I = _mm_set1_epi8('I'), S = _mm_set1_epi8('S'),
                R = _mm_set1_epi8('R'), P = _mm_set1_epi8('P');
  __m128i ok = _mm_set1_epi8(-1);
  for (; k + 16 <= n; k += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k));
    const __m128i cb = _mm_or_si128(_mm_cmpeq_epi8(x, C), _mm_cmpeq_epi8(x, B));
    const __m128i is = _mm_or_si128(_mm_cmpeq_epi8(x, I), _mm_cmpeq_epi8(x, S));
    const __m128i rp = _mm_or_si128(_mm_cmpeq_epi8(x, R), _mm_cmpeq_epi8(x, P));
    ok = _mm_and_si128(ok, _mm_or_si128(cb, _mm_or_si128(is, rp)));
  }
  bad = _mm_movemask_epi8(ok) != 0xFFFF;
#endif
  for (; k < n; ++k) bad |= !validColType(t[k]);
  return bad;
}

bool anySemiColType(const char* t, int64_t n) {
  int64_t k = 0;
  bool semi = false;
#if defined(__SSE2__)
  const __m128i S = _mm_set1_epi8('S'), R = _mm_set1_epi8('R'), P = _mm_set1_epi8('P');
  __m128i acc = _mm_setzero_si128();
  for (; k + 16 <= n; k += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k));
    acc = _mm_or_si128(acc, _mm_or_si128(_mm_cmpeq_epi8(x, S), _mm_or_si128(_mm_cmpeq_epi8(x, R), _mm_cmpeq_epi8(x, P))));
  }
  semi = _mm_movemask_epi8(acc) != 0;
#endif
  for (; k < n; ++k) semi |= (t[k] == 'S') | (t[k] == 'R') | (t[k] == 'P');
  return semi;
}

bool anyNegativeOrDescent(const int64_t* s, int64_t n) {
  int64_t k = 0;
  bool odd = false;
#if defined(__SSE2__)
  // The signs of the entries and of the differences of neighbours gathered: while every entry is
  // 0 or more no difference overflows, so a negative one is a descent; a negative entry alone
  // already answers.
  __m128i neg = _mm_setzero_si128(), desc = neg;
  for (; k + 3 <= n; k += 2) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 1));
    neg = _mm_or_si128(neg, a);
    desc = _mm_or_si128(desc, _mm_sub_epi64(b, a));
  }
  odd = _mm_movemask_pd(_mm_castsi128_pd(_mm_or_si128(neg, desc))) != 0;
#endif
  for (; k < n; ++k) odd |= (s[k] < 0) | (k + 1 < n && s[k + 1] < s[k]);
  return odd;
}

}  // namespace qlvo

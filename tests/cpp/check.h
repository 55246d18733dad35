// Checks shared by the self-checking C++ test programs: each program counts
// passed and failed checks and ends by printing "N passed, M failed".
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "qlvo.h"

inline int g_pass = 0, g_fail = 0;

#define CHECK(cond)                                               \
  do {                                                            \
    if (cond)                                                     \
      ++g_pass;                                                   \
    else {                                                        \
      ++g_fail;                                                   \
      std::printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #cond); \
    }                                                             \
  } while (0)
#define CHECK_MSG(cond, msg)                                                          \
  do {                                                                                \
    if (cond)                                                                         \
      ++g_pass;                                                                       \
    else {                                                                            \
      ++g_fail;                                                                       \
      std::printf("FAIL %s:%d: %s (%s)\n", __FILE__, __LINE__, #cond, (msg).c_str()); \
    }                                                                                 \
  } while (0)
#define CHECK_NEAR(a, b)                                                                           \
  do {                                                                                             \
    double va_ = (a), vb_ = (b);                                                                   \
    if (std::fabs(va_ - vb_) <= 1e-6 * (1 + std::fabs(vb_)))                                       \
      ++g_pass;                                                                                    \
    else {                                                                                         \
      ++g_fail;                                                                                    \
      std::printf("FAIL %s:%d: %s ~ %s (%.10g vs %.10g)\n", __FILE__, __LINE__, #a, #b, va_, vb_); \
    }                                                                                              \
  } while (0)
#define CHECK_EXACT(a, b)                                                                                     \
  do {                                                                                                        \
    auto va_ = (a);                                                                                           \
    auto vb_ = (b);                                                                                           \
    if (va_ == vb_)                                                                                           \
      ++g_pass;                                                                                               \
    else {                                                                                                    \
      ++g_fail;                                                                                               \
      std::printf("FAIL %s:%d: %s == %s (%g vs %g)\n", __FILE__, __LINE__, #a, #b, (double)va_, (double)vb_); \
    }                                                                                                         \
  } while (0)

// The problem's last error text.
inline std::string lastError(QLVOprob p) {
  char buf[512] = {0};
  QLVOgetlasterror(p, buf, sizeof buf);
  return buf;
}

// A new problem that prints nothing.
inline QLVOprob quietProblem() {
  QLVOprob p = nullptr;
  QLVOcreateprob(&p);
  QLVOsetintcontrol(p, QLVO_OUTPUTLOG, 0);
  return p;
}

// Prints the closing line and gives the program's exit status.
inline int report() {
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}

// Two row lists (any containers of rows of entries with idx and val) hold the same entries.
template <class A, class B>
bool sameRows(const A& a, const B& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t k = 0; k < a[i].size(); ++k)
      if (a[i][k].idx != b[i][k].idx || a[i][k].val != b[i][k].val) return false;
  }
  return true;
}

// Self-checking test of the walk over minimal hitting sets (libqlvo/analyses/hitting_sets.cpp), against
// enumeration: on random families of sets over up to 9 elements, the walk hands over every choice of
// elements that takes one of each set and none of whose elements can be left out, each once, and no other.
#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "analyses/analyses.h"
#include "check.h"

namespace {

using Family = std::vector<std::vector<int>>;

bool hitsAll(const Family& f, unsigned mask) {
  for (auto& s : f)
    if (std::none_of(s.begin(), s.end(), [&](int e) { return mask >> e & 1; })) return false;
  return true;
}

// Every minimal hitting set as a mask, by trying all subsets of the n elements.
std::vector<unsigned> byEnumeration(const Family& f, int n) {
  std::vector<unsigned> out;
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    if (!hitsAll(f, mask)) continue;
    bool least = true;
    for (int e = 0; e < n; ++e)
      if (mask >> e & 1 && hitsAll(f, mask & ~(1u << e))) least = false;
    if (least) out.push_back(mask);
  }
  return out;
}

void testAgainstEnumeration() {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    int n = 1 + static_cast<int>(rng() % 9), count = static_cast<int>(rng() % 8);
    Family f(count);
    for (auto& s : f) {
      int size = 1 + static_cast<int>(rng() % std::min(n, 4));
      for (int k = 0; k < size; ++k) s.push_back(static_cast<int>(rng() % n));  // repeats included
    }
    std::map<unsigned, int> seen;
    int st = qlvo::walkMinimalHittingSets(f, 1000000, [&](const std::vector<int>& chosen) {
      unsigned mask = 0;
      for (int e : chosen) mask |= 1u << e;
      ++seen[mask];
      return 0;
    });
    CHECK(st == 0);
    std::vector<unsigned> walked;
    bool once = true;
    for (auto& [mask, times] : seen) walked.push_back(mask), once &= times == 1;
    CHECK(once);
    CHECK(walked == byEnumeration(f, n));  // both sorted
  }
}

void testEnds() {
  // no sets: the one empty choice
  int visits = 0;
  CHECK(qlvo::walkMinimalHittingSets({}, 10, [&](const std::vector<int>& c) { return ++visits, c.empty() ? 0 : 9; }) == 0);
  CHECK(visits == 1);
  // an empty set: nothing hits it
  visits = 0;
  CHECK(qlvo::walkMinimalHittingSets({{1, 2}, {}}, 10, [&](const std::vector<int>&) { return ++visits, 0; }) == 0);
  CHECK(visits == 0);
  // visit's answer ends the walk
  Family pairs = {{0, 1}, {2, 3}, {4, 5}};  // 8 minimal hitting sets
  visits = 0;
  CHECK(qlvo::walkMinimalHittingSets(pairs, 1000, [&](const std::vector<int>&) { return ++visits == 3 ? 5 : 0; }) == 5);
  CHECK(visits == 3);
  // the steps run out
  visits = 0;
  CHECK(qlvo::walkMinimalHittingSets(pairs, 3, [&](const std::vector<int>&) { return ++visits, 0; }) == -1);
  CHECK(visits < 8);
}

}  // namespace

int main() {
  testAgainstEnumeration();
  testEnds();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}

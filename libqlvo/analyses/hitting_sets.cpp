// The minimal hitting sets of a family of sets: the least choices of elements that take at least one
// from each set. Walked depth first as Murakami and Uno's MMCS does: a node takes an element of a set
// none of its elements hits yet, and is kept only while every element it took is still the only one
// to hit some set (else no set below it is minimal); the elements of the set branched on are offered
// to the later branches only, so each minimal hitting set is reached once.
#include "analyses/analyses.h"

#include <algorithm>
#include <unordered_map>

namespace qlvo {

namespace {

class HittingWalk {
 public:
  HittingWalk(const std::vector<std::vector<int>>& sets, int64_t maxSteps,
              const std::function<int(const std::vector<int>&)>& visit)
      : visit_(visit), maxSteps_(maxSteps) {
    // Elements by a dense id; each set once per element.
    std::unordered_map<int, int> idOf;
    for (auto& s : sets) {
      std::vector<int> ids;
      for (int e : s) {
        auto [it, fresh] = idOf.try_emplace(e, static_cast<int>(elems_.size()));
        if (fresh) elems_.push_back(e), setsOf_.emplace_back();
        if (std::find(ids.begin(), ids.end(), it->second) == ids.end()) ids.push_back(it->second);
      }
      for (int id : ids) setsOf_[id].push_back(static_cast<int>(sets_.size()));
      sets_.push_back(std::move(ids));
    }
    hits_.assign(sets_.size(), 0);
    cand_.assign(elems_.size(), 1);
  }

  int run() {
    for (auto& s : sets_)
      if (s.empty()) return 0;  // nothing hits an empty set
    return walk();
  }

 private:
  const std::function<int(const std::vector<int>&)>& visit_;
  int64_t maxSteps_, steps_ = 0;
  std::vector<int> elems_;                 // element by id
  std::vector<std::vector<int>> sets_;     // sets of ids
  std::vector<std::vector<int>> setsOf_;   // sets holding each id
  std::vector<int> hits_;                  // elements taken in each set
  std::vector<char> cand_;                 // ids the current branch may still take
  std::vector<int> taken_;                 // ids

  // Every element taken is the only one taken in some set.
  bool allCritical() const {
    for (int id : taken_)
      if (std::none_of(setsOf_[id].begin(), setsOf_[id].end(), [&](int s) { return hits_[s] == 1; }))
        return false;
    return true;
  }

  int walk() {
    if (++steps_ > maxSteps_) return -1;
    // The set not hit yet with the fewest elements the branch may take.
    int best = -1;
    size_t bestCount = 0;
    for (size_t s = 0; s < sets_.size(); ++s) {
      if (hits_[s]) continue;
      size_t c = static_cast<size_t>(std::count_if(sets_[s].begin(), sets_[s].end(), [&](int id) { return cand_[id]; }));
      if (best < 0 || c < bestCount) best = static_cast<int>(s), bestCount = c;
    }
    if (best < 0) {
      std::vector<int> chosen;
      for (int id : taken_) chosen.push_back(elems_[id]);
      return visit_(chosen);
    }
    std::vector<int> offer;
    for (int id : sets_[best])
      if (cand_[id]) offer.push_back(id), cand_[id] = 0;
    int st = 0;
    for (int id : offer) {
      taken_.push_back(id);
      for (int s : setsOf_[id]) ++hits_[s];
      if (allCritical()) st = walk();
      for (int s : setsOf_[id]) --hits_[s];
      taken_.pop_back();
      cand_[id] = 1;
      if (st != 0) break;
    }
    for (int id : offer) cand_[id] = 1;
    return st;
  }
};

}  // namespace

int walkMinimalHittingSets(const std::vector<std::vector<int>>& sets, int64_t maxSteps,
                           const std::function<int(const std::vector<int>&)>& visit) {
  return HittingWalk(sets, maxSteps, visit).run();
}

}  // namespace qlvo

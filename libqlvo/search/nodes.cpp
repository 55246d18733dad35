// The node store: open nodes in slots, with a heap by bound and a heap by estimate over them.
#include "search.h"

namespace qlvo {

void applyPath(const NodePath* path, std::vector<double>& lo, std::vector<double>& up) {
  std::vector<const NodePath*> chain;
  for (; path; path = path->parent.get()) chain.push_back(path);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const BoundChange& c : (*it)->changes) {
      lo[c.col] = std::max(lo[c.col], c.lo);
      up[c.col] = std::min(up[c.col], c.up);
    }
}

void NodeStore::push(OpenNode nd) {
  int slot;
  if (free_.empty()) {
    slot = static_cast<int>(slots_.size());
    slots_.emplace_back();
  } else {
    slot = free_.back();
    free_.pop_back();
  }
  byBound_.push(Entry{nd.bound, nd.id, slot});
  byEstimate_.push(Entry{nd.estimate, nd.id, slot});
  slots_[slot] = std::move(nd);
  ++live_;
}

void NodeStore::settle(Heap& h) {
  while (!h.empty() && slots_[h.top().slot].id != h.top().id) h.pop();
}

double NodeStore::bestBound() {
  settle(byBound_);
  return byBound_.empty() ? INFINITY : byBound_.top().key;
}

OpenNode NodeStore::pop(bool byEstimate) {
  Heap& h = byEstimate ? byEstimate_ : byBound_;
  settle(h);
  int slot = h.top().slot;
  h.pop();
  OpenNode nd = std::move(slots_[slot]);
  slots_[slot] = OpenNode{};  // id 0: the other heap's entry is stale
  free_.push_back(slot);
  --live_;
  // stale entries of the other heap are dropped when they surface; rebuild when they pile up
  if (byBound_.size() + byEstimate_.size() > 4 * live_ + 1024) rebuild();
  return nd;
}

std::vector<int> NodeStore::prune(double cutoff, double* least) {
  std::vector<int> gone;
  for (size_t k = 0; k < slots_.size(); ++k) {
    OpenNode& nd = slots_[k];
    if (nd.id && nd.bound >= cutoff) {
      gone.push_back(nd.id);
      if (least) *least = std::min(*least, nd.bound);
      nd = OpenNode{};
      free_.push_back(static_cast<int>(k));
      --live_;
    }
  }
  if (!gone.empty()) rebuild();
  return gone;
}

void NodeStore::rebuild() {
  std::vector<Entry> b, e;
  for (size_t k = 0; k < slots_.size(); ++k)
    if (slots_[k].id) {
      b.push_back(Entry{slots_[k].bound, slots_[k].id, static_cast<int>(k)});
      e.push_back(Entry{slots_[k].estimate, slots_[k].id, static_cast<int>(k)});
    }
  byBound_ = Heap(Later{}, std::move(b));
  byEstimate_ = Heap(Later{}, std::move(e));
  // trailing free slots are given back
  while (!slots_.empty() && !slots_.back().id) slots_.pop_back();
  free_.clear();
  for (size_t k = 0; k < slots_.size(); ++k)
    if (!slots_[k].id) free_.push_back(static_cast<int>(k));
  slots_.shrink_to_fit();
}

}  // namespace qlvo

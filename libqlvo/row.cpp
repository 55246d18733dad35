// The rows of the matrix and their store (row.h): a row's own buffer, the blocks shared rows are
// slices of, and copies of a store into one block.
#include "internal.h"

#include <cstring>
#include <stdexcept>

namespace qlvo {

void Row::grow(size_t n) {
  if (n >= kShared) throw std::length_error("a row of the matrix is too long");
  Coef* q = static_cast<Coef*>(::operator new(n * sizeof(Coef)));
  if (n_) std::memcpy(q, p_, n_ * sizeof(Coef));
  release();
  p_ = q;
  cap_ = static_cast<uint32_t>(n);
}

Coef* Row::insert(const Coef* at, const Coef& c) {
  const size_t k = static_cast<size_t>(at - p_);
  const Coef keep = c;  // c may be an entry of this row
  if (n_ == capacity()) grow(n_ ? 2 * static_cast<size_t>(n_) : 4);
  std::memmove(p_ + k + 1, p_ + k, (n_ - k) * sizeof(Coef));
  p_[k] = keep;
  ++n_;
  return p_ + k;
}

Coef* Row::erase(const Coef* b, const Coef* e) {
  const size_t k = static_cast<size_t>(b - p_), m = static_cast<size_t>(e - b);
  if (m == 0) return p_ + k;
  std::memmove(p_ + k, p_ + k + m, (n_ - k - m) * sizeof(Coef));
  n_ -= static_cast<uint32_t>(m);
  return p_ + k;
}

bool operator==(const Row& a, const Row& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].idx != b[k].idx || a[k].val != b[k].val) return false;
  return true;
}

Coef* RowStore::block(size_t n) {
  // A block of many pages is written whole right away: its pages come in one call, not one fault
  // each.
  constexpr size_t kPopulateFrom = size_t{1} << 14;
  blocks_.reserve(blocks_.size() + 1);
  blocks_.emplace_back(new Coef[n]);
  blocked_ += n;
  Coef* b = blocks_.back().get();
  if (n >= kPopulateFrom) faultInHere(reinterpret_cast<char*>(b), reinterpret_cast<char*>(b + n));
  return b;
}

namespace {
// The shared rows of rows moved to one block of the size they need (rows left empty hold none).
std::unique_ptr<Coef[]> gather(std::vector<Row>& rows, size_t used) {
  std::unique_ptr<Coef[]> b(new Coef[used]);
  Coef* at = b.get();
  for (Row& r : rows) {
    if (!r.shared()) continue;
    if (r.empty()) {
      r = Row();
      continue;
    }
    std::memcpy(at, r.data(), r.size() * sizeof(Coef));
    r.share(at, r.size());
    at += r.size();
  }
  return b;
}
}  // namespace

void RowStore::settle() {
  constexpr size_t kUnusedKept = size_t{1} << 16;  // unused entries left in the blocks whatever the rest
  size_t used = 0;
  for (const Row& r : *this)
    if (r.shared()) used += r.size();
  if (blocked_ <= 2 * used + kUnusedKept) return;
  std::vector<std::unique_ptr<Coef[]>> kept;
  kept.reserve(1);
  kept.push_back(gather(*this, used));
  blocks_.swap(kept);
  blocked_ = used;
}

void RowStore::copyFrom(const RowStore& o) {
  size_t total = 0;
  for (const Row& r : o) total += r.size();
  reserve(o.size());
  Coef* at = total ? block(total) : nullptr;
  for (const Row& r : o) {
    Row& c = emplace_back();
    if (r.empty()) continue;
    std::memcpy(at, r.data(), r.size() * sizeof(Coef));
    c.share(at, r.size());
    at += r.size();
  }
}

}  // namespace qlvo

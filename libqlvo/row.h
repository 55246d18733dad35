// The rows of the matrix: a row reads and writes like a std::vector<Coef>, but may hold its entries in
// a slice of a block that its store shares among the rows of one large add (one allocation for them
// all, not one a row); part of the library's internal declarations (internal.h includes it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace qlvo {

struct Coef {
  int idx;
  double val;
};

// A row's entries: in a buffer of its own, or in a slice of a block of its store (shared), which it
// leaves for a buffer of its own as soon as it outgrows the slice. A row moves only within its store
// (erasing rows, a vector of rows growing) or with the store whole: a shared row taken out of its
// store would outlive the block. Copies own their entries.
class Row {
 public:
  using value_type = Coef;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = Coef&;
  using const_reference = const Coef&;
  using pointer = Coef*;
  using const_pointer = const Coef*;
  using iterator = Coef*;
  using const_iterator = const Coef*;

  Row() noexcept = default;
  Row(std::initializer_list<Coef> c) { assign(c.begin(), c.end()); }
  template <class It>
  Row(It b, It e) {
    assign(b, e);
  }
  Row(const Row& o) { assign(o.begin(), o.end()); }
  Row(Row&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) { o.p_ = nullptr, o.n_ = o.cap_ = 0; }
  Row& operator=(const Row& o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  Row& operator=(Row&& o) noexcept {
    if (this != &o) {
      release();
      p_ = o.p_, n_ = o.n_, cap_ = o.cap_;
      o.p_ = nullptr, o.n_ = o.cap_ = 0;
    }
    return *this;
  }
  Row& operator=(std::initializer_list<Coef> c) {
    assign(c.begin(), c.end());
    return *this;
  }
  ~Row() { release(); }

  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  size_t capacity() const { return cap_ & ~kShared; }
  bool shared() const { return (cap_ & kShared) != 0; }
  Coef* data() { return p_; }
  const Coef* data() const { return p_; }
  Coef* begin() { return p_; }
  Coef* end() { return p_ + n_; }
  const Coef* begin() const { return p_; }
  const Coef* end() const { return p_ + n_; }
  const Coef* cbegin() const { return p_; }
  const Coef* cend() const { return p_ + n_; }
  Coef& operator[](size_t k) { return p_[k]; }
  const Coef& operator[](size_t k) const { return p_[k]; }
  Coef& front() { return p_[0]; }
  const Coef& front() const { return p_[0]; }
  Coef& back() { return p_[n_ - 1]; }
  const Coef& back() const { return p_[n_ - 1]; }

  void reserve(size_t n) {
    if (n > capacity()) grow(n);
  }
  void push_back(const Coef& c) {
    if (n_ == capacity()) {
      const Coef keep = c;  // c may be an entry of this row
      grow(n_ ? 2 * static_cast<size_t>(n_) : 4);
      p_[n_++] = keep;
      return;
    }
    p_[n_++] = c;
  }
  template <class... A>
  Coef& emplace_back(A&&... a) {
    push_back(Coef{std::forward<A>(a)...});
    return back();
  }
  void pop_back() { --n_; }
  void clear() { n_ = 0; }
  void resize(size_t n, const Coef& v = Coef{}) {
    const Coef keep = v;  // v may be an entry of this row
    reserve(n);
    for (size_t k = n_; k < n; ++k) p_[k] = keep;
    n_ = static_cast<uint32_t>(n);
  }
  template <class It>
  void assign(It b, It e) {
    if constexpr (std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<It>::iterator_category>) {
      const size_t n = static_cast<size_t>(std::distance(b, e));
      n_ = 0;
      if (n > capacity()) grow(n);
      for (; b != e; ++b) p_[n_++] = *b;
    } else {
      n_ = 0;
      for (; b != e; ++b) push_back(*b);
    }
  }
  Coef* insert(const Coef* at, const Coef& c);
  Coef* erase(const Coef* at) { return erase(at, at + 1); }
  Coef* erase(const Coef* b, const Coef* e);
  void swap(Row& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    std::swap(cap_, o.cap_);
  }
  // The row made the n entries at c, a slice of a block its store keeps (its own buffer freed).
  void share(Coef* c, size_t n) {
    release();
    p_ = c;
    n_ = static_cast<uint32_t>(n);
    cap_ = static_cast<uint32_t>(n) | kShared;
  }
  friend bool operator==(const Row& a, const Row& b);
  friend bool operator!=(const Row& a, const Row& b) { return !(a == b); }

 private:
  static constexpr uint32_t kShared = uint32_t{1} << 31;  // in cap_: the entries are a slice of a block
  void release() noexcept {
    if (!shared()) ::operator delete(p_);
  }
  void grow(size_t n);  // a buffer of its own for n entries, the entries held moved there

  Coef* p_ = nullptr;
  uint32_t n_ = 0;
  uint32_t cap_ = 0;
};

// The rows of a problem: a vector of rows and the blocks its shared rows are slices of, kept until
// the store is cleared or goes (or settle finds most of their entries unused). Copies give their rows
// one block of their own.
class RowStore : public std::vector<Row> {
 public:
  using std::vector<Row>::vector;
  RowStore() = default;
  RowStore(const RowStore& o) : std::vector<Row>() { copyFrom(o); }
  RowStore(RowStore&& o) noexcept { swap(o); }
  RowStore& operator=(const RowStore& o) {
    if (this != &o) {
      RowStore t(o);
      swap(t);
    }
    return *this;
  }
  RowStore& operator=(RowStore&& o) noexcept {
    if (this != &o) {
      RowStore t(std::move(o));
      swap(t);
    }
    return *this;
  }
  void swap(RowStore& o) noexcept {
    std::vector<Row>::swap(o);
    blocks_.swap(o.blocks_);
    std::swap(blocked_, o.blocked_);
  }
  void clear() noexcept {
    std::vector<Row>::clear();
    blocks_.clear();
    blocked_ = 0;
  }
  // A block of n entries (not initialised) for rows of this store to share, kept with the store.
  Coef* block(size_t n);
  // After rows were removed or replaced: when the blocks hold more unused entries than used ones,
  // the shared rows move to one block of the size they need and the old blocks go.
  void settle();

 private:
  void copyFrom(const RowStore& o);  // o's rows, into one block of this store
  std::vector<std::unique_ptr<Coef[]>> blocks_;
  size_t blocked_ = 0;  // entries in blocks_
};

}  // namespace qlvo

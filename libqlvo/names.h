// The names of rows, columns and sets: bytes kept in chunks that never move, and one space per
// kind of item (names.cpp, names_grid.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qlvo {

// Bytes of names in chunks (4 KiB doubling up to 1 MiB): stored bytes never move, so appending
// costs no copy of what is there. A position is chunk << 20 | offset.
class NameBytes {
 public:
  // Copies s in; its position. Throws bad_alloc with the stored bytes unchanged.
  uint64_t append(const char* s, size_t len) {
    if (chunks_.empty() || room(chunks_.back()) < len) newChunk();
    std::string& c = chunks_.back();
    uint64_t pos = (static_cast<uint64_t>(chunks_.size() - 1) << kOffBits) | c.size();
    c.append(s, len);
    stored_ += len;
    return pos;
  }
  const char* at(uint64_t pos) const { return chunks_[pos >> kOffBits].data() + (pos & (kMaxChunk - 1)); }
  size_t stored() const { return stored_; }
  // Chunks written elsewhere, taken over whole: room for `more` of them is made first (may throw),
  // then adopt() cannot fail. position() is where byte `off` of the chunk numbered `chunk` is.
  static constexpr size_t kMaxChunk = size_t(1) << 20;
  static uint64_t position(size_t chunk, size_t off) { return (static_cast<uint64_t>(chunk) << kOffBits) | off; }
  size_t chunkCount() const { return chunks_.size(); }
  void roomForChunks(size_t more) { chunks_.reserve(chunks_.size() + more); }
  void adopt(std::string&& c) noexcept {
    stored_ += c.size();
    chunks_.push_back(std::move(c));
  }
  void swap(NameBytes& o) noexcept {
    chunks_.swap(o.chunks_);
    std::swap(stored_, o.stored_);
  }

 private:
  static constexpr int kOffBits = 20;
  static_assert(kMaxChunk == size_t(1) << kOffBits, "a chunk's offsets fill its bits");
  static size_t room(const std::string& c) { return std::min(c.capacity(), kMaxChunk) - c.size(); }
  void newChunk() {
    size_t want = chunks_.empty() ? 4096 : std::min(kMaxChunk, 2 * chunks_.back().capacity());
    std::string c;
    c.reserve(std::max<size_t>(want, 4096));  // a chunk holds any name (QLVO_MAXNAMELEN < 4096)
    chunks_.push_back(std::move(c));
  }
  std::vector<std::string> chunks_;
  size_t stored_ = 0;
};

// Names of one space: each item an entry (position in a NameBytes << 16 | length), so that a
// name needs no allocation of its own. Entries exist up to the last item ever named: unnamed items
// past it cost nothing. Renamed or deleted names leave their bytes behind until the store is
// compacted.
class NameSpace {
 public:
  void resize(size_t n) {
    if (n < items_.size()) {
      for (size_t k = n; k < items_.size(); ++k) used_ -= items_[k] & kLenMask;
      items_.resize(n);
    }
    size_ = n;
    dirty_ = true;
  }
  size_t size() const { return size_; }
  // Room for the entries of n items once they are named (address space only until then).
  void reserve(size_t n) {
    if (items_.capacity() < n) items_.reserve(std::max(n, 2 * items_.capacity()));
  }
  // Names item i; changes nothing when it throws.
  void set(size_t i, std::string_view s);
  // Names items first..first+n-1 with the n NUL-ended names at names (bufsize: bytes readable,
  // -1: unknown). Refuses a short buffer and names over QLVO_MAXNAMELEN; all or nothing.
  void setBlock(size_t first, const char* names, int64_t bufsize, size_t n);
  // Names the items from first on "prefix(i1,...,ik)" for the positions (i1, ..., ik) of a grid of
  // the given extents (each at least 1), the last position moving fastest. All or nothing; a name
  // over QLVO_MAXNAMELEN is refused as setBlock refuses it.
  void setGrid(size_t first, std::string_view prefix, const std::vector<int64_t>& extents);
  // The items of a grid of ndims extents named after prefix, the arguments checked.
  static int gridItems(const char* prefix, int ndims, const int64_t* extents);
  std::string_view view(size_t i) const {
    uint64_t e = i < items_.size() ? items_[i] : 0;
    return e ? std::string_view(bytes_.at(e >> kLenBits), e & kLenMask) : std::string_view();
  }
  std::string raw(size_t i) const { return std::string(view(i)); }
  void eraseMask(const std::vector<char>& del);
  int find(const std::string& s);
  void clear() {
    items_.clear();
    size_ = 0;
    NameBytes().swap(bytes_);
    used_ = 0;
    index_.clear();
    dirty_ = false;
  }

 private:
  static constexpr int kLenBits = 16;  // names are at most QLVO_MAXNAMELEN bytes
  static constexpr uint64_t kLenMask = (uint64_t(1) << kLenBits) - 1;
  void compactIfSparse() {
    if (bytes_.stored() > 65536 && used_ < bytes_.stored() / 2) compact();
  }
  void compact();
  // Entries for items 0..n-1 at least (new ones unnamed).
  void materialize(size_t n) {
    if (items_.size() < n) {
      if (items_.capacity() < n) items_.reserve(std::max(n, 2 * items_.capacity()));
      items_.resize(n, 0);
    }
  }
  std::vector<uint64_t> items_;  // 0: unnamed
  size_t size_ = 0;              // items in the space
  NameBytes bytes_;
  size_t used_ = 0;  // bytes of the names the items hold
  std::unordered_map<std::string, int> index_;
  bool dirty_ = false;
};

}  // namespace qlvo

// Names of the positions of a grid, "x(0,0)", "x(0,1)", ...: a million of them at once when a
// modeller makes an array of variables. The text of every name follows from its position, so pieces
// of positions are named on several threads, each straight into chunks of the store of its own.
#include "internal.h"

#include <charconv>
#include <cstring>

namespace qlvo {

namespace {

int digits(int64_t v) {
  int d = 1;
  for (; v >= 10; v /= 10) ++d;
  return d;
}

// The positions of the grid from a given one on, with the text of the current name at hand: `head`
// (the prefix, '(' and each position but the last followed by ',') and the digits of the last one,
// counted up in place. Only its construction allocates.
class GridWalk {
 public:
  GridWalk(std::string_view prefix, const std::vector<int64_t>& extents, int64_t at)
      : prefix_(prefix), ext_(extents), pos_(extents.size()) {
    for (size_t j = ext_.size(); j-- > 0;) pos_[j] = at % ext_[j], at /= ext_[j];
    size_t most = prefix.size() + 1;
    for (size_t j = 0; j + 1 < ext_.size(); ++j) most += static_cast<size_t>(digits(ext_[j] - 1)) + 1;
    head_.reserve(most);
    makeHead();
    nlast_ = static_cast<int>(std::to_chars(last_, last_ + sizeof last_, pos_.back()).ptr - last_);
  }
  size_t length() const { return head_.size() + static_cast<size_t>(nlast_) + 1; }
  // The current name (length() bytes, no NUL) at w.
  void write(char* w) const {
    std::memcpy(w, head_.data(), head_.size());
    std::memcpy(w + head_.size(), last_, static_cast<size_t>(nlast_));
    w[head_.size() + static_cast<size_t>(nlast_)] = ')';
  }
  void next() {
    if (++pos_.back() < ext_.back()) {
      int k = nlast_ - 1;
      while (k >= 0 && last_[k] == '9') last_[k--] = '0';
      if (k >= 0) {
        ++last_[k];
      } else {
        std::memmove(last_ + 1, last_, static_cast<size_t>(nlast_++));
        last_[0] = '1';
      }
      return;
    }
    pos_.back() = 0, last_[0] = '0', nlast_ = 1;
    for (size_t j = ext_.size() - 1; j-- > 0;) {
      if (++pos_[j] < ext_[j]) break;
      pos_[j] = 0;
    }
    makeHead();
  }

 private:
  void makeHead() {
    head_.assign(prefix_);
    head_.push_back('(');
    for (size_t j = 0; j + 1 < ext_.size(); ++j) {
      char buf[24];
      head_.append(buf, std::to_chars(buf, buf + sizeof buf, pos_[j]).ptr);
      head_.push_back(',');
    }
  }
  std::string_view prefix_;
  const std::vector<int64_t>& ext_;
  std::vector<int64_t> pos_;
  std::string head_;
  char last_[24];
  int nlast_ = 0;
};

}  // namespace

int NameSpace::gridItems(const char* prefix, int ndims, const int64_t* extents) {
  needPtr(prefix, "prefix");
  if (ndims < 1) raise(kQlvoErrInvalidArgument, "a grid has at least one dimension");
  needPtr(extents, "extents");
  int64_t n = 1;
  for (int j = 0; j < ndims; ++j) {
    if (extents[j] < 1) raise(kQlvoErrInvalidArgument, "extent %d of the grid is below 1", j);
    if (__builtin_mul_overflow(n, extents[j], &n) || n > INT32_MAX)
      raise(kQlvoErrInvalidArgument, "the grid has more than %d items", INT32_MAX);
  }
  return static_cast<int>(n);
}

void NameSpace::setGrid(size_t first, std::string_view prefix, const std::vector<int64_t>& extents) {
  int64_t n = 1;
  size_t longest = prefix.size() + 1 + extents.size();  // "prefix(" ... ")" with the commas
  for (int64_t e : extents) n *= e, longest += static_cast<size_t>(digits(e - 1));
  if (longest > QLVO_MAXNAMELEN) {
    GridWalk w(prefix, extents, 0);
    int64_t k = 0;
    for (; w.length() <= QLVO_MAXNAMELEN; w.next()) ++k;
    raise(kQlvoErrInvalidArgument, "name %lld is longer than %d bytes", static_cast<long long>(k), QLVO_MAXNAMELEN);
  }
  // Pieces of positions as forPieces deals them out; each packs its names into chunks of its own,
  // a name never crossing into the next chunk. First the sizes of the chunks of every piece.
  const size_t pieces = static_cast<size_t>((n + kPieceItems - 1) / kPieceItems);
  std::vector<GridWalk> starts;  // where each piece starts, for the second pass
  starts.reserve(pieces);
  for (size_t k = 0; k < pieces; ++k) starts.emplace_back(prefix, extents, static_cast<int64_t>(k) * kPieceItems);
  std::vector<std::vector<size_t>> sizes(pieces);
  std::atomic<bool> short_of_memory{false};
  forPieces(n, [&](int64_t b, int64_t e) {
    try {
      const size_t piece = static_cast<size_t>(b / kPieceItems);
      std::vector<size_t>& s = sizes[piece];
      size_t cur = 0;
      GridWalk w(starts[piece]);
      for (int64_t k = b; k < e; ++k, w.next()) {
        if (cur + w.length() > NameBytes::kMaxChunk) s.push_back(cur), cur = 0;
        cur += w.length();
      }
      s.push_back(cur);
    } catch (const std::bad_alloc&) {
      short_of_memory.store(true);
    }
  });
  if (short_of_memory.load()) throw std::bad_alloc();
  // Everything that may fail comes before anything changes: the chunks, room for them in the
  // store, and the entries of the items (their new pages made present by several threads).
  std::vector<size_t> firstChunk(pieces + 1, 0);
  for (size_t k = 0; k < pieces; ++k) firstChunk[k + 1] = firstChunk[k] + sizes[k].size();
  std::vector<std::string> chunks(firstChunk[pieces]);
  for (size_t k = 0, c = 0; k < pieces; ++k)
    for (size_t s : sizes[k]) chunks[c++].reserve(s);
  bytes_.roomForChunks(chunks.size());
  if (items_.size() < first + static_cast<size_t>(n)) {
    std::vector<std::pair<char*, char*>> fresh;
    roomToWrite(items_, items_.size(), first + static_cast<size_t>(n), fresh);
    if (n >= kPieceItems * 2) faultInOnThreads(fresh);
  }
  materialize(first + static_cast<size_t>(n));
  // Then the names, each piece into its chunks, and the entries of its items.
  const size_t base = bytes_.chunkCount();
  std::vector<size_t> held(pieces, 0), dropped(pieces, 0);  // bytes of the new names, of the old
  uint64_t* items = items_.data() + first;
  forPieces(n, [&](int64_t b, int64_t e) {
    const size_t piece = static_cast<size_t>(b / kPieceItems);
    size_t c = firstChunk[piece], off = 0, bytes = 0, old = 0;
    chunks[c].resize(sizes[piece][0]);  // within the room reserved: no allocation
    GridWalk& w = starts[piece];
    for (int64_t k = b; k < e; ++k, w.next()) {
      const size_t len = w.length();
      if (off + len > NameBytes::kMaxChunk) {
        ++c, off = 0;
        chunks[c].resize(sizes[piece][c - firstChunk[piece]]);
      }
      w.write(chunks[c].data() + off);
      old += items[k] & kLenMask;
      items[k] = (NameBytes::position(base + c, off) << kLenBits) | len;
      off += len, bytes += len;
    }
    held[piece] = bytes, dropped[piece] = old;
  });
  for (std::string& c : chunks) bytes_.adopt(std::move(c));
  for (size_t k = 0; k < pieces; ++k) used_ += held[k] - dropped[k];
  dirty_ = true;
  compactIfSparse();
}

}  // namespace qlvo

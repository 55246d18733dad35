// Names of rows, columns, sets, objectives and the other name spaces, with hashed lookup.
#include "internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qlvo {

namespace {

const char* const kInternalFuncs[] = {"LOG10", "LOG", "EXP", "ABS", "SQRT", "SIN",  "COS",  "TAN", "ASIN", "ACOS",
                                      "ATAN",  "MIN", "MAX", "PWL", "SUM",  "PROD", "SIGN", "ERF", "ERFC"};
constexpr int kNumInternalFuncs = sizeof(kInternalFuncs) / sizeof(kInternalFuncs[0]);

const char* prefixOf(int type) {
  switch (type) {
    case kQlvoNamesRows: return "R";
    case kQlvoNamesCols: return "C";
    case kQlvoNamesSets: return "S";
    case kQlvoNamesPwl: return "PWL";
    case kQlvoNamesGencons: return "GC";
    case kQlvoNamesObjectives: return "OBJ";
    default: return "UF";
  }
}

void checkType(int type, bool writable) {
  if (type < 1 || type > (writable ? 7 : 8)) raise(kQlvoErrInvalidArgument, "invalid name space %d", type);
}

// Number of items of a name space; keeps the stored name vector at that size.
int spaceCount(QLVOprob_s* p, int type) {
  int n = 0;
  switch (type) {
    case kQlvoNamesRows: n = p->nrows(); break;
    case kQlvoNamesCols: n = p->ncols(); break;
    case kQlvoNamesSets: n = static_cast<int>(p->sets.size()); break;
    case kQlvoNamesObjectives: n = 1 + static_cast<int>(p->objN.size()); break;
    case kQlvoNamesPwl: n = static_cast<int>(p->input.pwl.size()); break;
    case kQlvoNamesGencons: n = static_cast<int>(p->input.gen.size()); break;
    case kQlvoNamesInternalFuncs: return kNumInternalFuncs;
    default: n = 0;
  }
  if (p->names[type].size() != static_cast<size_t>(n)) p->names[type].resize(n);
  return n;
}

std::string nameOf(QLVOprob_s* p, int type, int i) {
  if (type == kQlvoNamesInternalFuncs) return kInternalFuncs[i];
  const std::string& s = p->names[type].raw(i);
  return s.empty() ? defaultName(type, i) : s;
}

}  // namespace

std::string defaultName(int type, int index) { return std::string(prefixOf(type)) + std::to_string(index); }

void NameSpace::set(size_t i, std::string_view s) {
  if (s.empty() && i >= items_.size()) return;  // unnamed already
  materialize(i + 1);
  uint64_t& e = items_[i];
  size_t oldLen = e & kLenMask;
  uint64_t fresh = s.empty() ? 0 : (bytes_.append(s.data(), s.size()) << kLenBits) | s.size();  // may throw
  e = fresh;
  used_ += s.size() - oldLen;
  dirty_ = true;
  compactIfSparse();
}

void NameSpace::setBlock(size_t first, const char* names, int64_t bufsize, size_t n) {
  if (n == 0) return;
  needPtr(names, "names");
  // One pass: each name checked, stored and its entry written. A refused name (or memory running out)
  // puts the entries written so far back as they were: those of items named before are kept aside
  // for that, the others were unnamed.
  const size_t had = items_.size();
  materialize(first + n);
  std::vector<uint64_t> before;
  if (first < had) {
    const auto b = items_.begin() + static_cast<std::ptrdiff_t>(first);
    const auto e = items_.begin() + static_cast<std::ptrdiff_t>(std::min(had, first + n));
    if (std::any_of(b, e, [](uint64_t x) { return x != 0; })) before.assign(b, e);
  }
  // The entries and the count of bytes held are worked on through locals: a name's bytes are stored
  // through char pointers, which may alias any member, so members would be loaded again after each.
  uint64_t* items = items_.data() + first;
  size_t used = used_;
  size_t k = 0;
  try {
    const char* s = names;
    for (; k < n; ++k) {
      size_t rest = bufsize >= 0 ? static_cast<size_t>(bufsize - (s - names)) : static_cast<size_t>(-1);
      if (bufsize >= 0 && s - names >= bufsize)
        raise(kQlvoErrBufferTooSmall, "the buffer holds fewer than %lld names", (long long)n);
      size_t len = bufsize >= 0 ? strnlen(s, rest) : std::strlen(s);
      if (len == rest)
        raise(kQlvoErrBufferTooSmall, "name %lld is not NUL-terminated within the buffer", (long long)k);
      if (len > QLVO_MAXNAMELEN)
        raise(kQlvoErrInvalidArgument, "name %lld is longer than %d bytes", (long long)k, QLVO_MAXNAMELEN);
      const uint64_t fresh = len ? (bytes_.append(s, len) << kLenBits) | len : 0;
      used += len - (items[k] & kLenMask);
      items[k] = fresh;
      s += len + 1;
    }
  } catch (...) {
    while (k-- > 0) items[k] = k < before.size() ? before[k] : 0;  // used_ is not yet changed
    throw;
  }
  used_ = used;
  dirty_ = true;
  compactIfSparse();
}

// Copies the names still held into a fresh store; keeps the old one when memory is short.
void NameSpace::compact() {
  try {
    NameBytes fresh;
    std::vector<uint64_t> items(items_);
    for (uint64_t& e : items)
      if (e) e = (fresh.append(bytes_.at(e >> kLenBits), e & kLenMask) << kLenBits) | (e & kLenMask);
    bytes_.swap(fresh);
    items_.swap(items);
  } catch (const std::bad_alloc&) {
  }
}

void NameSpace::eraseMask(const std::vector<char>& del) {
  for (size_t k = 0; k < items_.size(); ++k)
    if (k >= del.size() || del[k]) used_ -= items_[k] & kLenMask;
  qlvo::eraseMask(items_, del);
  size_t kept = 0;
  for (size_t k = 0; k < size_ && k < del.size(); ++k) kept += !del[k];
  size_ = kept;
  dirty_ = true;
  compactIfSparse();
}

int NameSpace::find(const std::string& s) {
  if (dirty_) {
    index_.clear();
    index_.reserve(items_.size());
    for (size_t k = 0; k < items_.size(); ++k)
      if (items_[k]) index_.emplace(std::string(view(k)), static_cast<int>(k));  // emplace keeps the lowest index
    dirty_ = false;
  }
  auto it = index_.find(s);
  return it == index_.end() ? -1 : it->second;
}

}  // namespace qlvo

using namespace qlvo;

static void addNamesImpl(QLVOprob_s* p, int type, const char* names, int64_t bufsize, int64_t nnames, int first,
                         int last) {
  checkType(type, true);
  int count = spaceCount(p, type);
  checkRange(first, last, count, "items");
  if (last < first) return;
  int64_t want = last - first + 1;
  if (nnames >= 0) checkSize(nnames, want, "names (count)");
  p->names[type].setBlock(first, names, bufsize, want);
}

extern "C" QLVO_API int QLVOaddnames(QLVOprob prob, int type, const char* names, int first, int last) {
  return guard(prob, "QLVOaddnames", kLabel, [&] {
    addNamesImpl(prob, type, names, -1, -1, first, last);
    return 0;
  });
}

extern "C" QLVO_API int QLVOaddgridnames(QLVOprob prob, int type, const char* prefix, int ndims,
                                         const int64_t* extents, int first) {
  return guard(prob, "QLVOaddgridnames", kLabel, [&] {
    checkType(type, true);
    const int64_t n = NameSpace::gridItems(prefix, ndims, extents);
    int count = spaceCount(prob, type);
    if (first < 0 || n > count - first)
      raise(kQlvoErrIndexRange, "items range %d..%lld out of range (%d items)", first,
            static_cast<long long>(first + n - 1), count);
    prob->names[type].setGrid(static_cast<size_t>(first), prefix, std::vector<int64_t>(extents, extents + ndims));
    return 0;
  });
}

extern "C" QLVO_API int QLVOaddnames_witharraysizes(QLVOprob prob, int type, const char* names, int64_t names_n,
                                                    int64_t nnames, int first, int last) {
  return guard(prob, "QLVOaddnames_witharraysizes", kLabel, [&] {
    addNamesImpl(prob, type, names, names_n, nnames, first, last);
    return 0;
  });
}

extern "C" QLVO_API int QLVOaddsetnames(QLVOprob prob, const char* names, int first, int last) {
  return guard(prob, "QLVOaddsetnames", kLabel, [&] {
    addNamesImpl(prob, kQlvoNamesSets, names, -1, -1, first, last);
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetnames(QLVOprob prob, int type, char* names, int first, int last) {
  return guard(prob, "QLVOgetnames", kRead, [&] {
    checkType(type, false);
    checkRange(first, last, spaceCount(prob, type), "items");
    if (last < first) return 0;
    needPtr(names, "names");
    char* out = names;
    for (int i = first; i <= last; ++i) {
      std::string s = nameOf(prob, type, i);
      std::memcpy(out, s.c_str(), s.size() + 1);
      out += s.size() + 1;
    }
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetnamesafe(QLVOprob prob, int type, int index, char* buf, int size, int* needed) {
  return guard(prob, "QLVOgetnamesafe", kRead, [&] {
    checkType(type, false);
    int n = spaceCount(prob, type);
    if (index < 0 || index >= n) raise(kQlvoErrIndexRange, "index %d out of range (%d items)", index, n);
    std::string s = nameOf(prob, type, index);
    if (needed) *needed = static_cast<int>(s.size() + 1);
    if (buf && size >= static_cast<int>(s.size() + 1)) std::memcpy(buf, s.c_str(), s.size() + 1);
    return 0;
  });
}

static void nameListImpl(QLVOprob_s* p, int type, char* buf, int64_t size, int* required, int first, int last) {
  checkType(type, false);
  checkRange(first, last, spaceCount(p, type), "items");
  int64_t total = 0;
  for (int i = first; i <= last; ++i) total += static_cast<int64_t>(nameOf(p, type, i).size()) + 1;
  if (total > 2147483647) raise(kQlvoErrInvalidArgument, "names of the range exceed 2 GiB");
  if (required) *required = static_cast<int>(total);
  if (!buf) return;
  if (size < total)
    raise(kQlvoErrBufferTooSmall, "buffer of %lld bytes, %lld needed", (long long)size, (long long)total);
  char* out = buf;
  for (int i = first; i <= last; ++i) {
    std::string s = nameOf(p, type, i);
    std::memcpy(out, s.c_str(), s.size() + 1);
    out += s.size() + 1;
  }
}

extern "C" QLVO_API int QLVOgetnamelist(QLVOprob prob, int type, char* buf, int size, int* required, int first,
                                        int last) {
  return guard(prob, "QLVOgetnamelist", kRead, [&] {
    nameListImpl(prob, type, buf, size, required, first, last);
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetnamelist_witharraysizes(QLVOprob prob, int type, char* buf, int64_t buf_n,
                                                       int64_t nnames, int size, int* required, int first, int last) {
  return guard(prob, "QLVOgetnamelist_witharraysizes", kRead, [&] {
    (void)nnames;
    int64_t cap = buf ? std::min<int64_t>(buf_n, size) : 0;
    nameListImpl(prob, type, buf, cap, required, first, last);
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetindex(QLVOprob prob, int type, const char* name, int* index) {
  return guard(prob, "QLVOgetindex", kRead, [&] {
    checkType(type, false);
    needPtr(name, "name");
    needPtr(index, "index");
    int n = spaceCount(prob, type);
    *index = -1;
    if (type == kQlvoNamesInternalFuncs) {
      for (int k = 0; k < n; ++k)
        if (std::strcmp(kInternalFuncs[k], name) == 0) {
          *index = k;
          break;
        }
      return 0;
    }
    int k = prob->names[type].find(name);
    // An unnamed item answers to its default name ("C12" is column 12 while it has no name of its own).
    const char* pre = prefixOf(type);
    size_t pl = std::strlen(pre);
    if (std::strncmp(name, pre, pl) == 0 && name[pl] >= '0' && name[pl] <= '9' && std::strlen(name + pl) < 10) {
      bool digits = true;
      for (const char* c = name + pl; *c; ++c) digits &= *c >= '0' && *c <= '9';
      if (digits && (name[pl] != '0' || name[pl + 1] == 0)) {
        long d = std::strtol(name + pl, nullptr, 10);
        if (d < n && prob->names[type].raw(d).empty() && (k < 0 || d < k)) k = static_cast<int>(d);
      }
    }
    *index = k;
    return 0;
  });
}

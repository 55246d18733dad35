// Helpers our own file formats share: item names in files, file names and flags, and CRC-32.
#include "files/files.h"

#include <cstdlib>
#include <cstring>

namespace qlvo::fio {

uint32_t crc32(const void* data, size_t n) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  const unsigned char* d = static_cast<const unsigned char*>(data);
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ d[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

namespace {
bool plainName(const std::string& s) {
  if (s.empty() || s[0] == '#' || s[0] == '*') return false;
  for (char c : s)
    if (static_cast<unsigned char>(c) <= ' ' || c == 127 || c == ',' || c == '"') return false;
  return true;
}
}  // namespace

std::string itemToken(QLVOprob_s* p, int space, int k) {
  NameSpace& ns = p->names[space];
  std::string s = ns.size() > static_cast<size_t>(k) ? ns.raw(k) : std::string();
  if (plainName(s) && ns.find(s) == k) return s;
  if (s.empty()) {  // an unnamed item under its default name, unless another item bears that name
    std::string d = defaultName(space, k);
    if (ns.find(d) < 0) return d;
  }
  return "#" + std::to_string(k);
}

int itemIndex(QLVOprob_s* p, int space, int count, std::string_view tok, const Source& src) {
  const char* what = space == kQlvoNamesCols ? "column" : space == kQlvoNamesRows ? "row" : "set";
  if (!tok.empty() && tok[0] == '#') {
    char* end = nullptr;
    std::string t(tok.substr(1));
    long v = std::strtol(t.c_str(), &end, 10);
    if (t.empty() || *end || v < 0 || v >= count) src.fail("no %s number '%.*s'", what, (int)tok.size(), tok.data());
    return static_cast<int>(v);
  }
  int k = p->names[space].size() ? p->names[space].find(std::string(tok)) : -1;
  std::string prefix = defaultName(space, 0);
  prefix.pop_back();
  if (k < 0 && tok.size() > prefix.size() && tok.substr(0, prefix.size()) == prefix) {  // a default name
    std::string t(tok.substr(prefix.size()));
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    if (!*end && t[0] >= '0' && t[0] <= '9' && v < count && std::to_string(v) == t &&
        (p->names[space].size() <= static_cast<size_t>(v) || p->names[space].raw(v).empty()))
      k = static_cast<int>(v);
  }
  if (k < 0 || k >= count) src.fail("unknown %s '%.*s'", what, (int)tok.size(), tok.data());
  return k;
}

void checkFlagSet(const char* flags, const char* allowed, const char* fn) {
  for (const char* c = flags; *c; ++c)
    if (!std::strchr(allowed, *c))
      raise(kQlvoErrInvalidArgument, "unknown flag '%c' for %s (accepted: \"%s\")", *c, fn, allowed);
}

std::string namedPath(QLVOprob_s* p, const char* filename, const char* flags, const char* ext, bool& gz) {
  std::string name = filename && *filename ? filename : p->name;
  if (name.empty()) raise(kQlvoErrInvalidArgument, "empty file name and no problem name");
  gz = hasFlag(flags, 'z');
  auto ends = [&](const std::string& e) {
    return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
  };
  if (!hasFlag(flags, 'v') && !ends(ext) && !ends(std::string(ext) + ".gz"))
    name += std::string(ext) + (gz ? ".gz" : "");
  gz = gz || ends(".gz");
  return name;
}

Source readNamed(QLVOprob_s* p, const char* filename, const char* flags, const char* ext) {
  bool gz;
  Source src;
  src.path = namedPath(p, filename, flags, ext, gz);
  readFile(src.path, gz, src.data);
  return src;
}

}  // namespace qlvo::fio

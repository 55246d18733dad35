// HiGHS prints some lines straight to the standard output with printf and its kin (postsolve's
// reports of a duplicate column among them), past its log callback and whatever output_flag says. Its
// library's calls of printf, vprintf, puts and putchar and its references to stdout are pointed, once
// at load, at a stream of the library's own: a line printed there during a run goes to that run's log
// as HiGHS's logged lines do (delivered only when the problem's output is on); a line printed on
// another thread or outside a run is dropped. Nothing of HiGHS reaches the process's standard output,
// and the output of everything else (Python's own writes, other threads) is left alone.
#include "highs/highs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#define QLVO_HOOK_HIGHS_STDOUT 1
#endif

#include "interfaces/highs_c_api.h"

namespace qlvo {

namespace {

thread_local RunGate* tlGate = nullptr;  // the run on this thread
thread_local std::string tlPending;      // a line begun but not ended

void deliver(const std::string& line) {
  if (tlGate) highsPrintedLine(tlGate, line.c_str());
}

#ifdef QLVO_HOOK_HIGHS_STDOUT

ssize_t writeLines(void*, const char* buf, size_t n) {
  tlPending.append(buf, n);
  size_t a = 0;
  for (size_t e; (e = tlPending.find('\n', a)) != std::string::npos; a = e + 1) deliver(tlPending.substr(a, e - a));
  tlPending.erase(0, a);
  return static_cast<ssize_t>(n);
}

FILE* gLines = nullptr;  // what HiGHS takes for stdout

int linesPrintf(const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  int r = std::vfprintf(gLines, f, ap);
  va_end(ap);
  return r;
}
int linesVprintf(const char* f, va_list ap) { return std::vfprintf(gLines, f, ap); }
int linesPuts(const char* s) { return std::fputs(s, gLines) < 0 || std::fputc('\n', gLines) == EOF ? EOF : 1; }
int linesPutchar(int c) { return std::fputc(c, gLines); }

struct Hook {
  const char* name;
  void* to;
};

struct Relro {
  ElfW(Addr) lo = 0, hi = 0;
};

// Sets each slot of the library mapped at map whose relocation names a symbol of hooks.
void pointSlots(const link_map* map, const Relro& relro, const Hook* hooks, size_t nHooks) {
  const ElfW(Sym)* symtab = nullptr;
  const char* strtab = nullptr;
  const ElfW(Rela)* tables[2] = {nullptr, nullptr};
  size_t sizes[2] = {0, 0};
  auto at = [&](ElfW(Addr) a) { return a < map->l_addr ? a + map->l_addr : a; };  // glibc relocates them
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB: symtab = reinterpret_cast<const ElfW(Sym)*>(at(d->d_un.d_ptr)); break;
      case DT_STRTAB: strtab = reinterpret_cast<const char*>(at(d->d_un.d_ptr)); break;
      case DT_JMPREL: tables[0] = reinterpret_cast<const ElfW(Rela)*>(at(d->d_un.d_ptr)); break;
      case DT_PLTRELSZ: sizes[0] = d->d_un.d_val; break;
      case DT_RELA: tables[1] = reinterpret_cast<const ElfW(Rela)*>(at(d->d_un.d_ptr)); break;
      case DT_RELASZ: sizes[1] = d->d_un.d_val; break;
      case DT_PLTREL:
        if (d->d_un.d_val != DT_RELA) return;  // the architectures above use RELA
        break;
      default: break;
    }
  }
  if (!symtab || !strtab) return;
  const long page = sysconf(_SC_PAGESIZE);
  for (int t = 0; t < 2; ++t) {
    if (!tables[t]) continue;
    for (size_t k = 0; k < sizes[t] / sizeof(ElfW(Rela)); ++k) {
      const ElfW(Rela)& r = tables[t][k];
      unsigned type = ELF64_R_TYPE(r.r_info);
#if defined(__x86_64__)
      if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
#else
      if (type != R_AARCH64_JUMP_SLOT && type != R_AARCH64_GLOB_DAT) continue;
#endif
      const char* name = strtab + symtab[ELF64_R_SYM(r.r_info)].st_name;
      for (size_t h = 0; h < nHooks; ++h) {
        if (std::strcmp(name, hooks[h].name) != 0) continue;
        ElfW(Addr) slot = map->l_addr + r.r_offset;
        void* start = reinterpret_cast<void*>(slot & ~static_cast<ElfW(Addr)>(page - 1));
        bool readOnly = slot >= relro.lo && slot < relro.hi;
        if (readOnly && mprotect(start, static_cast<size_t>(page), PROT_READ | PROT_WRITE) != 0) break;
        __atomic_store_n(reinterpret_cast<void**>(slot), hooks[h].to, __ATOMIC_RELEASE);
        if (readOnly) mprotect(start, static_cast<size_t>(page), PROT_READ);
        break;
      }
    }
  }
}

int findRelro(dl_phdr_info* info, size_t, void* data) {
  auto* want = static_cast<std::pair<ElfW(Addr), Relro>*>(data);
  if (info->dlpi_addr != want->first) return 0;
  for (int k = 0; k < info->dlpi_phnum; ++k)
    if (info->dlpi_phdr[k].p_type == PT_GNU_RELRO) {
      want->second.lo = info->dlpi_addr + info->dlpi_phdr[k].p_vaddr;
      want->second.hi = want->second.lo + info->dlpi_phdr[k].p_memsz;
    }
  return 1;
}

struct PointHighsStdout {
  PointHighsStdout() {
    cookie_io_functions_t io{nullptr, writeLines, nullptr, nullptr};
    gLines = fopencookie(nullptr, "w", io);
    if (!gLines) return;
    std::setvbuf(gLines, nullptr, _IONBF, 0);  // each call written at once, by the thread that printed
    Dl_info info;
    link_map* map = nullptr;
    if (!dladdr1(reinterpret_cast<void*>(&Highs_create), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) ||
        !map || !std::strstr(map->l_name, "libhighs"))
      return;
    std::pair<ElfW(Addr), Relro> relro{map->l_addr, {}};
    dl_iterate_phdr(findRelro, &relro);
    static const Hook hooks[] = {{"printf", reinterpret_cast<void*>(&linesPrintf)},
                                 {"vprintf", reinterpret_cast<void*>(&linesVprintf)},
                                 {"puts", reinterpret_cast<void*>(&linesPuts)},
                                 {"putchar", reinterpret_cast<void*>(&linesPutchar)},
                                 {"stdout", reinterpret_cast<void*>(&gLines)}};
    pointSlots(map, relro.second, hooks, sizeof hooks / sizeof hooks[0]);
  }
} gPointHighsStdout;

#endif

}  // namespace

HighsPrintScope::HighsPrintScope(RunGate* gate) : prev_(tlGate) { tlGate = gate; }

HighsPrintScope::~HighsPrintScope() {
  if (!tlPending.empty()) {
    std::string rest;
    rest.swap(tlPending);
    deliver(rest);
  }
  tlGate = prev_;
}

}  // namespace qlvo

// The pool of the blocks of expressions (each with its short term tables). An elementwise
// operation on arrays makes one expression per cell and drops the operands' cells as it
// goes, a million of each in a row; the C heap spends a third of such an operation in its
// bookkeeping, and the interpreter's own arenas are returned and mapped anew between two
// operations.
//
// Blocks of one size class (multiples of 16 bytes) are carved from slabs of kSlab bytes
// aligned to their size, in chunks of addresses reserved one at a time as the pool grows
// (kChunk bytes aligned to their size, one bit each in a map of the address space), so that
// a block is known to be the pool's by its address and finds its slab by masking. The pool
// reserves no more addresses than its blocks need: under a limit on the process's address
// space (RLIMIT_AS) the rest stays for the solver and for thread stacks. A freed block goes
// to its slab's list, which the slab's class takes from first; a slab left without blocks in
// use is kept for reuse by any class while the empty slabs are no more than those in use,
// else its pages go back to the system (the pool holds no more than twice what is in use). A
// chunk whose slabs have all given their pages back is unmapped, its addresses returned: under
// RLIMIT_AS a mapping counts whether its pages are present or not, and a pool that once held
// a gigabyte of expressions would otherwise leave no room for the solver's thread stacks. When
// no chunk can be reserved, blocks come from the C heap.
#include "model_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__) && !defined(Py_GIL_DISABLED)
#include <sys/mman.h>

namespace {

constexpr size_t kSlab = (size_t)1 << 18;
constexpr size_t kGrain = 16;
constexpr size_t kClasses = QLV_BLOCK_MAX / kGrain + 1;
constexpr unsigned kChunkBits = 26;                  // chunks of 64 MiB: addresses only, pages come when touched
constexpr size_t kChunk = (size_t)1 << kChunkBits;
constexpr unsigned kAddrBits = 47;                   // user addresses; a chunk above is given back
constexpr size_t kChunkSlots = (size_t)1 << (kAddrBits - kChunkBits);
constexpr size_t kWarmSlabs = 32;                    // empty slabs kept with their pages, at least
constexpr uint32_t kRetryAfter = 4096;               // blocks from the heap before a refused chunk is tried again

struct slab {
    slab *next, *prev;  // the class's slabs with freed blocks, or the empty slabs (prev: the cold ones only)
    void *freed;        // freed blocks, linked through their first word
    uint32_t live;      // blocks in use
    uint32_t bump;      // offset of the first block never handed out
    uint32_t cls;       // block bytes / kGrain
    uint32_t listed;    // in its class's list of slabs with freed blocks
};
constexpr size_t kFirst = (sizeof(slab) + kGrain - 1) / kGrain * kGrain;

struct pool_state {
    char *top = nullptr, *end = nullptr;  // the newest chunk; its slabs never used below top
    char *lowest = nullptr;               // the lowest chunk: the next is asked for just below it
    uint32_t retry = 0;                   // blocks to leave to the heap before the next try
    slab *current[kClasses] = {};         // the slab each class carves from
    slab *partial[kClasses] = {};         // other slabs of the class with freed blocks
    slab *warm = nullptr, *cold = nullptr;  // empty slabs with their pages, without
    size_t nwarm = 0, used = 0;             // warm slabs; slabs of a class
} pool;

uint64_t owned_chunks[kChunkSlots / 64];  // one bit per chunk of the address space: the pool's

// Per chunk of the pool, its slabs on the cold list, in leaves of kLeaf chunks made as chunks come.
constexpr unsigned kLeafBits = 10;
constexpr size_t kLeaf = (size_t)1 << kLeafBits;
constexpr uint32_t kSlabsPerChunk = (uint32_t)(kChunk / kSlab);
uint16_t *cold_counts[kChunkSlots / kLeaf];

inline uintptr_t chunk_index(const void *p) { return (uintptr_t)p >> kChunkBits; }
inline uint16_t &cold_count(uintptr_t k) { return cold_counts[k >> kLeafBits][k & (kLeaf - 1)]; }

inline bool owns(const void *p) {
    uintptr_t c = (uintptr_t)p >> kChunkBits;
    return c < kChunkSlots && (owned_chunks[c >> 6] >> (c & 63) & 1);
}

void *map_addresses(void *hint, size_t n) {
    void *m = mmap(hint, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return m == MAP_FAILED ? nullptr : m;
}

// One more chunk of addresses: asked for just below the lowest one (free in most layouts, and
// aligned), else twice its size is mapped and cut down to an aligned chunk. False when the
// system refuses (the process's limit reached, or no room): the heap serves meanwhile.
bool grow() {
    const int saved = errno;
    char *c = (char *)map_addresses(pool.lowest ? pool.lowest - kChunk : nullptr, kChunk);
    if (c && ((uintptr_t)c & (kChunk - 1))) {
        munmap(c, kChunk);
        c = nullptr;
    }
    if (!c) {
        char *m = (char *)map_addresses(nullptr, 2 * kChunk);
        if (m) {
            c = (char *)(((uintptr_t)m + kChunk - 1) & ~(uintptr_t)(kChunk - 1));
            if (c > m) munmap(m, (size_t)(c - m));
            if (c + kChunk < m + 2 * kChunk) munmap(c + kChunk, (size_t)(m + 2 * kChunk - (c + kChunk)));
        }
    }
    if (c && ((uintptr_t)c >> kChunkBits) >= kChunkSlots) {
        munmap(c, kChunk);
        c = nullptr;
    }
    uintptr_t k = (uintptr_t)c >> kChunkBits;
    if (c && !cold_counts[k >> kLeafBits] &&
        !(cold_counts[k >> kLeafBits] = (uint16_t *)calloc(kLeaf, sizeof(uint16_t)))) {
        munmap(c, kChunk);
        c = nullptr;
    }
    errno = saved;
    if (!c) {
        pool.retry = kRetryAfter;
        return false;
    }
    owned_chunks[k >> 6] |= uint64_t{1} << (k & 63);
    pool.top = c, pool.end = c + kChunk;
    if (!pool.lowest || c < pool.lowest) pool.lowest = c;
    return true;
}

inline slab *slab_of(void *p) { return (slab *)((uintptr_t)p & ~(uintptr_t)(kSlab - 1)); }

void unlink_partial(slab *s) {
    if (s->prev)
        s->prev->next = s->next;
    else
        pool.partial[s->cls] = s->next;
    if (s->next) s->next->prev = s->prev;
    s->listed = 0;
}

// A slab without pages gets them all in one call: its blocks are carved in a row, and one
// fault per page costs more than the zeroing of the page itself.
void populate(slab *s) {
#ifdef MADV_POPULATE_WRITE
    const int saved = errno;  // an older kernel refuses: the pages come by faults then
    if (madvise(s, kSlab, MADV_POPULATE_WRITE) != 0) errno = saved;
#else
    (void)s;
#endif
}

// The cold list is linked both ways: a chunk given back takes its slabs out of it.
void unlink_cold(slab *s) {
    if (s->prev)
        s->prev->next = s->next;
    else
        pool.cold = s->next;
    if (s->next) s->next->prev = s->prev;
}

// The slabs of chunk c carved so far: all of them but in the newest chunk.
uint32_t carved(char *c) {
    return pool.end && c == pool.end - kChunk ? (uint32_t)((size_t)(pool.top - c) / kSlab) : kSlabsPerChunk;
}

// A chunk whose carved slabs are all cold goes back to the system whole.
void give_back_chunk(char *c) {
    const uint32_t n = carved(c);
    for (uint32_t i = 0; i < n; ++i) unlink_cold((slab *)(c + (size_t)i * kSlab));
    if (pool.end && c == pool.end - kChunk) pool.top = pool.end = nullptr;
    const uintptr_t k = chunk_index(c);
    cold_count(k) = 0;
    owned_chunks[k >> 6] &= ~(uint64_t{1} << (k & 63));
    const int saved = errno;
    munmap(c, kChunk);
    errno = saved;
}

slab *new_slab(uint32_t cls) {
    slab *s;
    if (pool.warm) {
        s = pool.warm, pool.warm = s->next, pool.nwarm--;
    } else if (pool.cold) {
        s = pool.cold;
        unlink_cold(s);
        cold_count(chunk_index(s))--;
        populate(s);
    } else if (pool.top < pool.end || (pool.retry == 0 && grow())) {
        s = (slab *)pool.top, pool.top += kSlab, populate(s);
    } else {
        return nullptr;
    }
    pool.used++;
    *s = slab{nullptr, nullptr, nullptr, 0, (uint32_t)kFirst, cls, 0};
    return s;
}

// The pages of the empty slabs back to the system (kept: the addresses, for reuse), and the
// chunks left with cold slabs only back whole.
void release_warm(size_t keep) {
    while (pool.nwarm > keep) {
        slab *c = pool.warm;
        pool.warm = c->next, pool.nwarm--;
        madvise(c, kSlab, MADV_DONTNEED);
        c->prev = nullptr, c->next = pool.cold;
        if (pool.cold) pool.cold->prev = c;
        pool.cold = c;
        char *chunk = (char *)((uintptr_t)c & ~(uintptr_t)(kChunk - 1));
        if (++cold_count(chunk_index(chunk)) == carved(chunk)) give_back_chunk(chunk);
    }
}

// An empty slab keeps its pages while the empty ones are no more than those in use (the
// next array operation takes them again).
void drop_slab(slab *s) {
    if (s->listed) unlink_partial(s);
    pool.used--;
    s->next = pool.warm, pool.warm = s, pool.nwarm++;
    if (pool.nwarm > kWarmSlabs && pool.nwarm > pool.used) release_warm(std::max(kWarmSlabs, pool.used));
}

void *carve(uint32_t cls) {
    slab *s = pool.current[cls];
    const size_t size = (size_t)cls * kGrain;
    for (;;) {
        // A freed block handed out next is fetched meanwhile (blocks come by the million in a
        // row, and its first word links the next).
        if (s) {
            if (void *p = s->freed) {
                s->freed = *(void **)p;
                s->live++;
                if (s->freed) __builtin_prefetch(s->freed, 1);
                return p;
            }
            if (s->bump + size <= kSlab) {
                void *p = (char *)s + s->bump;
                s->bump += (uint32_t)size;
                s->live++;
                return p;
            }
        }
        // The current slab is full: another with freed blocks, or a new one.
        slab *next = pool.partial[cls];
        if (next)
            unlink_partial(next);
        else if (!(next = new_slab(cls)))
            return nullptr;
        pool.current[cls] = s = next;
    }
}

}  // namespace

void *qlv_block_alloc(size_t n) {
    if (n > QLV_BLOCK_MAX) return nullptr;
    const uint32_t cls = (uint32_t)((n + kGrain - 1) / kGrain);
    void *p = carve(cls ? cls : 1);
    if (p) return p;
    if (pool.retry) pool.retry--;
    return PyMem_RawMalloc(n);
}

bool qlv_block_owns(const void *p) { return owns(p); }

void qlv_block_trim() {
    // The slab a class carves from stays while empty (the class's next block comes from it); a
    // trim lets it go with the others.
    for (slab *&s : pool.current)
        if (s && s->live == 0) {
            slab *e = s;
            s = nullptr;
            pool.used--;
            e->next = pool.warm, pool.warm = e, pool.nwarm++;
        }
    release_warm(0);
}

void qlv_block_free(void *p) {
    if (!owns(p)) {
        PyMem_RawFree(p);
        return;
    }
    slab *s = slab_of(p);
    *(void **)p = s->freed;
    s->freed = p;
    s->live--;
    if (s == pool.current[s->cls]) return;
    if (s->live == 0) {
        drop_slab(s);
    } else if (!s->listed) {
        s->next = pool.partial[s->cls], s->prev = nullptr;
        if (s->next) s->next->prev = s;
        pool.partial[s->cls] = s;
        s->listed = 1;
    }
}

#elif defined(Py_GIL_DISABLED)  // the free-threaded build keeps the interpreter's object allocator

bool qlv_block_owns(const void *) { return false; }
void qlv_block_trim() {}

void *qlv_block_alloc(size_t n) { return n <= QLV_BLOCK_MAX ? PyObject_Malloc(n) : nullptr; }
void qlv_block_free(void *p) { PyObject_Free(p); }

#else

bool qlv_block_owns(const void *) { return false; }
void qlv_block_trim() {}
void *qlv_block_alloc(size_t n) { return n <= QLV_BLOCK_MAX ? PyMem_RawMalloc(n) : nullptr; }
void qlv_block_free(void *p) { PyMem_RawFree(p); }

#endif

// Model objects made by the thousand (the rows and sets of a bulk call) share the pool's slabs.
PyObject *qlv_block_object(PyTypeObject *tp, size_t size) {
    void *m = qlv_block_alloc(size);
    if (m && !qlv_block_owns(m)) {
        qlv_block_free(m);
        m = nullptr;
    }
    if (!m) return nullptr;
    memset((char *)m + sizeof(PyObject), 0, size - sizeof(PyObject));
    return PyObject_Init((PyObject *)m, tp);
}

void qlv_block_object_free(PyObject *o) {
    if (qlv_block_owns(o))
        qlv_block_free(o);
    else
        Py_TYPE(o)->tp_free(o);
}

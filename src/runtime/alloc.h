// The allocator handed to the solver library and used for its buffers.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

struct qo_MemoryAllocatorOps_s {
    int (*alloc)(void *ctx, size_t size, void **ptr);
    int (*realloc)(void *ctx, void **ptr, size_t size);
    int (*free)(void *ctx, void **ptr);
};
struct qo_MemoryAllocator_s {
    const qo_MemoryAllocatorOps_s *ops;
    void *ctx;
};
extern const qo_MemoryAllocator_s *const qo_MemoryAllocator_SystemHeap;
extern const qo_MemoryAllocator_s *const qo_MemoryAllocator_DefaultHeap;
extern const qo_MemoryAllocator_s qo_MemoryAllocator_PyMallocHeap_s;

int qo_MemoryAllocator_Alloc_Untyped(const qo_MemoryAllocator_s *a, size_t size, void *pptr);
int qo_MemoryAllocator_Realloc_Untyped(const qo_MemoryAllocator_s *a, void *pptr, size_t size);
void qo_MemoryAllocator_Free_Untyped(const qo_MemoryAllocator_s *a, void *pptr);

// The pages of the ranges [begin, end), memory about to be written whole, made present by up to
// four threads at once: the first touch of new memory is most of the time that writing a large
// run of objects takes on one thread. Pays from about 131,072 items of 8 bytes; below, the caller
// lets the writes fault the pages in. Only whole pages inside the ranges are touched.
void qo_faultInOnThreads(const std::vector<std::pair<char *, char *>> &ranges);
constexpr size_t kFaultInFrom = (size_t)1 << 17;  // items of a run from which it pays

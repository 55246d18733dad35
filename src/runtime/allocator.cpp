// The allocator of raw arrays handed to the solver library: three heaps
// behind one status-returning interface.
#include "runtime/runtime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <thread>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

int system_alloc(void *, size_t size, void **ptr) {
    *ptr = malloc(size);
    return (size != 0 && !*ptr) ? -1 : 0;
}
int system_realloc(void *, void **ptr, size_t size) {
    void *p = realloc(*ptr, size);
    if (size != 0 && !p) return -1;  // the old block stays with the caller
    *ptr = p;
    return 0;
}
int system_free(void *, void **ptr) {
    free(*ptr);
    *ptr = nullptr;
    return 0;
}

// The default heap raises MemoryError only on a thread that may do so.
int default_alloc(void *ctx, size_t size, void **ptr) {
    int rc = system_alloc(ctx, size, ptr);
    if (rc && PyGILState_Check()) PyErr_NoMemory();
    return rc;
}
int default_realloc(void *ctx, void **ptr, size_t size) {
    int rc = system_realloc(ctx, ptr, size);
    if (rc && PyGILState_Check()) PyErr_NoMemory();
    return rc;
}

int pymalloc_alloc(void *, size_t size, void **ptr) {
    *ptr = PyObject_Malloc(size);
    if (!*ptr) {
        PyErr_NoMemory();
        return -1;
    }
    return 0;
}
int pymalloc_realloc(void *, void **ptr, size_t size) {
    void *p = PyObject_Realloc(*ptr, size);
    if (!p) {
        PyErr_NoMemory();
        return -1;
    }
    *ptr = p;
    return 0;
}
int pymalloc_free(void *, void **ptr) {
    PyObject_Free(*ptr);
    *ptr = nullptr;
    return 0;
}

const qo_MemoryAllocatorOps_s system_ops = {system_alloc, system_realloc, system_free};
const qo_MemoryAllocatorOps_s default_ops = {default_alloc, default_realloc, system_free};
const qo_MemoryAllocatorOps_s pymalloc_ops = {pymalloc_alloc, pymalloc_realloc, pymalloc_free};

const qo_MemoryAllocator_s qo_MemoryAllocator_SystemHeap_s = {&system_ops, nullptr};
const qo_MemoryAllocator_s qo_MemoryAllocator_DefaultHeap_s = {&default_ops, nullptr};

}  // namespace

const qo_MemoryAllocator_s qo_MemoryAllocator_PyMallocHeap_s = {&pymalloc_ops, nullptr};
const qo_MemoryAllocator_s *const qo_MemoryAllocator_SystemHeap = &qo_MemoryAllocator_SystemHeap_s;
const qo_MemoryAllocator_s *const qo_MemoryAllocator_DefaultHeap = &qo_MemoryAllocator_DefaultHeap_s;

int qo_MemoryAllocator_Alloc_Untyped(const qo_MemoryAllocator_s *a, size_t size, void *pptr) {
    return a->ops->alloc(a->ctx, size, (void **)pptr);
}

int qo_MemoryAllocator_Realloc_Untyped(const qo_MemoryAllocator_s *a, void *pptr, size_t size) {
    if (size == 0) {
        qo_MemoryAllocator_Free_Untyped(a, pptr);
        return 0;
    }
    return a->ops->realloc(a->ctx, (void **)pptr, size);
}

void qo_MemoryAllocator_Free_Untyped(const qo_MemoryAllocator_s *a, void *pptr) {
    void **p = (void **)pptr;
    if (!*p) return;
    a->ops->free(a->ctx, p);
}

// Pieces of 1 MiB (whole pages inside the ranges) taken in turn by up to four threads of their own;
// a thread that cannot be started leaves its share to the others. The threads touch memory only:
// nothing of the interpreter.
void qo_faultInOnThreads(const std::vector<std::pair<char *, char *>> &ranges) {
    constexpr uintptr_t kPage = 4096, kPiece = uintptr_t{1} << 20;
    std::vector<std::pair<uintptr_t, uintptr_t>> pieces;
    try {
        for (auto &[b, e] : ranges) {
            uintptr_t a = ((uintptr_t)b + kPage - 1) & ~(kPage - 1), z = (uintptr_t)e & ~(kPage - 1);
            for (; a < z; a += kPiece) pieces.emplace_back(a, std::min(z, a + kPiece));
        }
    } catch (const std::bad_alloc &) {
        return;  // the pages come by faults as the memory is written
    }
    const int saved = errno;  // a refused madvise (an older kernel) leaves the caller's errno as it was
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < pieces.size();) {
            char *a = (char *)pieces[k].first;
            const size_t bytes = pieces[k].second - pieces[k].first;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
            if (madvise(a, bytes, MADV_POPULATE_WRITE) == 0) continue;
#endif
            for (size_t o = 0; o < bytes; o += kPage) ((volatile char *)a)[o] = 0;
        }
    };
    const unsigned hw = std::thread::hardware_concurrency();
    const int threads = (int)std::min<size_t>({4, pieces.size(), hw ? (hw + 1) / 2 : 1});
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (...) {
            break;
        }
    }
    work();
    for (std::thread &h : helpers) h.join();
    errno = saved;
}

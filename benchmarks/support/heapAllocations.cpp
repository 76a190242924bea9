/*
 * Replaces malloc with a version that bumps one atomic counter before handing the request to
 * glibc's __libc_malloc; under AddressSanitizer malloc is left alone and the count stays 0.
 */
#include "heapAllocations.h"

#include <atomic>
#include <cstddef>

namespace {
std::atomic<long> gAllocations{0};
}

#if defined(__SANITIZE_ADDRESS__)
bool heapAllocationsCounted() { return false; }
#else
extern "C" void *__libc_malloc(std::size_t size);
extern "C" void *malloc(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
bool heapAllocationsCounted() { return true; }
#endif

long heapAllocations() { return gAllocations.load(std::memory_order_relaxed); }

#ifndef W6_BENCH_HEAP_ALLOCATIONS_H
#define W6_BENCH_HEAP_ALLOCATIONS_H

// Heap allocations of the whole program so far, counted at malloc, which
// operator new and Eigen's own allocator both reach. Linked into every
// benchmark.
long heapAllocations();

// False under AddressSanitizer, which owns malloc: nothing is counted then.
bool heapAllocationsCounted();

#endif  // W6_BENCH_HEAP_ALLOCATIONS_H

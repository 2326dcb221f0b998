// Counts the program's heap allocations, so a benchmark can show that a hot
// path allocates nothing per sample. Link AllocationCounter.cpp into the
// benchmark: it replaces the global allocation functions.
#pragma once

#include <cstdint>

namespace bench {

// Heap allocations since the program started: every form of operator new
// and the C allocation functions (malloc, calloc, realloc, aligned_alloc,
// posix_memalign), whoever calls them. Zero growth under the sanitizers,
// which keep allocators of their own.
uint64_t AllocationCount();

}  // namespace bench

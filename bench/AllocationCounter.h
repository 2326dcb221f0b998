// Counts the program's heap allocations, so a benchmark can show that a hot
// path allocates nothing per sample. Link AllocationCounter.cpp into the
// benchmark: it replaces the global allocation functions.
#pragma once

#include <cstdint>

namespace bench {

// operator new calls (every form) since the program started.
uint64_t AllocationCount();

}  // namespace bench

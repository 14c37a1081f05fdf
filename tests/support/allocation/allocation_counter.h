#pragma once
// Counts heap allocations made by this thread. Linking allocation_counter.cpp into a
// program replaces the global operator new, so link it only into programs that ask.
#include <cstdint>

namespace bs::test {

std::uint64_t AllocationCount();

}  // namespace bs::test

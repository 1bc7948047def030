#pragma once

#include <cstdint>

// Counts heap allocations (malloc and friends, which operator new and Qt's containers end in) made while
// counting is on, in this process and its libraries.
namespace AllocationCounter {
void Start();
// Allocations since Start(); counting stops.
uint64_t Stop();
} // namespace AllocationCounter

// Every heap allocation of the program that links allocation_count.cpp is
// counted (its operator new replaces the library's); the dialogue
// benchmarks report allocations per exchange from it.
#pragma once

#include <cstddef>

namespace bench {
std::size_t allocations_so_far();
}  // namespace bench

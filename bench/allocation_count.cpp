// The counting operator new and its delete (allocation_count.h). Kept in a
// file of its own, so the compiler never sees a call to the replaced
// operators inlined beside this malloc and free.
#include "allocation_count.h"

#include <cstdlib>
#include <new>

namespace {
std::size_t g_allocations = 0;
}  // namespace

std::size_t bench::allocations_so_far() { return g_allocations; }

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

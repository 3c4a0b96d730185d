// The counting operator new and delete of the memory test: in a file of
// their own, so the compiler never sees them inlined beside the code whose
// allocations they count.
#include "counting_new.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

size_t g_live = 0, g_peak = 0;

size_t block_size(void* p) {
#ifdef _WIN32
  return _msize(p);
#else
  return malloc_usable_size(p);
#endif
}

}  // namespace

size_t heap_live() { return g_live; }
size_t heap_peak() { return g_peak; }
void reset_heap_peak() { g_peak = g_live; }

void* operator new(size_t size) {
  void* p = std::malloc(size != 0 ? size : 1);
  if (!p) throw std::bad_alloc();
  g_live += block_size(p);
  if (g_live > g_peak) g_peak = g_live;
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live -= block_size(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

// The heap as the counting operator new (counting_new.cpp) sees it: the
// bytes of the blocks allocated and not freed, and their peak since
// reset_heap_peak.
#pragma once

#include <cstddef>

size_t heap_live();
size_t heap_peak();
void reset_heap_peak();

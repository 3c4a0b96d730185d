// A pointer as a number of a trace line. Number is what the text's
// conversion reads (unsigned for "%x", unsigned long for "%lx"): the value is
// the pointer's low bits that Number holds, the whole pointer on the 32-bit
// product. Never a pointer in a variadic call: "%x" reads a 32-bit value.
#pragma once

#include <cstdint>

template <class Number = unsigned>
Number trace_pointer(const void* pointer) {
  return static_cast<Number>(reinterpret_cast<std::uintptr_t>(pointer));
}

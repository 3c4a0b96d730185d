// The invariant check of the fuzz targets: a failed invariant is printed and
// the run aborts, so that libFuzzer keeps the input that broke it. Kept apart
// from fuzz_support.h so that targets without the driver's fakes use it too.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, ...)                                \
  do {                                                       \
    if (!(cond)) {                                           \
      std::fprintf(stderr, "invariant failed: %s: ", #cond); \
      std::fprintf(stderr, __VA_ARGS__);                     \
      std::fprintf(stderr, "\n");                            \
      std::abort();                                          \
    }                                                        \
  } while (0)

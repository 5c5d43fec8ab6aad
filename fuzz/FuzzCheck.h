// The fuzz targets' invariant check: a broken one names itself on standard error and aborts, which libFuzzer
// reports as a crash with the input that did it.
#pragma once
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                         \
  do {                                                                                                \
    if (!(condition)) {                                                                               \
      std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__);       \
      std::abort();                                                                                   \
    }                                                                                                 \
  } while (false)

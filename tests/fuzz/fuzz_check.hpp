#pragma once

#include <cstdio>
#include <cstdlib>

// A property of the code under test that must hold for every input; a violation is a crash the
// fuzzer keeps as a finding.
#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (false)

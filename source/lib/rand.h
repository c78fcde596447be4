#ifndef INCLUDED_RAND
#define INCLUDED_RAND

// Uniform random integers from the C library's generator.

#include <cstddef>
#include <cstdlib>

// A uniformly distributed integer in [min, max_exclusive). The range size must
// be 1 to RAND_MAX; otherwise ERR::INVALID_PARAMETER is reported and 0 returned.
size_t rand(size_t min, size_t max_exclusive);

#endif

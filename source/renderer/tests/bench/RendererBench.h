#ifndef INCLUDED_RENDERERBENCH
#define INCLUDED_RENDERERBENCH

// The printed rows of the renderer's benchmarks are those of the graphics
// library's: our rate beside the rate of the raw reference doing the same
// work in the same run, and ours/raw as throughput.

#include "graphics/tests/bench/BenchTiming.h"

#endif

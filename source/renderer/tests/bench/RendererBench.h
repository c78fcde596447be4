#ifndef INCLUDED_RENDERERBENCH
#define INCLUDED_RENDERERBENCH

// The printed rows of the renderer's benchmarks: our rate beside the rate of
// the raw reference doing the same work in the same run, and their ratio.

#include <cstdio>

#include "graphics/tests/bench/BenchTiming.h"

inline void BenchRow(const char* what, double count, double ours, double raw)
{
	printf("%-52s %12.0f /s  raw %12.0f /s  ours/raw %8.4f\n", what, count / ours, count / raw, raw / ours);
}

#endif

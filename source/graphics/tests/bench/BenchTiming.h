#ifndef INCLUDED_GRAPHICS_BENCHTIMING
#define INCLUDED_GRAPHICS_BENCHTIMING

// Timing and the printed rows of the graphics and renderer benchmarks: each
// comparing row is our rate beside the rate of the raw reference doing the
// same work in the same run, and ours/raw as throughput (1.0 is parity,
// higher is better).

#include <algorithm>
#include <cstdio>

#include "lib/timer.h"

// Seconds taken by f, best of five runs.
template<typename F>
double BenchTime(F f)
{
	double best = 1e300;
	for (int run = 0; run < 5; ++run)
	{
		const double start = timer_Time();
		f();
		best = std::min(best, timer_Time() - start);
	}
	return best;
}

// count things done in ours and raw seconds.
inline void BenchRow(const char* what, double count, double ours, double raw)
{
	printf("%-52s %12.0f /s  raw %12.0f /s  ours/raw %8.4f\n", what, count / ours, count / raw, raw / ours);
}

// A rate without a same-work reference.
inline void BenchFigure(const char* what, double count, double seconds)
{
	printf("%-52s %12.0f /s\n", what, count / seconds);
}

#endif

#ifndef INCLUDED_GRAPHICS_BENCHTIMING
#define INCLUDED_GRAPHICS_BENCHTIMING

// Timing and the printed rows of this library's benchmarks: each row is a
// rate beside the rate of its raw reference, measured in the same run.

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

inline void BenchRate(const char* what, double count, double seconds, double baseline)
{
	printf("%-44s %12.0f /s  %6.2fx the baseline\n", what, count / seconds, (count / seconds) / baseline);
}

#endif

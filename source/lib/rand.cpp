#include "lib/rand.h"

#include "lib/debug.h"

size_t rand(size_t min, size_t max_exclusive)
{
	const size_t range = max_exclusive - min;
	if (range == 0 || range > (size_t)RAND_MAX)
	{
		DEBUG_WARN_ERR(ERR::INVALID_PARAMETER);
		return 0;
	}

	// rand() yields RAND_MAX + 1 equally likely values; drawing again whenever
	// the value falls into the incomplete last block of `range` values keeps
	// every result equally likely.
	const size_t numValues = (size_t)RAND_MAX + 1;
	const size_t limit = numValues - numValues % range;
	size_t x;
	do
		x = (size_t)::rand();
	while (x >= limit);
	return min + x % range;
}

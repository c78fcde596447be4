/*
 * Compiler builtins and intrinsics supply sequentially consistent atomics, a spin-wait hint and
 * the time-stamp read, so the functions hold no state.
 */
#include "lib/sysdep/cpu.h"

#include <x86intrin.h>

bool cpu_CAS(volatile intptr_t* location, intptr_t expected, intptr_t newValue)
{
	return __atomic_compare_exchange_n(location, &expected, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

bool cpu_CAS64(volatile i64* location, i64 expected, i64 newValue)
{
	return __atomic_compare_exchange_n(location, &expected, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Returns the value from before the addition: adding 1 to 5 gives 5.
intptr_t cpu_AtomicAdd(volatile intptr_t* location, intptr_t increment)
{
	return __atomic_fetch_add(location, increment, __ATOMIC_SEQ_CST);
}

void cpu_Pause()
{
	_mm_pause();
}

void cpu_ConfigureFloatingPoint()
{
	// SSE arithmetic is already IEEE double/single precision with round-to-nearest.
}

u64 x86_x64_rdtsc()
{
	return __rdtsc();
}

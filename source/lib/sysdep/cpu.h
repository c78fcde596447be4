#ifndef INCLUDED_CPU
#define INCLUDED_CPU

// Processor primitives: the atomics that every lock-free spot of the engine
// uses, the spin-wait hint, the cycle counter and checksum folding.
//
// All atomics are sequentially consistent (full barriers before and after), so
// a value written before a successful compare-and-swap or atomic add is
// visible to any thread that observes its result.

#include <cstdint>

#include "lib/types.h"

// Atomically: if *location equals expected, store newValue. True if it stored.
bool cpu_CAS(volatile intptr_t* location, intptr_t expected, intptr_t newValue);

// The same on a 64-bit value (e.g. the bit pattern of a double).
bool cpu_CAS64(volatile i64* location, i64 expected, i64 newValue);

// Atomically adds increment; returns the value before the addition.
intptr_t cpu_AtomicAdd(volatile intptr_t* location, intptr_t increment);

// Brief pause for spin-wait loops (lets the sibling hyperthread run).
void cpu_Pause();

// Floating-point set-up of the platform interface; nothing on this processor.
void cpu_ConfigureFloatingPoint();

// The processor's 64-bit time-stamp counter (cycles).
u64 x86_x64_rdtsc();

// Continues checksum, a CRC-32 as zlib's crc32 computes it, over the longest
// prefix of the size bytes at in that the processor's carry-less
// multiplication can fold (a multiple of 16 bytes); returns that prefix's
// length: 0 where the processor lacks the instructions or size is below 64.
size_t cpu_Crc32Fold(u32& checksum, const u8* in, size_t size);

#endif

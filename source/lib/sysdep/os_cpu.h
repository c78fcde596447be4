#ifndef INCLUDED_OS_CPU
#define INCLUDED_OS_CPU

// What the operating system says about processors and memory, and the NUMA
// view (one node here). Sizes are in MiB (bytes >> 20), frequencies in Hz;
// facts that cannot change while the program runs are computed once.

#include <cstddef>

#include "lib/status.h"
#include "lib/types.h"

// Bit i stands for processor index i; the masks have 64 places.
typedef u64 os_cpu_Mask;

// Logical processors online.
size_t os_cpu_NumProcessors();

// The first os_cpu_NumProcessors() bits (all 64 for 64 or more processors).
os_cpu_Mask os_cpu_ProcessorMask();

// Restricts the calling thread to the processors of mask and returns the mask
// it had before; a mask the system refuses is reported
// (ERR::CPU_RESTRICTED_AFFINITY) and leaves the thread as it was.
os_cpu_Mask os_cpu_SetThreadAffinityMask(os_cpu_Mask mask);

// Calls callback(processor, data) for each processor index in ascending order,
// with the calling thread moved onto that processor, then restores the thread's
// previous affinity. A processor the thread cannot move to ends the walk with
// ERR::CPU_RESTRICTED_AFFINITY.
typedef void (*os_cpu_Callback)(size_t processor, uintptr_t data);
Status os_cpu_CallByEachCPU(os_cpu_Callback callback, uintptr_t data);

size_t os_cpu_PageSize();
// 0: large pages are not used.
size_t os_cpu_LargePageSize();

// Physical memory, asked anew on each call.
size_t os_cpu_QueryMemorySize();
// Memory available to programs now.
size_t os_cpu_MemoryAvailable();
// Physical memory, cross-checked once with the firmware's memory devices: their
// total replaces the system's figure when it lies within 90 % to 110 % of it.
size_t os_cpu_MemorySize();
// The reconciliation of os_cpu_MemorySize (both figures in MiB).
size_t os_cpu_ReconcileMemorySize(size_t osMiB, size_t firmwareMiB);

// The first firmware processor record's maximum speed, or -1; computed once.
double os_cpu_ClockFrequency();

//-----------------------------------------------------------------------------
// NUMA (this platform is treated as one node)

size_t numa_NumNodes();
size_t numa_NodeFromProcessor(size_t processor);
// Every processor; a node other than 0 is a failed check.
os_cpu_Mask numa_ProcessorMaskFromNode(size_t node);
// os_cpu_MemoryAvailable(); a node other than 0 is a failed check.
size_t numa_AvailableMemory(size_t node);
// Remote memory costs as much as local.
double numa_Factor();
bool numa_IsMemoryInterleaved();

#endif

/*
 * Answers processor, affinity and memory queries from sysconf, the pthread affinity calls,
 * /proc/meminfo and the SMBIOS records. Affinity changes follow one pattern: read the calling
 * thread's mask, apply another, then return or restore the first. Values held in function-local
 * statics are fixed by the first call, while available and queried memory are read afresh. The
 * NUMA functions present a single node 0 and forward to the general ones.
 */
#include "lib/sysdep/os_cpu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "lib/debug.h"
#include "lib/sysdep/smbios.h"

static const StatusDefinition cpuAffinityDefinitions[] = {
	{ ERR::CPU_RESTRICTED_AFFINITY, L"Cannot set desired CPU affinity", 0 },
};
STATUS_ADD_DEFINITIONS(STATUS_MODULE_CPU_AFFINITY, cpuAffinityDefinitions);

size_t os_cpu_NumProcessors()
{
	static const size_t numProcessors = [] {
		const long ret = sysconf(_SC_NPROCESSORS_ONLN);
		ENSURE(ret != -1);
		return ret > 0 ? (size_t)ret : (size_t)1;
	}();
	return numProcessors;
}

os_cpu_Mask os_cpu_ProcessorMask()
{
	const size_t n = os_cpu_NumProcessors();
	// Shifting a 64-bit value by 64 is undefined, hence the separate case; for n = 4 the other
	// branch gives 16 - 1 = 0xF.
	return n >= 64 ? ~os_cpu_Mask(0) : (os_cpu_Mask(1) << n) - 1;
}

static os_cpu_Mask CurrentAffinity()
{
	cpu_set_t set;
	CPU_ZERO(&set);
	if (pthread_getaffinity_np(pthread_self(), sizeof(set), &set) != 0)
		return os_cpu_ProcessorMask();
	os_cpu_Mask mask = 0;
	for (size_t i = 0; i < 64; i++)
		if (CPU_ISSET(i, &set))
			mask |= os_cpu_Mask(1) << i;
	return mask;
}

static bool ApplyAffinity(os_cpu_Mask mask)
{
	cpu_set_t set;
	CPU_ZERO(&set);
	for (size_t i = 0; i < 64; i++)
		if (mask & (os_cpu_Mask(1) << i))
			CPU_SET(i, &set);
	// The kernel refuses a set without any usable processor, so an empty mask returns false and
	// the affinity stays as it was.
	return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

os_cpu_Mask os_cpu_SetThreadAffinityMask(os_cpu_Mask mask)
{
	const os_cpu_Mask previous = CurrentAffinity();
	// Bits past the online count are dropped first: with 4 processors, 0xF0 becomes 0 and is
	// refused.
	if (!ApplyAffinity(mask & os_cpu_ProcessorMask()))
		DEBUG_WARN_ERR(ERR::CPU_RESTRICTED_AFFINITY);
	return previous;
}

Status os_cpu_CallByEachCPU(os_cpu_Callback callback, uintptr_t data)
{
	const os_cpu_Mask previous = CurrentAffinity();
	const size_t n = std::min<size_t>(os_cpu_NumProcessors(), 64);
	Status ret = INFO::OK;
	for (size_t processor = 0; processor < n; processor++)
	{
		// A processor outside the process's allowed set (a container's cpuset)
		// cannot be reached.
		if (!ApplyAffinity(os_cpu_Mask(1) << processor))
		{
			ret = ERR::CPU_RESTRICTED_AFFINITY;
			break;
		}
		callback(processor, data);
	}
	// Also reached after the early break, so the thread gets its old mask back on either path.
	ApplyAffinity(previous);
	return ret;
}

size_t os_cpu_PageSize()
{
	static const size_t pageSize = (size_t)sysconf(_SC_PAGESIZE);
	return pageSize;
}

size_t os_cpu_LargePageSize()
{
	return 0;
}

size_t os_cpu_QueryMemorySize()
{
	const long pages = sysconf(_SC_PHYS_PAGES);
	if (pages <= 0)
		return 0;
	// Widened before multiplying so a 32-bit size_t cannot overflow: 1048576 pages of 4096 bytes
	// give 4096 MiB.
	return (size_t)(((u64)pages * os_cpu_PageSize()) >> 20);
}

size_t os_cpu_MemoryAvailable()
{
	// MemAvailable counts the page cache that would be given up, which is what
	// a program can really have; free pages alone understate it badly.
	if (FILE* f = fopen("/proc/meminfo", "r"))
	{
		char line[128];
		unsigned long long kib = 0;
		bool found = false;
		while (!found && fgets(line, sizeof(line), f))
			found = sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
		fclose(f);
		if (found)
			return (size_t)(kib >> 10);
	}
	// Fallback for when /proc/meminfo cannot be opened or has no MemAvailable line.
	const long pages = sysconf(_SC_AVPHYS_PAGES);
	return pages > 0 ? (size_t)(((u64)pages * os_cpu_PageSize()) >> 20) : 0;
}

size_t os_cpu_ReconcileMemorySize(size_t osMiB, size_t firmwareMiB)
{
	// For 16000 MiB the accepted range is 14400 to 17600, so 16384 from the firmware wins; a total
	// of 0, as without records, leaves the system's figure.
	const size_t lower = 9 * osMiB / 10;
	const size_t upper = 11 * osMiB / 10;
	return (firmwareMiB >= lower && firmwareMiB <= upper) ? firmwareMiB : osMiB;
}

size_t os_cpu_MemorySize()
{
	static const size_t memorySize = [] {
		u64 firmwareBytes = 0;
		for (const SMBIOS::MemoryDevice* p = SMBIOS::GetStructures()->MemoryDevice_; p; p = p->next)
			firmwareBytes += (u64)p->size;
		return os_cpu_ReconcileMemorySize(os_cpu_QueryMemorySize(), (size_t)(firmwareBytes >> 20));
	}();
	return memorySize;
}

double os_cpu_ClockFrequency()
{
	static const double frequency = [] {
		const SMBIOS::Processor* processor = SMBIOS::GetStructures()->Processor_;
		// The record's figure is in MHz: 3000 becomes 3e9 Hz.
		return processor ? processor->maxFrequency * 1e6 : -1.0;
	}();
	return frequency;
}

size_t numa_NumNodes()
{
	return 1;
}

size_t numa_NodeFromProcessor(size_t /*processor*/)
{
	return 0;
}

os_cpu_Mask numa_ProcessorMaskFromNode(size_t node)
{
	ENSURE(node == 0);
	return os_cpu_ProcessorMask();
}

size_t numa_AvailableMemory(size_t node)
{
	ENSURE(node == 0);
	return os_cpu_MemoryAvailable();
}

double numa_Factor()
{
	return 1.0;
}

bool numa_IsMemoryInterleaved()
{
	return false;
}

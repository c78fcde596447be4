#ifndef INCLUDED_X86_X64_TOPOLOGY
#define INCLUDED_X86_X64_TOPOLOGY

// How the logical processors are grouped into cores and packages, and which
// of them share a level-2 cache.
//
// The APIC id of every processor is split into logical, core and package bit
// fields whose widths come from CPUID. When the ids are unusable (all 0, or
// fewer distinct ids than processors) a consistent grouping is guessed from
// the counts. The model has 64 places: on a machine with more processors only
// the first 64 are counted.

#include <cstddef>

#include "lib/types.h"

class x86_x64_CpuidSource;
struct x86_x64_CpuInfo;

static const size_t cpu_topology_maxProcessors = 64;

// The most logical processors per core and cores per package that CPUID
// allows (1 where the leaves are missing).
size_t x86_x64_MaxLogicalPerCore(const x86_x64_CpuidSource& cpuid, const x86_x64_CpuInfo& info);
size_t x86_x64_MaxCoresPerPackage(const x86_x64_CpuidSource& cpuid, const x86_x64_CpuInfo& info);

// One bit field of an 8-bit APIC id: (id >> shift) & mask.
struct ApicField
{
	u64 mask;
	size_t shift;
	size_t operator()(u8 apicId) const { return (apicId >> shift) & mask; }
};

// What the topology is computed from.
struct CpuTopologyInput
{
	size_t numProcessors;	// capped at cpu_topology_maxProcessors
	size_t maxLogicalPerCore;
	size_t maxCoresPerPackage;
	bool haveApicIds;	// apicIds holds one id per processor
	u8 apicIds[cpu_topology_maxProcessors];
	size_t numNodes;	// NUMA nodes, and the processors of node 0
	size_t node0Processors;
};

struct CpuTopology
{
	size_t numProcessors;
	u8 apicIds[cpu_topology_maxProcessors];	// by processor index
	u8 sortedApicIds[cpu_topology_maxProcessors];	// distinct, ascending: position = contiguous id
	ApicField logical, core, package;
	size_t logicalPerCore, coresPerPackage, numPackages;	// 0 when nothing fits
};

// Splits the ids, or guesses when they are unusable (a guess numbers the ids
// 0 to n-1, so that the id queries still answer).
CpuTopology cpu_topology_Compute(const CpuTopologyInput& input);

struct CacheTopology
{
	size_t numCaches;
	u64 cachesProcessorMask[cpu_topology_maxProcessors];	// bit i: processor i shares it
	size_t processorsCache[cpu_topology_maxProcessors];
};

// Processors whose APIC ids agree above the bits that count sharedBy
// processors share one cache; caches are numbered in order of discovery.
CacheTopology cache_topology_Compute(const CpuTopology& topology, size_t sharedBy);

// This machine (computed once; the cache topology from the level-2 record).
size_t cpu_topology_NumPackages();
size_t cpu_topology_CoresPerPackage();
size_t cpu_topology_LogicalPerCore();
size_t cpu_topology_PackageFromApicId(u8 apicId);
size_t cpu_topology_CoreFromApicId(u8 apicId);
size_t cpu_topology_LogicalFromApicId(u8 apicId);
size_t cpu_topology_ProcessorFromApicId(u8 apicId);
u8 cpu_topology_ApicId(size_t idxLogical, size_t idxCore, size_t idxPackage);

size_t cache_topology_NumCaches();
u64 cache_topology_ProcessorMaskFromCache(size_t cache);
size_t cache_topology_CacheFromProcessor(size_t processor);

#endif

/*
 * Works out the packages, cores per package and logical processors per core, and which processors
 * share a level 2 cache. CPUID limits set the widths of the APIC id fields; the counts then come
 * from the ids if these are distinct, or else from a search within the limits. The two compute
 * functions depend on their arguments alone. The lookups run them through ModuleInit, and the
 * cache topology first asks for the CPU topology, whose ids it groups.
 */
#include "lib/sysdep/arch/x86_x64/topology.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#include "lib/debug.h"
#include "lib/module_init.h"
#include "lib/sysdep/arch/x86_x64/cache.h"
#include "lib/sysdep/arch/x86_x64/x86_x64.h"
#include "lib/sysdep/os_cpu.h"

// Bits needed to number n values, rounded up: 6 gives 3, while 0 and 1 give 0. The limit of 64
// keeps the shift defined.
static size_t BitWidth(size_t n)
{
	size_t bits = 0;
	while (bits < 64 && (u64(1) << bits) < n)
		bits++;
	return bits;
}

static u64 BitMask(size_t bits)
{
	return bits >= 64 ? ~u64(0) : (u64(1) << bits) - 1;
}

// An upper limit from the id layout, not a count of the cores present. Never 0, so callers may
// divide by it; other vendors and refused queries give 1.
size_t x86_x64_MaxCoresPerPackage(const x86_x64_CpuidSource& cpuid, const x86_x64_CpuInfo& info)
{
	x86_x64_CpuidRegs regs = { 0, 0, 0, 0 };
	if (info.vendor == X86_X64_VENDOR_INTEL)
	{
		regs.eax = 4;
		if (cpuid.Query(&regs))
			return (regs.eax >> 26) + 1;
	}
	else if (info.vendor == X86_X64_VENDOR_AMD)
	{
		regs.eax = 0x80000008u;
		if (cpuid.Query(&regs))
			return (regs.ecx & 0xFF) + 1;
	}
	return 1;
}

size_t x86_x64_MaxLogicalPerCore(const x86_x64_CpuidSource& cpuid, const x86_x64_CpuInfo& info)
{
	if (!x86_x64_HasCap(info, X86_X64_CAP_HT))
		return 1;
	if (info.vendor == X86_X64_VENDOR_AMD && x86_x64_HasCap(info, X86_X64_CAP_AMD_CMP_LEGACY))
		return 1;
	x86_x64_CpuidRegs regs = { 1, 0, 0, 0 };
	if (!cpuid.Query(&regs))
		DEBUG_WARN_ERR(ERR::CPU_FEATURE_MISSING);
	const size_t logicalPerPackage = (regs.ebx >> 16) & 0xFF;
	const size_t maxCoresPerPackage = x86_x64_MaxCoresPerPackage(cpuid, info);
	// A processor that counts fewer logical processors than cores (or one the
	// cores do not divide) says nothing usable about sharing within a core.
	if (logicalPerPackage % maxCoresPerPackage != 0 || logicalPerPackage < maxCoresPerPackage)
	{
		debug_printf(L"CPU: %d logical processors per package for %d cores\n", (int)logicalPerPackage, (int)maxCoresPerPackage);
		return 1;
	}
	return logicalPerPackage / maxCoresPerPackage;
}

static size_t NumDistinct(const u8* ids, size_t n, const ApicField& field)
{
	std::bitset<256> values;
	for (size_t i = 0; i < n; i++)
		values.set(field(ids[i]));
	return values.count();
}

// Finds a factorisation packages * cores * logical of the processor count within the limits,
// preferring few packages and then many cores. With 6 processors, 2 per core and 4 cores at most,
// 4 cores do not divide 6, so the result is 1 package, 3 cores, 2 logical.
static bool Guess(const CpuTopologyInput& input, CpuTopology& t)
{
	const size_t n = t.numProcessors;
	const size_t L = std::max<size_t>(input.maxLogicalPerCore, 1);
	const size_t C = std::max<size_t>(input.maxCoresPerPackage, 1);
	const size_t perPackage = L * C;
	// Each node is taken to hold at least one package: 2 nodes of 12 processors with 8 per package
	// need 2 * 2 = 4.
	const size_t minPackages = std::max<size_t>(input.numNodes, 1) * ((input.node0Processors + perPackage - 1) / perPackage);
	for (size_t packages = std::max<size_t>(minPackages, 1); packages <= n; packages++)
	{
		if (n % packages != 0)
			continue;
		const size_t K = n / packages;
		const size_t minCores = (K + L - 1) / L;
		for (size_t cores = C; cores >= minCores && cores >= 1; cores--)
		{
			if (K % cores != 0)
				continue;
			const size_t logical = K / cores;
			if (logical > L)
				continue;
			t.numPackages = packages;
			t.coresPerPackage = cores;
			t.logicalPerCore = logical;
			return true;
		}
	}
	return false;
}

CpuTopology cpu_topology_Compute(const CpuTopologyInput& input)
{
	CpuTopology t;
	memset(&t, 0, sizeof(t));
	t.numProcessors = std::min(input.numProcessors, cpu_topology_maxProcessors);

	// The three fields lie side by side: limits of 2 and 4 put logical in bit 0, core in bits 1 to
	// 2 and package from bit 3.
	const size_t logicalWidth = BitWidth(input.maxLogicalPerCore);
	const size_t coreWidth = BitWidth(input.maxCoresPerPackage);
	t.logical = { BitMask(logicalWidth), 0 };
	t.core = { BitMask(coreWidth), logicalWidth };
	t.package = { 0xFF, logicalWidth + coreWidth };

	if (input.haveApicIds && t.numProcessors)
	{
		memcpy(t.apicIds, input.apicIds, t.numProcessors);
		memcpy(t.sortedApicIds, input.apicIds, t.numProcessors);
		u8* end = t.sortedApicIds + t.numProcessors;
		std::sort(t.sortedApicIds, end);
		const size_t numDistinct = std::unique(t.sortedApicIds, end) - t.sortedApicIds;
		const bool allZero = numDistinct == 1 && t.sortedApicIds[0] == 0;
		// Repeated ids, or nothing but 0, say nothing usable about the layout, so the guess below
		// takes over.
		if (!allZero && numDistinct == t.numProcessors)
		{
			t.logicalPerCore = NumDistinct(t.apicIds, t.numProcessors, t.logical);
			t.coresPerPackage = NumDistinct(t.apicIds, t.numProcessors, t.core);
			t.numPackages = NumDistinct(t.apicIds, t.numProcessors, t.package);
			return t;
		}
	}

	// On failure, which includes 0 processors, the three counts stay 0; the lookups by APIC id
	// test for that before dividing.
	if (!Guess(input, t))
	{
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		return t;
	}
	ENSURE(t.numProcessors == t.numPackages*t.coresPerPackage*t.logicalPerCore);
	for (size_t i = 0; i < t.numProcessors; i++)
		t.apicIds[i] = t.sortedApicIds[i] = (u8)i;
	return t;
}

CacheTopology cache_topology_Compute(const CpuTopology& topology, size_t sharedBy)
{
	CacheTopology c;
	memset(&c, 0, sizeof(c));
	// Clears the id bits that differ among sharers: sharedBy 2 gives 0xFE, so ids 4 and 5 fall
	// together. 0 and 1 give each id its own cache; from 129 up the mask is 0 and all share one.
	const u8 idMask = (u8)(0xFF << std::min<size_t>(BitWidth(sharedBy), 8));
	u8 cacheIds[cpu_topology_maxProcessors];
	for (size_t processor = 0; processor < topology.numProcessors; processor++)
	{
		const u8 cacheId = topology.apicIds[processor] & idMask;
		size_t cache = 0;
		// Caches are numbered in the order their first processor appears; cacheIds is read only
		// below numCaches, where it is set.
		while (cache < c.numCaches && cacheIds[cache] != cacheId)
			cache++;
		if (cache == c.numCaches)
			cacheIds[c.numCaches++] = cacheId;
		c.cachesProcessorMask[cache] |= u64(1) << processor;
		c.processorsCache[processor] = cache;
	}
	return c;
}

//-----------------------------------------------------------------------------
// This machine

static ModuleInitState s_cpuTopologyInitState;
static CpuTopology s_cpuTopology;
static ModuleInitState s_cacheTopologyInitState;
static CacheTopology s_cacheTopology;

static void StoreApicId(size_t processor, uintptr_t data)
{
	reinterpret_cast<u8*>(data)[processor] = x86_x64_ApicId();
}

static Status InitCpuTopology()
{
	CpuTopologyInput input;
	memset(&input, 0, sizeof(input));
	const size_t numProcessors = os_cpu_NumProcessors();
	if (numProcessors > cpu_topology_maxProcessors)
		debug_printf(L"CPU: %d processors; the topology counts the first %d\n", (int)numProcessors, (int)cpu_topology_maxProcessors);
	input.numProcessors = std::min(numProcessors, cpu_topology_maxProcessors);
	input.maxLogicalPerCore = x86_x64_MaxLogicalPerCore(x86_x64_ProcessorCpuid(), x86_x64_Info());
	input.maxCoresPerPackage = x86_x64_MaxCoresPerPackage(x86_x64_ProcessorCpuid(), x86_x64_Info());
	input.haveApicIds = os_cpu_CallByEachCPU(StoreApicId, (uintptr_t)input.apicIds) == INFO::OK;
	input.numNodes = numa_NumNodes();
	input.node0Processors = std::min<size_t>(__builtin_popcountll(numa_ProcessorMaskFromNode(0)), input.numProcessors);
	s_cpuTopology = cpu_topology_Compute(input);
	return INFO::OK;
}

static const CpuTopology& Topology()
{
	ModuleInit(&s_cpuTopologyInitState, InitCpuTopology);
	return s_cpuTopology;
}

size_t cpu_topology_NumPackages()
{
	return Topology().numPackages;
}

size_t cpu_topology_CoresPerPackage()
{
	return Topology().coresPerPackage;
}

size_t cpu_topology_LogicalPerCore()
{
	return Topology().logicalPerCore;
}

static size_t IndexOf(const u8* ids, size_t n, u8 apicId)
{
	for (size_t i = 0; i < n; i++)
		if (ids[i] == apicId)
			return i;
	DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
	return 0;
}

// Position in the sorted ids, which closes gaps: among 0, 1, 4, 5 the id 4 becomes 2. The next
// three lookups split this number: with 2 cores of 2 logical processors each, 5 is package 1, core
// 0, logical 1.
static size_t ContiguousId(u8 apicId)
{
	const CpuTopology& t = Topology();
	return IndexOf(t.sortedApicIds, t.numProcessors, apicId);
}

size_t cpu_topology_PackageFromApicId(u8 apicId)
{
	const CpuTopology& t = Topology();
	const size_t perPackage = t.coresPerPackage * t.logicalPerCore;
	return perPackage ? ContiguousId(apicId) / perPackage : 0;
}

size_t cpu_topology_CoreFromApicId(u8 apicId)
{
	const CpuTopology& t = Topology();
	if (!t.logicalPerCore || !t.coresPerPackage)
		return 0;
	return (ContiguousId(apicId) / t.logicalPerCore) % t.coresPerPackage;
}

size_t cpu_topology_LogicalFromApicId(u8 apicId)
{
	const CpuTopology& t = Topology();
	return t.logicalPerCore ? ContiguousId(apicId) % t.logicalPerCore : 0;
}

size_t cpu_topology_ProcessorFromApicId(u8 apicId)
{
	const CpuTopology& t = Topology();
	// Searches the unsorted ids, whose index is the processor number.
	return IndexOf(t.apicIds, t.numProcessors, apicId);
}

u8 cpu_topology_ApicId(size_t idxLogical, size_t idxCore, size_t idxPackage)
{
	const CpuTopology& cpuTopology = Topology();
	ENSURE(idxPackage < cpuTopology.numPackages);
	ENSURE(idxCore < cpuTopology.coresPerPackage);
	ENSURE(idxLogical < cpuTopology.logicalPerCore);
	// Inverse of the split above: logical 1, core 0, package 1 give 1 + 2 * (0 + 1 * 2) = 5.
	const size_t contiguousId = idxLogical + cpuTopology.logicalPerCore * (idxCore + idxPackage * cpuTopology.coresPerPackage);
	ENSURE(contiguousId < cpuTopology.numProcessors);
	return contiguousId < cpu_topology_maxProcessors ? cpuTopology.sortedApicIds[contiguousId] : 0;
}

static Status InitCacheTopology()
{
	const x86_x64_Cache* l2 = x86_x64_Caches(L2D);
	// An empty L2 record has sharedBy 0, which gives each processor with a distinct id a cache of
	// its own.
	s_cacheTopology = cache_topology_Compute(Topology(), l2 ? l2->sharedBy : 0);
	return INFO::OK;
}

static const CacheTopology& Caches()
{
	ModuleInit(&s_cacheTopologyInitState, InitCacheTopology);
	return s_cacheTopology;
}

size_t cache_topology_NumCaches()
{
	return Caches().numCaches;
}

u64 cache_topology_ProcessorMaskFromCache(size_t cache)
{
	const CacheTopology& cacheTopology = Caches();
	ENSURE(cache < cacheTopology.numCaches);
	return cache < cacheTopology.numCaches ? cacheTopology.cachesProcessorMask[cache] : 0;
}

size_t cache_topology_CacheFromProcessor(size_t processor)
{
	const CacheTopology& cacheTopology = Caches();
	ENSURE(processor < os_cpu_NumProcessors());
	// Processors past the topology's limit are reported as cache 0.
	return processor < cpu_topology_maxProcessors ? cacheTopology.processorsCache[processor] : 0;
}

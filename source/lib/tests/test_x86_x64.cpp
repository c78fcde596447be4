/*
 * Checks processor identification, cache and TLB detection, topology and clock averaging. Many
 * tests build a CPUID source from recorded or made-up leaves, so the decoding gets known input on
 * whatever machine they run; one test reads the real processor and can only check what holds on
 * any supported one. The identified vendor selects how the cache leaves are read, the resulting
 * table supplies the level-2 sharing count, and that count together with the computed topology
 * gives the processors of each cache. The fixture clears the recorded error displays around each
 * test, since many tests require that none appeared.
 */
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lib/sysdep/arch/x86_x64/cache.h"
#include "lib/sysdep/arch/x86_x64/topology.h"
#include "lib/sysdep/arch/x86_x64/x86_x64.h"
#include "lib/sysdep/os_cpu.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

struct Leaf
{
	// leaf and subleaf are the request (eax and ecx on entry), the rest is the answer. The answer
	// runs ebx, ecx, edx, while a vendor name is spelt in ebx, edx, ecx, so its last two parts are
	// swapped in the lists below.
	u32 leaf, subleaf, eax, ebx, ecx, edx;
};

// Answers recorded leaves; any other leaf or sub-leaf answers zeroes, as a
// sub-leaf past the end of a list does. Every processor answers leaf
// 0x80000000 with at least 0x80000000.
x86_x64_CpuidSource RecordedCpuid(const std::vector<Leaf>& leaves)
{
	std::map<std::pair<u32, u32>, x86_x64_CpuidRegs> table;
	table[{ 0x80000000u, 0 }] = { 0x80000000u, 0, 0, 0 };
	for (const Leaf& l : leaves)
		table[{ l.leaf, l.subleaf }] = { l.eax, l.ebx, l.ecx, l.edx };
	// The table is captured by copy because the returned source outlives this function.
	return x86_x64_CpuidSource([table](x86_x64_CpuidRegs& regs) {
		// Both eax and ecx must match, so a leaf recorded with sub-leaf 0 is found only when ecx
		// is 0 on entry.
		const auto it = table.find({ regs.eax, regs.ecx });
		regs = it == table.end() ? x86_x64_CpuidRegs{ 0, 0, 0, 0 } : it->second;
	}, false);
}

// This machine's processor (an AMD EPYC virtual machine with 15 processors),
// with leaves recorded once: the tests of the whole detection run on it
// wherever they run.
const std::vector<Leaf> epycLeaves = {
	{ 0x00000000, 0, 0x00000010, 0x68747541, 0x444D4163, 0x69746E65 },
	{ 0x00000001, 0, 0x00A00F11, 0x06100800, 0xFFFA3203, 0x178BFBFD },
	{ 0x0000000B, 0, 0x00000000, 0x00000001, 0x00000100, 0x00000006 },
	{ 0x0000000B, 1, 0x00000005, 0x0000000F, 0x00000201, 0x00000006 },
	{ 0x80000000, 0, 0x80000022, 0x68747541, 0x444D4163, 0x69746E65 },
	{ 0x80000001, 0, 0x00A00F11, 0x40000000, 0x004003F3, 0x2FD3FBFD },
	{ 0x80000002, 0, 0x20444D41, 0x43595045, 0x00000000, 0x00000000 },
	{ 0x80000005, 0, 0xFF40FF40, 0xFF40FF40, 0x20080140, 0x20080140 },
	{ 0x80000006, 0, 0x48002200, 0x68004200, 0x02006140, 0x08009140 },
	{ 0x80000008, 0, 0x00303030, 0x131AD205, 0x0000700E, 0x00000000 },
};

// Vendor names in four-character parts, first character in the lowest byte: 0x756E6547 is G, e, n,
// u.
const u32 Genu = 0x756E6547, ineI = 0x49656E69, ntel = 0x6C65746E;
const u32 Auth = 0x68747541, enti = 0x69746E65, cAMD = 0x444D4163;

std::string Describe(const x86_x64_Cache& c)
{
	char text[128];
	snprintf(text, sizeof(text), "L%zu type %d: %zu x %zu bytes, %zu-way, shared by %zu", c.level, (int)c.type, c.numEntries, c.entrySize, c.associativity, c.sharedBy);
	return text;
}

// EXPECT rather than ASSERT, so one wrong record shows all its wrong fields. An empty record must
// pass Validate too.
void ExpectRecord(const x86_x64_Cache& c, size_t level, x86_x64_Cache::Type type, size_t numEntries, size_t entrySize, size_t associativity, size_t sharedBy)
{
	EXPECT_EQ(level, c.level) << Describe(c);
	EXPECT_EQ(type, c.type) << Describe(c);
	EXPECT_EQ(numEntries, c.numEntries) << Describe(c);
	EXPECT_EQ(entrySize, c.entrySize) << Describe(c);
	EXPECT_EQ(associativity, c.associativity) << Describe(c);
	EXPECT_EQ(sharedBy, c.sharedBy) << Describe(c);
	EXPECT_TRUE(c.Validate()) << Describe(c);
}

class CpuTest : public testing::Test
{
protected:
	void SetUp() override { test_ClearDisplayedErrors(); }
	void TearDown() override { test_ClearDisplayedErrors(); }
};

}	// namespace

TEST_F(CpuTest, RecordedMachineIsIdentifiedWithItsCachesTlbsAndTopology)
{
	const x86_x64_CpuidSource cpuid = RecordedCpuid(epycLeaves);
	const x86_x64_CpuInfo info = x86_x64_Identify(cpuid);
	EXPECT_EQ((size_t)X86_X64_VENDOR_AMD, info.vendor);
	// Signature 0x00A00F11: base family 15 plus extended family 10 gives 25.
	EXPECT_EQ(25u, info.family);
	EXPECT_EQ(1u, info.model);
	EXPECT_STREQ("AMD EPYC", info.identifier);
	EXPECT_TRUE(x86_x64_HasCap(info, X86_X64_CAP_SSE));
	EXPECT_TRUE(x86_x64_HasCap(info, X86_X64_CAP_SSE2));
	EXPECT_TRUE(x86_x64_HasCap(info, X86_X64_CAP_TSC));

	x86_x64_CacheTable table;
	x86_x64_DetectCaches(cpuid, info.vendor, table);
	const size_t KiB = 1024, MiB = 1024 * 1024;
	// Leaf 0x80000005 answers 0x20080140 in ecx: 0x20 KiB, 8 ways, 64-byte lines, hence 32 * 1024
	// / 64 = 512 entries.
	ExpectRecord(table.records[L1D], 1, x86_x64_Cache::kData, 512, 64, 8, 1);
	ExpectRecord(table.records[L1I], 1, x86_x64_Cache::kInstruction, 512, 64, 8, 1);
	// Leaf 0x80000006, ecx 0x02006140: 512 KiB in 64-byte lines is 8192 entries, and associativity
	// index 6 stands for 8 ways. A unified cache fills both the data and the instruction slot.
	ExpectRecord(table.records[L2D], 2, x86_x64_Cache::kUnified, 8192, 64, 8, 1);
	ExpectRecord(table.records[L2I], 2, x86_x64_Cache::kUnified, 8192, 64, 8, 1);
	// Associativity index 9 of the level-3 cache is reserved (these processors
	// describe it in another leaf): the record stays empty, never invalid.
	ExpectRecord(table.records[L3D], 3, x86_x64_Cache::kUnified, 0, 0, 0, 0);
	ASSERT_EQ(8u, table.numTLBs);
	ExpectRecord(table.records[TLB + 0], 1, x86_x64_Cache::kInstruction, 64, 2 * MiB, 255, 1);
	ExpectRecord(table.records[TLB + 1], 1, x86_x64_Cache::kData, 64, 2 * MiB, 255, 1);
	ExpectRecord(table.records[TLB + 2], 1, x86_x64_Cache::kInstruction, 64, 4 * KiB, 255, 1);
	ExpectRecord(table.records[TLB + 3], 1, x86_x64_Cache::kData, 64, 4 * KiB, 255, 1);
	// Level-2 TLBs come data first, from the upper half of each register: 0x4800 in eax is index 4
	// (4 ways) and 0x800 = 2048 entries; the lower half 0x2200 is 2 ways and 512 entries.
	ExpectRecord(table.records[TLB + 4], 2, x86_x64_Cache::kData, 2048, 2 * MiB, 4, 1);
	ExpectRecord(table.records[TLB + 5], 2, x86_x64_Cache::kInstruction, 512, 2 * MiB, 2, 1);
	ExpectRecord(table.records[TLB + 6], 2, x86_x64_Cache::kData, 2048, 4 * KiB, 8, 1);
	ExpectRecord(table.records[TLB + 7], 2, x86_x64_Cache::kInstruction, 512, 4 * KiB, 4, 1);
	EXPECT_EQ(nullptr, table.Get(TLB + 8));

	CpuTopologyInput input = {};
	input.numProcessors = 15;
	input.maxLogicalPerCore = x86_x64_MaxLogicalPerCore(cpuid, info);
	input.maxCoresPerPackage = x86_x64_MaxCoresPerPackage(cpuid, info);
	EXPECT_EQ(1u, input.maxLogicalPerCore) << "legacy core multi-processing counts cores as packages";
	EXPECT_EQ(15u, input.maxCoresPerPackage);
	input.haveApicIds = true;
	for (u8 i = 0; i < 15; i++)
		input.apicIds[i] = i;
	input.numNodes = 1;
	input.node0Processors = 15;
	const CpuTopology topology = cpu_topology_Compute(input);
	EXPECT_EQ(1u, topology.numPackages);
	EXPECT_EQ(15u, topology.coresPerPackage);
	EXPECT_EQ(1u, topology.logicalPerCore);
	const CacheTopology caches = cache_topology_Compute(topology, table.records[L2D].sharedBy);
	EXPECT_EQ(15u, caches.numCaches) << "each core has its own level-2 cache";

	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(CpuTest, ThisMachineIsDetectedWithoutFailedChecks)
{
	printf("vendor %zu, family %zu, model %zu, \"%s\"\n", x86_x64_Vendor(), x86_x64_Family(), x86_x64_Model(), cpu_IdentifierString());
	printf("%zu packages x %zu cores x %zu logical processors (%zu processors), %zu level-2 caches\n",
		cpu_topology_NumPackages(), cpu_topology_CoresPerPackage(), cpu_topology_LogicalPerCore(), os_cpu_NumProcessors(), cache_topology_NumCaches());
	// Asking past the last TLB in use returns null, which ends the loop; slots without entries are
	// skipped.
	for (size_t idx = L1D; const x86_x64_Cache* c = x86_x64_Caches(idx); idx++)
		if (c->numEntries)
			printf("%s %s\n", idx >= TLB ? "TLB" : "cache", Describe(*c).c_str());
	// Measured before the check below, so that an error displayed by the measurement is caught as
	// well.
	const double hz = x86_x64_ClockFrequency();
	printf("time-stamp counter %.0f MHz\n", hz / 1e6);

	EXPECT_TRUE(test_DisplayedErrors().empty());
	EXPECT_NE((size_t)X86_X64_VENDOR_UNKNOWN, x86_x64_Vendor());
	EXPECT_GT(strlen(cpu_IdentifierString()), 0u);
	EXPECT_EQ(os_cpu_NumProcessors(), cpu_topology_NumPackages() * cpu_topology_CoresPerPackage() * cpu_topology_LogicalPerCore());
	EXPECT_GT(hz, 1e8);
	EXPECT_TRUE(x86_x64_cap(X86_X64_CAP_SSE2));
	// Going from processor to cache and on to the cache's mask must lead back to the processor
	// itself. The bit is a u64, as a processor number may exceed 31.
	for (size_t processor = 0; processor < os_cpu_NumProcessors(); processor++)
		EXPECT_NE(0u, cache_topology_ProcessorMaskFromCache(cache_topology_CacheFromProcessor(processor)) & (u64(1) << processor));
}

TEST_F(CpuTest, SignaturesDecodeToFamilyAndModel)
{
	const struct
	{
		const char* name;
		u32 vendorEbx, vendorEdx, vendorEcx;
		// Family is in bits 8 to 11 and model in bits 4 to 7; the extended fields start at bits 20
		// and 16. 0x00610F01 gives family 15 + 6 = 21 and model 0x10 = 16. In 0x000106A5 the
		// extended model 1 makes 0x1A for Intel and is ignored for AMD family 6, leaving 0x0A.
		u32 signature;
		size_t family, model;
	} cases[] = {
		{ "AMD, base family 15 with extended family and model", Auth, enti, cAMD, 0x00610F01, 21, 16 },
		{ "Intel family 6 takes the extended model", Genu, ineI, ntel, 0x000106A5, 6, 0x1A },
		{ "AMD family 6 ignores the extended model", Auth, enti, cAMD, 0x000106A5, 6, 0x0A },
		{ "Intel family 15", Genu, ineI, ntel, 0x00000F29, 15, 2 },
	};
	for (const auto& c : cases)
	{
		const x86_x64_CpuInfo info = x86_x64_Identify(RecordedCpuid({
			{ 0, 0, 1, c.vendorEbx, c.vendorEcx, c.vendorEdx },
			{ 1, 0, c.signature, 0, 0, 0 } }));
		EXPECT_EQ(c.family, info.family) << c.name;
		EXPECT_EQ(c.model, info.model) << c.name;
	}
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(CpuTest, BrandStringsAndFallbackNames)
{
	const struct
	{
		const char* brand;
		const char* expected;
	} cleanups[] = {
		{ "Intel(R) Core(TM)2 Duo CPU     T7700", "Intel Core2 Duo     T7700" },
		{ "AMD Athlon(tm) 64 Processor", "AMD Athlon 64 Processor" },
		{ "           Intel(R) Xeon(R)", " Intel Xeon" },
	};
	// (R), (TM) and (tm) are removed, CPU goes together with one space, and the long leading run
	// of spaces shrinks to one while the five inner spaces stay.
	for (const auto& c : cleanups)
	{
		char text[49] = {};
		strncpy(text, c.brand, 48);
		x86_x64_CleanBrandString(text);
		EXPECT_STREQ(c.expected, text) << c.brand;
	}

	// Without the brand leaves the name comes from vendor, family and model.
	const struct
	{
		// amdExtendedEdx is edx of leaf 0x80000001; bit 19 alone tells the MP from the XP at the
		// same signature.
		u32 ebx, edx, ecx, signature, amdExtendedEdx;
		const char* expected;
	} fallbacks[] = {
		{ Genu, ineI, ntel, 0x00000610, 0, "Intel Pentium Pro" },
		{ Genu, ineI, ntel, 0x00000660, 0, "Intel Celeron" },
		{ Genu, ineI, ntel, 0x00000680, 0, "Intel Pentium III" },
		{ Auth, enti, cAMD, 0x00000670, 0, "AMD Duron" },
		{ Auth, enti, cAMD, 0x00000640, 0, "AMD Athlon" },
		{ Auth, enti, cAMD, 0x00000680, 1u << 19, "AMD Athlon MP" },
		{ Auth, enti, cAMD, 0x00000680, 0, "AMD Athlon XP" },
	};
	for (const auto& c : fallbacks)
	{
		// The highest extended leaf is 0x80000001, so the brand leaves from 0x80000002 on are not
		// offered.
		const x86_x64_CpuInfo info = x86_x64_Identify(RecordedCpuid({
			{ 0, 0, 1, c.ebx, c.ecx, c.edx },
			{ 1, 0, c.signature, 0, 0, 0 },
			{ 0x80000000, 0, 0x80000001, 0, 0, 0 },
			{ 0x80000001, 0, 0, 0, 0, c.amdExtendedEdx } }));
		EXPECT_STREQ(c.expected, info.identifier);
	}
	EXPECT_TRUE(test_DisplayedErrors().empty());

	// Only the first four characters of the name match, which is not enough to identify the
	// vendor. The error list is checked just above because this call displays an error.
	const x86_x64_CpuInfo unknown = x86_x64_Identify(RecordedCpuid({ { 0, 0, 1, 0x756E6547, 0, 0 } }));
	EXPECT_EQ((size_t)X86_X64_VENDOR_UNKNOWN, unknown.vendor);
	EXPECT_STREQ("Unknown, non-Intel/AMD", unknown.identifier);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"CPU vendor unknown"));
}

TEST_F(CpuTest, CapabilityIndexOutOfRangeIsReported)
{
	const x86_x64_CpuInfo info = x86_x64_Identify(RecordedCpuid(epycLeaves));
	EXPECT_FALSE(x86_x64_HasCap(info, (x86_x64_Cap)128));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Invalid parameter"));
}

TEST_F(CpuTest, IntelLeaf4CachesTakePrecedenceOverLeaf2Descriptors)
{
	// Leaf 4: a level-1 data cache, 8 ways of 64-byte lines in 64 sets, shared
	// by 2; leaf 2: descriptors 0x2C (a 32 KiB data cache) and 0xB0 (a TLB).
	const x86_x64_CpuidSource cpuid = RecordedCpuid({
		{ 0, 0, 4, Genu, ntel, ineI },
		{ 2, 0, 0x00B02C01, 0, 0, 0 },
		{ 4, 0, 0x00004021, 0x01C0003F, 63, 0 },
	});
	x86_x64_CacheTable table;
	x86_x64_DetectCaches(cpuid, X86_X64_VENDOR_INTEL, table);
	// ebx 0x01C0003F holds 7 and 63, each one less than the ways and the line size; 8 ways * 64
	// sets = 512 entries. Descriptor 0x2C would give the same figures but sharing by 1, so the 2
	// proves that leaf 4 was used.
	ExpectRecord(table.records[L1D], 1, x86_x64_Cache::kData, 512, 64, 8, 2);
	ASSERT_EQ(1u, table.numTLBs);
	ExpectRecord(table.records[TLB], 1, x86_x64_Cache::kInstruction, 128, 4096, 4, 1);
	ExpectRecord(table.records[L2D], 2, x86_x64_Cache::kData, 0, 0, 0, 0);
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(CpuTest, Leaf2DescriptorsWithoutLeaf4)
{
	const size_t KiB = 1024;
	// 0xFF: leaf 4 would describe the caches, so only TLB rows count.
	{
		// The low byte of eax in leaf 2 is a count, not a descriptor. 0x49 is a cache row and is
		// dropped because 0xFF is present; 0x50 in ebx gives the one TLB.
		const x86_x64_CpuidSource cpuid = RecordedCpuid({
			{ 0, 0, 2, Genu, ntel, ineI },
			{ 2, 0, 0x00FF4901, 0x00000050, 0x80000049, 0 },
		});
		x86_x64_CacheTable table;
		x86_x64_DetectCaches(cpuid, X86_X64_VENDOR_INTEL, table);
		ExpectRecord(table.records[L2D], 2, x86_x64_Cache::kData, 0, 0, 0, 0);
		ASSERT_EQ(1u, table.numTLBs) << "ecx has bit 31 set and holds no descriptors";
		ExpectRecord(table.records[TLB], 1, x86_x64_Cache::kInstruction, 64, 4 * KiB, 255, 1);
	}
	// Without 0xFF the cache rows fill the slots; unknown descriptors are
	// printed and skipped.
	{
		const u8 descriptors[] = { 0x49, 0x30, 0x2C, 0x07, 0xF0, 0x40 };
		x86_x64_CacheTable table;
		// This calls the descriptor step directly, without x86_x64_DetectCaches, so the test
		// itself empties the table first.
		table.Reset();
		x86_x64_ApplyDescriptors(descriptors, sizeof(descriptors), false, table);
		ExpectRecord(table.records[L2D], 2, x86_x64_Cache::kUnified, 65536, 64, 16, 1);
		EXPECT_EQ(4096 * KiB, table.records[L2I].TotalSize());
		ExpectRecord(table.records[L1I], 1, x86_x64_Cache::kInstruction, 512, 64, 8, 1);
		ExpectRecord(table.records[L1D], 1, x86_x64_Cache::kData, 512, 64, 8, 1);
		EXPECT_EQ(0u, table.numTLBs);
	}
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(CpuTest, HardwareDescriptionsOutsideTheTableAreNotFailedChecks)
{
	// Leaf 4 with a level-4 cache and an associativity beyond 255; leaf 2 with
	// more TLB descriptors than the table has places.
	std::vector<Leaf> leaves = {
		{ 0, 0, 4, Genu, ntel, ineI },
		{ 2, 0, 0x01010102, 0x01010101, 0x01010101, 0x01010101 },
		{ 4, 0, 0x00000083, 0x01C0003F, 63, 0 },
		{ 4, 1, 0x00000043, 0xFFC0003F, 63, 0 },
	};
	const x86_x64_CpuidSource cpuid = RecordedCpuid(leaves);
	x86_x64_CacheTable table;
	x86_x64_DetectCaches(cpuid, X86_X64_VENDOR_INTEL, table);
	// The three upper bytes of eax and all twelve bytes of the other registers are TLB
	// descriptors, 15 in one read; the surplus is dropped.
	EXPECT_EQ(x86_x64_CacheTable::maxTLBs, table.numTLBs);
	// ebx 0xFFC0003F means 1023 + 1 = 1024 ways, cut to 255.
	EXPECT_EQ(255u, table.records[L2D].associativity) << Describe(table.records[L2D]);
	EXPECT_TRUE(table.records[L2D].Validate());

	// AMD leaves with every field reserved or zero.
	const x86_x64_CpuidSource amd = RecordedCpuid({
		{ 0, 0, 1, Auth, cAMD, enti },
		{ 0x80000000, 0, 0x80000006, 0, 0, 0 },
		{ 0x80000005, 0, 0x00FF0000, 0x0000FF00, 0x40000040, 0x40FF0000 },
		{ 0x80000006, 0, 0x30000000, 0x00003040, 0x02003040, 0xFFFF3040 },
	});
	x86_x64_DetectCaches(amd, X86_X64_VENDOR_AMD, table);
	for (size_t idx = L1D; idx < TLB + table.numTLBs; idx++)
		EXPECT_TRUE(table.records[idx].Validate()) << idx << ": " << Describe(table.records[idx]);
	EXPECT_EQ(0u, table.records[L3D].numEntries);
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(CpuTest, AmdLevel2CacheAndTlbs)
{
	const x86_x64_CpuidSource cpuid = RecordedCpuid({
		{ 0, 0, 1, Auth, cAMD, enti },
		{ 0x80000000, 0, 0x80000006, 0, 0, 0 },
		{ 0x80000006, 0, 0x00004200, 0, 0x02006140, 0 },
	});
	x86_x64_CacheTable table;
	x86_x64_DetectCaches(cpuid, X86_X64_VENDOR_AMD, table);
	ExpectRecord(table.records[L2D], 2, x86_x64_Cache::kUnified, 8192, 64, 8, 1);
	ExpectRecord(table.records[L2I], 2, x86_x64_Cache::kUnified, 8192, 64, 8, 1);
	EXPECT_EQ(512u * 1024, table.records[L2D].TotalSize());
	// Leaf 0x80000005 answers zeroes: four empty level-1 TLBs. Then eax's zero
	// upper half gives one unified TLB, and the zero ebx an empty one.
	ASSERT_EQ(6u, table.numTLBs);
	ExpectRecord(table.records[TLB + 3], 1, x86_x64_Cache::kData, 0, 0, 0, 0);
	// The lower half of eax is 0x4200: index 4 for 4 ways, and 0x200 = 512 entries.
	ExpectRecord(table.records[TLB + 4], 2, x86_x64_Cache::kUnified, 512, 2 * 1024 * 1024, 4, 1);
	ExpectRecord(table.records[TLB + 5], 2, x86_x64_Cache::kUnified, 0, 0, 0, 0);
}

TEST_F(CpuTest, TopologyFromApicIdsOrGuessedFromCounts)
{
	// Usable ids are split into bit fields sized by the two maxima, and the distinct values are
	// counted. With 2 and 4 allowed, ids 0, 2, 4, 6 have bit 0 clear, so a core has 1 logical
	// processor, and bits 1 and 2 give 4 cores. With 1 and 2 allowed, bit 0 of ids 0 to 3 is the
	// core and bit 1 the package. Ids that repeat, or are all 0, cannot tell processors apart, so
	// the counts are guessed.
	const struct
	{
		const char* name;
		size_t numProcessors, maxLogical, maxCores;
		bool haveIds;
		std::vector<u8> ids;
		size_t packages, cores, logical;
	} cases[] = {
		{ "no ids, 2 x 2 allowed", 4, 2, 2, false, {}, 1, 2, 2 },
		{ "no ids, 1 x 1 allowed", 4, 1, 1, false, {}, 4, 1, 1 },
		{ "all ids 0", 4, 2, 2, true, { 0, 0, 0, 0 }, 1, 2, 2 },
		{ "ids 0-3 split into fields", 4, 2, 2, true, { 0, 1, 2, 3 }, 1, 2, 2 },
		{ "two packages by id", 4, 1, 2, true, { 0, 1, 2, 3 }, 2, 2, 1 },
		{ "ids with gaps", 4, 2, 4, true, { 0, 2, 4, 6 }, 1, 4, 1 },
		{ "duplicate ids are guessed", 4, 1, 4, true, { 0, 1, 1, 3 }, 1, 4, 1 },
	};
	for (const auto& c : cases)
	{
		CpuTopologyInput input = {};
		input.numProcessors = c.numProcessors;
		input.maxLogicalPerCore = c.maxLogical;
		input.maxCoresPerPackage = c.maxCores;
		input.haveApicIds = c.haveIds;
		std::copy(c.ids.begin(), c.ids.end(), input.apicIds);
		input.numNodes = 1;
		input.node0Processors = c.numProcessors;
		const CpuTopology t = cpu_topology_Compute(input);
		EXPECT_EQ(c.packages, t.numPackages) << c.name;
		EXPECT_EQ(c.cores, t.coresPerPackage) << c.name;
		EXPECT_EQ(c.logical, t.logicalPerCore) << c.name;
	}

	// Processors beyond the model's 64 places are not counted.
	CpuTopologyInput many = {};
	many.numProcessors = 96;
	many.maxLogicalPerCore = 2;
	many.maxCoresPerPackage = 32;
	many.numNodes = 1;
	many.node0Processors = 64;
	const CpuTopology t = cpu_topology_Compute(many);
	EXPECT_EQ(64u, t.numProcessors);
	EXPECT_EQ(64u, t.numPackages * t.coresPerPackage * t.logicalPerCore);
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(CpuTest, CacheSharingMasks)
{
	CpuTopology topology = {};
	topology.numProcessors = 4;
	const u8 ids[] = { 0, 1, 2, 3 };
	memcpy(topology.apicIds, ids, sizeof(ids));

	// Ids are grouped in pairs: 0 and 1 share cache 0, 2 and 3 share cache 1. Bit n of a mask
	// stands for processor n.
	const CacheTopology shared = cache_topology_Compute(topology, 2);
	ASSERT_EQ(2u, shared.numCaches);
	EXPECT_EQ(0b0011u, shared.cachesProcessorMask[0]);
	EXPECT_EQ(0b1100u, shared.cachesProcessorMask[1]);
	EXPECT_EQ(1u, shared.processorsCache[2]);

	// No level-2 record: every processor has its own.
	const CacheTopology own = cache_topology_Compute(topology, 0);
	ASSERT_EQ(4u, own.numCaches);
	EXPECT_EQ(0b1000u, own.cachesProcessorMask[3]);
}

TEST(CpuClock, MeanOfTheMiddleHalf)
{
	// Sorted, this is 1, 3, 4, 5, 6, 9, 100, 1000; leaving out two at each end keeps the outliers
	// away, and the mean of the rest is 24 / 4 = 6.
	double eight[] = { 9, 1, 100, 3, 4, 5, 6, 1000 };
	EXPECT_DOUBLE_EQ((4 + 5 + 6 + 9) / 4.0, x86_x64_MeanOfMiddleHalf(eight, 8));
}

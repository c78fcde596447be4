/*
 * Turns CPUID answers into one table of cache and TLB records. Detection resets the table, reads
 * either AMD's extended leaves or leaf 4 followed by the descriptor bytes of leaf 2, and ends with
 * a check of the whole table. The decoders build their records through MakeRecord, which yields a
 * complete or an empty one, and hand them to AddCache or AddTLB, which drop what has no slot. The
 * machine's own table is static and filled by ModuleInit on lookup, so readers go through
 * x86_x64_Caches.
 */
#include "lib/sysdep/arch/x86_x64/cache.h"

#include <algorithm>
#include <vector>

#include "lib/debug.h"
#include "lib/module_init.h"
#include "lib/sysdep/arch/x86_x64/x86_x64.h"
#include "lib/sysdep/os_cpu.h"

void x86_x64_Cache::Initialize(size_t level_, Type type_)
{
	level = level_;
	type = type_;
	numEntries = 0;
	entrySize = 0;
	associativity = 0;
	sharedBy = 0;
	ENSURE(Validate());
}

bool x86_x64_Cache::Validate() const
{
	if (level < 1 || level > 3 || type == kNull)
		return false;
	const bool empty = numEntries == 0 && entrySize == 0 && associativity == 0 && sharedBy == 0;
	const bool full = numEntries != 0 && entrySize != 0 && associativity >= 1 && associativity <= fullyAssociative && sharedBy != 0;
	return empty || full;
}

void x86_x64_CacheTable::Reset()
{
	// Slot 0 stands for no cache: level 0, kNull, all empty.
	records[0] = x86_x64_Cache();
	// Level 2 lands in slots 2 (L1D + 1) and 5 (L1I + 1). Each slot gets its level and side even
	// while empty, because Check demands them for levels the processor never reports.
	for (size_t idxLevel = 0; idxLevel < 3; idxLevel++)
	{
		records[L1D + idxLevel].Initialize(idxLevel + 1, x86_x64_Cache::kData);
		records[L1I + idxLevel].Initialize(idxLevel + 1, x86_x64_Cache::kInstruction);
	}
	numTLBs = 0;
}

void x86_x64_CacheTable::AddCache(const x86_x64_Cache& cache)
{
	if (cache.level < 1 || cache.level > 3 || !cache.Validate())
	{
		debug_printf(L"Cache of level %d type %d not stored\n", (int)cache.level, (int)cache.type);
		return;
	}
	const size_t idxLevel = cache.level - 1;
	// Two separate tests, since a unified cache must reach both sides. A later record for the same
	// slot replaces the earlier one, even if the new one is empty.
	if (cache.type == x86_x64_Cache::kData || cache.type == x86_x64_Cache::kUnified)
		records[L1D + idxLevel] = cache;
	if (cache.type == x86_x64_Cache::kInstruction || cache.type == x86_x64_Cache::kUnified)
		records[L1I + idxLevel] = cache;
}

void x86_x64_CacheTable::AddTLB(const x86_x64_Cache& tlb)
{
	// An empty record passes Validate, so it is appended and uses up one of the slots.
	if ((tlb.level != 1 && tlb.level != 2) || !tlb.Validate() || numTLBs >= maxTLBs)
	{
		debug_printf(L"TLB of level %d not stored (%d TLBs so far)\n", (int)tlb.level, (int)numTLBs);
		return;
	}
	records[TLB + numTLBs++] = tlb;
}

void x86_x64_CacheTable::Check() const
{
	const x86_x64_Cache* caches = records;
	for (size_t idxLevel = 0; idxLevel < 3; idxLevel++)
	{
		ENSURE(caches[L1D+idxLevel].type == x86_x64_Cache::kData || caches[L1D+idxLevel].type == x86_x64_Cache::kUnified);
		ENSURE(caches[L1D+idxLevel].level == idxLevel+1);
		ENSURE(caches[L1D+idxLevel].Validate() == true);
		ENSURE(caches[L1I+idxLevel].type == x86_x64_Cache::kInstruction || caches[L1I+idxLevel].type == x86_x64_Cache::kUnified);
		ENSURE(caches[L1I+idxLevel].level == idxLevel+1);
		ENSURE(caches[L1I+idxLevel].Validate() == true);
	}
	for (size_t i = 0; i < numTLBs; i++)
		ENSURE(caches[TLB+i].Validate() == true);
}

const x86_x64_Cache* x86_x64_CacheTable::Get(size_t idx) const
{
	// With two TLBs stored the last index is 8. The pointer leads into the table itself, so a
	// later Reset or detection changes what it shows.
	return idx < TLB + numTLBs ? &records[idx] : nullptr;
}

static x86_x64_Cache MakeRecord(size_t level, x86_x64_Cache::Type type, size_t numEntries, size_t entrySize, size_t associativity, size_t sharedBy)
{
	x86_x64_Cache record;
	record.Initialize(level, type);
	// A record the hardware describes only partly (an associativity the table
	// calls reserved, say) stays empty rather than invalid.
	if (numEntries && entrySize && associativity && sharedBy)
	{
		record.numEntries = numEntries;
		record.entrySize = entrySize;
		// Leaf 4 can encode up to 1024 ways; anything above 255 becomes the fully associative
		// value, which Validate accepts. The entry count was computed from the real ways
		// beforehand.
		record.associativity = std::min(associativity, x86_x64_Cache::fullyAssociative);
		record.sharedBy = sharedBy;
	}
	return record;
}

//-----------------------------------------------------------------------------
// AMD

namespace AMD {

// 0 is disabled or reserved; 255 fully associative.
static const size_t associativityTable[16] = {
	0, 1, 2, 0, 4, 0, 8, 0, 16, 0, 32, 48, 64, 96, 128, x86_x64_Cache::fullyAssociative
};

// Decodes one L1 register: 0x40020040 means 64 KiB, 2 ways and 64-byte lines, hence 1024 lines. A
// line size of 0 skips the division and leads to an empty record.
static x86_x64_Cache L1Cache(u32 reg, x86_x64_Cache::Type type)
{
	const size_t lineSize = reg & 0xFF;
	const size_t associativity = (reg >> 16) & 0xFF;
	const size_t sizeKiB = reg >> 24;
	return MakeRecord(1, type, lineSize ? sizeKiB * 1024 / lineSize : 0, lineSize, associativity, 1);
}

// The shift picks the half of the register: 0 or 16. Within it the low byte counts entries and the
// high byte is the associativity itself, so 0xFF40 gives 64 entries, fully associative (0xFF needs
// no translation).
static x86_x64_Cache TLB1(u32 reg, size_t shift, size_t pageSize, x86_x64_Cache::Type type)
{
	const size_t numEntries = (reg >> shift) & 0xFF;
	const size_t associativity = (reg >> (shift + 8)) & 0xFF;
	return MakeRecord(1, type, numEntries, pageSize, associativity, 1);
}

// Here a half holds 12 bits of entries and a 4-bit code for the table: 0x6200 gives 512 entries
// and code 6, 8 ways.
static x86_x64_Cache TLB2(u32 reg, size_t shift, size_t pageSize, x86_x64_Cache::Type type)
{
	const size_t numEntries = (reg >> shift) & 0xFFF;
	const size_t associativity = associativityTable[(reg >> (shift + 12)) & 0xF];
	return MakeRecord(2, type, numEntries, pageSize, associativity, 1);
}

static void AddTLB2Pair(u32 reg, size_t pageSize, x86_x64_CacheTable& table)
{
	// A zero upper half marks a unified TLB described by the lower half alone. A register of 0
	// therefore still appends one empty unified record.
	if (reg >> 16)
	{
		table.AddTLB(TLB2(reg, 16, pageSize, x86_x64_Cache::kData));
		table.AddTLB(TLB2(reg, 0, pageSize, x86_x64_Cache::kInstruction));
	}
	else
		table.AddTLB(TLB2(reg, 0, pageSize, x86_x64_Cache::kUnified));
}

static void Detect(const x86_x64_CpuidSource& cpuid, x86_x64_CacheTable& table)
{
	const size_t KiB = 1024, MiB = 1024 * 1024;
	x86_x64_CpuidRegs regs = { 0x80000005u, 0, 0, 0 };
	if (cpuid.Query(&regs))
	{
		table.AddCache(L1Cache(regs.ecx, x86_x64_Cache::kData));
		table.AddCache(L1Cache(regs.edx, x86_x64_Cache::kInstruction));
		table.AddTLB(TLB1(regs.eax, 0, 2 * MiB, x86_x64_Cache::kInstruction));
		table.AddTLB(TLB1(regs.eax, 16, 2 * MiB, x86_x64_Cache::kData));
		table.AddTLB(TLB1(regs.ebx, 0, 4 * KiB, x86_x64_Cache::kInstruction));
		table.AddTLB(TLB1(regs.ebx, 16, 4 * KiB, x86_x64_Cache::kData));
	}

	regs = { 0x80000006u, 0, 0, 0 };
	if (cpuid.Query(&regs))
	{
		const size_t l2Line = regs.ecx & 0xFF;
		const size_t l2Ways = associativityTable[(regs.ecx >> 12) & 0xF];
		const size_t l2KiB = regs.ecx >> 16;
		table.AddCache(MakeRecord(2, x86_x64_Cache::kUnified, l2Line ? l2KiB * KiB / l2Line : 0, l2Line, l2Ways, 1));

		const size_t l3Line = regs.edx & 0xFF;
		const size_t l3Ways = associativityTable[(regs.edx >> 12) & 0xF];
		// 16 units are 8 MiB, or 131072 lines of 64 bytes; 0 units give an empty level 3 record.
		const size_t l3Units = regs.edx >> 18;	// of 512 KiB
		table.AddCache(MakeRecord(3, x86_x64_Cache::kUnified, l3Line ? l3Units * 512 * KiB / l3Line : 0, l3Line, l3Ways, 1));

		AddTLB2Pair(regs.eax, 2 * MiB, table);
		AddTLB2Pair(regs.ebx, 4 * KiB, table);
	}
}

}	// namespace AMD

//-----------------------------------------------------------------------------
// Leaf 4

// Returns whether leaf 4 described the caches (leaf-2 cache rows are then
// ignored).
static bool DetectLeaf4(const x86_x64_CpuidSource& cpuid, x86_x64_CacheTable& table)
{
	// A real processor ends its list within a few sub-leaves; the bound keeps a
	// recorded or damaged source from looping.
	for (u32 subleaf = 0; subleaf < 64; subleaf++)
	{
		x86_x64_CpuidRegs regs = { 4, 0, subleaf, 0 };
		if (!cpuid.Query(&regs))
			return false;
		const u32 type = regs.eax & 0x1F;
		if (type == 0)
			return true;
		const size_t level = (regs.eax >> 5) & 7;
		// The hardware stores these counts less one, hence the additions. Raw values of 63, 0, 7
		// and 63 for line size, partitions, ways and sets mean 64 * 1 * 8 = 512 lines of 64 bytes,
		// 32 KiB.
		const size_t lineSize = (regs.ebx & 0xFFF) + 1;
		const size_t partitions = ((regs.ebx >> 12) & 0x3FF) + 1;
		const size_t ways = ((size_t)(regs.ebx >> 22) & 0x3FF) + 1;
		const size_t sharedBy = ((regs.eax >> 14) & 0xFFF) + 1;
		// Widened first, because adding 1 to 0xFFFFFFFF in 32 bits would wrap to 0.
		const size_t sets = (size_t)regs.ecx + 1;
		// Must precede the cast to Type below, whose enumerators equal the leaf's codes 1 to 3. A
		// level 4 cache is skipped, but the sub-leaves after it are still read.
		if (type > x86_x64_Cache::kUnified || level < 1 || level > 3)
		{
			debug_printf(L"Cache of level %d type %d not stored\n", (int)level, (int)type);
			continue;
		}
		table.AddCache(MakeRecord(level, (x86_x64_Cache::Type)type, sets * partitions * ways, lineSize, ways, sharedBy));
	}
	return true;
}

//-----------------------------------------------------------------------------
// Leaf 2

namespace CPUID2 {

enum Kind { C, T };
enum : u8 { D = x86_x64_Cache::kData, I = x86_x64_Cache::kInstruction, U = x86_x64_Cache::kUnified };
static const size_t F = x86_x64_Cache::fullyAssociative;
static const size_t KiB = 1024, MiB = 1024 * 1024;

struct Characteristics
{
	u8 descriptor;
	Kind kind;
	u8 level;
	u8 type;
	size_t associativity;
	size_t entrySize;
	size_t numEntries;
};

// Rows must stay in ascending order of descriptor without duplicates, since Find does a binary
// search. The columns are those of Characteristics: 0x2C is an 8-way level 1 data cache of 512
// lines of 64 bytes, 32 KiB.
static const Characteristics characteristicsTable[] = {
	{ 0x01, T, 1, I, 4, 4*KiB, 32 },
	{ 0x02, T, 1, I, F, 4*MiB, 2 },
	{ 0x03, T, 1, D, 4, 4*KiB, 64 },
	{ 0x04, T, 1, D, 4, 4*MiB, 8 },
	{ 0x05, T, 1, D, 4, 4*MiB, 32 },
	{ 0x06, C, 1, I, 4, 32, 256 },
	{ 0x08, C, 1, I, 4, 32, 512 },
	{ 0x09, C, 1, I, 4, 64, 512 },
	{ 0x0A, C, 1, D, 2, 32, 256 },
	{ 0x0B, T, 1, I, 4, 4*MiB, 4 },
	{ 0x0C, C, 1, D, 4, 32, 512 },
	{ 0x0D, C, 1, D, 4, 64, 256 },
	{ 0x0E, C, 1, D, 6, 64, 384 },
	{ 0x21, C, 2, U, 8, 64, 4096 },
	{ 0x22, C, 3, U, 4, 64, 8192 },
	{ 0x23, C, 3, U, 8, 64, 16384 },
	{ 0x25, C, 3, U, 8, 64, 32768 },
	{ 0x29, C, 3, U, 8, 64, 65536 },
	{ 0x2C, C, 1, D, 8, 64, 512 },
	{ 0x30, C, 1, I, 8, 64, 512 },
	{ 0x39, C, 2, U, 4, 64, 2048 },
	{ 0x3A, C, 2, U, 6, 64, 3072 },
	{ 0x3B, C, 2, U, 2, 64, 2048 },
	{ 0x3C, C, 2, U, 4, 64, 4096 },
	{ 0x3D, C, 2, U, 6, 64, 6144 },
	{ 0x3E, C, 2, U, 4, 64, 8192 },
	{ 0x41, C, 2, U, 4, 32, 4096 },
	{ 0x42, C, 2, U, 4, 32, 8192 },
	{ 0x43, C, 2, U, 4, 32, 16384 },
	{ 0x44, C, 2, U, 4, 32, 32768 },
	{ 0x45, C, 2, U, 4, 32, 65536 },
	{ 0x46, C, 3, U, 4, 64, 65536 },
	{ 0x47, C, 3, U, 8, 64, 131072 },
	{ 0x48, C, 2, U, 12, 64, 49152 },
	{ 0x49, C, 2, U, 16, 64, 65536 },
	{ 0x4A, C, 3, U, 12, 64, 98304 },
	{ 0x4B, C, 3, U, 16, 64, 131072 },
	{ 0x4C, C, 3, U, 12, 64, 196608 },
	{ 0x4D, C, 3, U, 16, 64, 262144 },
	{ 0x4E, C, 2, U, 24, 64, 98304 },
	{ 0x4F, T, 1, I, F, 4*KiB, 32 },
	{ 0x50, T, 1, I, F, 4*KiB, 64 },
	{ 0x51, T, 1, I, F, 4*KiB, 128 },
	{ 0x52, T, 1, I, F, 4*KiB, 256 },
	{ 0x55, T, 1, I, F, 4*MiB, 7 },
	{ 0x56, T, 1, D, 4, 4*MiB, 16 },
	{ 0x57, T, 1, D, 4, 4*KiB, 16 },
	{ 0x59, T, 1, D, F, 4*KiB, 16 },
	{ 0x5A, T, 1, D, 4, 4*MiB, 32 },
	{ 0x5B, T, 1, D, F, 4*KiB, 64 },
	{ 0x5C, T, 1, D, F, 4*KiB, 128 },
	{ 0x5D, T, 1, D, F, 4*KiB, 256 },
	{ 0x60, C, 1, D, 8, 64, 256 },
	{ 0x66, C, 1, D, 4, 64, 128 },
	{ 0x67, C, 1, D, 4, 64, 256 },
	{ 0x68, C, 1, D, 4, 64, 512 },
	{ 0x70, C, 1, I, 8, 1, 12288 },
	{ 0x71, C, 1, I, 8, 1, 16384 },
	{ 0x72, C, 1, I, 8, 1, 32768 },
	{ 0x73, C, 1, I, 8, 1, 65536 },
	{ 0x76, T, 1, I, F, 4*MiB, 8 },
	{ 0x78, C, 2, U, 4, 64, 16384 },
	{ 0x79, C, 2, U, 8, 64, 2048 },
	{ 0x7A, C, 2, U, 8, 64, 4096 },
	{ 0x7B, C, 2, U, 8, 64, 8192 },
	{ 0x7C, C, 2, U, 8, 64, 16384 },
	{ 0x7D, C, 2, U, 8, 64, 32768 },
	{ 0x7F, C, 2, U, 2, 64, 8192 },
	{ 0x80, C, 2, U, 8, 64, 8192 },
	{ 0x82, C, 2, U, 8, 32, 8192 },
	{ 0x83, C, 2, U, 8, 32, 16384 },
	{ 0x84, C, 2, U, 8, 32, 32768 },
	{ 0x85, C, 2, U, 8, 32, 65536 },
	{ 0x86, C, 2, U, 4, 64, 8192 },
	{ 0x87, C, 2, U, 8, 64, 16384 },
	{ 0xB0, T, 1, I, 4, 4*KiB, 128 },
	{ 0xB1, T, 1, I, 4, 2*MiB, 8 },
	{ 0xB2, T, 1, I, 4, 4*KiB, 64 },
	{ 0xB3, T, 1, D, 4, 4*KiB, 128 },
	{ 0xB4, T, 1, D, 4, 4*KiB, 256 },
	{ 0xBA, T, 1, D, 4, 4*KiB, 64 },
	{ 0xC0, T, 1, D, 4, 4*KiB, 8 },
	{ 0xCA, T, 2, U, 4, 4*KiB, 512 },
	{ 0xD0, C, 3, U, 4, 64, 8192 },
	{ 0xD1, C, 3, U, 4, 64, 16384 },
	{ 0xD2, C, 3, U, 4, 64, 32768 },
	{ 0xD6, C, 3, U, 8, 64, 16384 },
	{ 0xD7, C, 3, U, 8, 64, 32768 },
	{ 0xD8, C, 3, U, 8, 64, 65536 },
	{ 0xDC, C, 3, U, 12, 64, 24576 },
	{ 0xDD, C, 3, U, 12, 64, 49152 },
	{ 0xDE, C, 3, U, 12, 64, 98304 },
	{ 0xE2, C, 3, U, 16, 64, 32768 },
	{ 0xE3, C, 3, U, 16, 64, 65536 },
	{ 0xE4, C, 3, U, 16, 64, 131072 },
	{ 0xEA, C, 3, U, 24, 64, 196608 },
	{ 0xEB, C, 3, U, 24, 64, 294912 },
	{ 0xEC, C, 3, U, 24, 64, 393216 },
};

static const Characteristics* Find(u8 descriptor)
{
	const Characteristics* end = characteristicsTable + ARRAY_SIZE(characteristicsTable);
	const Characteristics* found = std::lower_bound(characteristicsTable, end, descriptor,
		[](const Characteristics& row, u8 d) { return row.descriptor < d; });
	// lower_bound stops at the first row not below the descriptor: 0x07 has no row and lands on
	// 0x08, so equality has to be tested.
	return (found != end && found->descriptor == descriptor) ? found : nullptr;
}

static void AppendRegister(u32 reg, size_t firstByte, std::vector<u8>& descriptors)
{
	// Bit 31 set: the register holds no descriptors.
	if (reg & 0x80000000u)
		return;
	// Runs from byte 3 down to firstByte; the test uses i before the decrement, so the unsigned
	// counter also ends correctly at firstByte 0. 0x665B5001 from byte 1 yields 0x66, 0x5B, 0x50.
	for (size_t i = 4; i-- > firstByte;)
	{
		const u8 descriptor = (u8)(reg >> (i * 8));
		if (descriptor)
			descriptors.push_back(descriptor);
	}
}

static std::vector<u8> GetDescriptors(const x86_x64_CpuidSource& cpuid)
{
	std::vector<u8> descriptors;
	// All runs must answer for one processor.
	const bool pin = cpuid.OnProcessor();
	os_cpu_Mask previous = 0;
	if (pin)
	{
		// mask & (~mask + 1) keeps only the lowest set bit: 0b1100 becomes 0b0100, a single
		// processor.
		const os_cpu_Mask mask = os_cpu_ProcessorMask();
		previous = os_cpu_SetThreadAffinityMask(mask & (~mask + 1));
	}

	x86_x64_CpuidRegs regs = { 2, 0, 0, 0 };
	if (cpuid.Query(&regs))
	{
		// The low byte of eax is the number of runs, not a descriptor, which is why eax is
		// appended from byte 1. It is read once, before later runs overwrite regs.
		const size_t numRuns = regs.eax & 0xFF;
		for (size_t run = 0;;)
		{
			AppendRegister(regs.eax, 1, descriptors);
			AppendRegister(regs.ebx, 0, descriptors);
			AppendRegister(regs.ecx, 0, descriptors);
			AppendRegister(regs.edx, 0, descriptors);
			// The first run is already done, so a count of 0 or 1 ends here.
			if (++run >= numRuns)
				break;
			regs = { 2, 0, 0, 0 };
			const bool ok = cpuid.Query(&regs);
			ENSURE(ok);
			if (!ok)
				break;
		}
	}

	if (pin)
		os_cpu_SetThreadAffinityMask(previous);
	return descriptors;
}

}	// namespace CPUID2

// Bytes apply in order, so a cache row can overwrite an earlier one of its level and side.
// ignoreCaches is a local copy: 0xFF affects the bytes after it, and cache rows already stored
// remain.
void x86_x64_ApplyDescriptors(const u8* descriptors, size_t count, bool ignoreCaches, x86_x64_CacheTable& table)
{
	for (size_t i = 0; i < count; i++)
	{
		const u8 descriptor = descriptors[i];
		switch (descriptor)
		{
		case 0x00:	// null
		case 0x40:	// no higher-level cache
		case 0xF0:	// 64-byte prefetching
		case 0xF1:	// 128-byte prefetching
			continue;
		case 0xFF:	// leaf 4 describes the caches
			ignoreCaches = true;
			continue;
		}
		const CPUID2::Characteristics* row = CPUID2::Find(descriptor);
		if (!row)
		{
			debug_printf(L"Unknown cache/TLB descriptor 0x%x\n", (unsigned)descriptor);
			continue;
		}
		const x86_x64_Cache record = MakeRecord(row->level, (x86_x64_Cache::Type)row->type, row->numEntries, row->entrySize, row->associativity, 1);
		if (row->kind == CPUID2::T)
			table.AddTLB(record);
		else if (!ignoreCaches)
			table.AddCache(record);
	}
}

void x86_x64_DetectCaches(const x86_x64_CpuidSource& cpuid, size_t vendor, x86_x64_CacheTable& table)
{
	table.Reset();
	if (vendor == X86_X64_VENDOR_AMD)
		AMD::Detect(cpuid, table);
	else
	{
		// Leaf 4 comes first because its answer decides whether the cache rows of leaf 2 count;
		// the TLB rows of leaf 2 are needed either way.
		const bool ignoreCaches = DetectLeaf4(cpuid, table);
		const std::vector<u8> descriptors = CPUID2::GetDescriptors(cpuid);
		x86_x64_ApplyDescriptors(descriptors.data(), descriptors.size(), ignoreCaches, table);
	}
	table.Check();
}

static ModuleInitState s_cacheInitState;
static x86_x64_CacheTable s_caches;

// Succeeds even when CPUID reports nothing: the table then holds empty but valid records.
static Status DetectCacheAndTLB()
{
	x86_x64_DetectCaches(x86_x64_ProcessorCpuid(), x86_x64_Vendor(), s_caches);
	return INFO::OK;
}

const x86_x64_Cache* x86_x64_Caches(size_t idx)
{
	ModuleInit(&s_cacheInitState, DetectCacheAndTLB);
	return s_caches.Get(idx);
}

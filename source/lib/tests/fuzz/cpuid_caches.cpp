// Cache and TLB detection on arbitrary CPUID answers: the input fills the
// registers of the leaves that the detection asks for (Intel's leaves 2 and 4,
// AMD's 0x80000005 and 0x80000006). Nothing a processor can answer may reach
// a failed check.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "lib/sysdep/arch/x86_x64/cache.h"
#include "lib/sysdep/arch/x86_x64/x86_x64.h"
#include "lib/tests/fuzz/FuzzSupport.h"

namespace
{

// An input: the vendor byte, then the answers in the order of the queries.
std::string Answers(u8 vendor, std::initializer_list<x86_x64_CpuidRegs> answers)
{
	std::string bytes(1, char(vendor));
	for (const x86_x64_CpuidRegs& regs : answers)
		bytes.append(reinterpret_cast<const char*>(&regs), sizeof(regs));
	return bytes;
}

// Leaf 4: one sub-leaf per cache (type, level and sharing in eax; line size,
// partitions and ways less one in ebx; sets less one in ecx).
x86_x64_CpuidRegs Leaf4(u32 type, u32 level, u32 sharedBy, u32 lineSize, u32 ways, u32 sets)
{
	return { type | (level << 5) | 0x100u | ((sharedBy - 1) << 14), (lineSize - 1) | ((ways - 1) << 22), sets - 1, 0 };
}

// Processors as they answer: leaf-4 lists with their leaf-2 descriptors (an
// unknown one among them), a leaf 2 that takes two runs, AMD's extended
// leaves of a newer and an older design (separate and unified second-level
// TLBs), and damaged answers: a level and a type no cache has, an
// associativity the table calls reserved, an input cut within a register,
// and none at all.
void WriteSeeds()
{
	const x86_x64_CpuidRegs end = { 0, 0, 0, 0 };
	const x86_x64_CpuidRegs l1d = Leaf4(1, 1, 2, 64, 12, 64);
	const x86_x64_CpuidRegs l1i = Leaf4(2, 1, 2, 64, 8, 64);
	const x86_x64_CpuidRegs l2 = Leaf4(3, 2, 2, 64, 10, 2048);
	const x86_x64_CpuidRegs l3 = Leaf4(3, 3, 16, 64, 12, 32768);
	// Descriptors 0xFF (leaf 4 holds the caches), TLBs and prefetching.
	const x86_x64_CpuidRegs leaf2Modern = { 0x00FEFF01u, 0x000000F0u, 0, 0x00CA5A03u };
	// Caches, TLBs and prefetching of an older design: with leaf 4 answering,
	// only the decoder alone (bit 7 of the vendor byte clear) takes its caches.
	const x86_x64_CpuidRegs leaf2Older = { 0x05B0B101u, 0x005657F0u, 0, 0x2CB43049u };
	const std::string modern = Answers(X86_X64_VENDOR_INTEL, { l1d, l1i, l2, l3, end, leaf2Modern });
	fuzz_WriteSeed("intel-leaf4", modern);
	fuzz_WriteSeed("intel-older", Answers(X86_X64_VENDOR_INTEL, { l1d, l1i, Leaf4(3, 2, 2, 64, 24, 4096), end, leaf2Older }));
	// 0x81: an unknown vendor (read as Intel's leaves) and, for the decoder
	// alone, bit 7: leaf 4 holds the caches.
	fuzz_WriteSeed("unknown-vendor", Answers(0x81, { end, leaf2Older }));
	fuzz_WriteSeed("intel-two-runs", Answers(X86_X64_VENDOR_INTEL,
		{ l1d, l1i, end, { 0x0302B102u, 0x80000000u, 0, 0 }, { 0x7D5A5002u, 0, 0x00000040u, 0x80000000u } }));
	fuzz_WriteSeed("intel-odd-levels", Answers(X86_X64_VENDOR_INTEL,
		{ Leaf4(1, 4, 1, 64, 8, 64), Leaf4(5, 1, 1, 64, 8, 64), Leaf4(3, 0, 1, 64, 8, 64), l2, end, { 0x00FFFF01u, 0, 0, 0 } }));

	// 0x80000005: L1 TLBs of 2 MiB and 4 KiB pages, L1 data and instruction
	// caches; 0x80000006: L2 TLBs, L2 and L3.
	const x86_x64_CpuidRegs amdL1 = { 0xFF40FF18u, 0xFF40FF40u, 0x20080140u, 0x20080140u };
	fuzz_WriteSeed("amd", Answers(X86_X64_VENDOR_AMD, { amdL1, { 0x62006200u, 0x68006400u, 0x02006140u, 0x01008140u } }));
	fuzz_WriteSeed("amd-unified-tlb", Answers(X86_X64_VENDOR_AMD,
		{ { 0xFF08FF08u, 0xFF20FF20u, 0x40020140u, 0x40020140u }, { 0x00000000u, 0x00004200u, 0x02004140u, 0x00000000u } }));
	fuzz_WriteSeed("amd-reserved-ways", Answers(X86_X64_VENDOR_AMD, { amdL1, { 0x32003200u, 0x39003900u, 0x02003140u, 0x01009140u } }));

	fuzz_WriteSeed("truncated", modern.substr(0, 1 + 2 * sizeof(x86_x64_CpuidRegs) + 7));
	fuzz_WriteSeed("vendor-only", std::string(1, char(X86_X64_VENDOR_AMD)));
	fuzz_WriteSeed("empty", std::string());
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 1)
		return 0;

	const size_t vendor = data[0] % 3;
	const uint8_t* answers = data + 1;
	const size_t numAnswers = (size - 1) / sizeof(x86_x64_CpuidRegs);
	// Answer i goes to the i-th query of a leaf other than 0 and 0x80000000,
	// which state the highest leaves so that every leaf is supported.
	size_t next = 0;
	const x86_x64_CpuidSource cpuid([&](x86_x64_CpuidRegs& regs) {
		if (regs.eax == 0 || regs.eax == 0x80000000u)
		{
			regs = { regs.eax ? 0x80000008u : 4u, 0, 0, 0 };
			return;
		}
		if (next < numAnswers)
			memcpy(&regs, answers + next++ * sizeof(regs), sizeof(regs));
		else
			regs = { 0, 0, 0, 0 };
	}, false);

	x86_x64_CacheTable table;
	x86_x64_DetectCaches(cpuid, vendor, table);
	for (size_t idx = 0; table.Get(idx); idx++)
		(void)table.Get(idx)->TotalSize();

	// The descriptor decoder alone, on the raw bytes.
	table.Reset();
	x86_x64_ApplyDescriptors(answers, size - 1, data[0] & 0x80, table);
	table.Check();
	return 0;
}

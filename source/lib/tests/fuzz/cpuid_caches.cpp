// Cache and TLB detection on arbitrary CPUID answers: the input fills the
// registers of the leaves that the detection asks for (Intel's leaves 2 and 4,
// AMD's 0x80000005 and 0x80000006). Nothing a processor can answer may reach
// a failed check.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/sysdep/arch/x86_x64/cache.h"
#include "lib/sysdep/arch/x86_x64/x86_x64.h"
#include "lib/tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static const bool ready = (fuzz_Init(), true);
	(void)ready;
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

#ifndef INCLUDED_X86_X64
#define INCLUDED_X86_X64

// Processor identification: vendor, family, model, capabilities, the name
// text, and how fast the time-stamp counter runs.
//
// Every fact comes from CPUID through an x86_x64_CpuidSource: the processor's
// own (x86_x64_ProcessorCpuid) or a table of leaves recorded on another
// machine, so that the decoding can be checked for any processor. The x86_x64_
// queries without a source argument answer for this processor; each is
// computed once, on first use, and is safe to call from any thread. The clock
// measurement is the exception: it runs anew on every call.

#include <functional>

#include "lib/types.h"

struct x86_x64_CpuidRegs
{
	u32 eax;	// in: the leaf
	u32 ebx;
	u32 ecx;	// in: the sub-leaf
	u32 edx;
};

// Runs CPUID (or looks up a recorded answer) for regs.eax and regs.ecx and
// overwrites regs with the answer, with no support check.
typedef std::function<void(x86_x64_CpuidRegs&)> x86_x64_CpuidInstruction;

// CPUID with the support check: the highest standard and extended leaves are
// read once, when the source is made.
class x86_x64_CpuidSource
{
public:
	// onProcessor: the answers are this processor's own, so that a query may
	// pin the thread to one processor to read a consistent set.
	x86_x64_CpuidSource(x86_x64_CpuidInstruction instruction, bool onProcessor);

	// Overwrites regs with the answer; false, with regs untouched, when the leaf
	// exceeds the highest extended leaf or, for a standard leaf, the highest
	// standard leaf (compared unsigned).
	bool Query(x86_x64_CpuidRegs* regs) const;

	bool OnProcessor() const { return m_OnProcessor; }

private:
	x86_x64_CpuidInstruction m_Instruction;
	bool m_OnProcessor;
	u32 m_MaxStandardLeaf;
	u32 m_MaxExtendedLeaf;
};

// The source that asks this processor.
const x86_x64_CpuidSource& x86_x64_ProcessorCpuid();

// Runs CPUID for the leaf and sub-leaf in regs on this processor; false, with
// regs untouched, when the leaf is not supported.
bool x86_x64_cpuid(x86_x64_CpuidRegs* regs);

enum x86_x64_Vendors
{
	X86_X64_VENDOR_UNKNOWN = 0,
	X86_X64_VENDOR_INTEL = 1,
	X86_X64_VENDOR_AMD = 2
};

// A capability is its bit index in the four capability words: word 0 is ecx
// and word 1 edx of leaf 1, word 2 ecx and word 3 edx of leaf 0x80000001.
enum x86_x64_Cap
{
	X86_X64_CAP_SSE3 = 0 * 32 + 0,
	X86_X64_CAP_SSSE3 = 0 * 32 + 9,
	X86_X64_CAP_SSE41 = 0 * 32 + 19,
	X86_X64_CAP_SSE42 = 0 * 32 + 20,
	X86_X64_CAP_TSC = 1 * 32 + 4,
	X86_X64_CAP_MMX = 1 * 32 + 23,
	X86_X64_CAP_SSE = 1 * 32 + 25,
	X86_X64_CAP_SSE2 = 1 * 32 + 26,
	X86_X64_CAP_HT = 1 * 32 + 28,	// several logical processors per package
	X86_X64_CAP_AMD_CMP_LEGACY = 2 * 32 + 1,	// AMD: cores reported as packages
	X86_X64_CAP_AMD_MP = 3 * 32 + 19	// AMD: multi-processor capable
};

// What CPUID says about one processor.
struct x86_x64_CpuInfo
{
	size_t vendor;	// x86_x64_Vendors
	size_t family;
	size_t model;
	u32 caps[4];	// a word whose leaf is not supported stays 0
	char identifier[49];	// at most 48 characters and the terminator
};

// Decodes vendor, signature, capabilities and the name text. Missing leaves
// are reported (ERR::CPU_FEATURE_MISSING) and give zeroes; an unknown vendor is
// reported (ERR::CPU_UNKNOWN_VENDOR) and counts as neither Intel nor AMD.
x86_x64_CpuInfo x86_x64_Identify(const x86_x64_CpuidSource& cpuid);

// Whether the capability bit is set in info; an index of 128 or more is
// reported as an invalid parameter and answers false.
bool x86_x64_HasCap(const x86_x64_CpuInfo& info, x86_x64_Cap cap);

// Removes the marks "(tm)", "(TM)", "(R)", "CPU " and runs of ten blanks from a
// brand text in place, each until none is left.
void x86_x64_CleanBrandString(char* text);

// This processor (x86_x64_Identify of x86_x64_ProcessorCpuid, once).
const x86_x64_CpuInfo& x86_x64_Info();
size_t x86_x64_Vendor();
size_t x86_x64_Family();
size_t x86_x64_Model();
void x86_x64_caps(u32* ecx1, u32* edx1, u32* ecx81, u32* edx81);
bool x86_x64_cap(x86_x64_Cap cap);
const char* cpu_IdentifierString();

// The initial APIC id of the processor running the caller (ebx bits 24-31 of
// leaf 1, read without the support check).
u8 x86_x64_ApicId();

// Time-stamp counter ticks per second, measured anew on each call (10 to 40 ms
// at real-time priority); -1 without a time-stamp counter.
double x86_x64_ClockFrequency();

// The mean of the middle half of the samples (indices n/4 up to, not including,
// 3n/4 after sorting); sorts samples in place.
double x86_x64_MeanOfMiddleHalf(double* samples, size_t n);

void x86_x64_DebugBreak();

// Executes CPUID leaf 1 only to serialise instruction execution.
void cpu_Serialize();

// For its lifetime, runs the calling thread under the real-time first-in-
// first-out policy at the given priority; restores the previous policy and
// parameters when it goes. A refused request leaves the thread as it was.
class ScopedSetPriority
{
public:
	explicit ScopedSetPriority(int priority);
	~ScopedSetPriority();
	ScopedSetPriority(const ScopedSetPriority&) = delete;
	ScopedSetPriority& operator=(const ScopedSetPriority&) = delete;

private:
	int m_OldPolicy;
	int m_OldPriority;
};

#endif

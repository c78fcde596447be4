/*
 * Turns raw CPUID answers into one x86_x64_CpuInfo and measures the time-stamp counter against the
 * timer. Queries pass through x86_x64_CpuidSource::Query, which checks the leaf before running the
 * instruction; the decoders fill the record in a fixed order, since later ones read fields set by
 * earlier ones. The queries for this processor share s_info, filled through ModuleInit before it
 * is read. ProcessorInstruction bypasses the check and is also called directly where the answer
 * must come from the processor running at that moment.
 */
#include "lib/sysdep/arch/x86_x64/x86_x64.h"

#include <algorithm>
#include <cpuid.h>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <x86intrin.h>

#include "lib/debug.h"
#include "lib/module_init.h"
#include "lib/secure_crt.h"
#include "lib/status.h"
#include "lib/sysdep/cpu.h"
#include "lib/timer.h"

x86_x64_CpuidSource::x86_x64_CpuidSource(x86_x64_CpuidInstruction instruction, bool onProcessor)
	: m_Instruction(std::move(instruction)), m_OnProcessor(onProcessor)
{
	// Leaf 0 and leaf 0x80000000 answer in eax with the highest leaf of their range. Both go
	// straight to the instruction because Query needs these limits first.
	x86_x64_CpuidRegs regs = { 0, 0, 0, 0 };
	m_Instruction(regs);
	m_MaxStandardLeaf = regs.eax;
	regs = { 0x80000000u, 0, 0, 0 };
	m_Instruction(regs);
	m_MaxExtendedLeaf = regs.eax;
}

bool x86_x64_CpuidSource::Query(x86_x64_CpuidRegs* regs) const
{
	const u32 leaf = regs->eax;
	if (leaf > m_MaxExtendedLeaf)
		return false;
	if (leaf < 0x80000000u && leaf > m_MaxStandardLeaf)
		return false;
	m_Instruction(*regs);
	return true;
}

static void ProcessorInstruction(x86_x64_CpuidRegs& regs)
{
	__cpuid_count(regs.eax, regs.ecx, regs.eax, regs.ebx, regs.ecx, regs.edx);
}

const x86_x64_CpuidSource& x86_x64_ProcessorCpuid()
{
	// Built on the first call; C++ makes the initialisation of a local static happen once even
	// when threads race here.
	static const x86_x64_CpuidSource source(ProcessorInstruction, true);
	return source;
}

bool x86_x64_cpuid(x86_x64_CpuidRegs* regs)
{
	return x86_x64_ProcessorCpuid().Query(regs);
}

//-----------------------------------------------------------------------------
// Identification

static size_t DecodeVendor(const x86_x64_CpuidSource& cpuid)
{
	x86_x64_CpuidRegs regs = { 0, 0, 0, 0 };
	if (!cpuid.Query(&regs))
	{
		DEBUG_WARN_ERR(ERR::CPU_FEATURE_MISSING);
		regs = { 0, 0, 0, 0 };
	}
	char text[13];
	// The twelve vendor letters lie in ebx, edx, ecx, in that order. A missing leaf gives an empty
	// text, which matches neither name and is therefore reported as an unknown vendor too.
	memcpy(text + 0, &regs.ebx, 4);
	memcpy(text + 4, &regs.edx, 4);
	memcpy(text + 8, &regs.ecx, 4);
	text[12] = '\0';
	if (!strcmp(text, "AuthenticAMD"))
		return X86_X64_VENDOR_AMD;
	if (!strcmp(text, "GenuineIntel"))
		return X86_X64_VENDOR_INTEL;
	DEBUG_WARN_ERR(ERR::CPU_UNKNOWN_VENDOR);
	return X86_X64_VENDOR_UNKNOWN;
}

static void DecodeSignature(const x86_x64_CpuidSource& cpuid, x86_x64_CpuInfo& info)
{
	x86_x64_CpuidRegs regs = { 1, 0, 0, 0 };
	if (!cpuid.Query(&regs))
		DEBUG_WARN_ERR(ERR::CPU_FEATURE_MISSING);
	// After a failed query eax still holds the leaf number 1, whose bits from 4 up are clear, so
	// family and model become 0.
	const u32 signature = regs.eax;
	info.model = (signature >> 4) & 0xF;
	info.family = (signature >> 8) & 0xF;
	const size_t extendedModel = (signature >> 16) & 0xF;
	const size_t extendedFamily = (signature >> 20) & 0xFF;
	// Kept because the next step changes info.family, while the model rule still depends on the
	// base value. Signature 0x00800F11 has base family 15 and extended family 8, giving family 23.
	const size_t baseFamily = info.family;
	if (baseFamily == 0xF)
		info.family += extendedFamily;
	// The extended model supplies the high four bits: an Intel signature of 0x000306A9 has family
	// 6, model 10 and extended model 3, giving 10 + 48 = 58.
	if (baseFamily == 0xF || (info.vendor == X86_X64_VENDOR_INTEL && info.family == 6))
		info.model += extendedModel << 4;
}

static void DecodeCaps(const x86_x64_CpuidSource& cpuid, x86_x64_CpuInfo& info)
{
	x86_x64_CpuidRegs regs = { 1, 0, 0, 0 };
	if (cpuid.Query(&regs))
	{
		info.caps[0] = regs.ecx;
		info.caps[1] = regs.edx;
	}
	regs = { 0x80000001u, 0, 0, 0 };
	if (cpuid.Query(&regs))
	{
		info.caps[2] = regs.ecx;
		info.caps[3] = regs.edx;
	}
}

static void RemoveAll(char* text, const char* mark)
{
	const size_t length = strlen(mark);
	// Each search restarts at the beginning, so a mark formed by closing a gap is found as well.
	// The ranges overlap, hence memmove, and the extra byte carries the terminator along.
	for (char* found; (found = strstr(text, mark)) != nullptr;)
		memmove(found, found + length, strlen(found + length) + 1);
}

void x86_x64_CleanBrandString(char* text)
{
	RemoveAll(text, "(tm)");
	RemoveAll(text, "(TM)");
	RemoveAll(text, "(R)");
	RemoveAll(text, "CPU ");
	RemoveAll(text, "          ");
}

static void DecodeIdentifier(const x86_x64_CpuidSource& cpuid, x86_x64_CpuInfo& info)
{
	char* text = info.identifier;
	// The three leaves fill at most 48 bytes, so the zero in the 49th always ends the text.
	memset(text, 0, sizeof(info.identifier));
	bool allSupported = true;
	for (u32 i = 0; i < 3; i++)
	{
		x86_x64_CpuidRegs regs = { 0x80000002u + i, 0, 0, 0 };
		if (!cpuid.Query(&regs))
		{
			allSupported = false;
			continue;
		}
		// Relies on the register fields lying in the order eax, ebx, ecx, edx without padding,
		// which is the order of the text.
		memcpy(text + i * 16, &regs, 16);
	}

	if (allSupported && strncmp(text, "Unknow", 6) != 0)
	{
		x86_x64_CleanBrandString(text);
		return;
	}

	// Without a usable brand text the name is picked from family and model. When no case matches,
	// whatever the leaves delivered stays in place.
	const char* chosen = nullptr;
	if (info.vendor == X86_X64_VENDOR_INTEL && info.family == 6)
	{
		if (info.model == 1)
			chosen = "Intel Pentium Pro";
		else if (info.model == 3 || info.model == 5)
			chosen = "Intel Pentium II";
		else if (info.model == 6)
			chosen = "Intel Celeron";
		else
			chosen = "Intel Pentium III";
	}
	else if (info.vendor == X86_X64_VENDOR_AMD && info.family == 6)
	{
		if (info.model == 3 || info.model == 7)
			chosen = "AMD Duron";
		else if (info.model <= 5)
			chosen = "AMD Athlon";
		else
			chosen = x86_x64_HasCap(info, X86_X64_CAP_AMD_MP) ? "AMD Athlon MP" : "AMD Athlon XP";
	}
	else if (info.vendor == X86_X64_VENDOR_UNKNOWN)
		chosen = "Unknown, non-Intel/AMD";
	if (chosen)
		strcpy_s(text, sizeof(info.identifier), chosen);
}

x86_x64_CpuInfo x86_x64_Identify(const x86_x64_CpuidSource& cpuid)
{
	x86_x64_CpuInfo info;
	// DecodeCaps writes only the words whose leaf is supported; the others keep this zero.
	memset(&info, 0, sizeof(info));
	// The order matters: the signature needs the vendor, and the identifier needs vendor, family,
	// model and capabilities.
	info.vendor = DecodeVendor(cpuid);
	DecodeSignature(cpuid, info);
	DecodeCaps(cpuid, info);
	DecodeIdentifier(cpuid, info);
	return info;
}

bool x86_x64_HasCap(const x86_x64_CpuInfo& info, x86_x64_Cap cap)
{
	const size_t index = (size_t)cap;
	if (index >= 128)
	{
		DEBUG_WARN_ERR(ERR::INVALID_PARAMETER);
		return false;
	}
	// X86_X64_CAP_AMD_MP is 3 * 32 + 19 = 115, so it reads word 3, bit 19.
	return (info.caps[index / 32] >> (index % 32)) & 1;
}

static ModuleInitState s_infoInitState;
static x86_x64_CpuInfo s_info;

static Status InitInfo()
{
	s_info = x86_x64_Identify(x86_x64_ProcessorCpuid());
	return INFO::OK;
}

const x86_x64_CpuInfo& x86_x64_Info()
{
	ModuleInit(&s_infoInitState, InitInfo);
	return s_info;
}

size_t x86_x64_Vendor()
{
	return x86_x64_Info().vendor;
}

size_t x86_x64_Family()
{
	return x86_x64_Info().family;
}

size_t x86_x64_Model()
{
	return x86_x64_Info().model;
}

void x86_x64_caps(u32* ecx1, u32* edx1, u32* ecx81, u32* edx81)
{
	const x86_x64_CpuInfo& info = x86_x64_Info();
	*ecx1 = info.caps[0];
	*edx1 = info.caps[1];
	*ecx81 = info.caps[2];
	*edx81 = info.caps[3];
}

bool x86_x64_cap(x86_x64_Cap cap)
{
	return x86_x64_HasCap(x86_x64_Info(), cap);
}

const char* cpu_IdentifierString()
{
	return x86_x64_Info().identifier;
}

u8 x86_x64_ApicId()
{
	// Asked afresh on each call, because the answer changes when the thread moves to another
	// processor.
	x86_x64_CpuidRegs regs = { 1, 0, 0, 0 };
	ProcessorInstruction(regs);
	return (u8)(regs.ebx >> 24);
}

//-----------------------------------------------------------------------------
// Clock

double x86_x64_MeanOfMiddleHalf(double* samples, size_t n)
{
	std::sort(samples, samples + n);
	// With 16 samples this keeps indices 4 to 11, dropping the four lowest and four highest. A
	// single sample gives an empty range and is returned as it is.
	const size_t lo = n / 4, hi = 3 * n / 4;
	if (hi <= lo)
		return n ? samples[0] : 0.0;
	double sum = 0.0;
	for (size_t i = lo; i < hi; i++)
		sum += samples[i];
	return sum / (double)(hi - lo);
}

double x86_x64_ClockFrequency()
{
	if (!x86_x64_cap(X86_X64_CAP_TSC))
		return -1.0;

	// Samples taken while another thread runs in between would be too low.
	ScopedSetPriority priority(sched_get_priority_max(SCHED_FIFO) - 1);

	double samples[16];
	const size_t numSamples = timer_Resolution() >= 1e-3 ? 8 : 16;
	for (size_t i = 0; i < numSamples; i++)
	{
		// Start on a fresh timer tick, so that the interval is not shortened by
		// the unknown part of a tick already under way.
		double t1;
		u64 c1;
		const double t0 = timer_Time();
		do
		{
			// Time and counter are read back to back, so that both ends of the interval describe
			// nearly the same moment.
			t1 = timer_Time();
			c1 = x86_x64_rdtsc();
		} while (t1 == t0);

		double t2;
		u64 c2;
		do
		{
			t2 = timer_Time();
			c2 = x86_x64_rdtsc();
		} while (t2 - t1 < 1e-3);

		// 3,000,000 ticks over 0.001 s give 3e9 per second. Dividing by the measured time, not the
		// nominal millisecond, allows for the loop overshooting.
		samples[i] = (double)(i64)(c2 - c1) / (t2 - t1);
	}
	return x86_x64_MeanOfMiddleHalf(samples, numSamples);
}

void x86_x64_DebugBreak()
{
	__asm__ __volatile__("int3");
}

void cpu_Serialize()
{
	x86_x64_CpuidRegs regs = { 1, 0, 0, 0 };
	// The answer is dropped; CPUID lets earlier instructions complete before later ones start.
	ProcessorInstruction(regs);
}

ScopedSetPriority::ScopedSetPriority(int priority)
{
	sched_param param;
	// The old policy and priority must be read before the change, as the destructor has no other
	// record of them.
	pthread_getschedparam(pthread_self(), &m_OldPolicy, &param);
	m_OldPriority = param.sched_priority;
	param.sched_priority = priority;
	// Refused without the right to real-time scheduling: the measurement then
	// runs at normal priority.
	(void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

ScopedSetPriority::~ScopedSetPriority()
{
	sched_param param;
	param.sched_priority = m_OldPriority;
	// Acts on the calling thread, so the object must be destroyed on the thread that made it.
	pthread_setschedparam(pthread_self(), m_OldPolicy, &param);
}

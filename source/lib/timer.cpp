/*
 * Turns wall-clock readings into seconds since a latched start and passes them through a guard
 * shared by all threads. Resolution measurement and ScopeTimer build on that clock, while timer
 * clients sum time-stamp counter cycles instead and wait in a linked list until their totals are
 * printed. The start must be latched before the first reading.
 */
#include "lib/timer.h"

#include <cstring>
#include <sstream>
#include <sys/time.h>

#include "lib/debug.h"
#include "lib/module_init.h"
#include "lib/sysdep/cpu.h"

static struct timeval s_start;

void timer_LatchStartTime()
{
	gettimeofday(&s_start, nullptr);
}

// The highest value returned so far, kept as the bit pattern of a double so
// that it can be replaced by a 64-bit compare-and-swap.
static volatile i64 s_highest;

// Copies the bit pattern; a cast would convert the value, turning 1.5 into 1.
static i64 BitsFromDouble(double d)
{
	i64 bits;
	memcpy(&bits, &d, sizeof(bits));
	return bits;
}

static double DoubleFromBits(i64 bits)
{
	double d;
	memcpy(&d, &bits, sizeof(d));
	return d;
}

double timer_internal::Monotonic(double t)
{
	for (;;)
	{
		const i64 highestBits = s_highest;
		const double highest = DoubleFromBits(highestBits);
		if (highest > t)
			return highest;
		// The swap fails if another thread changed s_highest since it was read; the loop then
		// compares t with the newer value. With 5.0 stored, 4.9 returns 5.0, and 5.1 is stored and
		// returned.
		if (cpu_CAS64(&s_highest, highestBits, BitsFromDouble(t)))
			return t;
	}
}

double timer_Time()
{
	const struct timeval& start = s_start;
	ENSURE(start.tv_sec || start.tv_usec);

	struct timeval now;
	gettimeofday(&now, nullptr);
	// The microsecond difference may be negative: from 10.9 s to 12.1 s gives 2 - 0.8 = 1.2.
	const double t = double(now.tv_sec - start.tv_sec) + double(now.tv_usec - start.tv_usec) * 1e-6;
	return timer_internal::Monotonic(t);
}

static ModuleInitState s_resolutionInitState;
static double s_resolution;

static Status InitResolution()
{
	const double t0 = timer_Time();
	double t1, t2;
	// Waits for the clock to step, so that the second loop times a whole step and not the rest of
	// one already begun.
	do
		t1 = timer_Time();
	while (t1 == t0);
	do
		t2 = timer_Time();
	while (t2 == t1);
	s_resolution = t2 - t1;
	return INFO::OK;
}

double timer_Resolution()
{
	ModuleInit(&s_resolutionInitState, InitResolution);
	return s_resolution;
}

static std::wstring NumberWithUnit(double value, const wchar_t* unit)
{
	std::wstringstream ss;
	ss << value << unit;
	return ss.str();
}

std::wstring StringForSeconds(double seconds)
{
	// The bounds are strict: exactly 1.0 prints as 1000 ms.
	if (seconds > 1.0)
		return NumberWithUnit(seconds, L" s");
	if (seconds > 0.001)
		return NumberWithUnit(seconds * 1e3, L" ms");
	return NumberWithUnit(seconds * 1e6, L" us");
}

std::wstring StringForCycles(i64 cycles)
{
	const double c = (double)cycles;
	if (cycles > 10000000000LL)
		return NumberWithUnit(c * 1e-9, L" Gc");
	if (cycles > 10000000LL)
		return NumberWithUnit(c * 1e-6, L" Mc");
	if (cycles > 10000LL)
		return NumberWithUnit(c * 1e-3, L" kc");
	return NumberWithUnit(c, L" c");
}

void TimerUnit::SetFromTimer()
{
	m_cycles = (i64)x86_x64_rdtsc();
}

std::wstring TimerUnit::ToString() const
{
	ENSURE(m_cycles >= 0);
	return StringForCycles(m_cycles);
}

// Only touched during static initialisation and shut-down, on one thread.
static TimerClient* s_clients;
static size_t numClients;

TimerClient* timer_AddClient(TimerClient* client, const wchar_t* description)
{
	client->sum.SetToZero();
	client->description = description;
	client->num_calls = 0;

	client->next = s_clients;
	s_clients = client;
	numClients++;
	return client;
}

void timer_DisplayClientTotals()
{
	debug_printf(L"TIMER TOTALS (%lu clients)\n", (unsigned long)numClients);
	debug_printf(L"-----------------------------------------------------\n");

	while (s_clients)
	{
		// Count and list must run out together. Each client is unlinked before it is printed, so a
		// second call finds an empty list.
		ENSURE(numClients != 0);
		numClients--;
		TimerClient* client = s_clients;
		s_clients = client->next;
		client->next = nullptr;

		const std::wstring duration = client->sum.ToString();
		debug_printf(L"  %ls: %ls (%lux)\n", client->description, duration.c_str(), (unsigned long)client->num_calls);
	}

	debug_printf(L"-----------------------------------------------------\n");
}

ScopeTimer::ScopeTimer(const wchar_t* description)
	: m_t0(timer_Time()), m_description(description)
{
}

ScopeTimer::~ScopeTimer()
{
	// Read first, so that formatting and printing are not part of the measured time.
	const double t1 = timer_Time();
	const std::wstring elapsed = StringForSeconds(t1 - m_t0);
	debug_printf(L"TIMER| %ls: %ls\n", m_description, elapsed.c_str());
}

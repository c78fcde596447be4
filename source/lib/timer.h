#ifndef INCLUDED_TIMER
#define INCLUDED_TIMER

// The program's single clock, and two reporting aids built on it.
//
// timer_Time gives seconds since start-up and never goes backwards, on any
// thread (a lock-free guard keeps the highest value returned so far).
// ScopeTimer prints how long a block took (under the debug tag "TIMER").
// Timer clients are named totals of processor cycles that timed sections add
// to; their table is printed at shut-down by timer_DisplayClientTotals.

#include <string>

#include "lib/types.h"

// Records the current wall-clock time as the start. Call once, first thing at
// start-up, before any timer_Time.
void timer_LatchStartTime();

// Seconds since the latched start. Never less than a value returned before,
// also when the wall clock is set back (it then stands still until real time
// passes the highest value). Called before the latch, it reports a failed
// check and counts from the epoch.
double timer_Time();

// The smallest observed step of timer_Time, in seconds. The first call
// measures it (once, thread-safely); later calls return the same value.
double timer_Resolution();

// "2.5 s", "2.5 ms", "1000 us": seconds above 1 in s, above 0.001 in ms, else
// in us, written with the stream defaults (six significant digits).
std::wstring StringForSeconds(double seconds);

// A signed count of processor cycles (the time-stamp counter).
class TimerUnit
{
public:
	TimerUnit() : m_cycles(0) {}

	void SetToZero()
	{
		m_cycles = 0;
	}

	// The processor's current time-stamp counter.
	void SetFromTimer();

	// Adds t1 - t0.
	void AddDifference(TimerUnit t0, TimerUnit t1)
	{
		m_cycles += t1.m_cycles - t0.m_cycles;
	}

	void Subtract(TimerUnit t)
	{
		m_cycles -= t.m_cycles;
	}

	i64 GetCycles() const
	{
		return m_cycles;
	}

	// StringForCycles of the count; a negative count is a failed check.
	std::wstring ToString() const;

private:
	i64 m_cycles;
};

// "10000 c", "10.001 kc", "12 Mc", "15 Gc": above 10^10 in Gc, above 10^7 in Mc,
// above 10^4 in kc, else in c; same number format as StringForSeconds.
std::wstring StringForCycles(i64 cycles);

// A named total of cycles. Statically allocated by its user; the description
// is not copied and must outlive the client.
struct TimerClient
{
	TimerUnit sum;
	const wchar_t* description;
	TimerClient* next;
	unsigned num_calls;
};

// Sets the client's total to 0, stores the description, puts the client at
// the front of the list and returns it. Call during static initialisation (or
// on one thread before timer_DisplayClientTotals).
TimerClient* timer_AddClient(TimerClient* client, const wchar_t* description);

// Prints "TIMER TOTALS (n clients)" and one line per client (most recently
// added first) through debug_printf, and empties the list.
void timer_DisplayClientTotals();

// Adds the cycles between its construction and its destruction (also by an
// exception) to a client, and counts one call. Not atomic: a client belongs
// to code that runs on one thread at a time.
class TimerAccrue
{
public:
	explicit TimerAccrue(TimerClient* client)
		: m_client(client)
	{
		m_start.SetFromTimer();
	}

	~TimerAccrue()
	{
		TimerUnit end;
		end.SetFromTimer();
		m_client->sum.AddDifference(m_start, end);
		m_client->num_calls++;
	}

	TimerAccrue(const TimerAccrue&) = delete;
	TimerAccrue& operator=(const TimerAccrue&) = delete;

private:
	TimerUnit m_start;
	TimerClient* m_client;
};

// Defines a static client named `id` with the description L"id":
//   TIMER_ADD_CLIENT(tc_png_decode);
//   ... { TIMER_ACCRUE(tc_png_decode); decode(); }
#define TIMER_CAT2_(a, b) a##b
#define TIMER_CAT_(a, b) TIMER_CAT2_(a, b)
#define TIMER_ADD_CLIENT(id) \
	static TimerClient TIMER_CAT_(id, _storage_); \
	static TimerClient* const id = timer_AddClient(&TIMER_CAT_(id, _storage_), TIMER_CAT_(L, #id))
#define TIMER_ACCRUE(client) TimerAccrue TIMER_CAT_(timerAccrue_, __LINE__)(client)

// Prints "TIMER| <description>: <StringForSeconds of the elapsed time>" when it
// goes out of scope (shown only while the "TIMER" debug tag is enabled).
class ScopeTimer
{
public:
	explicit ScopeTimer(const wchar_t* description);
	~ScopeTimer();

	ScopeTimer(const ScopeTimer&) = delete;
	ScopeTimer& operator=(const ScopeTimer&) = delete;

private:
	double m_t0;
	const wchar_t* m_description;
};

namespace timer_internal
{
	// The monotonic guard of timer_Time over a raw reading t: returns t, or
	// the highest value returned so far when that is greater. Exposed so that
	// a clock that goes back can be simulated.
	double Monotonic(double t);
}

#endif

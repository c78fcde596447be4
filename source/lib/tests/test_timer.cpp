/*
 * Checks how durations and cycle counts become text, that the clock does not run backwards, and
 * what the client totals and ScopeTimer print. The clock's highest value, the list of clients and
 * the debug tags outlive a single test, so the tests can affect one another through them. A test
 * that adds a client therefore displays the totals before it ends, which empties the list.
 */
#include <string>

#include <gtest/gtest.h>

#include "lib/debug.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/timer.h"

namespace {

class TimerTest : public testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		// Latched once per process: a later latch would make the clock stand
		// still until real time caught up with what it already returned.
		static const bool latched = (timer_LatchStartTime(), true);
		(void)latched;
	}
};

TEST_F(TimerTest, StringForSecondsPicksUnitAndShortestNumber)
{
	const struct
	{
		double seconds;
		const wchar_t* expected;
	} cases[] = {
		{ 2.5, L"2.5 s" },
		{ 0.0025, L"2.5 ms" },
		{ 0.001, L"1000 us" },	// not above 0.001, so still microseconds
		{ 1.0, L"1000 ms" },	// not above 1
		{ 123.4567891, L"123.457 s" },
		{ 0.0, L"0 us" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.expected, StringForSeconds(c.seconds)) << c.seconds;
}

TEST_F(TimerTest, StringForCyclesPicksUnit)
{
	// A unit is kept up to and including 10000 of it: 10001 cycles already read 10.001 kc, while
	// 10000000 still read 10000 kc.
	const struct
	{
		i64 cycles;
		const wchar_t* expected;
	} cases[] = {
		{ 10000, L"10000 c" },
		{ 10001, L"10.001 kc" },
		{ 10000000, L"10000 kc" },
		{ 12000000, L"12 Mc" },
		{ 10000000000LL, L"10000 Mc" },
		{ 15000000000LL, L"15 Gc" },
		{ 0, L"0 c" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.expected, StringForCycles(c.cycles)) << c.cycles;
}

TEST_F(TimerTest, TimeNeverDecreasesEvenWhenTheClockGoesBack)
{
	double previous = timer_Time();
	for (int i = 0; i < 10000; ++i)
	{
		const double t = timer_Time();
		ASSERT_GE(t, previous);
		previous = t;
	}

	// A reading below the highest so far (the wall clock was set back) gives
	// the highest value instead, until real time passes it.
	const double ahead = timer_Time() + 0.02;
	// The first call raises the highest value to 20 ms ahead, and the second, a full second lower,
	// must return it unchanged. A longer lead would make the clock stand still for longer in the
	// tests that follow.
	EXPECT_EQ(ahead, timer_internal::Monotonic(ahead));
	EXPECT_EQ(ahead, timer_internal::Monotonic(ahead - 1.0));
	EXPECT_GE(timer_Time(), ahead);
}

TEST_F(TimerTest, ResolutionIsASmallPositiveStepMeasuredOnce)
{
	const double resolution = timer_Resolution();
	EXPECT_GT(resolution, 0.0);
	EXPECT_LT(resolution, 0.01);
	EXPECT_EQ(resolution, timer_Resolution());
}

TEST_F(TimerTest, ClientTotalsListNewestFirstAndEmptyTheList)
{
	// Static, so that the list's pointer stays valid even if an ASSERT ends the test before the
	// list is emptied.
	static TimerClient first;
	timer_AddClient(&first, L"test_first");
	EXPECT_EQ(0, first.sum.GetCycles());
	// The macro form, as users write it (registered when first reached here).
	TIMER_ADD_CLIENT(test_second);
	for (int i = 0; i < 2; ++i)
	{
		TIMER_ACCRUE(test_second);
	}
	EXPECT_EQ(2u, test_second->num_calls);
	EXPECT_GE(test_second->sum.GetCycles(), 0);

	testing::internal::CaptureStdout();
	timer_DisplayClientTotals();
	const std::string table = testing::internal::GetCapturedStdout();

	const std::string rule(53, '-');
	EXPECT_EQ(0u, table.find("TIMER TOTALS (")) << table;
	EXPECT_NE(std::string::npos, table.find(" clients)\n" + rule + "\n")) << table;
	const size_t secondLine = table.find("  test_second: ");
	const size_t firstLine = table.find("  test_first: 0 c (0x)\n");
	ASSERT_NE(std::string::npos, secondLine) << table;
	ASSERT_NE(std::string::npos, firstLine) << table;
	EXPECT_LT(secondLine, firstLine);
	EXPECT_NE(std::string::npos, table.find(" (2x)\n", secondLine)) << table;
	EXPECT_EQ(table.size() - rule.size() - 1, table.rfind(rule));

	testing::internal::CaptureStdout();
	timer_DisplayClientTotals();
	EXPECT_EQ("TIMER TOTALS (0 clients)\n" + rule + "\n" + rule + "\n", testing::internal::GetCapturedStdout());
}

TEST_F(TimerTest, AccrualSurvivesAnException)
{
	static TimerClient client;
	timer_AddClient(&client, L"test_exception");
	try
	{
		// The accrual happens when the scope is left, so unwinding from the throw must still count
		// the call.
		TIMER_ACCRUE(&client);
		throw 1;
	}
	catch (int)
	{
	}
	EXPECT_EQ(1u, client.num_calls);

	// Run only to empty the client list; the captured output is dropped.
	testing::internal::CaptureStdout();
	timer_DisplayClientTotals();
	testing::internal::GetCapturedStdout();
}

TEST_F(TimerTest, NegativeTotalIsAFailedCheck)
{
	TimerUnit t0, t1;
	t0.SetFromTimer();
	t1.SetFromTimer();
	TimerUnit negative;
	// The readings lie close together, so taking off the whole of t1 leaves a total below zero,
	// which ToString then checks.
	negative.AddDifference(t1, t0);
	negative.Subtract(t1);
	test_ClearDisplayedErrors();
	negative.ToString();
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"\"m_cycles >= 0\""));
	test_ClearDisplayedErrors();
}

TEST_F(TimerTest, ScopeTimerPrintsOnlyWithTheTimerTag)
{
	debug_filter_remove(L"TIMER");
	testing::internal::CaptureStdout();
	{
		// The timer prints when it goes out of scope, so the inner block must close before the
		// output is read.
		ScopeTimer timer(L"hidden");
	}
	EXPECT_EQ("", testing::internal::GetCapturedStdout());

	debug_filter_add(L"TIMER");
	testing::internal::CaptureStdout();
	{
		ScopeTimer timer(L"shown");
	}
	const std::string line = testing::internal::GetCapturedStdout();
	debug_filter_remove(L"TIMER");
	EXPECT_EQ(0u, line.find("TIMER| shown: ")) << line;
	EXPECT_EQ('\n', line.back());
}

}	// namespace

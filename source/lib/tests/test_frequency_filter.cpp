#include <cmath>

#include <gtest/gtest.h>

#include "lib/frequency_filter.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

const double resolution = 1e-6;

// Feeds events at a constant rate, starting just after time, and returns the
// time of the last one.
double FeedConstantRate(IFrequencyFilter& filter, double time, double frequency, int events)
{
	for (int i = 1; i <= events; ++i)
		filter.Update(time + i / frequency);
	return time + events / frequency;
}

TEST(FrequencyFilter, StartsAtTheExpectedFrequency)
{
	PIFrequencyFilter filter = CreateFrequencyFilter(resolution, 30.7);
	EXPECT_EQ(30.7, filter->SmoothedFrequency());
	EXPECT_EQ(30, filter->StableFrequency());
}

TEST(FrequencyFilter, ConvergesToAConstantRate)
{
	PIFrequencyFilter filter = CreateFrequencyFilter(resolution, 30.0);
	double t = 1.0;
	filter->Update(t);

	t = FeedConstantRate(*filter, t, 60.0, 200);
	EXPECT_NEAR(60.0, filter->SmoothedFrequency(), 0.01);
	const int stable = filter->StableFrequency();
	EXPECT_NEAR(60, stable, 3);

	// Once within the band, the figure no longer moves.
	for (int i = 0; i < 100; ++i)
	{
		t = FeedConstantRate(*filter, t, 60.0, 1);
		ASSERT_EQ(stable, filter->StableFrequency());
	}
}

TEST(FrequencyFilter, FollowsALastingChangeButNearlyIgnoresASpike)
{
	PIFrequencyFilter filter = CreateFrequencyFilter(resolution, 60.0);
	double t = 1.0;
	filter->Update(t);
	t = FeedConstantRate(*filter, t, 60.0, 50);

	// One frame that takes four times as long.
	t += 4.0 / 60.0;
	filter->Update(t);
	t = FeedConstantRate(*filter, t, 60.0, 1);
	EXPECT_GT(filter->SmoothedFrequency(), 55.0);
	EXPECT_EQ(60, filter->StableFrequency());

	// A lasting drop to 30 is followed within a few dozen frames.
	t = FeedConstantRate(*filter, t, 30.0, 40);
	EXPECT_NEAR(30.0, filter->SmoothedFrequency(), 1.0);
	EXPECT_NEAR(30, filter->StableFrequency(), 2);
}

TEST(FrequencyFilter, StableFigureChangesOnlyOutsideItsBand)
{
	PIFrequencyFilter filter = CreateFrequencyFilter(resolution, 60.0);
	double t = 1.0;
	filter->Update(t);

	// A staircase of rates, some inside and some outside 5 % of the figure.
	const double rates[] = { 60.0, 61.5, 62.5, 58.0, 66.0, 80.0, 40.0, 41.0 };
	int changes = 0;
	for (double rate : rates)
	{
		for (int i = 0; i < 60; ++i)
		{
			const int before = filter->StableFrequency();
			t = FeedConstantRate(*filter, t, rate, 1);
			const double smoothed = filter->SmoothedFrequency();
			const int after = filter->StableFrequency();
			if (fabs(smoothed - before) > before * (double)0.05f)
			{
				ASSERT_EQ((int)(smoothed + 0.99), after) << "rate " << rate;
				changes++;
			}
			else
				ASSERT_EQ(before, after) << "rate " << rate;
		}
	}
	EXPECT_GE(changes, 3);
	EXPECT_NEAR(41, filter->StableFrequency(), 2);
}

TEST(FrequencyFilter, IntervalsWithinFourTimesTheResolutionAreNotMeasured)
{
	// Binary fractions, so that the interval is exactly 4 x resolution.
	PIFrequencyFilter filter = CreateFrequencyFilter(1.0 / 64, 30.0);
	filter->Update(1.0);
	filter->Update(1.0625);
	EXPECT_EQ(30.0, filter->SmoothedFrequency());
	filter->Update(1.125);
	EXPECT_NE(30.0, filter->SmoothedFrequency());
}

TEST(FrequencyFilter, NonPositiveResolutionIsAFailedCheck)
{
	test_ClearDisplayedErrors();
	CreateFrequencyFilter(0.0, 30.0);
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"\"resolution > 0.0\""));
	test_ClearDisplayedErrors();
}

}	// namespace

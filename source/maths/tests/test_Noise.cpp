#include <gtest/gtest.h>

#include "maths/Noise.h"

#include "lib/tests/support/TestDisplayHook.h"

#include <boost/random/mersenne_twister.hpp>

#include <cmath>

TEST(Noise, TwoDimensionalIsHalfAtLatticePointsPeriodicAndWrapsNegatives)
{
	Noise2D noise(4);
	for (int i = -4; i <= 8; ++i)
		for (int j = -4; j <= 8; ++j)
			EXPECT_EQ(0.5f, noise(i / 4.0f, j / 4.0f)) << i << ", " << j;

	bool varies = false;
	for (float x = -1.0f; x < 1.0f; x += 0.0731f)
	{
		for (float y = -1.0f; y < 1.0f; y += 0.0917f)
		{
			const float n = noise(x, y);
			ASSERT_GE(n, 0.0f);
			ASSERT_LE(n, 1.0f);
			EXPECT_NEAR(n, noise(x + 1.0f, y), 1e-4f);
			EXPECT_NEAR(n, noise(x, y + 1.0f), 1e-4f);
			EXPECT_NEAR(n, noise(x - 3.0f, y - 2.0f), 1e-4f);
			varies = varies || std::fabs(n - 0.5f) > 0.05f;
		}
	}
	EXPECT_TRUE(varies);
}

TEST(Noise, ThreeDimensionalIsPeriodicAlongEveryAxis)
{
	Noise3D noise(3, 2);
	EXPECT_EQ(0.5f, noise(1.0f / 3.0f, 2.0f / 3.0f, 0.5f));
	EXPECT_EQ(0.5f, noise(-1.0f / 3.0f, 0.0f, -0.5f));

	bool varies = false;
	for (float x = -0.5f; x < 0.5f; x += 0.113f)
	{
		for (float z = -0.5f; z < 0.5f; z += 0.097f)
		{
			const float y = x * 0.7f + 0.05f;
			const float n = noise(x, y, z);
			ASSERT_GE(n, 0.0f);
			ASSERT_LE(n, 1.0f);
			EXPECT_NEAR(n, noise(x + 1.0f, y, z), 1e-4f);
			EXPECT_NEAR(n, noise(x, y - 1.0f, z), 1e-4f);
			EXPECT_NEAR(n, noise(x, y, z + 1.0f), 1e-4f);
			varies = varies || std::fabs(n - 0.5f) > 0.05f;
		}
	}
	EXPECT_TRUE(varies);
}

// With a lattice of one point every corner has the same gradient g, and the
// noise at (t, 0) is 0.5 + 0.5 * g.X * (t - fade(t)): the gradient can be read
// back and matched to the default-seeded Mersenne Twister's draws.
TEST(Noise, GradientsComeFromTheDefaultSeededMersenneTwister)
{
	Noise2D first(1);
	Noise2D second(1);

	const float t = 0.25f;
	const float weight = t - t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
	auto gradient = [&](Noise2D& n)
	{
		return CVector2D((n(t, 0.0f) - 0.5f) / 0.5f / weight, (n(0.0f, t) - 0.5f) / 0.5f / weight);
	};
	const CVector2D g1 = gradient(first);
	const CVector2D g2 = gradient(second);

	// Other tests may have drawn before: find the first gradient among the
	// generator's early outputs; the second must be the very next draw.
	boost::random::mt19937 reference;
	std::vector<CVector2D> expected;
	for (int k = 0; k < 100000; ++k)
	{
		const float a = (float)reference() * (1.0f / 4294967296.0f) * 6.28318530717958647692f;
		expected.push_back(CVector2D(std::cos(a), std::sin(a)));
	}
	int found = -1;
	for (size_t k = 0; k + 1 < expected.size() && found < 0; ++k)
		if (std::fabs(expected[k].X - g1.X) < 1e-4f && std::fabs(expected[k].Y - g1.Y) < 1e-4f)
			found = (int)k;
	ASSERT_GE(found, 0) << "no early draw of the generator gives the gradient (" << g1.X << ", " << g1.Y << ")";
	EXPECT_NEAR(expected[found + 1].X, g2.X, 1e-4f);
	EXPECT_NEAR(expected[found + 1].Y, g2.Y, 1e-4f);
}

TEST(Noise, LatticeSizesBelowOneAreReportedAndTakenAsOne)
{
	test_ClearDisplayedErrors();
	Noise2D flat(0);
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"size >= 1"));
	EXPECT_EQ(0.5f, flat(3.0f, -2.0f));	// no division by zero

	Noise3D flat3(2, -1);
	EXPECT_EQ(2u, test_DisplayedErrors().size());
	EXPECT_EQ(0.5f, flat3(0.5f, 0.5f, 7.0f));
	test_ClearDisplayedErrors();
}

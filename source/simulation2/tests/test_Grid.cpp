#include <gtest/gtest.h>

#include "simulation2/helpers/Grid.h"

#include "lib/tests/support/TestDisplayHook.h"

TEST(Grid, NewGridsAreZeroAndStoredRowByRow)
{
	Grid<u8> g(3, 2);
	ASSERT_NE(nullptr, g.m_Data);
	for (int i = 0; i < 6; ++i)
		EXPECT_EQ(0, g.m_Data[i]);
	EXPECT_EQ(0u, g.m_DirtyID);

	g.set(2, 1, 42);
	EXPECT_EQ(42, g.m_Data[5]);
	EXPECT_EQ(42, g.get(2, 1));
	g.get(1, 0) = 7;
	EXPECT_EQ(7, g.m_Data[1]);

	Grid<u32> wide(2, 2);
	wide.set(1, 1, 0xDEADBEEF);
	EXPECT_EQ(0xDEADBEEFu, wide.m_Data[3]);

	// A zero width with a non-zero height holds an empty array; an empty size none.
	Grid<u16> thin(0, 5);
	EXPECT_NE(nullptr, thin.m_Data);
	Grid<bool> none(0, 0);
	EXPECT_EQ(nullptr, none.m_Data);
}

TEST(Grid, AssignmentAndCopiesAreDeep)
{
	Grid<u16> a(4, 3);
	a.set(3, 2, 1000);
	a.m_DirtyID = 17;

	// Self-assignment changes nothing (through a reference, as code that
	// assigns one grid to another meets it).
	const Grid<u16>& same = a;
	a = same;
	EXPECT_EQ(1000, a.get(3, 2));
	EXPECT_EQ(17u, a.m_DirtyID);

	Grid<u16> b(1, 1);
	b = a;
	EXPECT_EQ(4, b.m_W);
	EXPECT_EQ(3, b.m_H);
	EXPECT_EQ(17u, b.m_DirtyID);
	EXPECT_EQ(1000, b.get(3, 2));
	EXPECT_NE(a.m_Data, b.m_Data);
	b.set(3, 2, 5);
	EXPECT_EQ(1000, a.get(3, 2));

	const Grid<u16> c(a);
	EXPECT_EQ(1000, c.get(3, 2));
	EXPECT_NE(a.m_Data, c.m_Data);

	// A grid without an array gives a grid without an array.
	b = Grid<u16>();
	EXPECT_EQ(nullptr, b.m_Data);
	EXPECT_EQ(0, b.m_W);
}

TEST(SparseGrid, AllocatesOnlyTheBucketsTouched)
{
	SparseGrid<u32> g(17, 16);
	EXPECT_EQ(2, g.m_BW);
	EXPECT_EQ(1, g.m_BH);
	EXPECT_EQ(nullptr, g.m_Data[0]);
	EXPECT_EQ(nullptr, g.m_Data[1]);

	// Reading an untouched cell allocates its bucket, zero-filled.
	EXPECT_EQ(0u, g.get(16, 0));
	EXPECT_EQ(nullptr, g.m_Data[0]);
	ASSERT_NE(nullptr, g.m_Data[1]);
	for (int k = 0; k < 256; ++k)
		EXPECT_EQ(0u, g.m_Data[1][k]);

	// Cell (i, j) is element (j % 16) * 16 + (i % 16) of bucket (i / 16, j / 16).
	g.set(16, 15, 99);
	EXPECT_EQ(99u, g.m_Data[1][15 * 16 + 0]);
	g.set(3, 2, 5);
	ASSERT_NE(nullptr, g.m_Data[0]);
	EXPECT_EQ(5u, g.m_Data[0][2 * 16 + 3]);

	g.reset();
	EXPECT_EQ(nullptr, g.m_Data[0]);
	EXPECT_EQ(nullptr, g.m_Data[1]);
	EXPECT_EQ(0u, g.get(16, 15));
	EXPECT_EQ(0u, g.get(3, 2));
	EXPECT_EQ(17, g.m_W);

	SparseGrid<bool> big(1024, 1000);
	EXPECT_EQ(64, big.m_BW);
	EXPECT_EQ(63, big.m_BH);
	big.set(1023, 999, true);
	int allocated = 0;
	for (int b = 0; b < 64 * 63; ++b)
		allocated += big.m_Data[b] != nullptr;
	EXPECT_EQ(1, allocated);
	EXPECT_TRUE(big.get(1023, 999));
}

TEST(SparseGrid, ZeroSizeIsReported)
{
	test_ClearDisplayedErrors();
	{
		SparseGrid<u8> g(0, 5);
	}
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"m_W && m_H"));
	test_ClearDisplayedErrors();
}

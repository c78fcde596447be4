#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simulation2/helpers/Spatial.h"
#include "simulation2/serialization/StdDeserializer.h"
#include "simulation2/serialization/StdSerializer.h"

#include "scriptinterface/ScriptInterface.h"

namespace
{
	CFixed F(double v) { return CFixed::FromDouble(v); }
	CFixedVector2D P(double x, double z) { return CFixedVector2D(F(x), F(z)); }

	// The cells holding item, as "i,j" texts in index order.
	std::string CellsOf(const SpatialSubdivision<u32>& s, u32 item)
	{
		std::string out;
		for (u32 j = 0; j < s.GetDivisionsH(); ++j)
			for (u32 i = 0; i < s.GetDivisionsW(); ++i)
				for (u32 v : s.GetCell(i + j * s.GetDivisionsW()))
					if (v == item)
						out += (out.empty() ? "" : " ") + std::to_string(i) + "," + std::to_string(j);
		return out;
	}

	class SpatialEnvironment : public testing::Environment
	{
	public:
		void SetUp() override { ScriptInterface::StartUp(); }
		void TearDown() override { ScriptInterface::ShutDown(); }
	};
	testing::Environment* const g_Env = testing::AddGlobalTestEnvironment(new SpatialEnvironment);
}

TEST(Spatial, ResetSizesRoundUp)
{
	const struct { double max; u32 cells; } cases[] = {
		{ 100, 4 }, { 96, 3 }, { 96.5, 4 }, { 1, 1 }, { 32, 1 }, { 1024, 32 },
		// No extent (a world without a map yet) still leaves one cell to
		// hold and find items in.
		{ 0, 1 }, { -4, 1 }, { -100, 1 },
	};
	for (const auto& c : cases)
	{
		SpatialSubdivision<u32> s;
		s.Reset(F(c.max), F(64), F(32));
		EXPECT_EQ(c.cells, s.GetDivisionsW()) << c.max;
		EXPECT_EQ(2u, s.GetDivisionsH());
		s.Add(7, P(-5, 5), P(5, 70));
		EXPECT_EQ(std::vector<u32>{ 7 }, s.GetInRange(P(0, 60), P(1, 61))) << c.max;
	}
}

// Edges on cell borders touch the cells on both sides; anything off the grid
// lands on its border cells.
TEST(Spatial, CellsCoveredByRectangles)
{
	const struct { CFixedVector2D lo, hi; const char* cells; } cases[] = {
		{ P(0, 0), P(0, 0), "0,0" },
		{ P(32, 32), P(32, 32), "0,0 1,0 0,1 1,1" },
		{ P(64, 10), P(64, 10), "1,0 2,0" },
		{ P(64.5, 10), P(95.5, 10), "2,0" },
		{ P(10, 10), P(40, 10), "0,0 1,0" },
		{ P(-50, -50), P(-40, -40), "0,0" },
		{ P(500, 10), P(600, 10), "3,0" },
		{ P(-10, 127), P(200, 130), "0,3 1,3 2,3 3,3" },
	};
	u32 item = 1;
	for (const auto& c : cases)
	{
		SpatialSubdivision<u32> s;
		s.Reset(F(128), F(128), F(32));
		s.Add(item, c.lo, c.hi);
		EXPECT_EQ(c.cells, CellsOf(s, item)) << c.cells;
		EXPECT_EQ(std::vector<u32>{ item }, s.GetInRange(c.lo, c.hi));
		++item;
	}
}

TEST(Spatial, QueriesAreSortedWithoutDuplicates)
{
	SpatialSubdivision<u32> s;
	s.Reset(F(128), F(128), F(32));
	s.Add(9, P(0, 0), P(100, 100));
	s.Add(3, P(40, 40), P(41, 41));
	s.Add(5, P(120, 120), P(121, 121));
	EXPECT_EQ((std::vector<u32>{ 3, 9 }), s.GetInRange(P(33, 33), P(63, 63)));
	EXPECT_EQ((std::vector<u32>{ 3, 5, 9 }), s.GetInRange(P(0, 0), P(128, 128)));
	EXPECT_EQ((std::vector<u32>{ 5, 9 }), s.GetNear(P(110, 110), F(5)));

	// Moving within the same corner cells keeps the entries; moving away
	// takes them along.
	s.Move(3, P(40, 40), P(41, 41), P(42, 42), P(43, 43));
	EXPECT_EQ("1,1", CellsOf(s, 3));
	s.Move(3, P(42, 42), P(43, 43), P(2, 2), P(3, 3));
	EXPECT_EQ("0,0", CellsOf(s, 3));
	EXPECT_EQ((std::vector<u32>{ 9 }), s.GetInRange(P(33, 33), P(63, 63)));
}

// Removal overwrites with the last entry; that order is saved and loaded as
// it is, so a loaded index goes on exactly like the saved one.
TEST(Spatial, RemovalOrderSurvivesSaveAndLoad)
{
	SpatialSubdivision<u32> s;
	s.Reset(F(64), F(64), F(32));
	for (u32 id : { 1u, 2u, 3u, 4u })
		s.Add(id, P(5, 5), P(6, 6));
	s.Remove(1, P(5, 5), P(6, 6));
	EXPECT_EQ((std::vector<u32>{ 4, 2, 3 }), s.GetCell(0));
	s.Remove(7, P(5, 5), P(6, 6));
	EXPECT_EQ((std::vector<u32>{ 4, 2, 3 }), s.GetCell(0));

	std::shared_ptr<ScriptRuntime> runtime = ScriptInterface::CreateRuntime();
	ScriptInterface script("Engine", "Test", runtime);
	std::stringstream stream;
	{
		CStdSerializer ser(script, stream);
		s.Serialize(ser);
	}
	SpatialSubdivision<u32> loaded;
	{
		CStdDeserializer deser(script, stream);
		loaded.Deserialize(deser);
	}
	EXPECT_EQ(2u, loaded.GetDivisionsW());
	EXPECT_EQ(2u, loaded.GetDivisionsH());
	EXPECT_EQ((std::vector<u32>{ 4, 2, 3 }), loaded.GetCell(0));

	s.Remove(4, P(5, 5), P(6, 6));
	loaded.Remove(4, P(5, 5), P(6, 6));
	EXPECT_EQ((std::vector<u32>{ 3, 2 }), loaded.GetCell(0));
	EXPECT_EQ(s.GetCell(0), loaded.GetCell(0));
}

// A stream whose cell counts disagree with its size, or whose cell size is
// not positive, is refused instead of leaving an index that reads past its
// cells or divides by zero.
TEST(Spatial, DamagedStreamsAreRefused)
{
	const struct { double size; u32 cells, w, h; bool ok; } cases[] = {
		{ 32, 4, 2, 2, true },
		{ 32, 4, 2, 3, false },
		{ 32, 0, 0, 0, false },
		{ 0, 1, 1, 1, false },
		{ -32, 1, 1, 1, false },
	};
	std::shared_ptr<ScriptRuntime> runtime = ScriptInterface::CreateRuntime();
	ScriptInterface script("Engine", "Test", runtime);
	for (const auto& c : cases)
	{
		std::stringstream stream;
		{
			CStdSerializer ser(script, stream);
			ser.NumberFixed_Unbounded("div size", F(c.size));
			ser.NumberU32_Unbounded("length", c.cells);
			for (u32 i = 0; i < c.cells; ++i)
				ser.NumberU32_Unbounded("length", 0);
			ser.NumberU32_Unbounded("divs w", c.w);
			ser.NumberU32_Unbounded("divs h", c.h);
		}
		SpatialSubdivision<u32> s;
		CStdDeserializer deser(script, stream);
		if (c.ok)
		{
			s.Deserialize(deser);
			EXPECT_EQ((std::vector<u32>{}), s.GetInRange(P(0, 0), P(100, 100)));
		}
		else
			EXPECT_THROW(s.Deserialize(deser), KTERROR_Deserialize_OutOfBounds) << c.size << " " << c.w << " " << c.h;
	}
}

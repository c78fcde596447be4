/*
 * Renders overlays over a small terrain to show which tiles are visited and in what order. Render
 * asks the overlay for its extents, cuts them to the map and calls ProcessTile for what is left;
 * the overlay here just notes each call, so its list can be compared with the table.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/Terrain.h"
#include "renderer/TerrainOverlay.h"

namespace {

// Records the tiles it is asked to draw, drawing nothing.
class CountingOverlay : public TerrainOverlay
{
public:
	CountingOverlay(ssize_t min_i, ssize_t min_j, ssize_t max_i, ssize_t max_j)
		: TerrainOverlay(100), m_Extents{ min_i, min_j, max_i, max_j }
	{
	}
	void GetTileExtents(ssize_t& min_i, ssize_t& min_j, ssize_t& max_i, ssize_t& max_j) override
	{
		min_i = m_Extents[0];
		min_j = m_Extents[1];
		max_i = m_Extents[2];
		max_j = m_Extents[3];
	}
	void ProcessTile(ssize_t i, ssize_t j) override { m_Tiles.emplace_back(i, j); }

	ssize_t m_Extents[4];
	std::vector<std::pair<ssize_t, ssize_t>> m_Tiles;
};

TEST(TerrainOverlay, ExtentsAreCutToTheMap)
{
	CTerrain terrain;
	// One patch is 16 tiles a side, which needs 17 heights a side.
	std::vector<u16> heights(17 * 17, 0);
	ASSERT_TRUE(terrain.Initialize(1, heights.data()));

	struct SCase
	{
		const char* name;
		ssize_t extents[4];
		size_t tiles;
		std::pair<ssize_t, ssize_t> first, last;
	};
	// Extents include both ends: columns 2 to 4 of row 3 are 3 tiles.
	const SCase cases[] = {
		{ "inside", { 2, 3, 4, 3 }, 3, { 2, 3 }, { 4, 3 } },
		{ "past every edge", { -5, -5, 40, 40 }, 256, { 0, 0 }, { 15, 15 } },
		{ "wholly left of the map", { -9, 0, -2, 15 }, 0, {}, {} },
		{ "wholly beyond the far edge", { 20, 20, 30, 30 }, 0, {}, {} },
	};
	for (const SCase& c : cases)
	{
		CountingOverlay overlay(c.extents[0], c.extents[1], c.extents[2], c.extents[3]);
		overlay.Render(&terrain);
		ASSERT_EQ(c.tiles, overlay.m_Tiles.size()) << c.name;
		// An empty list has no first or last tile to read.
		if (c.tiles)
		{
			EXPECT_EQ(c.first, overlay.m_Tiles.front()) << c.name;
			EXPECT_EQ(c.last, overlay.m_Tiles.back()) << c.name << ": rows outer, columns inner";
		}
	}
}

}

/*
 * Turns a grid of territory values into one closed outline per region. The scan runs in row order
 * over a private copy of the grid; the first non-zero tile it meets starts a walk round that
 * region's outer border, and the region is then flooded with 0 so that the scan cannot start on it
 * again. Tracing must come before the flood, because the walk recognises the region by its cell
 * value.
 */
#include "simulation2/components/TerritoryBoundary.h"

#include <utility>

#include "lib/debug.h"
#include "simulation2/components/ICmpTerritoryManager.h"

namespace
{
	// The tile edge midpoint visited in each walking direction: the lower-z,
	// upper-x, upper-z and lower-x edge.
	const float kEdgeX[4] = { 0.5f, 1.f, 0.5f, 0.f };
	const float kEdgeZ[4] = { 0.f, 0.5f, 1.f, 0.5f };
}

const int TERRITORY_NEIGHBOUR_DI[8] = { -1, 1, 0, 0, -1, -1, 1, 1 };
const int TERRITORY_NEIGHBOUR_DJ[8] = { 0, 0, -1, 1, -1, 1, -1, 1 };

void FloodTerritoryRegion(Grid<u8>& grid, int i0, int j0, u8 to)
{
	const u8 from = grid.get(i0, j0);
	// With equal values a filled tile would still match, and the loop would push tiles forever.
	ASSERT(from != to);
	std::vector<std::pair<int, int>> stack;
	grid.set(i0, j0, to);
	stack.emplace_back(i0, j0);
	while (!stack.empty())
	{
		const std::pair<int, int> tile = stack.back();
		stack.pop_back();
		for (int n = 0; n < 8; ++n)
		{
			const int i = tile.first + TERRITORY_NEIGHBOUR_DI[n], j = tile.second + TERRITORY_NEIGHBOUR_DJ[n];
			if (i < 0 || j < 0 || i >= grid.m_W || j >= grid.m_H || grid.get(i, j) != from)
				continue;
			// Marked when pushed, not when popped, so no tile is stacked twice.
			grid.set(i, j, to);
			stack.emplace_back(i, j);
		}
	}
}

std::vector<TerritoryBoundary> ComputeTerritoryBoundaries(const Grid<u8>& territories)
{
	std::vector<TerritoryBoundary> boundaries;
	Grid<u8> grid(territories);
	const int w = grid.m_W, h = grid.m_H;

	for (int j0 = 0; j0 < h; ++j0)
	{
		for (int i0 = 0; i0 < w; ++i0)
		{
			// Row order guarantees that no tile of the region lies in a lower row, so the lower-z
			// edge is on the border and the walk can start there with d = 0.
			const u8 a = grid.get(i0, j0);
			if (a == 0)
				continue;

			boundaries.emplace_back();
			TerritoryBoundary& boundary = boundaries.back();
			boundary.connected = (a & ICmpTerritoryManager::TERRITORY_CONNECTED_MASK) != 0;
			boundary.owner = a & ICmpTerritoryManager::TERRITORY_PLAYER_MASK;

			auto same = [&](int i, int j) { return i >= 0 && j >= 0 && i < w && j < h && grid.get(i, j) == a; };

			// Keeps the region on the left-hand side: each step first tries to
			// turn towards the outside, then to go straight on, else turns
			// inwards round the corner of the current tile.
			int x = i0, y = j0, d = 0;
			do
			{
				// Tiles are 4 world units wide: a lone tile (2, 3) gives (10, 12), (12, 14), (10,
				// 16) and (8, 14).
				boundary.points.emplace_back(4.f * (x + kEdgeX[d]), 4.f * (y + kEdgeZ[d]));
				switch (d)
				{
				case 0:
					if (x == w - 1)
						d = 1;
					else if (y > 0 && same(x + 1, y - 1))
					{
						// The diagonal tile continues the border with its lower-x edge, hence d =
						// 3.
						++x;
						--y;
						d = 3;
					}
					else if (same(x + 1, y))
						++x;
					else
						d = 1;
					break;
				case 1:
					if (x < w - 1 && y < h - 1 && same(x + 1, y + 1))
					{
						++x;
						++y;
						d = 0;
					}
					else if (y < h - 1 && same(x, y + 1))
						++y;
					else
						d = 2;
					break;
				case 2:
					if (x == 0)
						d = 3;
					else if (y < h - 1 && same(x - 1, y + 1))
					{
						--x;
						++y;
						d = 1;
					}
					else if (same(x - 1, y))
						--x;
					else
						d = 3;
					break;
				default:
					if (x > 0 && y > 0 && same(x - 1, y - 1))
					{
						--x;
						--y;
						d = 2;
					}
					else if (y > 0 && same(x, y - 1))
						--y;
					else
						d = 0;
					break;
				}
			} while (!(x == i0 && y == j0 && d == 0));

			FloodTerritoryRegion(grid, i0, j0, 0);
		}
	}
	return boundaries;
}

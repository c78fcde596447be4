#ifndef INCLUDED_TERRITORYBOUNDARY
#define INCLUDED_TERRITORYBOUNDARY

// The regions of a territory grid: their outer borders, for drawing, and
// the flood that the connectivity pass and the tracing share.
//
// A region is an 8-connected set of tiles holding exactly one cell value
// (owner and connected bit together). Its border is walked along the
// midpoints of the tiles' outer edges, starting at the region's first tile
// in row order (j, then i), so the same grid always gives the same points.
// Only outer borders are traced: the inside of a hole belongs to the regions
// within it. Tiles of owner 0 have no border.

#include <vector>

#include "lib/types.h"
#include "maths/Vector2D.h"
#include "simulation2/helpers/Grid.h"

struct TerritoryBoundary
{
	bool connected;
	i32 owner;
	// World x and z.
	std::vector<CVector2D> points;
};

std::vector<TerritoryBoundary> ComputeTerritoryBoundaries(const Grid<u8>& territories);

// The neighbour order of the territory walks: the four sides (i - 1, i + 1,
// j - 1, j + 1), then the diagonals.
extern const int TERRITORY_NEIGHBOUR_DI[8];
extern const int TERRITORY_NEIGHBOUR_DJ[8];

// Gives the value `to` to the 8-connected region of tiles that hold the
// value of tile (i0, j0), walking with a stack in the neighbour order above.
// `to` must differ from that value.
void FloodTerritoryRegion(Grid<u8>& grid, int i0, int j0, u8 to);

#endif

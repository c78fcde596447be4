#ifndef INCLUDED_TERRITORYBOUNDARY
#define INCLUDED_TERRITORYBOUNDARY

// The outer borders of the regions of a territory grid, for drawing.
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

#endif

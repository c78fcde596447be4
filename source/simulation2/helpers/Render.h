#ifndef INCLUDED_HELPER_RENDER
#define INCLUDED_HELPER_RENDER

// SimRender: overlay lines laid on the ground (selection outlines, debug
// shapes of obstructions and ranges, planned paths, territory borders), and
// the smoothing of 2D outlines before they are lifted onto the ground.
//
// Presentation only: single-precision floats, nothing here changes the
// simulation state. Heights come from the system entity's terrain component
// and, for floating lines, the larger of that and its water level; without a
// terrain component the line stays empty. Points are laid at that height
// plus heightOffset. Outlines are CVector2D lists of world (x, z).

#include <vector>

#include "maths/Vector2D.h"

class CSimContext;
struct SOverlayLine;

namespace SimRender
{

// A closed circle of radius around (x, z): n = radius * 4 segments (12 to
// 48), n + 1 points, the last repeating the first.
void ConstructCircleOnGround(const CSimContext& context, float x, float z, float radius, SOverlayLine& overlay,
	bool floating, float heightOffset = 0.25f);

// A closed rectangle of full width w and height h centred at (x, z), turned
// by a radians; its edges are split every 4 units or so so that the line
// follows the ground, and it ends back at its first corner.
void ConstructSquareOnGround(const CSimContext& context, float x, float z, float w, float h, float a,
	SOverlayLine& overlay, bool floating, float heightOffset = 0.25f);

// A polyline through the (x, z) pairs of xz (an even count; an odd last
// value is ignored).
void ConstructLineOnGround(const CSimContext& context, const std::vector<float>& xz, SOverlayLine& overlay,
	bool floating, float heightOffset = 0.25f);

// Each point becomes the average of itself and its two neighbours (read from
// the input, never from points already smoothed); in an open list the ends
// stay. Lists of fewer than 2 points are left alone.
void SmoothPointsAverage(std::vector<CVector2D>& points, bool closed);

// A rounded spline through the points, sampled four times per segment
// (segments = n when closed, n - 1 when open); offset shifts every sample
// sideways, to the left of the direction of travel for a positive offset.
// Neighbours are taken cyclically also for an open list, whose last point is
// therefore not reached.
void InterpolatePointsRNS(std::vector<CVector2D>& points, bool closed, float offset);

}

#endif

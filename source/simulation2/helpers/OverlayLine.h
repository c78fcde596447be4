#ifndef INCLUDED_OVERLAYLINE
#define INCLUDED_OVERLAYLINE

// SOverlayLine: a line drawn over the scene (selection outlines, debug shapes,
// planned paths), filled by simulation and editor code and handed to the
// renderer each frame. A plain record: the renderer draws the points in
// order with the colour and thickness.

#include <vector>

#include "kt/Overlay.h"

struct SOverlayLine
{
	SOverlayLine() : m_Color(-1.f, -1.f, -1.f, 1.f), m_Thickness(1)
	{
	}

	CColor m_Color;
	// x, y, z triples in world space (y up).
	std::vector<float> m_Coords;
	int m_Thickness;
};

#endif

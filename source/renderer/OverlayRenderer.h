#ifndef INCLUDED_OVERLAYRENDERER
#define INCLUDED_OVERLAYRENDERER

/*
OverlayRenderer: the frame's overlay records (graphics/Overlay.h), drawn at
three places of the frame: lines before the water, textured lines after it,
sprites last, over everything (no depth test), in submission order.

A textured line keeps its band in its render data across frames: its owner
resets the render data after changing it, or the old band stays on screen.

Each frame: Submit during scene collection, PrepareForRendering once, the
three render calls, EndFrame. The records stay owned by their submitters.
Main thread only.
*/

#include <functional>
#include <vector>

#include "lib/types.h"

class CCamera;
struct SOverlayLine;
struct SOverlaySprite;
struct SOverlayTexturedLine;

class OverlayRenderer
{
public:
	// One vertex of a textured line's band: position, then the texture
	// coordinates across (0 or 1) and along (alternating 0 and 1) the band.
	struct SVertex
	{
		float m_Position[3];
		i16 m_UVs[2];
	};

	// The water level at a world position (x, z); without one there is no water.
	typedef std::function<float(float x, float z)> WaterLevelQuery;
	// The game session installs its simulation's water level while it runs.
	static void SetWaterLevelQuery(const WaterLevelQuery& query);

	// The band of a textured line as a closed loop over its points: two
	// vertices per point, lifted to the water where the ground lies below
	// it, and 2n + 2 strip indices that end on the first pair again.
	static void BuildTexturedLine(const SOverlayTexturedLine& line, std::vector<SVertex>& vertices, std::vector<u16>& indices);

	// A line whose coordinates are not x, y, z triples is a failed check.
	void Submit(SOverlayLine* line);
	// A line without points is not kept; one with an odd count is a failed check.
	void Submit(SOverlayTexturedLine* line);
	void Submit(SOverlaySprite* sprite);

	// Builds the geometry of the textured lines that have no render data.
	void PrepareForRendering();
	void EndFrame();

	void RenderOverlaysBeforeWater();
	void RenderOverlaysAfterWater();
	void RenderForegroundOverlays(const CCamera& camera);

	const std::vector<SOverlayLine*>& GetLines() const { return m_Lines; }
	const std::vector<SOverlayTexturedLine*>& GetTexturedLines() const { return m_TexturedLines; }
	const std::vector<SOverlaySprite*>& GetSprites() const { return m_Sprites; }

private:
	std::vector<SOverlayLine*> m_Lines;
	std::vector<SOverlayTexturedLine*> m_TexturedLines;
	std::vector<SOverlaySprite*> m_Sprites;
};

#endif

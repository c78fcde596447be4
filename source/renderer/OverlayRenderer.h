#ifndef INCLUDED_OVERLAYRENDERER
#define INCLUDED_OVERLAYRENDERER

/*
OverlayRenderer: the frame's overlay records (graphics/Overlay.h), drawn at
three places of the frame: lines before the water, textured lines after it,
sprites last, over everything (no depth test), in submission order.

Each frame: Submit during scene collection, PrepareForRendering once, the
three render calls, EndFrame. The records stay owned by their submitters.
Main thread only.
*/

#include <vector>

class CCamera;
struct SOverlayLine;
struct SOverlaySprite;
struct SOverlayTexturedLine;

class OverlayRenderer
{
public:
	// A line whose coordinates are not x, y, z triples is a failed check.
	void Submit(SOverlayLine* line);
	// A line without points is not kept; one with an odd count is a failed check.
	void Submit(SOverlayTexturedLine* line);
	void Submit(SOverlaySprite* sprite);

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

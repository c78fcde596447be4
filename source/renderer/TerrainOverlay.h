#ifndef INCLUDED_TERRAINOVERLAY
#define INCLUDED_TERRAINOVERLAY

/*
TerrainOverlay: the base of anything that colours whole terrain tiles over the
drawn terrain (the simulation's debug views, the editor's brush). An overlay
joins a global list when made and leaves it when destroyed; each frame the
renderer draws the list in ascending priority, overlays of equal priority in
the order they were made, and each overlay visits the tiles of its extents
(cut to the map) and draws them with RenderTile and RenderTileOutline, which
follow the terrain's own triangulation.

Main thread only: overlays are made, destroyed and drawn on the thread that
owns the GL context.
*/

#include <sys/types.h>

struct CColor;
class CTerrain;

class TerrainOverlay
{
public:
	virtual ~TerrainOverlay();

	// Draws every registered overlay over the renderer's game terrain.
	static void RenderOverlays();

	// The tile walk of this overlay over the terrain.
	void Render(CTerrain* terrain);

protected:
	explicit TerrainOverlay(int priority);

	virtual void StartRender() {}
	virtual void EndRender() {}
	// Inclusive tile ranges; the whole map by default.
	virtual void GetTileExtents(ssize_t& min_i, ssize_t& min_j, ssize_t& max_i, ssize_t& max_j);
	virtual void ProcessTile(ssize_t i, ssize_t j) = 0;

	// The current tile, or tile (i, j); drawHidden draws through hills and
	// from below.
	void RenderTile(const CColor& colour, bool drawHidden);
	void RenderTile(const CColor& colour, bool drawHidden, ssize_t i, ssize_t j);
	void RenderTileOutline(const CColor& colour, int lineWidth, bool drawHidden);
	void RenderTileOutline(const CColor& colour, int lineWidth, bool drawHidden, ssize_t i, ssize_t j);

	ssize_t m_i, m_j;
	CTerrain* m_Terrain;
};

#endif

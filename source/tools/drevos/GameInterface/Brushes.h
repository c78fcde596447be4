#ifndef INCLUDED_DREVOS_BRUSHES
#define INCLUDED_DREVOS_BRUSHES

// The one terrain brush of the editor: a grid of weights over terrain
// vertices around a centre point, sent complete by the user interface (shape
// and falloff included: the engine computes no shape of its own). The
// elevation tools skip cells of weight exactly 0, the painting tools take only
// cells above 0.5. While drawing is enabled the brush shows itself as a
// coloured tile overlay on the terrain.
//
// Vertices are 4 world units apart. An odd-sized brush is centred on the
// vertex nearest to its centre point, an even-sized one has the point between
// its two middle vertices; brush cell (i, j) lies on terrain vertex (and, for
// the painting tools, tile) bottom-left + (i, j).
//
// Loop thread only.

#include <memory>
#include <vector>

#include "maths/Vector3D.h"
#include "renderer/TerrainOverlay.h"

namespace DrevosMessage {

class Brush;

// The brush drawn over the tiles its vertices span: green with the mean
// weight of each tile's corners, outlined in white through the terrain where
// that mean is above 0.1. Drawn above the simulation's debug overlays.
class BrushTerrainOverlay : public TerrainOverlay
{
public:
	explicit BrushTerrainOverlay(const Brush* brush);

protected:
	void GetTileExtents(ssize_t& min_i, ssize_t& min_j, ssize_t& max_i, ssize_t& max_j) override;
	void ProcessTile(ssize_t i, ssize_t j) override;

private:
	const Brush* m_Brush;
};

class Brush
{
public:
	Brush();
	~Brush();

	Brush(const Brush&) = delete;
	Brush& operator=(const Brush&) = delete;

	// w x h weights, row by row; a count other than w x h is a failed check,
	// and the weights are stored all the same.
	void SetData(long w, long h, const std::vector<float>& data);

	// 0 outside the brush or beyond the stored weights.
	float GetWeight(long i, long j) const;

	void GetCentre(long& i, long& j) const;
	void GetBottomLeft(long& i, long& j) const;
	void GetTopRight(long& i, long& j) const;

	// Creates (once) or destroys the overlay.
	void SetRenderEnabled(bool enabled);
	// Null while drawing is disabled.
	BrushTerrainOverlay* GetOverlay() const { return m_Overlay.get(); }

	long m_Width;
	long m_Height;
	CVector3D m_Centre;

private:
	std::unique_ptr<BrushTerrainOverlay> m_Overlay;
	std::vector<float> m_Weights;
};

extern Brush g_CurrentBrush;

// The current brush is never larger than the map: one sent before any map was
// loaded, or kept from a larger map, is dropped with an error once a map of
// another size or another game is there. The editor loop calls this after
// every message.
void FitBrushToMap();

// The brush's look on one terrain tile, from the weights of its four corner
// vertices: fill alpha, and the outline's alpha (drawn only when
// drawOutline).
struct BrushTileLook
{
	float fillAlpha;
	bool drawOutline;
	float outlineAlpha;
};
BrushTileLook GetBrushTileLook(const Brush& brush, long i, long j);

}	// namespace DrevosMessage

#endif

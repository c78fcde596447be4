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

namespace DrevosMessage {

class BrushTerrainOverlay;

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
	bool IsRenderEnabled() const { return m_Overlay != nullptr; }

	long m_Width;
	long m_Height;
	CVector3D m_Centre;

private:
	std::unique_ptr<BrushTerrainOverlay> m_Overlay;
	std::vector<float> m_Weights;
};

extern Brush g_CurrentBrush;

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

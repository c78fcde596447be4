/*
 * Places a grid of weights on the terrain and draws it as a tile overlay. GetCentre turns the
 * centre point into a vertex, GetBottomLeft derives the corner from it, and the overlay builds on
 * that corner. The overlay keeps a bare pointer to the brush that owns it and reads it anew on
 * each call, so moves show without an update.
 */
#include "tools/drevos/GameInterface/Brushes.h"

#include <algorithm>

#include "kt/Overlay.h"
#include "lib/debug.h"

namespace DrevosMessage {

// Drawn above the simulation's debug overlays.
static const int BRUSH_OVERLAY_PRIORITY = 300;

BrushTerrainOverlay::BrushTerrainOverlay(const Brush* brush) : TerrainOverlay(BRUSH_OVERLAY_PRIORITY), m_Brush(brush)
{
}

void BrushTerrainOverlay::GetTileExtents(ssize_t& min_i, ssize_t& min_j, ssize_t& max_i, ssize_t& max_j)
{
	long i0, j0;
	m_Brush->GetBottomLeft(i0, j0);
	min_i = i0;
	min_j = j0;
	// Both ends are included, and w vertices span w - 1 tiles: width 3 from vertex 5 covers
	// vertices 5 to 7, thus tiles 5 and 6.
	max_i = i0 + m_Brush->m_Width - 2;
	max_j = j0 + m_Brush->m_Height - 2;
}

void BrushTerrainOverlay::ProcessTile(ssize_t i, ssize_t j)
{
	const BrushTileLook look = GetBrushTileLook(*m_Brush, i, j);
	RenderTile(CColor(0.f, 1.f, 0.f, look.fillAlpha), false);
	if (look.drawOutline)
		RenderTileOutline(CColor(1.f, 1.f, 1.f, look.outlineAlpha), 1, true);
}

Brush g_CurrentBrush;

Brush::Brush() : m_Width(0), m_Height(0), m_Centre(0.f, 0.f, 0.f)
{
}

Brush::~Brush() = default;

void Brush::SetData(long w, long h, const std::vector<float>& data)
{
	ENSURE(data.size() == (size_t)(w*h));
	m_Width = w;
	m_Height = h;
	m_Weights = data;
}

float Brush::GetWeight(long i, long j) const
{
	if (i < 0 || j < 0 || i >= m_Width || j >= m_Height)
		return 0.f;
	const size_t index = (size_t)(i + j * m_Width);
	if (index >= m_Weights.size())
		return 0.f;
	return m_Weights[index];
}

void Brush::GetCentre(long& i, long& j) const
{
	// Half a tile moves an odd brush's point onto its nearest vertex.
	const float ax = (m_Width % 2) ? 2.f : 0.f;
	const float az = (m_Height % 2) ? 2.f : 0.f;
	// At X = 11 an odd brush gets 13 / 4, vertex 3; an even one gets 11 / 4, vertex 2, the lower
	// of its middle two.
	i = (long)((m_Centre.X + ax) * 0.25f);
	j = (long)((m_Centre.Z + az) * 0.25f);
}

void Brush::GetBottomLeft(long& i, long& j) const
{
	GetCentre(i, j);
	// Width 4 around vertex 2 starts at 2 - 1 = 1 and covers 1 to 4.
	i -= (m_Width - 1) / 2;
	j -= (m_Height - 1) / 2;
}

void Brush::GetTopRight(long& i, long& j) const
{
	GetBottomLeft(i, j);
	i += m_Width - 1;
	j += m_Height - 1;
}

void Brush::SetRenderEnabled(bool enabled)
{
	if (enabled && !m_Overlay)
		m_Overlay.reset(new BrushTerrainOverlay(this));
	else if (!enabled)
		m_Overlay.reset();
}

BrushTileLook GetBrushTileLook(const Brush& brush, long i, long j)
{
	long i0, j0;
	brush.GetBottomLeft(i0, j0);
	const long bi = i - i0;
	const long bj = j - j0;
	const float avg = (brush.GetWeight(bi + 1, bj) + brush.GetWeight(bi, bj) + brush.GetWeight(bi, bj + 1) + brush.GetWeight(bi + 1, bj + 1)) * 0.25f;
	BrushTileLook look;
	look.fillAlpha = avg * 0.8f;
	look.drawOutline = avg > 0.1f;
	// A mean of 0.3 gives 0.2, and 0.5 or more gives 0.4. Below 0.1 it is negative, but
	// drawOutline is false then.
	look.outlineAlpha = std::min(avg - 0.1f, 0.4f);
	return look;
}

}	// namespace DrevosMessage

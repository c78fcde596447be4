/*
 * Keeps the global list of overlays and draws each one tile by tile over the terrain.
 * RenderOverlays sets the blending, depth and offset state once for the whole list, and Render
 * walks an overlay's tiles, calling ProcessTile for each. The drawing helpers called from there
 * read m_Terrain and, in their short forms, m_i and m_j, so they work only during that walk.
 */
#include "renderer/TerrainOverlay.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "graphics/Terrain.h"
#include "kt/Overlay.h"
#include "kt/Profile.h"
#include "lib/ogl.h"
#include "renderer/Renderer.h"

namespace
{
	// Sorted by ascending priority; equal priorities in registration order.
	std::vector<std::pair<TerrainOverlay*, int>>& OverlayList()
	{
		// Being local to the function, the list is built on first use, so an overlay constructed
		// during static initialisation finds it ready.
		static std::vector<std::pair<TerrainOverlay*, int>> list;
		return list;
	}

	void SetDepthAndCulling(bool drawHidden)
	{
		// Both states are set in either case, because the tile drawn before may have used the
		// other setting.
		if (drawHidden)
		{
			glDisable(GL_DEPTH_TEST);
			glDisable(GL_CULL_FACE);
		}
		else
		{
			glEnable(GL_DEPTH_TEST);
			glEnable(GL_CULL_FACE);
		}
	}
}

TerrainOverlay::TerrainOverlay(int priority) : m_i(0), m_j(0), m_Terrain(nullptr)
{
	std::vector<std::pair<TerrainOverlay*, int>>& list = OverlayList();
	list.emplace_back(this, priority);
	// The new entry was appended last and the sort is stable, so it lands behind its equals:
	// adding 0 to priorities 0, 5 gives 0, new 0, 5.
	std::stable_sort(list.begin(), list.end(),
		[](const std::pair<TerrainOverlay*, int>& a, const std::pair<TerrainOverlay*, int>& b) { return a.second < b.second; });
}

TerrainOverlay::~TerrainOverlay()
{
	std::vector<std::pair<TerrainOverlay*, int>>& list = OverlayList();
	list.erase(std::remove_if(list.begin(), list.end(),
		[this](const std::pair<TerrainOverlay*, int>& entry) { return entry.first == this; }), list.end());
}

void TerrainOverlay::RenderOverlays()
{
	const std::vector<std::pair<TerrainOverlay*, int>>& list = OverlayList();
	if (list.empty())
		return;
	CTerrain* terrain = CRenderer::IsInitialised() ? g_Renderer.GetGameTerrain() : nullptr;
	if (!terrain)
		return;

	PROFILE("render terrain overlays");
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glDepthMask(GL_FALSE);
	// The negative offset pulls polygons drawn as lines towards the viewer, so outlines are not
	// lost in the ground they lie on. Filled tiles get no offset.
	glPolygonOffset(-1.f, -1.f);
	glEnable(GL_POLYGON_OFFSET_LINE);
	glDisable(GL_TEXTURE_2D);

	// A copy: an overlay may make or destroy others while it draws.
	const std::vector<std::pair<TerrainOverlay*, int>> overlays = list;
	for (const std::pair<TerrainOverlay*, int>& entry : overlays)
		entry.first->Render(terrain);

	// The tile helpers may have left culling and the depth test off and the polygon mode on lines,
	// so these are reset along with the state set above.
	glEnable(GL_CULL_FACE);
	glEnable(GL_DEPTH_TEST);
	glDisable(GL_POLYGON_OFFSET_LINE);
	glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	glDepthMask(GL_TRUE);
	glDisable(GL_BLEND);
}

void TerrainOverlay::GetTileExtents(ssize_t& min_i, ssize_t& min_j, ssize_t& max_i, ssize_t& max_j)
{
	min_i = min_j = 0;
	// A side of n vertices has n - 1 tiles, so the last index is n - 2: 17 vertices give tiles 0
	// to 15.
	max_i = max_j = m_Terrain->GetVerticesPerSide() - 2;
}

void TerrainOverlay::Render(CTerrain* terrain)
{
	// Must come before StartRender and GetTileExtents: the default extents read m_Terrain.
	m_Terrain = terrain;
	StartRender();

	ssize_t min_i, min_j, max_i, max_j;
	GetTileExtents(min_i, min_j, max_i, max_j);
	const ssize_t n = terrain->GetVerticesPerSide();
	// The limits let a range wholly off the map become empty instead of snapping to the edge tile.
	// With n = 17, 20 to 30 becomes 16 to 15, and -5 to -3 becomes 0 to -1.
	min_i = std::clamp<ssize_t>(min_i, 0, n - 1);
	min_j = std::clamp<ssize_t>(min_j, 0, n - 1);
	max_i = std::clamp<ssize_t>(max_i, -1, n - 2);
	max_j = std::clamp<ssize_t>(max_j, -1, n - 2);

	// The members themselves are the loop counters, so a ProcessTile that changes them changes the
	// walk.
	for (m_j = min_j; m_j <= max_j; ++m_j)
		for (m_i = min_i; m_i <= max_i; ++m_i)
			ProcessTile(m_i, m_j);

	EndRender();
}

void TerrainOverlay::RenderTile(const CColor& colour, bool drawHidden)
{
	RenderTile(colour, drawHidden, m_i, m_j);
}

void TerrainOverlay::RenderTile(const CColor& colour, bool drawHidden, ssize_t i, ssize_t j)
{
	SetDepthAndCulling(drawHidden);
	glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

	CVector3D a, b, c, d;
	m_Terrain->CalcPosition(i, j, a);
	m_Terrain->CalcPosition(i + 1, j, b);
	m_Terrain->CalcPosition(i, j + 1, c);
	m_Terrain->CalcPosition(i + 1, j + 1, d);
	// The split the terrain itself uses, so the tile lies exactly on it.
	const CVector3D* triangles[2][6] = { { &a, &b, &d, &d, &c, &a }, { &a, &b, &c, &b, &d, &c } };
	// False picks the first row, split along the a-d diagonal; true picks the second, split along
	// b-c.
	const bool dir = m_Terrain->GetTriangulationDir(i, j);

	glColor4f(colour.r, colour.g, colour.b, colour.a);
	glBegin(GL_TRIANGLES);
	for (const CVector3D* v : triangles[dir])
		glVertex3f(v->X, v->Y, v->Z);
	glEnd();
}

void TerrainOverlay::RenderTileOutline(const CColor& colour, int lineWidth, bool drawHidden)
{
	RenderTileOutline(colour, lineWidth, drawHidden, m_i, m_j);
}

void TerrainOverlay::RenderTileOutline(const CColor& colour, int lineWidth, bool drawHidden, ssize_t i, ssize_t j)
{
	SetDepthAndCulling(drawHidden);
	// In line mode the quad comes out as its four edges, without a diagonal, and the line offset
	// applies to it.
	glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
	if (lineWidth != 1)
		glLineWidth(float(lineWidth));

	CVector3D corners[4];
	m_Terrain->CalcPosition(i, j, corners[0]);
	m_Terrain->CalcPosition(i + 1, j, corners[1]);
	m_Terrain->CalcPosition(i + 1, j + 1, corners[2]);
	m_Terrain->CalcPosition(i, j + 1, corners[3]);
	glColor4f(colour.r, colour.g, colour.b, colour.a);
	glBegin(GL_QUADS);
	for (const CVector3D& v : corners)
		glVertex3f(v.X, v.Y, v.Z);
	glEnd();

	if (lineWidth != 1)
		glLineWidth(1.f);
}

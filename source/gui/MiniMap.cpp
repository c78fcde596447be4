/*
 * Draws the minimap and turns clicks on it into camera moves or "worldclick" script events. Draw
 * refreshes the cached camera, terrain, sizes and scale, then layers the terrain image,
 * territories, line of sight, unit points and the view outline. The mouse code uses those cached
 * values between frames, so it depends on an earlier Draw. Texture coordinates, the unit frame and
 * the mouse conversion share one angle and map scale; a change to one must be made in the others
 * or the layers and clicks drift apart.
 */
#include "gui/MiniMap.h"

#include <cmath>

#include "graphics/Camera.h"
#include "graphics/GameView.h"
#include "graphics/LOSTexture.h"
#include "graphics/MiniPatch.h"
#include "graphics/Terrain.h"
#include "graphics/TerrainTextureEntry.h"
#include "graphics/TerritoryTexture.h"
#include "graphics/TextureManager.h"
#include "gui/CGUI.h"
#include "kt/Game.h"
#include "kt/Globals.h"
#include "kt/Profile.h"
#include "kt/World.h"
#include "lib/ogl.h"
#include "lib/timer.h"
#include "maths/Matrix3D.h"
#include "maths/Vector3D.h"
#include "renderer/Renderer.h"
#include "renderer/WaterManager.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpMinimap.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/system/CmpPtr.h"

namespace
{
	// One point of the entity layer, laid out for glInterleavedArrays'
	// GL_C4UB_V2F.
	struct MinimapUnitVertex
	{
		u8 r, g, b, a;
		float x, y;
	};
	static_assert(sizeof(MinimapUnitVertex) == 12, "the interleaved format has no padding");

	// Packed as 0xAARRGGBB, the layout TerrainPixel returns; water is not shaded by height.
	const u32 WATER_COLOR = 0xFF304080;

	// The height of the plane the view outline is cut from.
	const float VIEW_RECT_HEIGHT = 22.382513f;

	// Shared by every minimap, so several on one page rebuild together.
	double g_LastRebuildCheck = 0.0;
}

// Smallest power of two not below mapSize: 129 gives 256, 128 stays 128, and 0 or 1 gives 1.
u32 MiniMap::TextureSize(u32 mapSize)
{
	u32 size = 1;
	while (size < mapSize)
		size *= 2;
	return size;
}

u32 MiniMap::TerrainPixel(bool underWater, u32 baseColor, u16 rawHeight)
{
	if (underWater)
		return WATER_COLOR;
	// 170/255 at the lowest ground up to 1 at the highest, in integer steps.
	const float factor = ((rawHeight >> 8) / 3 + 170) / 255.f;
	// Each channel is scaled and truncated, and the base colour's own alpha is dropped. Raw height
	// 0x8000 gives 128 / 3 + 170 = 212, a factor of about 0.83, so a channel of 200 becomes 166.
	const u32 r = (u32)(((baseColor >> 16) & 0xff) * factor);
	const u32 g = (u32)(((baseColor >> 8) & 0xff) * factor);
	const u32 b = (u32)((baseColor & 0xff) * factor);
	return 0xff000000 | (r << 16) | (g << 8) | b;
}

// Turns and scales the quad's corners about the middle of the used texture part, in the order
// DrawTexture emits them. At angle 0 and scale 1 they are (0, 0), (coordMax, 0), (coordMax,
// coordMax) and (0, coordMax); a larger scale pushes them outside that part, so the map appears
// smaller.
void MiniMap::QuadTexCoords(float coordMax, float angle, float mapScale, float out[8])
{
	const float s = std::sin(angle) * mapScale;
	const float c = std::cos(angle) * mapScale;
	const float h = coordMax / 2.f;
	const float coords[8] = {
		(s - c + 1) * h, (-c - s + 1) * h,
		(c + s + 1) * h, (s - c + 1) * h,
		(c - s + 1) * h, (c + s + 1) * h,
		(-c - s + 1) * h, (c - s + 1) * h,
	};
	std::copy(coords, coords + 8, out);
}

// px and py run from -0.5 to 0.5 from the centre, py upwards, and turn as in QuadTexCoords. With
// mapSize 129 the extent is 516: the centre gives (258, 258), and px 0.5 at angle 0 and scale 1
// gives x 516. A corner of a turned map can fall outside the extent.
void MiniMap::WorldCoordinates(float px, float py, float angle, float mapScale, u32 mapSize, float& x, float& z)
{
	const float extent = mapSize * 4.f;
	x = extent * (0.5f + mapScale * (std::cos(angle) * px - std::sin(angle) * py));
	z = extent * (0.5f + mapScale * (std::cos(angle) * py + std::sin(angle) * px));
}

CMatrix3D MiniMap::EntityFrame(float left, float bottom, float z, float width, float height, float scale, float angle)
{
	// p -> centre + S R (p - (w/2, -h/2)), R turning as GL does about the
	// z axis; the centre lies half the height above the bottom edge.
	const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
	const float hx = width / 2.f, hy = -height / 2.f;
	// Chosen so that the centre stays fixed whatever the angle and scale. At angle 0 and scale 1
	// this is just (left, bottom), so (0, 0) is the bottom-left corner and (w, -h) the top-right
	// one.
	const float tx = left + hx - (c * hx - s * hy), ty = bottom + hy - (s * hx + c * hy);
	return CMatrix3D(c, -s, 0.f, tx, s, c, 0.f, ty, 0.f, 0.f, 1.f, z, 0.f, 0.f, 0.f, 1.f);
}

// No texture is made here, since its size depends on a terrain; the first Draw of a started game
// makes it.
CMiniMap::CMiniMap()
	: m_Terrain(nullptr), m_Camera(nullptr), m_Clicking(false), m_Hovering(false), m_TerrainTexture(0),
	  m_TerrainDirty(true), m_Width(0), m_Height(0), m_MapSize(0), m_TextureSize(0), m_ImageMapSize(0),
	  m_MapScale(1.f)
{
	AddSetting(GUIST_CColor, "fov_wedge_color");
	AddSetting(GUIST_CStrW, "tooltip");
	AddSetting(GUIST_CStr, "tooltip_style");
}

CMiniMap::~CMiniMap()
{
	Destroy();
}

// Runs from the page, the destructor and CreateTextures. Zeroing the texture name makes repeated
// calls harmless, and zeroing the image size forces a new image at the next Draw.
void CMiniMap::Destroy()
{
	if (m_TerrainTexture)
	{
		glDeleteTextures(1, &m_TerrainTexture);
		m_TerrainTexture = 0;
	}
	m_TerrainData.clear();
	m_TerrainData.shrink_to_fit();
	m_ImageMapSize = 0;
}

void CMiniMap::HandleMessage(SGUIMessage& message)
{
	switch (message.type)
	{
	case MSG_MOUSE_ENTER:
		m_Hovering = true;
		break;
	case MSG_MOUSE_LEAVE:
		// Leaving ends the drag, so coming back with the button held moves nothing until a new
		// press.
		m_Clicking = false;
		m_Hovering = false;
		break;
	case MSG_MOUSE_PRESS_LEFT:
		if (m_Hovering)
		{
			SetCameraPos();
			m_Clicking = true;
		}
		break;
	case MSG_MOUSE_MOTION:
		if (m_Hovering && m_Clicking)
			SetCameraPos();
		break;
	case MSG_MOUSE_RELEASE_LEFT:
	case MSG_MOUSE_DBLCLICK_LEFT:
		if (m_Hovering && m_Clicking)
			SetCameraPos();
		m_Clicking = false;
		break;
	case MSG_MOUSE_RELEASE_RIGHT:
		FireWorldClickEvent(3, 1);
		break;
	case MSG_MOUSE_DBLCLICK_RIGHT:
		FireWorldClickEvent(3, 2);
		break;
	case MSG_MOUSE_WHEEL_UP:
	case MSG_MOUSE_WHEEL_DOWN:
		message.Skip();
		break;
	default:
		break;
	}
}

float CMiniMap::GetAngle() const
{
	if (!m_Camera)
		return 0.f;
	const CVector3D in = m_Camera->m_Orientation.GetIn();
	// The camera's heading, negated so that its viewing direction points up on the map: looking
	// along +Z gives 0, along +X gives -pi/2.
	return -std::atan2(in.X, in.Z);
}

void CMiniMap::GetMouseWorldCoordinates(float& x, float& z) const
{
	const CPos mouse = GetMousePos();
	const CRect& rect = m_CachedActualSize;
	const float width = rect.right - rect.left;
	const float height = rect.bottom - rect.top;
	const float px = width > 0 ? (mouse.x - rect.left) / width - 0.5f : 0.f;
	// Screen y grows downwards and map z upwards, hence the measure from the bottom edge. A
	// rectangle without width or height counts as a click on the centre instead of dividing by
	// zero.
	const float py = height > 0 ? (rect.bottom - mouse.y) / height - 0.5f : 0.f;
	MiniMap::WorldCoordinates(px, py, GetAngle(), m_MapScale, m_MapSize, x, z);
}

void CMiniMap::SetCameraPos()
{
	if (!g_Game || !g_Game->GetView() || !g_Game->GetWorld() || !g_Game->GetWorld()->GetTerrain())
		return;
	CVector3D target;
	GetMouseWorldCoordinates(target.X, target.Z);
	// X and Z must be known first, as the ground height is looked up at that point.
	target.Y = g_Game->GetWorld()->GetTerrain()->GetExactGroundLevel(target.X, target.Z);
	g_Game->GetView()->MoveCameraTarget(target, true);
}

// The handler gets an object with the world x and z under the mouse, not the pixel position that
// ordinary mouse events carry.
void CMiniMap::FireWorldClickEvent(int /*button*/, int /*clicks*/)
{
	const ScriptInterface& script = ScriptingHost::GetSingleton().GetScriptInterface();
	ScriptInterface::Request rq(script);
	JS::RootedValue coords(rq.cx);
	script.Eval("({})", &coords);
	float x, z;
	GetMouseWorldCoordinates(x, z);
	script.SetProperty(coords, "x", x, false, true);
	script.SetProperty(coords, "z", z, false, true);
	ScriptEvent("worldclick", CScriptValRooted(rq.cx, coords));
}

// Needs m_MapSize and m_TextureSize already set by Draw. Destroy comes first, to free the old
// texture and because it clears the image size and buffer set below.
void CMiniMap::CreateTextures()
{
	Destroy();

	glGenTextures(1, &m_TerrainTexture);
	g_Renderer.BindTexture(0, m_TerrainTexture);
	// The whole texture is filled with black because rebuilds write only the tiles: for 129
	// vertices, 128 x 128 of 256 x 256 texels.
	const std::vector<u32> black((size_t)m_TextureSize * m_TextureSize, 0xff000000);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m_TextureSize, m_TextureSize, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
		black.data());

	m_ImageMapSize = m_MapSize;
	m_TerrainData.assign((size_t)(m_MapSize - 1) * (m_MapSize - 1), 0);

	// OpenGL's default minifying filter expects mipmaps; with none supplied, the texture would be
	// incomplete.
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

	RebuildTerrainTexture();
}

void CMiniMap::RebuildTerrainTexture()
{
	// Cleared before the loop, because a tile whose texture is not ready sets it again to ask for
	// another pass.
	m_TerrainDirty = false;
	const u32 side = m_ImageMapSize - 1;
	const float waterHeight = g_Renderer.m_WaterManager ? g_Renderer.m_WaterManager->m_WaterHeight : 0.f;
	const u16* heightmap = m_Terrain->GetHeightMap();

	for (u32 i = 0; i < side; ++i)
	{
		for (u32 j = 0; j < side; ++j)
		{
			// A tile is judged by the mean of its four corners: 10, 12, 14 and 16 give 13, which
			// is under water at level 13.5 but land at exactly 13.
			const float average = 0.25f * (m_Terrain->GetVertexGroundLevel(j, i) +
				m_Terrain->GetVertexGroundLevel(j + 1, i) + m_Terrain->GetVertexGroundLevel(j, i + 1) +
				m_Terrain->GetVertexGroundLevel(j + 1, i + 1));
			const bool underWater = waterHeight > average;
			// A land tile without a texture entry stays white and is shaded by height only.
			u32 baseColor = 0xffffffff;
			if (!underWater)
			{
				if (CMiniPatch* tile = m_Terrain->GetTile(j, i))
				{
					if (CTerrainTextureEntry* entry = tile->GetTextureEntry())
					{
						// A texture still being converted leaves its tiles
						// for a later rebuild.
						if (entry->GetTexture() && !entry->GetTexture()->TryLoad())
							m_TerrainDirty = true;
						baseColor = entry->GetBaseColor();
					}
				}
			}
			// The two arrays have different row lengths, tiles against vertices: for 129 vertices,
			// tile j 5 of row 2 is pixel 2 * 128 + 5 = 261 but height 2 * 129 + 5 = 263.
			m_TerrainData[(size_t)i * side + j] =
				MiniMap::TerrainPixel(underWater, baseColor, heightmap[(size_t)i * m_ImageMapSize + j]);
		}
	}

	g_Renderer.BindTexture(0, m_TerrainTexture);
	glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, side, side, GL_BGRA_EXT, GL_UNSIGNED_BYTE, m_TerrainData.data());
}

void CMiniMap::DrawTexture(float coordMax, float angle, float x, float y, float x2, float y2, float z) const
{
	float tex[8];
	MiniMap::QuadTexCoords(coordMax, angle, m_MapScale, tex);
	glBegin(GL_QUADS);
	glTexCoord2f(tex[0], tex[1]);
	glVertex3f(x, y, z);
	glTexCoord2f(tex[2], tex[3]);
	glVertex3f(x2, y, z);
	glTexCoord2f(tex[4], tex[5]);
	glVertex3f(x2, y2, z);
	glTexCoord2f(tex[6], tex[7]);
	glVertex3f(x, y2, z);
	glEnd();
}

// Blend function and texture environment are the caller's to set.
void CMiniMap::DrawOverlay(const CMatrix3D& textureMatrix, float angle, float x, float y, float x2, float y2,
	float z) const
{
	glEnable(GL_BLEND);
	glMatrixMode(GL_TEXTURE);
	glLoadMatrixf(textureMatrix._data);
	glMatrixMode(GL_MODELVIEW);
	DrawTexture(1.f, angle, x, y, x2, y2, z);
	glMatrixMode(GL_TEXTURE);
	// The texture matrix goes back to identity for later draws, and the mode back to modelview
	// because Draw's push and pop of the matrix rely on it.
	glLoadIdentity();
	glMatrixMode(GL_MODELVIEW);
	glDisable(GL_BLEND);
}

// Must run inside the frame pushed by Draw, as the points are in unturned map pixels with up
// negative.
void CMiniMap::DrawViewRect() const
{
	const int corners[4][2] = { { 0, g_yres }, { g_xres, g_yres }, { g_xres, 0 }, { 0, 0 } };
	const float extent = m_MapSize * 4.f;
	float points[4][2];
	for (int k = 0; k < 4; ++k)
	{
		const CVector3D world = m_Camera->GetWorldCoordinates(corners[k][0], corners[k][1], VIEW_RECT_HEIGHT);
		// With extent 516 and a width of 200, world x 258 lands at 100.
		points[k][0] = world.X * m_Width / extent;
		points[k][1] = world.Z * m_Height / extent;
	}

	const CRect& rect = m_CachedActualSize;
	// The outline can reach far beyond the map, so it is clipped to the rectangle. GL counts from
	// the window's bottom: in a window 768 high, a bottom edge at 760 gives 8.
	glScissor((GLint)rect.left, (GLint)(g_yres - rect.bottom), m_Width, m_Height);
	glEnable(GL_SCISSOR_TEST);
	glEnable(GL_LINE_SMOOTH);
	glLineWidth(2.f);
	glColor3f(1.f, 0.3f, 0.3f);
	glBegin(GL_LINE_LOOP);
	for (const float* point : points)
		glVertex2f(point[0], -point[1]);
	glEnd();
	glDisable(GL_SCISSOR_TEST);
	glDisable(GL_LINE_SMOOTH);
	glLineWidth(1.f);
}

void CMiniMap::Draw()
{
	PROFILE("minimap");

	if (!GetGUI() || !g_Game || !g_Game->IsGameStarted())
		return;
	CGameView* view = g_Game->GetView();
	CWorld* world = g_Game->GetWorld();
	if (!view || !world || !world->GetTerrain() || world->GetTerrain()->GetVerticesPerSide() < 2)
		return;

	CSimulation2& sim = *g_Game->GetSimulation2();
	CmpPtr<ICmpRangeManager> cmpRangeManager(sim, SYSTEM_ENTITY);
	ENSURE(!cmpRangeManager.null());

	m_Camera = view->GetCamera();
	m_Terrain = world->GetTerrain();
	const CRect& rect = m_CachedActualSize;
	m_Width = (int)(rect.right - rect.left);
	m_Height = (int)(rect.bottom - rect.top);
	m_MapSize = (u32)m_Terrain->GetVerticesPerSide();
	m_TextureSize = MiniMap::TextureSize(m_MapSize);
	const bool losCircular = cmpRangeManager ? cmpRangeManager->GetLosCircular() : true;
	// About the square root of 2, so that a square map's corners stay in view at every angle.
	m_MapScale = losCircular ? 1.f : 1.414f;

	// A map resized in place would otherwise be written past the image made
	// for the old size.
	if (!m_TerrainTexture || g_GameRestarted || m_ImageMapSize != m_MapSize)
		CreateTextures();

	const double now = timer_Time();
	if (now - g_LastRebuildCheck > 0.5)
	{
		// The time is noted even when nothing is stale, so a terrain whose textures are still
		// loading costs one rebuild per half second, not one per frame.
		g_LastRebuildCheck = now;
		if (m_TerrainDirty)
			RebuildTerrainTexture();
	}

	const float left = rect.left, bottom = rect.bottom, right = rect.right, top = rect.top;
	const float z = GetBufferedZ();
	const float angle = GetAngle();

	g_Renderer.BindTexture(0, m_TerrainTexture);
	glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	// Only the written part of the texture is shown: 128 / 256 = 0.5 for 129 vertices.
	DrawTexture((m_MapSize - 1) / (float)m_TextureSize, angle, left, bottom, right, top, z);

	CTerritoryTexture& territoryTexture = view->GetTerritoryTexture();
	territoryTexture.BindTexture(0);
	DrawOverlay(territoryTexture.GetMinimapTextureMatrix(), angle, left, bottom, right, top, z);

	// Black laid over the map with the opacity of what the player cannot
	// see: one minus the line-of-sight texture's alpha.
	CLOSTexture& losTexture = view->GetLOSTexture();
	losTexture.BindTexture(0);
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
	glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
	glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PRIMARY_COLOR);
	glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
	glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
	glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
	glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	// A line-of-sight alpha of 0.25 gives black at 0.75, leaving a quarter of the map's
	// brightness.
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glColor3f(0.f, 0.f, 0.f);
	DrawOverlay(losTexture.GetMinimapTextureMatrix(), angle, left, bottom, right, top, z);
	// Back to modulating with white, so that the black and the combine mode do not reach later
	// drawing.
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
	glColor3f(1.f, 1.f, 1.f);

	glPushMatrix();
	// 0.5 * 1.414 = 0.707 is the inverse of the map scale, shrinking unit positions as much as the
	// terrain.
	const float unitScale = losCircular ? 1.f : 0.5f * m_MapScale;
	glMultMatrixf(MiniMap::EntityFrame(left, bottom, z, (float)m_Width, (float)m_Height, unitScale, angle)._data);

	{
		PROFILE("minimap units");
		glPointSize(3.f);
		const std::vector<std::pair<entity_id_t, IComponent*>> markers = sim.GetEntitiesWithInterface(IID_Minimap);
		std::vector<MinimapUnitVertex> vertices;
		vertices.reserve(markers.size());
		// A tile is 4 world units wide: with 129 vertices and a width of 200, x 256 lands at 256 *
		// 200 / 512 = 100.
		const float sx = m_Width / ((m_MapSize - 1) * 4.f);
		const float sy = m_Height / ((m_MapSize - 1) * 4.f);
		const int player = g_Game->GetPlayerID();
		for (const auto& marker : markers)
		{
			u8 r, g, b;
			CFixed x, zf;
			// The colour and position are used only when this call returns true.
			if (!static_cast<ICmpMinimap*>(marker.second)->GetRenderData(r, g, b, x, zf))
				continue;
			// Only hidden entities are left out; every other visibility state is drawn.
			if (cmpRangeManager &&
				cmpRangeManager->GetLosVisibility(marker.first, player) == ICmpRangeManager::VIS_HIDDEN)
				continue;
			vertices.push_back({ r, g, b, 255, x.ToFloat() * sx, -(zf.ToFloat() * sy) });
		}
		if (!vertices.empty())
		{
			// Otherwise the points would be tinted by the line-of-sight texture still bound.
			glDisable(GL_TEXTURE_2D);
			glInterleavedArrays(GL_C4UB_V2F, sizeof(MinimapUnitVertex), vertices.data());
			glDrawArrays(GL_POINTS, 0, (GLsizei)vertices.size());
			// glInterleavedArrays enabled both arrays itself; left on, they would keep pointing
			// into the vector freed at the end of this block.
			glDisableClientState(GL_COLOR_ARRAY);
			glDisableClientState(GL_VERTEX_ARRAY);
		}
	}

	// Needed here too, since the earlier call is skipped when no unit is shown.
	glDisable(GL_TEXTURE_2D);
	DrawViewRect();
	glPopMatrix();
	glPointSize(1.f);
	glEnable(GL_TEXTURE_2D);
}

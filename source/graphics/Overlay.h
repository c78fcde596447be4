#ifndef INCLUDED_GRAPHICS_OVERLAY
#define INCLUDED_GRAPHICS_OVERLAY

/*
The overlay records: markers drawn over the world that are not part of the
scene model. Simulation components, the editor and debug code fill them and
submit them every frame through the scene collector (renderer/Scene.h); the
renderer keeps only pointers for that frame, so a record must stay alive until
the frame is drawn (components keep them as members).

Plain records without invariants; the renderer checks the coordinate counts
when they are submitted.
*/

#include <memory>
#include <vector>

#include "kt/Overlay.h"
#include "lib/types.h"
#include "maths/Vector3D.h"

class CRenderData;
class CTerrain;
class CTexture;
typedef std::shared_ptr<CTexture> CTexturePtr;

// A line strip in world space (selection outlines, debug shapes, paths).
struct SOverlayLine
{
	SOverlayLine() : m_Color(-1.f, -1.f, -1.f, 1.f), m_Thickness(1) {}

	CColor m_Color;
	// x, y, z triples in world space (y up); the size is a multiple of 3.
	std::vector<float> m_Coords;
	// Line width in pixels.
	u8 m_Thickness;
};

// A textured band that follows the terrain (territory borders). The renderer
// builds its geometry once, into m_RenderData; an owner that changes the line
// resets m_RenderData to have it rebuilt. Copies share the render data.
struct SOverlayTexturedLine
{
	SOverlayTexturedLine() : m_Terrain(nullptr), m_Color(-1.f, -1.f, -1.f, 1.f), m_Thickness(1.0f) {}

	CTerrain* m_Terrain;
	CTexturePtr m_TextureBase;
	CTexturePtr m_TextureMask;
	CColor m_Color;
	// x, z pairs in world units; the size is even.
	std::vector<float> m_Coords;
	// Half-width of the band in world units.
	float m_Thickness;
	std::shared_ptr<CRenderData> m_RenderData;
};

// A textured quad that faces the camera, drawn over everything.
struct SOverlaySprite
{
	SOverlaySprite() : m_X0(0.f), m_Y0(0.f), m_X1(0.f), m_Y1(0.f) {}

	CTexturePtr m_Texture;
	// World position of the sprite's origin.
	CVector3D m_Position;
	// The corners as offsets from the position along the camera's right and
	// up axes.
	float m_X0, m_Y0, m_X1, m_Y1;
};

#endif

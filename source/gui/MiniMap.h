/*
 * CMiniMap, the GUI object type "minimap": a top-down map of the running
 * game. It draws the terrain in base colours (water in a fixed blue), a point
 * for every entity with a minimap marker that line of sight does not hide
 * from the player, and the outline of what the main camera shows, all turned
 * with the camera's heading. A left press or drag moves the camera there; a
 * right click sends the page script "worldclick" with the world point {x, z}.
 * Wheel messages are passed on. It draws nothing while no game runs.
 *
 * The terrain image is rebuilt at most every 0.5 s (one clock for all
 * minimaps) and only while dirty; its textures are made again for every new
 * game and whenever the map's size differs from the one they were made for,
 * so the image never outgrows its buffer. The entity layer is one vertex
 * array drawn with a single call each frame.
 *
 * Main thread only.
 */

#ifndef INCLUDED_MINIMAP
#define INCLUDED_MINIMAP

#include <vector>

#include "gui/IGUIObject.h"
#include "lib/types.h"

class CCamera;
class CMatrix3D;
class CTerrain;

// The arithmetic of the map, free of GL and of the game so it can be checked
// as numbers.
namespace MiniMap
{
	// The smallest power of two not below mapSize.
	u32 TextureSize(u32 mapSize);

	// The terrain image's pixel (0xAARRGGBB) of a tile with this base colour
	// and the raw 16-bit height of its first vertex, or water's blue.
	u32 TerrainPixel(bool underWater, u32 baseColor, u16 rawHeight);

	// The texture coordinates of the quad's corners (x, y), (x2, y), (x2, y2),
	// (x, y2), as s, t pairs: the texture square turned by angle about its
	// centre and scaled by mapScale.
	void QuadTexCoords(float coordMax, float angle, float mapScale, float out[8]);

	// The world point (x, z) under a control point given relative to the
	// control's centre as fractions of its size (px right, py up).
	void WorldCoordinates(float px, float py, float angle, float mapScale, u32 mapSize, float& x, float& z);

	// The frame of the entity points and the camera's outline: from map
	// pixels (x to the right of the control's left edge, y from its bottom
	// edge, negative upwards since GUI y runs down) to GUI coordinates at
	// depth z, scaled and turned about the control's centre as the terrain
	// image is, so that a point shows over its own place on the terrain.
	CMatrix3D EntityFrame(float left, float bottom, float z, float width, float height, float scale, float angle);
}

class CMiniMap : public IGUIObject
{
public:
	CMiniMap();
	~CMiniMap() override;
	static IGUIObject* ConstructObject() { return new CMiniMap(); }

	void Destroy() override;
	void HandleMessage(SGUIMessage& message) override;
	void Draw() override;

	// For tests: the texture's side and the size the image was made for (0
	// before the first draw of a game).
	u32 GetTextureSize() const { return m_TextureSize; }
	u32 GetImageMapSize() const { return m_ImageMapSize; }
	const std::vector<u32>& GetTerrainData() const { return m_TerrainData; }
	bool IsClicking() const { return m_Clicking; }

	// The world point under the mouse.
	void GetMouseWorldCoordinates(float& x, float& z) const;

private:
	void CreateTextures();
	void RebuildTerrainTexture();
	void DrawTexture(float coordMax, float angle, float x, float y, float x2, float y2, float z) const;
	// A blended layer over the whole map, placed by the texture's minimap
	// matrix.
	void DrawOverlay(const CMatrix3D& textureMatrix, float angle, float x, float y, float x2, float y2, float z) const;
	void DrawViewRect() const;
	float GetAngle() const;
	void SetCameraPos();
	void FireWorldClickEvent(int button, int clicks);

	CTerrain* m_Terrain;
	CCamera* m_Camera;
	bool m_Clicking;
	bool m_Hovering;
	u32 m_TerrainTexture;
	std::vector<u32> m_TerrainData;
	bool m_TerrainDirty;
	int m_Width;
	int m_Height;
	u32 m_MapSize;
	u32 m_TextureSize;
	// The map size the texture and the image were made for.
	u32 m_ImageMapSize;
	float m_MapScale;
};

#endif

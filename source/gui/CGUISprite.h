/*
 * Sprites: named lists of images declared by a page's sprite files, and the
 * references to them that objects hold in their settings.
 *
 * A reference (CGUISpriteInstance) keeps the draw calls it built for the
 * rectangle and cell it was last drawn with, and rebuilds them exactly when
 * either changes or its name is assigned; a sprite drawn every frame at the
 * same place builds its calls once.
 */

#ifndef INCLUDED_CGUISPRITE
#define INCLUDED_CGUISPRITE

#include <map>
#include <vector>

#include "gui/GUIRenderer.h"
#include "gui/GUIbase.h"
#include "lib/path.h"

struct SGUIImageEffects
{
	CColor m_AddColor{ -1.f, -1.f, -1.f, 1.f };
	CColor m_MultiplyColor{ -1.f, -1.f, -1.f, 1.f };
	bool m_Greyscale = false;
};

struct SGUIImage
{
	Path m_TextureName;
	CClientArea m_Size;
	CClientArea m_TextureSize;
	CRect m_TexturePlacementInFile;
	CSize m_CellSize;
	float m_FixedHAspectRatio = 0.f;
	bool m_RoundCoordinates = true;
	int m_WrapMode = 0x2901;	// GL_REPEAT
	// Shared by copies; the page deletes it (each image read gets its own).
	SGUIImageEffects* m_Effects = nullptr;
	CColor m_BackColor{ -1.f, -1.f, -1.f, 1.f };
	CColor m_BorderColor{ -1.f, -1.f, -1.f, 1.f };
	bool m_Border = false;
	float m_DeltaZ = 0.f;
};

class CGUISprite
{
public:
	virtual ~CGUISprite() {}

	void AddImage(const SGUIImage& image) { m_Images.push_back(image); }

	std::vector<SGUIImage> m_Images;
};

class CGUISpriteInstance
{
public:
	CGUISpriteInstance() {}
	CGUISpriteInstance(const CStr8& spriteName) : m_SpriteName(spriteName) {}
	// Copies only the name: the copy builds its own calls.
	CGUISpriteInstance(const CGUISpriteInstance& other) : m_SpriteName(other.m_SpriteName) {}
	CGUISpriteInstance& operator=(const CStr8& spriteName);
	CGUISpriteInstance& operator=(const CGUISpriteInstance& other);

	void Draw(const CRect& rect, int cellID, std::map<CStr8, CGUISprite>& sprites);
	void Invalidate();
	bool IsEmpty() const { return m_SpriteName.empty(); }
	const CStr8& GetName() const { return m_SpriteName; }

	// Number of cache rebuilds, for tests and the profile.
	int GetRebuildCount() const { return m_Rebuilds; }
	const GUIRenderer::DrawCalls& GetDrawCalls() const { return m_DrawCallCache; }

private:
	CStr8 m_SpriteName;
	GUIRenderer::DrawCalls m_DrawCallCache;
	CRect m_CachedSize;
	int m_CachedCellID = -1;
	int m_Rebuilds = 0;
};

#endif // INCLUDED_CGUISPRITE

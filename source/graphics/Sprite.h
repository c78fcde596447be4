#ifndef INCLUDED_SPRITE
#define INCLUDED_SPRITE

// A camera-facing textured, coloured quad drawn with immediate-mode GL,
// centred on its translation. Main thread only.

#include "graphics/TextureManager.h"
#include "maths/Vector3D.h"

class CSprite
{
public:
	CSprite();

	void SetTexture(const CTexturePtr& texture) { m_texture = texture; }

	// Each rebuilds the corners around the centre.
	void SetSize(float width, float height);
	void SetWidth(float width);
	void SetHeight(float height);
	float GetWidth() const { return m_width; }
	float GetHeight() const { return m_height; }

	void SetTranslation(const CVector3D& pos) { m_translation = pos; }
	void SetTranslation(float x, float y, float z) { m_translation = CVector3D(x, y, z); }
	const CVector3D& GetTranslation() const { return m_translation; }

	void SetScale(const CVector3D& scale) { m_scale = scale; }
	void SetScale(float x, float y, float z) { m_scale = CVector3D(x, y, z); }
	const CVector3D& GetScale() const { return m_scale; }

	void SetColour(float r, float g, float b, float a);
	void SetColour(const float colour[4]);

	// Bottom-left, top-left, bottom-right, top-right.
	const CVector3D& GetCorner(int i) const { return m_coords[i]; }

	// Pushes the model-view, moves and scales it, cancels its rotation and
	// draws; pops it again. Leaves back-face culling on.
	void Render();

	// Multiplies the model-view by the inverse of its rotation, so that what
	// follows faces the viewer.
	void BeginBillboard();
	// Pops the model-view (for a caller that pushed before BeginBillboard).
	void EndBillboard();

private:
	void BuildCoords();

	CTexturePtr m_texture;
	CVector3D m_coords[4];
	float m_width;
	float m_height;
	CVector3D m_translation;
	CVector3D m_scale;
	float m_colour[4];
};

#endif

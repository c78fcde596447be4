#ifndef INCLUDED_MODELDECAL
#define INCLUDED_MODELDECAL

/*
CModelDecal: a flat textured rectangle draped over the terrain under an
entity. Only the transform's rotation about the vertical axis and its
translation count: the decal is projected straight down. It covers an
inclusive rectangle of terrain vertices, from which its bounds and its render
data are built; a terrain change that touches that rectangle flags the render
data.
*/

#include <memory>

#include "graphics/ModelAbstract.h"

class CTerrain;
class CTexture;
typedef std::shared_ptr<CTexture> CTexturePtr;

struct SDecal
{
	SDecal() : m_SizeX(0.f), m_SizeZ(0.f), m_Angle(0.f), m_OffsetX(0.f), m_OffsetZ(0.f), m_Floating(false) {}
	SDecal(const CTexturePtr& texture, float sizeX, float sizeZ, float angle, float offsetX, float offsetZ, bool floating)
		: m_Texture(texture), m_SizeX(sizeX), m_SizeZ(sizeZ), m_Angle(angle), m_OffsetX(offsetX), m_OffsetZ(offsetZ), m_Floating(floating)
	{
	}

	CTexturePtr m_Texture;
	float m_SizeX, m_SizeZ;
	float m_Angle;
	float m_OffsetX, m_OffsetZ;
	bool m_Floating;
};

class CModelDecal : public CModelAbstract
{
public:
	CModelDecal(CTerrain* terrain, const SDecal& decal);

	CModelAbstract* Clone() const override;
	CModelDecal* ToCModelDecal() override { return this; }

	void SetTransform(const CMatrix3D& transform) override;
	// The inclusive terrain vertex rectangle the decal covers.
	void CalcVertexExtents(ssize_t& i0, ssize_t& j0, ssize_t& i1, ssize_t& j1) const;
	void CalcBounds() override;
	void SetTerrainDirty(ssize_t i0, ssize_t j0, ssize_t i1, ssize_t j1) override;
	void SetDirtyRec(int flags) override;
	void InvalidatePosition() override;
	void ValidatePosition() override;

	CTerrain* m_Terrain;
	SDecal m_Decal;
};

#endif

#ifndef INCLUDED_SHADOWMAP
#define INCLUDED_SHADOWMAP

/*
ShadowMap: the depth texture seen from the sun that the shader path shadows
the scene with. Each frame SetupFrame aims the light at the cull camera and
empties the shadowed bound, which the frame's shadow-casting submissions grow;
BeginRender and EndRender bracket drawing the casters into the texture.

The texture is (re)made lazily at the next frame after RecreateTexture or a
change of depth bits. Main thread only.
*/

#include "lib/ogl.h"
#include "maths/Bound.h"
#include "maths/Matrix3D.h"

class CCamera;
class CVector3D;

class ShadowMap
{
	NONCOPYABLE(ShadowMap);
public:
	ShadowMap();
	~ShadowMap();

	void SetupFrame(const CCamera& camera, const CVector3D& lightDir);
	void AddShadowedBound(const CBound& bound);
	const CBound& GetShadowedBound() const { return m_ShadowBound; }

	void BeginRender();
	void EndRender();
	void RenderDebugDisplay();

	// Asks for a new texture at the next frame (the window size changed).
	void RecreateTexture();
	bool IsTextureRecreationPending() const { return m_RecreatePending; }

	// 0: the card's default.
	int GetDepthTextureBits() const { return m_DepthTextureBits; }
	void SetDepthTextureBits(int bits);

	GLuint GetTexture() const { return m_Texture; }
	const CMatrix3D& GetTextureMatrix() const { return m_TextureMatrix; }
	// Eight filter offsets of the percentage-closer lookups.
	const float* GetFilterOffsets() const { return m_FilterOffsets; }

private:
	CBound m_ShadowBound;
	bool m_RecreatePending;
	int m_DepthTextureBits;
	GLuint m_Texture;
	CMatrix3D m_TextureMatrix;
	float m_FilterOffsets[8];
};

#endif

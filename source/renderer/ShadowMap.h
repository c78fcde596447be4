#ifndef INCLUDED_SHADOWMAP
#define INCLUDED_SHADOWMAP

/*
ShadowMap: the depth texture seen from the sun that the shader path shadows
the scene with. Each frame SetupFrame aims the light at the cull camera and
empties the shadowed bound, which the frame's shadow-casting submissions grow;
BeginRender fits the light's orthographic projection to that bound clipped by
the view frustum and binds the framebuffer, EndRender puts the window back.

The depth texture and its framebuffer are made lazily at the next SetupFrame
after construction, RecreateTexture or a change of depth bits. A framebuffer
the driver calls incomplete switches the renderer's shadows option off (with
a warning): shadows stay off until something turns the option on again.

The matrix fitting and the sizes are plain arithmetic, reachable without GL
(ComputeTextureSize, ComputeFilterOffsets, ComputeLightTransform,
FitMatrices). Main thread only.
*/

#include <functional>

#include "lib/ogl.h"
#include "maths/Bound.h"
#include "maths/Matrix3D.h"

class CCamera;
class CVector3D;
struct ShadowMapInternals;

class ShadowMap
{
	NONCOPYABLE(ShadowMap);
public:
	ShadowMap();
	~ShadowMap();

	// Creates the texture first when there is none.
	void SetupFrame(const CCamera& camera, const CVector3D& lightDir);
	// Grows the light-space bound by a world-space bound of a caster.
	void AddShadowedBound(const CBound& bound);
	const CBound& GetShadowedBound() const;

	void BeginRender();
	void EndRender();
	void RenderDebugDisplay();

	// Drops the texture, the dummy colour texture and the framebuffer; all
	// three are made again at the next SetupFrame.
	void RecreateTexture();
	bool IsTextureRecreationPending() const;

	// 0: the driver's choice; else 16, 24 or 32. Another value than the
	// current one drops the texture (made again at the next SetupFrame).
	int GetDepthTextureBits() const;
	void SetDepthTextureBits(int bits);

	GLuint GetTexture() const;
	int GetWidth() const;
	int GetHeight() const;
	// World to shadow texture coordinates and depth.
	const CMatrix3D& GetTextureMatrix() const;
	const CMatrix3D& GetLightTransform() const;
	const CMatrix3D& GetLightProjection() const;
	// Eight texel offsets of the percentage-closer lookups (two 4-vectors).
	const float* GetFilterOffsets() const;

	// Fits the light projection and the texture matrix to the bound as it
	// stands (BeginRender does this first); no GL.
	void FitMatrices();

	// The texture size for a size setting (0: powers of two not below the
	// window's sides) clamped to the driver's limit.
	static void ComputeTextureSize(int sizeSetting, int windowWidth, int windowHeight, int maxTextureSize,
		int& width, int& height);
	static void ComputeFilterOffsets(int width, int height, float offsets[8]);
	// World to light space: centred on the camera, depth along the light.
	static CMatrix3D ComputeLightTransform(const CCamera& camera, const CVector3D& lightDir);

	// Test seam: replaces the framebuffer status the driver reports (null:
	// the driver's), so that the incomplete case can be forced.
	static void SetFramebufferStatusHook(const std::function<GLenum(GLenum)>& hook);

private:
	void CreateTexture();

	ShadowMapInternals* m;
};

#endif

// The renderer's reflection and refraction passes of fancy water: the scene
// drawn twice more before the main view, through the view camera mirrored in
// the water and through the view camera clipped to what lies below it, each
// copied into a square texture of the water manager together with the matrix
// that maps world positions into it.

#include "renderer/Renderer.h"

#include "kt/Profile.h"
#include "maths/Vector4D.h"
#include "renderer/SkyManager.h"
#include "renderer/WaterManager.h"
#include "renderer/WaterSurface.h"

namespace
{
	// Source and destination offsets are the same, so the picture must have been drawn at the
	// place in the back buffer that it takes in the texture. Unit 0 stays active with the texture
	// bound and texturing enabled.
	void CopyIntoTexture(GLuint texture, const SScreenRect& rect)
	{
		pglActiveTextureARB(GL_TEXTURE0);
		glEnable(GL_TEXTURE_2D);
		glBindTexture(GL_TEXTURE_2D, texture);
		glCopyTexSubImage2D(GL_TEXTURE_2D, 0, rect.x1, rect.y1, rect.x1, rect.y1, rect.x2 - rect.x1, rect.y2 - rect.y1);
	}
}

SScreenRect CRenderer::RenderReflections(const CBound& scissor)
{
	PROFILE("render reflections");
	WaterManager& water = *m_WaterManager;
	const float h = water.m_WaterHeight;
	const CCamera camera = BuildReflectionCamera(m_ViewCamera, h, scissor, water.m_ReflectionTextureSize, m_Width, m_Height);
	// The plane is positive above the water: at h = 20 a point at y = 25 gives 5 and one at y = 15
	// gives -5. The refraction passes the negated plane to keep the other side.
	return RenderWaterPicture(camera, CVector4D(0.f, 1.f, 0.f, -h), scissor, true);
}

SScreenRect CRenderer::RenderRefractions(const CBound& scissor)
{
	PROFILE("render refractions");
	WaterManager& water = *m_WaterManager;
	const float h = water.m_WaterHeight;
	const CCamera camera = BuildRefractionCamera(m_ViewCamera, h, scissor, water.m_RefractionTextureSize, m_Width, m_Height);
	return RenderWaterPicture(camera, CVector4D(0.f, -1.f, 0.f, h), scissor, false);
}

SScreenRect CRenderer::RenderWaterPicture(const CCamera& camera, const CVector4D& clipPlane, const CBound& scissor, bool reflection)
{
	WaterManager& water = *m_WaterManager;
	// A copy, because the member itself is swapped: the clipping step reads m_ViewCamera, and the
	// frustum below is taken from it.
	const CCamera normalCamera = m_ViewCamera;
	m_ViewCamera = camera;
	SetOpenGLCamera(m_ViewCamera);
	// Works on the projection that is loaded now, so the camera has to be set first. The matrix
	// stored next is read back after both steps and therefore includes the moved near plane.
	SetObliqueFrustumClipping(clipPlane);
	(reflection ? water.m_ReflectionMatrix : water.m_RefractionMatrix) = GetModelViewProjectionMatrix();

	// An empty rectangle skips the drawing and the copy, but the matrix is already stored and the
	// view camera is still put back.
	const SScreenRect rect = ComputeWaterTextureRect(scissor,
		reflection ? water.m_ReflectionTextureSize : water.m_RefractionTextureSize);
	if (!rect.IsEmpty())
	{
		const CFrustum frustum = m_ViewCamera.GetFrustum();
		glEnable(GL_SCISSOR_TEST);
		glScissor(rect.x1, rect.y1, rect.x2 - rect.x1, rect.y2 - rect.y1);
		if (reflection)
		{
			// The sky covers the colour; the mirror turns the winding round.
			glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
			glFrontFace(GL_CW);
			m_SkyManager->RenderSky();
		}
		else
		{
			// No sky is drawn in this picture, so the colour must be cleared too; grey remains
			// wherever nothing is drawn.
			glClearColor(0.5f, 0.5f, 0.5f, 1.f);
			glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
		}
		RenderPatches(&frustum);
		RenderModels(&frustum);
		RenderTransparentModels(TRANSPARENT_BLEND, &frustum);
		glFrontFace(GL_CCW);
		glDisable(GL_SCISSOR_TEST);
		CopyIntoTexture(reflection ? water.m_ReflectionTexture : water.m_RefractionTexture, rect);
	}

	m_ViewCamera = normalCamera;
	SetOpenGLCamera(m_ViewCamera);
	return rect;
}

void CRenderer::SetObliqueFrustumClipping(const CVector4D& clipPlane)
{
	float P[16];
	glGetFloatv(GL_PROJECTION_MATRIX, P);
	ComputeObliqueProjection(P, m_ViewCamera.m_Orientation, clipPlane);
	glMatrixMode(GL_PROJECTION);
	glLoadMatrixf(P);
	glMatrixMode(GL_MODELVIEW);
}

CMatrix3D CRenderer::GetModelViewProjectionMatrix()
{
	CMatrix3D proj, view;
	glGetFloatv(GL_PROJECTION_MATRIX, &proj._data[0]);
	glGetFloatv(GL_MODELVIEW_MATRIX, &view._data[0]);
	// The view matrix applies to a world position first, then the projection.
	return proj * view;
}

void CRenderer::RenderWaterReflections(const CBound& waterScissor)
{
	const SScreenRect reflection = RenderReflections(waterScissor);
	const SScreenRect refraction = RenderRefractions(waterScissor);
	const SScreenRect both = UniteScreenRects(reflection, refraction);
	if (both.IsEmpty())
		return;
	// The main view is drawn over the same back buffer. The refraction left its grey as the clear
	// colour, so the frame's own colour is set again before clearing.
	glEnable(GL_SCISSOR_TEST);
	glScissor(both.x1, both.y1, both.x2 - both.x1, both.y2 - both.y1);
	glClearColor(m_ClearColor[0], m_ClearColor[1], m_ClearColor[2], m_ClearColor[3]);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
	glDisable(GL_SCISSOR_TEST);
}

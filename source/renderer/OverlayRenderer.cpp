#include "renderer/OverlayRenderer.h"

#include "graphics/Camera.h"
#include "graphics/Overlay.h"
#include "graphics/TextureManager.h"
#include "kt/Profile.h"
#include "lib/debug.h"
#include "lib/ogl.h"

void OverlayRenderer::Submit(SOverlayLine* line)
{
	ENSURE(line->m_Coords.size() % 3 == 0);
	m_Lines.push_back(line);
}

void OverlayRenderer::Submit(SOverlayTexturedLine* line)
{
	if (line->m_Coords.empty())
		return;
	ENSURE(line->m_Coords.size() % 2 == 0);
	m_TexturedLines.push_back(line);
}

void OverlayRenderer::Submit(SOverlaySprite* sprite)
{
	m_Sprites.push_back(sprite);
}

void OverlayRenderer::PrepareForRendering()
{
	PROFILE("prepare overlays");
}

void OverlayRenderer::EndFrame()
{
	m_Lines.clear();
	m_TexturedLines.clear();
	m_Sprites.clear();
}

void OverlayRenderer::RenderOverlaysBeforeWater()
{
	PROFILE("render overlays (before water)");

	glDisable(GL_TEXTURE_2D);
	glEnable(GL_BLEND);
	for (const SOverlayLine* line : m_Lines)
	{
		if (line->m_Coords.empty())
			continue;
		ENSURE(line->m_Coords.size() % 3 == 0);
		glColor4f(line->m_Color.r, line->m_Color.g, line->m_Color.b, line->m_Color.a);
		glLineWidth(float(line->m_Thickness));
		glInterleavedArrays(GL_V3F, 3 * sizeof(float), line->m_Coords.data());
		glDrawArrays(GL_LINE_STRIP, 0, GLsizei(line->m_Coords.size() / 3));
	}
	glDisableClientState(GL_VERTEX_ARRAY);
	glLineWidth(1.f);
	glDisable(GL_BLEND);
}

void OverlayRenderer::RenderOverlaysAfterWater()
{
	if (m_TexturedLines.empty())
		return;
	PROFILE("render overlays (after water)");
}

void OverlayRenderer::RenderForegroundOverlays(const CCamera& camera)
{
	PROFILE("render overlays (fg)");

	glEnable(GL_TEXTURE_2D);
	glEnable(GL_BLEND);
	glDisable(GL_DEPTH_TEST);

	const CVector3D right = -camera.m_Orientation.GetLeft();
	const CVector3D up = camera.m_Orientation.GetUp();
	glColor4f(1.f, 1.f, 1.f, 1.f);

	for (const SOverlaySprite* sprite : m_Sprites)
	{
		if (sprite->m_Texture)
			sprite->m_Texture->Bind(0);
		const CVector3D corners[4] = {
			sprite->m_Position + right * sprite->m_X0 + up * sprite->m_Y0,
			sprite->m_Position + right * sprite->m_X1 + up * sprite->m_Y0,
			sprite->m_Position + right * sprite->m_X1 + up * sprite->m_Y1,
			sprite->m_Position + right * sprite->m_X0 + up * sprite->m_Y1
		};
		const float uvs[4][2] = { { 0.f, 0.f }, { 1.f, 0.f }, { 1.f, 1.f }, { 0.f, 1.f } };
		glBegin(GL_QUADS);
		for (int i = 0; i < 4; ++i)
		{
			glTexCoord2fv(uvs[i]);
			glVertex3f(corners[i].X, corners[i].Y, corners[i].Z);
		}
		glEnd();
	}

	glDisableClientState(GL_VERTEX_ARRAY);
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	glEnable(GL_DEPTH_TEST);
	glDisable(GL_BLEND);
	glDisable(GL_TEXTURE_2D);
}

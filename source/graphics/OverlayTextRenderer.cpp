#include "graphics/OverlayTextRenderer.h"

#include "kt/Font.h"
#include "kt/Globals.h"
#include "lib/ogl.h"
#include "lib/res/graphics/unifont.h"

COverlayTextRenderer::COverlayTextRenderer() = default;

COverlayTextRenderer::~COverlayTextRenderer()
{
	// Only a process that ends without its shut-down (which calls Release)
	// gets here with fonts: the handle manager may be gone by then, so they
	// are left to the end of the process rather than unloaded.
	for (auto& font : m_Fonts)
		(void)font.second.release();
}

bool COverlayTextRenderer::BindFont(const std::wstring& fontName)
{
	// One font object per name for the whole run: a missing font is then
	// reported once, not on every frame.
	std::unique_ptr<CFont>& font = m_Fonts[fontName];
	if (!font)
		font.reset(new CFont(fontName));
	if (font->Bind() < 0)
	{
		m_Bound = nullptr;
		return false;
	}
	m_Bound = font.get();
	// The glyphs are alpha masks tinted by the current colour.
	glEnable(GL_TEXTURE_2D);
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
	return true;
}

int COverlayTextRenderer::GetLineSpacing()
{
	return m_Bound ? m_Bound->GetLineSpacing() : 0;
}

int COverlayTextRenderer::GetHeight()
{
	return m_Bound ? m_Bound->GetHeight() : 0;
}

int COverlayTextRenderer::GetCharacterWidth(wchar_t c)
{
	return m_Bound ? m_Bound->GetCharacterWidth(c) : 0;
}

void COverlayTextRenderer::GetStringSize(const std::wstring& text, int& width, int& height)
{
	width = height = 0;
	if (m_Bound && m_Bound->CalculateStringSize(text, width, height) < 0)
		width = height = 0;
}

int COverlayTextRenderer::GetScreenHeight()
{
	return g_yres;
}

void COverlayTextRenderer::PushMatrix()
{
	glPushMatrix();
}

void COverlayTextRenderer::PopMatrix()
{
	glPopMatrix();
}

void COverlayTextRenderer::Translate(float x, float y)
{
	glTranslatef(x, y, 0.f);
}

void COverlayTextRenderer::Scale(float x, float y)
{
	glScalef(x, y, 1.f);
}

void COverlayTextRenderer::SetColor(float r, float g, float b, float a)
{
	glColor4f(r, g, b, a);
}

void COverlayTextRenderer::SetBlending(bool enabled)
{
	if (enabled)
	{
		glEnable(GL_BLEND);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	}
	else
		glDisable(GL_BLEND);
}

void COverlayTextRenderer::DrawText(const std::wstring& text)
{
	if (!m_Bound || text.empty())
		return;
	// The overlays flip their y axis so that lines run down the screen, and
	// the font builds its glyphs upwards along +y: flipped back for the
	// glyphs alone. The font's advance is along x, which the flip keeps.
	glScalef(1.f, -1.f, 1.f);
	glwprintf(L"%ls", text.c_str());
	glScalef(1.f, -1.f, 1.f);
}

void COverlayTextRenderer::FillRect(float x0, float y0, float x1, float y1)
{
	// Untextured, then back to the glyphs' state for the text that follows.
	glDisable(GL_TEXTURE_2D);
	glBegin(GL_QUADS);
	glVertex2f(x0, y0);
	glVertex2f(x1, y0);
	glVertex2f(x1, y1);
	glVertex2f(x0, y1);
	glEnd();
	glEnable(GL_TEXTURE_2D);
}

void COverlayTextRenderer::Release()
{
	m_Bound = nullptr;
	m_Fonts.clear();
}

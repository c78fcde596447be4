/*
 * The GL side of the engine's text overlays (kt/TextRenderer.h and
 * kt/RectRenderer.h): the on-screen log lines, the console and the profile
 * viewer draw through it once graphics start-up has installed it beside the
 * font module, into the frame's pixel-unit projection (origin bottom left).
 *
 * The overlays flip the projection's y axis so that their lines run down the
 * screen; the text is drawn upright in that flipped space.
 *
 * Fonts are loaded by name on first use and kept until Release, which must
 * run while the font module is still installed (before shut-down removes it).
 * Main thread only, with the window's GL context current.
 */

#ifndef INCLUDED_OVERLAYTEXTRENDERER
#define INCLUDED_OVERLAYTEXTRENDERER

#include <map>
#include <memory>
#include <string>

#include "kt/RectRenderer.h"
#include "kt/TextRenderer.h"

class CFont;

class COverlayTextRenderer : public ITextRenderer, public IRectRenderer
{
public:
	COverlayTextRenderer();
	~COverlayTextRenderer() override;

	bool BindFont(const std::wstring& fontName) override;
	int GetLineSpacing() override;
	int GetHeight() override;
	int GetCharacterWidth(wchar_t c) override;
	void GetStringSize(const std::wstring& text, int& width, int& height) override;
	int GetScreenHeight() override;

	void PushMatrix() override;
	void PopMatrix() override;
	void Translate(float x, float y) override;
	void Scale(float x, float y) override;

	void SetColor(float r, float g, float b, float a = 1.f) override;
	void SetBlending(bool enabled) override;
	void DrawText(const std::wstring& text) override;

	void FillRect(float x0, float y0, float x1, float y1) override;

	// Unloads every font it holds.
	void Release();

private:
	std::map<std::wstring, std::unique_ptr<CFont>> m_Fonts;
	CFont* m_Bound = nullptr;
};

#endif // INCLUDED_OVERLAYTEXTRENDERER

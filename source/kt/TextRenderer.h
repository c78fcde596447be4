/*
 * The text drawing that the engine's overlays (the logger's on-screen
 * messages, the console, the profile viewer) ask of the graphics code.
 *
 * The graphics code installs one implementation once it has a rendering
 * context (SetTextRenderer); while none is installed, overlays draw nothing.
 * It draws with a bitmap font into the current pixel-unit projection whose
 * origin is the bottom left, and, like the font module's printing, every
 * DrawText moves the current origin right by the width it drew, so that
 * consecutive pieces of text continue one line. Callers flip the y axis
 * (Scale(1, -1)) so that their lines run down the screen, and text is drawn
 * upright in that flipped space, from its baseline. Callers wrap each line in
 * PushMatrix/PopMatrix.
 *
 * Main thread only (it needs the graphics context).
 */

#ifndef INCLUDED_KT_TEXTRENDERER
#define INCLUDED_KT_TEXTRENDERER

#include <string>

class ITextRenderer
{
public:
	virtual ~ITextRenderer() {}

	// Opens the named font ("mono-stroke-10", "mono-10", ...; a missing one
	// falls back as the font module decides) and makes it the one that
	// DrawText uses. Returns false when no font could be bound at all.
	virtual bool BindFont(const std::wstring& fontName) = 0;

	// Metrics of the bound font, in pixels.
	virtual int GetLineSpacing() = 0;
	virtual int GetHeight() = 0;
	virtual int GetCharacterWidth(wchar_t c) = 0;
	virtual void GetStringSize(const std::wstring& text, int& width, int& height) = 0;

	// Height of the window in pixels (the projection's height).
	virtual int GetScreenHeight() = 0;

	// The model-view matrix.
	virtual void PushMatrix() = 0;
	virtual void PopMatrix() = 0;
	virtual void Translate(float x, float y) = 0;
	virtual void Scale(float x, float y) = 0;

	// Colour of what is drawn next, components in 0..1.
	virtual void SetColor(float r, float g, float b, float a = 1.f) = 0;

	// Alpha blending (source alpha, one minus source alpha) on or off.
	virtual void SetBlending(bool enabled) = 0;

	// Draws the text with the bound font at the current origin, then moves
	// the origin right by the drawn width.
	virtual void DrawText(const std::wstring& text) = 0;

	// Formats at most 1023 characters with the wide printf conventions and
	// draws them with DrawText. A text that does not fit is drawn cut.
	void Printf(const wchar_t* fmt, ...);
};

// The installed implementation, or null. Not owned.
ITextRenderer* GetTextRenderer();
void SetTextRenderer(ITextRenderer* renderer);

#endif // INCLUDED_KT_TEXTRENDERER

/*
 * CFont: one reference to a loaded bitmap font, named the way the engine
 * names fonts ("mono-10", "mono-stroke-10", "sans-10").
 *
 * The name is resolved through the configuration: the setting "font.<name>"
 * (looked up from the user namespace down, the command line first) names the
 * font file to use instead. An unconfigured font that cannot be found is
 * logged ("Failed to find font '<name>'") and replaced by DefaultFont; a
 * configured one that cannot be loaded is not replaced. Measuring and binding
 * go to the installed font module (kt/FontModule.h), whose results and error
 * reports are passed on unchanged.
 *
 * Construction is cheap (the module shares an already loaded font), so the
 * overlays make one per frame. Main thread only.
 */

#ifndef INCLUDED_KT_FONT
#define INCLUDED_KT_FONT

#include "kt/CStr.h"
#include "lib/status.h"
#include "lib/types.h"

class CFont
{
	NONCOPYABLE(CFont);
public:
	// The font that replaces an unconfigured one that is missing.
	static const wchar_t* const DefaultFont;

	explicit CFont(const CStrW& name);
	~CFont();

	// Binds the font's texture and makes it the font text is drawn with.
	Status Bind();

	// In pixels.
	int GetLineSpacing();
	int GetHeight();
	int GetCharacterWidth(wchar_t c);
	Status CalculateStringSize(const CStrW& text, int& width, int& height);
	// See IFontModule::GetGlyphTable.
	const struct UnifontGlyphTable* GetGlyphTable() const;

	// The font handle: positive while a font is held, else an error code.
	i64 GetHandle() const { return m_Handle; }

private:
	i64 m_Handle;
};

#endif // INCLUDED_KT_FONT

/*
 * What the engine asks of the graphics code's bitmap font module: fonts are
 * loaded by path from the VFS folder "fonts/" (a glyph table ".fnt" plus its
 * texture ".png"), referred to by signed 64-bit handles, measured, and bound
 * for the text drawing.
 *
 * The graphics code installs its module once it has a rendering context
 * (SetFontModule); while none is installed no font can be loaded (CFont then
 * holds an error code and its calls yield error values).
 *
 * Main thread only (loading and binding need the graphics context).
 */

#ifndef INCLUDED_KT_FONTMODULE
#define INCLUDED_KT_FONTMODULE

#include <cstddef>

#include "lib/file/vfs/vfs.h"
#include "lib/status.h"
#include "lib/types.h"

class Path;
struct UnifontGlyphTable;

class IFontModule
{
public:
	virtual ~IFontModule() {}

	// The font of that path under "fonts/": a positive handle, or a negative
	// Status. With flags 0 a font of the same path that is already loaded is
	// returned with one more reference instead of being loaded again.
	virtual i64 Load(const PIVFS& vfs, const Path& pathname, size_t flags) = 0;

	// Releases one reference and zeroes the caller's handle.
	virtual void Unload(i64& handle) = 0;

	// Binds the font's texture to texture unit 0 and makes its glyph table the
	// one text is drawn with. 0, or a negative Status (reported) for an
	// invalid handle.
	virtual Status Bind(i64 handle) = 0;

	// In pixels. An invalid handle is reported and yields a negative value.
	virtual int GetHeight(i64 handle) = 0;
	virtual int GetLineSpacing(i64 handle) = 0;

	// The advance of one character in pixels; a missing glyph uses the advance
	// of U+FFFD.
	virtual int GetCharacterWidth(i64 handle, wchar_t c) = 0;

	// width = the sum of the advances (missing glyphs as U+FFFD; a character
	// with neither stops the sum and is reported), height = the font height.
	// 0 or a negative Status.
	virtual Status GetStringSize(i64 handle, const wchar_t* text, int& width, int& height) = 0;

	// The font's glyph table, for callers that put the quads of many texts
	// into one draw (lib/res/graphics/unifont.h); null from a module without
	// one. An invalid handle is reported and yields null.
	virtual const UnifontGlyphTable* GetGlyphTable(i64) { return nullptr; }
};

// The installed module, or null. Not owned.
IFontModule* GetFontModule();
void SetFontModule(IFontModule* module);

#endif // INCLUDED_KT_FONTMODULE

#ifndef INCLUDED_UNIFONT
#define INCLUDED_UNIFONT

// Bitmap fonts ("UniFont" handles): a glyph table "fonts/<name>.fnt" and one
// texture "fonts/<name>.png" holding every glyph, measured and drawn as one
// textured quad per character.
//
// Text is drawn with the glyph table of the font bound last (unifont_bind),
// from the current model-view position; each glwprintf moves the model-view
// on by the text's width, so consecutive calls continue the line. The caller
// sets colour, blending and texture environment.
//
// A character without a glyph takes that of U+FFFD. With neither, measuring
// stops there and drawing skips the character; either is reported once per
// font and character, not on every frame.
//
// Main thread only; the bound table is process-wide. Without a GL context
// (ogl_HaveContext) a font loads its glyph table only: it measures text, and
// binding it fails with ERR::NOT_SUPPORTED.

#include <cstdarg>

#include "lib/file/vfs/vfs.h"
#include "lib/res/h_mgr.h"

Handle unifont_load(const PIVFS& vfs, const Path& pathname, size_t flags = 0);
Status unifont_unload(Handle& h);
Status unifont_bind(Handle h);

int unifont_linespacing(Handle h);
int unifont_height(Handle h);
// The advance of c (or of U+FFFD); 0 when the font has neither.
int unifont_character_width(Handle h, wchar_t c);
Status unifont_stringsize(Handle h, const wchar_t* text, int& width, int& height);

// The glyphs of a font, for callers that build vertex arrays of their own
// (many texts drawn with one call): the table stays valid while the font is
// loaded. A glyph's quad lies about the pen, y up from the baseline, as
// glwprintf draws it; a character without a glyph finds U+FFFD's, or null.
struct UnifontGlyph
{
	float s0, t0, s1, t1;
	i16 x0, y0, x1, y1;
	i16 xadvance;
};
// The glyphs of the first code points, which nearly all text is made of,
// stand at the start of a font's table: finding them costs no search.
struct UnifontGlyphTable
{
	static const size_t DIRECT = 256;
	const UnifontGlyph* direct[DIRECT];
};
// Null for a handle that holds no font (reported unless it is not positive).
const UnifontGlyphTable* unifont_glyph_table(Handle h);
const UnifontGlyph* unifont_search_glyph(const UnifontGlyphTable* table, wchar_t c);

inline const UnifontGlyph* unifont_find_glyph(const UnifontGlyphTable* table, wchar_t c)
{
	if((size_t)c < UnifontGlyphTable::DIRECT)
		return table->direct[c];
	return unifont_search_glyph(table, c);
}

// Returns the number of characters drawn: the formatted text, cut after 1023
// characters (with a debug message) when it is longer.
int glwprintf(const wchar_t* fmt, ...);
int glvwprintf(const wchar_t* fmt, va_list args);

namespace unifont_detail {
// Reads the glyph table text of a ".fnt" file as a load does, without GL
// (for the fuzz target).
Status ParseGlyphTable(const char* text, size_t size);
}

#endif

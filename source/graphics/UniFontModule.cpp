/*
 * Passes each font call straight to its unifont function and keeps no state: the handle returned
 * by Load identifies the font in the later calls.
 */
#include "graphics/UniFontModule.h"

#include "lib/res/graphics/unifont.h"

i64 CUniFontModule::Load(const PIVFS& vfs, const Path& pathname, size_t flags)
{
	return unifont_load(vfs, pathname, flags);
}

// The status of unifont_unload is dropped, so the caller does not learn of a failure.
void CUniFontModule::Unload(i64& handle)
{
	(void)unifont_unload(handle);
}

Status CUniFontModule::Bind(i64 handle)
{
	return unifont_bind(handle);
}

int CUniFontModule::GetHeight(i64 handle)
{
	return unifont_height(handle);
}

int CUniFontModule::GetLineSpacing(i64 handle)
{
	return unifont_linespacing(handle);
}

const UnifontGlyphTable* CUniFontModule::GetGlyphTable(i64 handle)
{
	return unifont_glyph_table(handle);
}

int CUniFontModule::GetCharacterWidth(i64 handle, wchar_t c)
{
	return unifont_character_width(handle, c);
}

Status CUniFontModule::GetStringSize(i64 handle, const wchar_t* text, int& width, int& height)
{
	return unifont_stringsize(handle, text, width, height);
}

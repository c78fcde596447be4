#ifndef INCLUDED_UNIFONTMODULE
#define INCLUDED_UNIFONTMODULE

// The engine's font module (kt/FontModule.h) over the bitmap fonts of
// lib/res/graphics/unifont: graphics start-up installs it with SetFontModule
// once a GL context exists, and CFont then loads, measures and binds through it.

#include "kt/FontModule.h"

class CUniFontModule : public IFontModule
{
public:
	i64 Load(const PIVFS& vfs, const Path& pathname, size_t flags) override;
	void Unload(i64& handle) override;
	Status Bind(i64 handle) override;
	int GetHeight(i64 handle) override;
	int GetLineSpacing(i64 handle) override;
	int GetCharacterWidth(i64 handle, wchar_t c) override;
	Status GetStringSize(i64 handle, const wchar_t* text, int& width, int& height) override;
	const UnifontGlyphTable* GetGlyphTable(i64 handle) override;
};

#endif

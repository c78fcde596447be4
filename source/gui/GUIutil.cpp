/*
 * Turns the text of a setting into a typed value, with one specialisation of __ParseString per
 * type. Fixed-count number forms go through ParseNumbers, keywords are compared directly, and the
 * rest is left to the target type. Colours also depend on shared state: the page pointer kept
 * here, whose named colours are tried before the text is read as numbers. Helpers for font names
 * and for skipping restricted objects complete the set.
 */
#include "gui/GUIutil.h"

#include "gui/CGUI.h"
#include "gui/CGUISprite.h"
#include "kt/ConfigDB.h"
#include "kt/Font.h"
#include "kt/Parser.h"

namespace
{
	CGUI* g_ColorPage = nullptr;

	// The whole UTF-8 text must match the pattern and every number must
	// read; out receives count numbers.
	bool ParseNumbers(const CStrW& value, const char* pattern, size_t count, float* out)
	{
		// The parser is fetched by its pattern from a shared cache; line holds the results of this
		// one text.
		CParser& parser = CParserCache::Get(pattern);
		CParserLine line;
		// The count check also bounds the loop below: out has room for exactly count floats.
		if (!line.ParseString(parser, value.ToUTF8()) || line.GetArgCount() != count)
			return false;
		// A failure midway leaves out partly written, so callers pass a local array and copy from
		// it on success.
		for (size_t i = 0; i < count; ++i)
			if (!line.GetArgFloat(i, out[i]))
				return false;
		return true;
	}
}

void GUISetColorPage(CGUI* page)
{
	// The page is borrowed, not owned. It must be replaced or set to null before the page is
	// destroyed, because GUIParseColor dereferences it.
	g_ColorPage = page;
}

CGUI* GUIGetColorPage()
{
	return g_ColorPage;
}

CStrW GUIFontName(const CStrW& font)
{
	if (!font.empty() && font != L"default")
		return font;
	// The configured value itself is not returned, just the name "default". The check for an
	// initialised database lets this run before the configuration exists.
	if (CConfigDB::IsInitialised() && CConfigDB::GetSingleton().GetValue(CFG_USER, "font.default"))
		return L"default";
	return CFont::DefaultFont;
}

bool GUICheckIfRestricted(int restrictions, const IGUIObject* object)
{
	// Each flag is tested by itself, so restrictions of 0 skip nothing; the "size" and "hidden"
	// walks rely on that to reach hidden objects.
	if ((restrictions & GUIRR_HIDDEN) && object->IsHiddenSet())
		return true;
	if ((restrictions & GUIRR_DISABLED) && !object->IsEnabledSet())
		return true;
	if ((restrictions & GUIRR_GHOST) && object->IsGhostSet())
		return true;
	return false;
}

template<> bool __ParseString<bool>(const CStrW& value, bool& out)
{
	// The match is exact: "True" or "1" is refused and out keeps its value.
	if (value == L"true")
		out = true;
	else if (value == L"false")
		out = false;
	else
		return false;
	return true;
}

template<> bool __ParseString<int>(const CStrW& value, int& out)
{
	out = value.ToInt();
	return true;
}

template<> bool __ParseString<float>(const CStrW& value, float& out)
{
	out = value.ToFloat();
	return true;
}

template<> bool __ParseString<CRect>(const CStrW& value, CRect& out)
{
	// Parsing into v keeps out unchanged when the text does not fit. CRect and CSize have a text
	// form but no setting type tag, so neither can be the type of a setting.
	float v[4];
	if (!ParseNumbers(value, "_$value_$value_$value_$value_", 4, v))
		return false;
	out = CRect(v[0], v[1], v[2], v[3]);
	return true;
}

template<> bool __ParseString<CClientArea>(const CStrW& value, CClientArea& out)
{
	return out.SetClientArea(value.ToUTF8());
}

bool GUIParseColor(const CStrW& value, CColor& out, float defaultAlpha)
{
	const CStr8 name = value.ToUTF8();
	// A name defined by the page wins over the literal form; defaultAlpha plays no part in that
	// case.
	if (g_ColorPage && g_ColorPage->GetPreDefinedColor(name, out))
		return true;
	return out.ParseString(name, defaultAlpha);
}

template<> bool __ParseString<CColor>(const CStrW& value, CColor& out)
{
	return GUIParseColor(value, out, 255.f);
}

template<> bool __ParseString<CSize>(const CStrW& value, CSize& out)
{
	float v[2];
	if (!ParseNumbers(value, "_$value_$value_", 2, v))
		return false;
	out = CSize(v[0], v[1]);
	return true;
}

template<> bool __ParseString<CPos>(const CStrW& value, CPos& out)
{
	float v[2];
	// This pattern spells out an optional minus before each number, which the size pattern does
	// not.
	if (!ParseNumbers(value, "_[-$arg(_minus)]$value_[-$arg(_minus)]$value_", 2, v))
		return false;
	out = CPos(v[0], v[1]);
	return true;
}

template<> bool __ParseString<EAlign>(const CStrW& value, EAlign& out)
{
	if (value == L"left")
		out = EAlign_Left;
	else if (value == L"right")
		out = EAlign_Right;
	else if (value == L"center")
		out = EAlign_Center;
	else
		return false;
	return true;
}

template<> bool __ParseString<EVAlign>(const CStrW& value, EVAlign& out)
{
	if (value == L"top")
		out = EVAlign_Top;
	else if (value == L"bottom")
		out = EVAlign_Bottom;
	else if (value == L"center")
		out = EVAlign_Center;
	else
		return false;
	return true;
}

template<> bool __ParseString<CGUIString>(const CStrW& value, CGUIString& out)
{
	out.SetValue(value);
	return true;
}

template<> bool __ParseString<CStr8>(const CStrW& value, CStr8& out)
{
	out = value.ToUTF8();
	return true;
}

template<> bool __ParseString<CStrW>(const CStrW& value, CStrW& out)
{
	out = value;
	return true;
}

template<> bool __ParseString<CGUISpriteInstance>(const CStrW& value, CGUISpriteInstance& out)
{
	out = value.ToUTF8();
	return true;
}

template<> bool __ParseString<CGUIList>(const CStrW&, CGUIList&)
{
	// A list has no text form. Setting one from text gives KTRETURN_GUI_UnableToParse and keeps
	// the old list; native code stores it through GUI<CGUIList>::SetSetting.
	return false;
}

/*
 * Turns GUI text with bracket tags into pieces that can be measured and placed. SetValue strips
 * the recognised tags from the source, leaving plain text, chunks that carry the tags in force
 * over a stretch of it, and the positions where a line may break. GenerateTextCall then works on a
 * range of that plain text and fills a feedback with text calls, icon calls, side images and a
 * total size. Fonts for measuring come from a font cache while one of its scopes is alive, and are
 * otherwise made for the single measurement.
 */
#include "gui/GUItext.h"

#include <algorithm>

#include "gui/CGUI.h"
#include "gui/GUIutil.h"
#include "kt/Font.h"
#include "kt/Parser.h"
#include "lib/res/graphics/unifont.h"

namespace
{
	// Where icons and colours of tags are looked up: the page whose colours
	// the settings parser uses.
	CGUI* IconPage()
	{
		return GUIGetColorPage();
	}

	// The same characters at which SetValue splits m_Words. The two must agree, or an icon beside
	// a break would be counted in two ranges or in none.
	bool IsBreakChar(wchar_t c)
	{
		return c == L' ' || c == L'-' || c == L'\n';
	}
}

namespace
{
	// Null outside any Scope; GenerateTextCall then measures without a cache.
	CGUIFontCache* g_CurrentFontCache = nullptr;
}

CGUIFontCache::CGUIFontCache()
{
}

CGUIFontCache::~CGUIFontCache()
{
}

CGUIFontCache* CGUIFontCache::Current()
{
	return g_CurrentFontCache;
}

// Scopes may nest: each remembers the cache it replaced and its destructor puts that one back, so
// they must end in reverse order, and the cache must outlive its scope.
CGUIFontCache::Scope::Scope(CGUIFontCache& cache) : m_Outer(g_CurrentFontCache)
{
	g_CurrentFontCache = &cache;
	// The default font's name depends on the configuration, and a font may
	// be loaded anew between frames: both are looked up again for each
	// layout.
	cache.m_LastFont = nullptr;
	cache.m_HaveMetrics = false;
}

CGUIFontCache::Scope::~Scope()
{
	g_CurrentFontCache = m_Outer;
}

// Compares the name as requested, before GUIFontName maps it, so a run of chunks in one font skips
// both the mapping and the search in Get. The metrics belong to m_LastFont and are dropped
// whenever it changes.
CFont& CGUIFontCache::GetForText(const CStrW& requested)
{
	if (!m_LastFont || requested != m_LastRequested)
	{
		m_LastFont = &Get(GUIFontName(requested));
		m_LastRequested = requested;
		m_HaveMetrics = false;
	}
	return *m_LastFont;
}

// Call GetForText first in the current scope: this reads m_LastFont, which the scope's start sets
// to null.
const CGUIFontCache::SMetrics& CGUIFontCache::GetMetrics()
{
	if (!m_HaveMetrics)
	{
		m_Metrics.m_Glyphs = m_LastFont->GetGlyphTable();
		m_Metrics.m_Height = m_LastFont->GetHeight();
		m_Metrics.m_LineSpacing = m_LastFont->GetLineSpacing();
		m_HaveMetrics = true;
	}
	return m_Metrics;
}

// A font is made at its first use and kept. The list holds pointers, so a returned reference, and
// m_LastFont with it, stays valid when the list grows.
CFont& CGUIFontCache::Get(const CStrW& name)
{
	for (std::pair<CStrW, std::unique_ptr<CFont>>& font : m_Fonts)
		if (font.first == name)
			return *font.second;
	m_Fonts.emplace_back(name, std::make_unique<CFont>(name));
	return *m_Fonts.back().second;
}

// Ignores case, so "color" and "Color" are the same tag. An unknown name leaves m_TagType as it
// was and returns false, which makes SetValue keep the brackets as text.
bool CGUIString::TextChunk::Tag::SetTagType(const CStr8& tagType)
{
	const CStr8 name = tagType.UpperCase();
	static const std::pair<const char*, TagType> types[] = { { "B", TAG_B }, { "I", TAG_I }, { "FONT", TAG_FONT },
		{ "COLOR", TAG_COLOR }, { "IMGLEFT", TAG_IMGLEFT }, { "IMGRIGHT", TAG_IMGRIGHT }, { "ICON", TAG_ICON } };
	for (const auto& type : types)
		if (name == type.first)
		{
			m_TagType = type.second;
			return true;
		}
	return false;
}

void CGUIString::SFeedback::Reset()
{
	m_Images[0].clear();
	m_Images[1].clear();
	m_TextCalls.clear();
	m_SpriteCalls.clear();
	m_Size = CSize();
	m_NewLine = false;
}

void CGUIString::SetValue(const CStrW& str)
{
	m_OriginalString = str;
	m_TextChunks.clear();
	m_Words.clear();
	m_RawString.clear();

	CParser& parser = CParserCache::Get("$ident[_=_$value_[$ident_=_$value_]]");
	CParser& endParser = CParserCache::Get("/$ident");

	std::vector<TextChunk::Tag> openTags;
	int chunkStart = 0;	// in the plain text
	size_t afterLastTag = 0;	// in the source
	size_t pos = 0;
	const size_t len = str.length();

	while (pos < len)
	{
		const size_t open = str.find(L'[', pos);
		if (open == CStrW::npos)
		{
			m_RawString += str.substr(pos);
			break;
		}
		const size_t close = str.find(L']', open);
		if (close == CStrW::npos)
		{
			// A bracket that is never closed is plain text; the scan resumes just behind it.
			m_RawString += str.substr(pos, open + 1 - pos);
			pos = open + 1;
			continue;
		}
		const size_t nextOpen = str.find(L'[', open + 1);
		if (nextOpen != CStrW::npos && nextOpen < close)
		{
			// Another bracket opens before this one closes, so the first is literal: "[[b]" gives
			// the text "[" followed by the tag "[b]".
			m_RawString += str.substr(pos, open + 1 - pos);
			pos = open + 1;
			continue;
		}

		const CStr8 inside = CStrW(str.substr(open + 1, close - open - 1)).ToUTF8();
		TextChunk::Tag tag;
		bool isEnd = false;
		bool recognised = false;
		CParserLine line;
		if (!inside.empty() && inside[0] != ' ' && line.ParseString(parser, inside) && line.GetArgCount() >= 1)
		{
			std::string name;
			line.GetArgString(0, name);
			if (tag.SetTagType(name))
			{
				recognised = true;
				if (line.GetArgCount() >= 2)
				{
					std::string value;
					line.GetArgString(1, value);
					tag.m_TagValue = value;
				}
				// Arguments 0 and 1 are the tag's name and value; from 2 on they come in pairs of
				// attribute name and value.
				for (size_t i = 2; i + 1 < line.GetArgCount(); i += 2)
				{
					TextChunk::Tag::TagAttribute attribute;
					std::string a, v;
					line.GetArgString(i, a);
					line.GetArgString(i + 1, v);
					attribute.m_Name = a;
					attribute.m_Value = v;
					tag.m_TagAttributes.push_back(attribute);
				}
			}
		}
		else if (!inside.empty() && line.ParseString(endParser, inside) && line.GetArgCount() == 1)
		{
			std::string name;
			line.GetArgString(0, name);
			if (tag.SetTagType(name))
			{
				recognised = true;
				isEnd = true;
			}
		}

		// The text before the bracket must go in first, because plainPos below is taken from the
		// length of the plain text.
		m_RawString += str.substr(pos, open - pos);
		if (!recognised)
		{
			m_RawString += str.substr(open, close + 1 - open);
			pos = close + 1;
			continue;
		}

		// Text gathered since the last tag becomes a chunk with the tags open until now, before
		// this tag changes them. "a[b]c[/b]" has the plain text "ac": at "[b]" plainPos is 1 and
		// chunk 0 to 1 gets no tags, at "[/b]" it is 2 and chunk 1 to 2 gets the B tag.
		const int plainPos = (int)m_RawString.length();
		if (open > afterLastTag && plainPos > chunkStart)
		{
			TextChunk chunk;
			chunk.m_From = chunkStart;
			chunk.m_To = plainPos;
			chunk.m_Tags = openTags;
			m_TextChunks.push_back(chunk);
			chunkStart = plainPos;
		}
		else if (open > afterLastTag)
			chunkStart = plainPos;

		// At most one tag of a type is open at a time. A second colour replaces the first, and
		// closing it leaves no colour rather than the outer one. A closing tag without an open
		// partner changes nothing.
		const auto removeFirstOfType = [&openTags](TextChunk::Tag::TagType type) {
			for (std::vector<TextChunk::Tag>::iterator it = openTags.begin(); it != openTags.end(); ++it)
				if (it->m_TagType == type)
				{
					openTags.erase(it);
					return;
				}
		};

		if (isEnd)
			removeFirstOfType(tag.m_TagType);
		else if (tag.m_TagType == TextChunk::Tag::TAG_IMGLEFT || tag.m_TagType == TextChunk::Tag::TAG_IMGRIGHT ||
			tag.m_TagType == TextChunk::Tag::TAG_ICON)
		{
			// An image takes no room in the plain text: its chunk is empty, starts and ends at
			// plainPos, and holds just its own tag. GenerateTextCall recognises images by this.
			TextChunk chunk;
			chunk.m_From = chunk.m_To = plainPos;
			chunk.m_Tags.push_back(tag);
			m_TextChunks.push_back(chunk);
		}
		else
		{
			removeFirstOfType(tag.m_TagType);
			openTags.push_back(tag);
		}
		pos = close + 1;
		afterLastTag = pos;
	}

	// The text behind the last tag; tags never closed apply up to the end.
	if ((int)m_RawString.length() > chunkStart)
	{
		TextChunk chunk;
		chunk.m_From = chunkStart;
		chunk.m_To = (int)m_RawString.length();
		chunk.m_Tags = openTags;
		m_TextChunks.push_back(chunk);
	}

	// Break positions are offsets into the plain text. A space or hyphen stays with the word
	// before it, while a line feed becomes a word of its own: "a-b c" gives 0, 2, 4, 5 and "a\nb"
	// gives 0, 1, 2, 3.
	const int n = (int)m_RawString.length();
	m_Words.push_back(0);
	m_Words.push_back(n);
	for (int i = 0; i < n; ++i)
	{
		const wchar_t c = m_RawString[i];
		if (c == L' ' || c == L'-')
			m_Words.push_back(i + 1);
		else if (c == L'\n')
		{
			m_Words.push_back(i);
			m_Words.push_back(i + 1);
		}
	}
	std::sort(m_Words.begin(), m_Words.end());
	// An empty text keeps its two zeros, so the list holds a start and an end even then.
	if (m_Words.size() > 2)
		m_Words.erase(std::unique(m_Words.begin(), m_Words.end()), m_Words.end());
}

void CGUIString::GenerateTextCall(SFeedback& feedback, const CStrW& defaultFont, int from, int to, bool isNewLine,
	const IGUIObject* object) const
{
	feedback.Reset();
	CGUI* page = IconPage();

	// Chunks cover the text in order, so their ends ascend: those before the
	// range (ending before it) and those after it (starting after it) take
	// no part.
	const std::vector<TextChunk>::const_iterator first = std::lower_bound(m_TextChunks.begin(), m_TextChunks.end(),
		from, [](const TextChunk& chunk, int position) { return chunk.m_To < position; });
	// A text chunk that merely touches the range has s equal to e and adds nothing, but an icon at
	// either edge has to be looked at.
	for (std::vector<TextChunk>::const_iterator it = first; it != m_TextChunks.end() && it->m_From <= to; ++it)
	{
		const TextChunk& chunk = *it;
		const int s = std::max(from, chunk.m_From);
		const int e = std::min(to, chunk.m_To);

		if (s == e && chunk.m_From == chunk.m_To && !chunk.m_Tags.empty())
		{
			// For "a [icon]b" the icon sits at 2 in "a b": range 0 to 2 passes it over because a
			// space precedes it, and range 2 to 3 takes it. For "ab[icon]\nc" it also sits at 2,
			// but range 0 to 2 takes it and range 2 to 3, starting at the line feed, does not.
			const int p = chunk.m_From;
			// An icon after a break character goes with the next range; one
			// before a line feed went with the previous range.
			if (p == to && p > 0 && IsBreakChar(m_RawString[p - 1]))
				continue;
			if (p == from && p > 0 && p < (int)m_RawString.length() && m_RawString[p] == L'\n' &&
				!IsBreakChar(m_RawString[p - 1]))
				continue;
			// Only image chunks at positions inside the range count.
			if (p < from || p > to)
				continue;

			const TextChunk::Tag& tag = chunk.m_Tags[0];
			const bool exists = page && page->IconExists(tag.m_TagValue);
			if (tag.m_TagType == TextChunk::Tag::TAG_IMGLEFT || tag.m_TagType == TextChunk::Tag::TAG_IMGRIGHT)
			{
				// Side images are only listed by name and do not add to m_Size.
				const bool left = tag.m_TagType == TextChunk::Tag::TAG_IMGLEFT;
				if (exists)
					feedback.m_Images[left ? LEFT : RIGHT].push_back(tag.m_TagValue);
				else if (object)
					LOGERROR(left ? L"Trying to use an [imgleft]-tag with an undefined icon (\"%hs\")."
						: L"Trying to use an [imgright]-tag with an undefined icon (\"%hs\").", tag.m_TagValue.c_str());
			}
			else if (tag.m_TagType == TextChunk::Tag::TAG_ICON)
			{
				if (!exists)
				{
					if (object)
						LOGERROR(L"Trying to use an [icon]-tag with an undefined icon (\"%hs\").", tag.m_TagValue.c_str());
					continue;
				}
				const SGUIIcon icon = page->GetIcon(tag.m_TagValue);
				feedback.m_Size.cx += icon.m_Size.cx;
				feedback.m_Size.cy = std::max(feedback.m_Size.cy, icon.m_Size.cy);

				// The text call has no string and reserves the icon's room in the line; the sprite
				// call says what to draw there. A "displace" value moves only the drawn area, so
				// the surrounding text keeps its place.
				SGUIText::STextCall textCall;
				textCall.m_Size = icon.m_Size;
				SGUIText::SSpriteCall spriteCall;
				spriteCall.m_Area = CRect(CPos(), icon.m_Size);
				for (const TextChunk::Tag::TagAttribute& attr : tag.m_TagAttributes)
				{
					if (attr.m_Name == "displace" && !attr.m_Value.empty())
					{
						CSize displacement;
						if (!__ParseString<CSize>(attr.m_Value.FromUTF8(), displacement))
							LOGERROR(L"Error parsing 'displace' value for tag [ICON]");
						else
							spriteCall.m_Area += displacement;
					}
					else if (attr.m_Name == "tooltip")
						spriteCall.m_Tooltip = attr.m_Value.FromUTF8();
					else if (attr.m_Name == "tooltip_style")
						spriteCall.m_TooltipStyle = attr.m_Value.FromUTF8();
				}
				spriteCall.m_Sprite = icon.m_SpriteName;
				spriteCall.m_CellID = icon.m_CellID;
				feedback.m_SpriteCalls.push_back(spriteCall);
				textCall.m_pSpriteCall = &feedback.m_SpriteCalls.back();
				feedback.m_TextCalls.push_back(textCall);
			}
			continue;
		}

		// Once a piece starting with a line feed has been added, further text in the range is
		// ignored.
		if (s < e && !feedback.m_NewLine)
		{
			feedback.m_TextCalls.emplace_back();
			SGUIText::STextCall& textCall = feedback.m_TextCalls.back();
			const TextChunk::Tag* fontTag = nullptr;
			for (const TextChunk::Tag& tag : chunk.m_Tags)
			{
				if (tag.m_TagType == TextChunk::Tag::TAG_COLOR)
				{
					textCall.m_UseCustomColor = true;
					// The parsed colour is kept in the tag together with the page it was read for,
					// since another page may define the name differently. A bad value is parsed
					// once per page but logged at each layout that names an object.
					if (!tag.m_ColorRead || tag.m_ColorPage != page)
					{
						// A failed parse leaves the colour as it was.
						tag.m_Color = textCall.m_Color;
						tag.m_ColorValid = __ParseString<CColor>(tag.m_TagValue.FromUTF8(), tag.m_Color);
						tag.m_ColorPage = page;
						tag.m_ColorRead = true;
					}
					textCall.m_Color = tag.m_Color;
					if (!tag.m_ColorValid && object)
						LOGERROR(L"Error parsing the value of a [color]-tag in GUI text when reading object \"%hs\".",
							object->GetPresentableName().c_str());
				}
				else if (tag.m_TagType == TextChunk::Tag::TAG_FONT)
					fontTag = &tag;
			}
			if (fontTag)
				textCall.m_Font = fontTag->m_TagValue.FromUTF8();
			else
				textCall.m_Font = CStrW(defaultFont);
			textCall.m_String = CStrW(m_RawString.data() + s, e - s);

			int width = 0, height = 0;
			const auto measureWithFont = [&](CFont& font) {
				// Discards the partial sum left when the cached path met a character without a
				// glyph.
				width = 0;
				font.CalculateStringSize(textCall.m_String, width, height);
				if (!isNewLine)
					height = font.GetLineSpacing();
			};
			if (CGUIFontCache* cache = CGUIFontCache::Current())
			{
				CFont& font = cache->GetForText(textCall.m_Font);
				const CGUIFontCache::SMetrics& metrics = cache->GetMetrics();
				// The sum of the advances, as the font measures; a character
				// without a glyph is left to the font, which reports it.
				bool measured = metrics.m_Glyphs != nullptr;
				for (size_t i = 0; measured && i < textCall.m_String.length() && textCall.m_String[i]; ++i)
				{
					const UnifontGlyph* glyph = unifont_find_glyph(metrics.m_Glyphs, textCall.m_String[i]);
					if (glyph)
						width += glyph->xadvance;
					else
						measured = false;
				}
				if (measured)
					height = isNewLine ? metrics.m_Height : metrics.m_LineSpacing;
				else
					measureWithFont(font);
			}
			else
			{
				CFont font(GUIFontName(textCall.m_Font));
				measureWithFont(font);
			}
			textCall.m_Size = CSize((float)width, (float)height);
			// Pieces stand side by side: widths add up and the tallest sets the height, so a 30 by
			// 12 text and a 16 by 16 icon give 46 by 16.
			feedback.m_Size.cx += (float)width;
			feedback.m_Size.cy = std::max(feedback.m_Size.cy, (float)height);
			if (textCall.m_String[0] == L'\n')
				feedback.m_NewLine = true;
		}
	}
}

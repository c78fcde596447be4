/*
 * Marked-up GUI text and its laid-out form.
 *
 * CGUIString parses square-bracket markup once when its value is set: [color=],
 * [font=], [b], [i] and their end tags tag ranges of the plain text; [icon=]
 * stands inline like a word; [imgleft=] and [imgright=] float an icon at a
 * margin. Malformed or unknown markup is never an error: it stays visible as
 * text. The page's layout (CGUI::GenerateText) asks the string, range by range
 * between break positions, for measured runs.
 *
 * SGUIText is the result of a layout: positioned runs (text calls) and icons
 * (sprite calls) and the size of the whole.
 */

#ifndef INCLUDED_GUITEXT
#define INCLUDED_GUITEXT

#include <list>
#include <memory>
#include <vector>

#include "gui/CGUISprite.h"
#include "gui/GUIbase.h"

// One corner of a glyph's quad as the page draws text: texture coordinates,
// colour (red, green, blue, alpha from 0 to 255) and position in GUI
// coordinates.
struct SGUITextVertex
{
	float s, t;
	u8 rgba[4];
	float x, y, z;
};

// Quads of consecutive glyphs of one font.
struct SGUITextRun
{
	class CFont* m_Font;
	size_t m_Vertices;
};

struct SGUIText
{
	SGUIText() {}
	// Text calls point into m_SpriteCalls: a move keeps the list's elements,
	// a copy would not.
	SGUIText(SGUIText&&) = default;
	SGUIText& operator=(SGUIText&&) = default;
	SGUIText(const SGUIText&) = delete;
	SGUIText& operator=(const SGUIText&) = delete;

	struct SSpriteCall
	{
		CRect m_Area;
		CGUISpriteInstance m_Sprite;
		int m_CellID = 0;
		CStrW m_Tooltip;
		CStrW m_TooltipStyle;
	};

	struct STextCall
	{
		// Each member has its value from here: a call made in place is not
		// cleared as a whole first (a layout makes many).
		STextCall() {}

		CPos m_Pos;
		CSize m_Size;
		CStrW m_String;
		bool m_UseCustomColor = false;
		CColor m_Color{ -1.f, -1.f, -1.f, 1.f };
		CStrW m_Font;
		SSpriteCall* m_pSpriteCall = nullptr;	// the inline icon this call stands for
	};

	std::vector<STextCall> m_TextCalls;
	// A list so that text calls can point into it.
	std::list<SSpriteCall> m_SpriteCalls;
	CSize m_Size;

	// The glyphs the page drew the text calls with the last time, and what
	// they were drawn for: drawn again as they stand while the page, the
	// place, depth, colour and clipping stay the same. A layout makes a new
	// text, so a text's calls do not change under its glyphs.
	struct SGlyphCache
	{
		const void* m_Page = nullptr;
		CPos m_Pos;
		CColor m_Color;
		float m_Z = 0.f;
		CRect m_Clipping;
		std::vector<SGUITextVertex> m_Vertices;
		std::vector<SGUITextRun> m_Runs;
	};
	SGlyphCache m_Glyphs;
};

class CGUIString
{
public:
	struct TextChunk
	{
		struct Tag
		{
			enum TagType
			{
				TAG_B = 0,
				TAG_I = 1,
				TAG_FONT = 2,
				TAG_SIZE = 3,	// never produced
				TAG_COLOR = 4,
				TAG_IMGLEFT = 5,
				TAG_IMGRIGHT = 6,
				TAG_ICON = 7
			};

			struct TagAttribute
			{
				CStr8 m_Name;
				CStr8 m_Value;
			};

			// From a tag name in any letter case; false for other names.
			bool SetTagType(const CStr8& tagType);

			TagType m_TagType = TAG_B;
			CStr8 m_TagValue;
			std::vector<TagAttribute> m_TagAttributes;

			// A colour tag's value as the page whose colours it was read with
			// (m_ColorPage) read it: a text is measured many times.
			mutable const void* m_ColorPage = nullptr;
			mutable bool m_ColorRead = false;
			mutable bool m_ColorValid = false;
			mutable CColor m_Color;
		};

		int m_From = 0;
		int m_To = 0;
		std::vector<Tag> m_Tags;
	};

	struct SFeedback
	{
		void Reset();

		std::vector<CStr8> m_Images[2];	// [0] left, [1] right
		std::vector<SGUIText::STextCall> m_TextCalls;
		std::list<SGUIText::SSpriteCall> m_SpriteCalls;
		CSize m_Size;
		bool m_NewLine = false;
	};

	enum { LEFT = 0, RIGHT = 1 };

	void SetValue(const CStrW& str);
	const CStrW& GetOriginalString() const { return m_OriginalString; }
	const CStrW& GetRawString() const { return m_RawString; }

	// Measures the range [from, to) with the default font into feedback.
	// Errors about undefined icons and bad colours are logged only when
	// object is given (the layout passes null while it only measures).
	void GenerateTextCall(SFeedback& feedback, const CStrW& defaultFont, int from, int to, bool isNewLine,
		const IGUIObject* object = nullptr) const;

	std::vector<int> m_Words;	// the break positions, ascending
	std::vector<TextChunk> m_TextChunks;

private:
	CStrW m_RawString;	// the plain text
	CStrW m_OriginalString;
};

// Open fonts by name, kept by a page for its lifetime: opening a font costs
// a handle lookup, and a layout measures many short segments. A layout
// makes its page's cache the current one (Scope); measuring without one
// opens the font for the call.
class CGUIFontCache
{
public:
	CGUIFontCache();
	~CGUIFontCache();
	CGUIFontCache(const CGUIFontCache&) = delete;
	CGUIFontCache& operator=(const CGUIFontCache&) = delete;

	class CFont& Get(const CStrW& name);
	// The font that a text call naming requested ("" or "default" for the
	// default font) is drawn with; the last one asked for is remembered
	// while one layout runs.
	class CFont& GetForText(const CStrW& requested);

	// Null when no layout runs.
	static CGUIFontCache* Current();

	class Scope
	{
	public:
		explicit Scope(CGUIFontCache& cache);
		~Scope();
		Scope(const Scope&) = delete;
		Scope& operator=(const Scope&) = delete;

	private:
		CGUIFontCache* m_Outer;
	};

	// The measures of the font GetForText returned last, taken once per
	// layout: a layout measures many short segments in one font.
	struct SMetrics
	{
		const struct UnifontGlyphTable* m_Glyphs = nullptr;
		int m_Height = 0;
		int m_LineSpacing = 0;
	};
	const SMetrics& GetMetrics();

private:
	std::vector<std::pair<CStrW, std::unique_ptr<class CFont>>> m_Fonts;
	CStrW m_LastRequested;
	class CFont* m_LastFont = nullptr;
	bool m_HaveMetrics = false;
	SMetrics m_Metrics;
};

// A list setting's items.
struct CGUIList
{
	std::vector<CGUIString> m_Items;
};

#endif // INCLUDED_GUITEXT

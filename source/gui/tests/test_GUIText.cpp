// Text markup and layout, with a font of 6 x 10 pixel characters (line
// spacing 12 after the first line).

#include "gui/tests/support/GUITestSetup.h"

#include "gui/GUIutil.h"

namespace
{
	// The text that is left once recognised tags are taken out.
	std::string Plain(const CGUIString& s)
	{
		return s.GetRawString().ToUTF8();
	}

	// Each chunk as "text:tags" with tags like "color=red".
	std::string Chunks(const CGUIString& s)
	{
		std::string out;
		// m_From and m_To index the raw string, the first included and the second not. The tag
		// type prints as its number, so [COLOR=red]x[/color] gives "x:4=red", and a chunk without
		// tags ends in its colon.
		for (const CGUIString::TextChunk& chunk : s.m_TextChunks)
		{
			if (!out.empty())
				out += " | ";
			out += CStrW(s.GetRawString().substr(chunk.m_From, chunk.m_To - chunk.m_From)).ToUTF8() + ":";
			for (const CGUIString::TextChunk::Tag& tag : chunk.m_Tags)
				out += std::to_string(tag.m_TagType) + "=" + tag.m_TagValue;
		}
		return out;
	}

	// The strings of the text calls of one range.
	std::string Range(const CGUIString& s, int from, int to)
	{
		CGUIString::SFeedback feedback;
		s.GenerateTextCall(feedback, L"", from, to, true);
		std::string out;
		for (const SGUIText::STextCall& call : feedback.m_TextCalls)
			out += call.m_pSpriteCall ? std::string("<icon>") : "[" + call.m_String.ToUTF8() + "]";
		return out;
	}
}

TEST(GUIString, Markup)
{
	// A bracket that forms no known tag stays text: an unclosed one, an unknown or empty name, a
	// blank before the name, an unquoted value with a hyphen. Colours do not stack: in the fourth
	// case b carries blue alone, and one closing tag leaves c with no colour. An icon leaves only
	// an empty chunk with its tag.
	const struct
	{
		const wchar_t* source;
		const char* plain;
		const char* chunks;
	} cases[] = {
		{ L"a[b", "a[b", "a[b:" },
		{ L"a[b[c]d", "a[b[c]d", "a[b[c]d:" },
		{ L"[COLOR=red]x[/color]", "x", "x:4=red" },
		{ L"[color=red]a[color=blue]b[/color]c", "abc", "a:4=red | b:4=blue | c:" },
		{ L"[foo]x", "[foo]x", "[foo]x:" },
		{ L"[]", "[]", "[]:" },
		{ L"[ b]", "[ b]", "[ b]:" },
		{ L"[font=mono-10]x", "[font=mono-10]x", "[font=mono-10]x:" },
		{ L"[font=\"mono-10\"]x", "x", "x:2=mono-10" },
		{ L"[icon=star]", "", ":7=star" },
	};
	for (const auto& c : cases)
	{
		CGUIString s;
		s.SetValue(c.source);
		EXPECT_EQ(c.plain, Plain(s)) << CStrW(c.source).ToUTF8();
		EXPECT_EQ(c.chunks, Chunks(s)) << CStrW(c.source).ToUTF8();
	}

	CGUIString breaks;
	breaks.SetValue(L"one two-three\nfour");
	// Break positions: 4 after the space, 8 after the hyphen, 13 and 14 on both sides of the line
	// feed, with the start 0 and the length 18 as the ends.
	EXPECT_EQ((std::vector<int>{ 0, 4, 8, 13, 14, 18 }), breaks.m_Words);
	CGUIString empty;
	empty.SetValue(L"[icon=star]");
	// Start and end are both listed even when they coincide, so a text made only of an icon still
	// has one range to lay out.
	EXPECT_EQ((std::vector<int>{ 0, 0 }), empty.m_Words);
}

TEST_F(GUITest, IconsGoWithTheirRange)
{
	WriteFile("gui/setup.xml", "<setup><icon name=\"star\" sprite=\"s\" size=\"8 8\"/></setup>");
	std::unique_ptr<CGUI> page = LoadPage({ "setup.xml" });
	GUISetColorPage(page.get());

	CGUIString s;
	s.SetValue(L"abc [icon=star]def");
	// The raw string is "abc def" with the icon at 4, where the two ranges meet. It goes with the
	// range that starts there, and so with the word after it.
	EXPECT_EQ("[abc ]", Range(s, 0, 4));
	EXPECT_EQ("<icon>[def]", Range(s, 4, 7));

	s.SetValue(L"abc[icon=star]\ndef");
	// The icon now sits at 3, right before the line feed, and goes with the range that ends there;
	// the feed's own range must not yield it a second time.
	EXPECT_EQ("[abc]<icon>", Range(s, 0, 3));
	EXPECT_EQ("[\n]", Range(s, 3, 4));
	// A range that covers a line feed and a later run yields the feed alone.
	s.SetValue(L"ab\n[color=red]cd");
	EXPECT_EQ("[\n]", Range(s, 2, 5));

	s.SetValue(L"[icon=star]");
	// The only range is empty here, and it still has to yield the icon.
	EXPECT_EQ("<icon>", Range(s, 0, 0));
	// The page is local to the test, so the setting is cleared before the page is destroyed.
	GUISetColorPage(nullptr);
}

TEST_F(GUITest, LayoutBreaksLines)
{
	CGUI page;
	CGUIString s;
	s.SetValue(L"aaaa bbbbbbbbbbbbbbbbbbbb cc");
	const SGUIText text = page.GenerateText(s, L"", 60, 0);
	std::vector<std::pair<std::string, CPos>> calls;
	for (const SGUIText::STextCall& call : text.m_TextCalls)
		calls.emplace_back(call.m_String.ToUTF8(), call.m_Pos);
	// The long word stays alone on its line, wider than the range; the width
	// counts the first line's attempt to fit it.
	const std::vector<std::pair<std::string, CPos>> expected = {
		{ "aaaa ", CPos(0, 10) }, { "bbbbbbbbbbbbbbbbbbbb ", CPos(0, 22) }, { "cc", CPos(0, 34) } };
	EXPECT_EQ(expected, calls);
	// 156 is "aaaa " at 5 x 6 = 30 plus the long word with its space at 21 x 6 = 126. The height
	// is 10 for the first line and 12 for each of the other two.
	EXPECT_EQ(CSize(156, 34), text.m_Size);

	// Without a width everything is one line, line feeds included.
	s.SetValue(L"ab\ncd");
	const SGUIText oneLine = page.GenerateText(s, L"", 0, 2);
	// The line feed counts as a fifth character, and the buffer zone of 2 is added on both sides:
	// 30 + 4 wide, 10 + 4 high.
	EXPECT_EQ(CSize(5 * 6 + 4, 14), oneLine.m_Size);

	// A string never given a value lays out to nothing.
	const SGUIText nothing = page.GenerateText(CGUIString(), L"", 100, 5);
	EXPECT_TRUE(nothing.m_TextCalls.empty());
	// The buffer zone of 5 is not added here, unlike in a layout that has text.
	EXPECT_EQ(CSize(0, 0), nothing.m_Size);

	// A line feed ends a line and its text is not kept.
	s.SetValue(L"ab\ncd");
	const SGUIText fed = page.GenerateText(s, L"", 100, 0);
	ASSERT_EQ(2u, fed.m_TextCalls.size());
	EXPECT_EQ(L"cd", fed.m_TextCalls[1].m_String);
	EXPECT_EQ(22.f, fed.m_TextCalls[1].m_Pos.y);
}

namespace
{
	std::string Num(float v)
	{
		char text[32];
		// %g prints whole numbers without decimals, so 10.f reads 10 in the expected layouts.
		snprintf(text, sizeof(text), "%g", v);
		return text;
	}

	std::string Area(const CRect& r)
	{
		return Num(r.left) + "," + Num(r.top) + "-" + Num(r.right) + "," + Num(r.bottom);
	}

	// Every figure of a layout, one call after the other: "text"@x,y wxh with
	// its font and colour when given, icons as <icon area>, floating images as
	// {image area}, then the size.
	std::string Layout(const SGUIText& text)
	{
		std::string out;
		for (const SGUIText::STextCall& call : text.m_TextCalls)
		{
			if (call.m_pSpriteCall)
				out += "<" + Area(call.m_pSpriteCall->m_Area) + " " + call.m_pSpriteCall->m_Tooltip.ToUTF8() + ">";
			else
				out += "\"" + call.m_String.ToUTF8() + "\"";
			out += "@" + Num(call.m_Pos.x) + "," + Num(call.m_Pos.y) + " " + Num(call.m_Size.cx) + "x" + Num(call.m_Size.cy);
			if (!call.m_Font.empty())
				out += " " + call.m_Font.ToUTF8();
			// Components are fractions of 1, so 255 prints as 1. A colour that did not parse shows
			// as -1 -1 -1.
			if (call.m_UseCustomColor)
				out += " rgb(" + Num(call.m_Color.r) + " " + Num(call.m_Color.g) + " " + Num(call.m_Color.b) + ")";
			out += "; ";
		}
		for (const SGUIText::SSpriteCall& sprite : text.m_SpriteCalls)
		{
			bool inline_ = false;
			// m_SpriteCalls holds the inline icons too. They are told apart by address: a sprite
			// that some text call points to was already printed with that call, and only the
			// others are floating images.
			for (const SGUIText::STextCall& call : text.m_TextCalls)
				inline_ = inline_ || call.m_pSpriteCall == &sprite;
			if (!inline_)
				out += "{" + Area(sprite.m_Area) + "} ";
		}
		return out + "size " + Num(text.m_Size.cx) + "x" + Num(text.m_Size.cy);
	}
}

// Lines, runs, icons and floating images of whole layouts: each figure as the
// layout has always placed it.
TEST_F(GUITest, LayoutsPlaceEveryRunAndImage)
{
	WriteFile("gui/setup.xml", "<setup><icon name=\"star\" sprite=\"s\" size=\"8 8\"/>"
		"<icon name=\"big\" sprite=\"b\" size=\"20 30\"/><icon name=\"wide\" sprite=\"w\" size=\"50 4\"/></setup>");
	WriteFile("gui/page.xml", "<objects><object name=\"t\" type=\"text\"/></objects>");
	std::unique_ptr<CGUI> page = LoadPage({ "setup.xml" });
	GUISetColorPage(page.get());

	// With width 100 and buffer zone 2, "The quick brown " starts at 2 and takes 96 pixels. It
	// ends exactly at the right limit of 98 and still fits; "fox " would pass it and starts the
	// next line. The width 124 is those 96, the rejected 24 and twice 2.
	const struct
	{
		// An inline icon stands on the foot of its line: the star after "a " spans 10 - 8 = 2 to
		// 10. The displace value moves only the drawn area, from 12,2 to 14,5, not the text after
		// it. A tall icon pushes its line down: 30 high puts it at 12 + 30 = 42.
		const wchar_t* text;
		// 0 means no wrapping, and line feeds then become calls 6 wide. With a width, an empty
		// line still takes its 12 pixels: between "three" at 23 and "four" at 47 lies one at 35.
		float width;
		// Kept free at the edges and beside floating images. The imgleft=big image ends at 22, so
		// with a buffer of 2 text starts at 24, until the line at 48 lies below the image's bottom
		// at 34 and returns to 2. A negative zone widens instead: -5 turns 40 into 50 pixels,
		// enough for two words of 24.
		float bufferZone;
		// A word wider than the box is not cut but gets a line to itself. Hyphens are break
		// points, so "super-" and "long-", 66 pixels together, take separate lines at width 50.
		const char* layout;
	} cases[] = {
		{ L"aaaa bbbbbbbbbbbbbbbbbbbb cc", 60, 0,
			"\"aaaa \"@0,10 30x10; \"bbbbbbbbbbbbbbbbbbbb \"@0,22 126x12; \"cc\"@0,34 12x12; "
			"size 156x34" },
		{ L"The quick brown fox jumps over the lazy dog", 100, 2,
			"\"The \"@2,12 24x10; \"quick \"@26,12 36x10; \"brown \"@62,12 36x10; \"fox \"@2,24 24x12; "
			"\"jumps \"@26,24 36x12; \"over \"@62,24 30x12; \"the \"@2,36 24x12; "
			"\"lazy \"@26,36 30x12; \"dog\"@56,36 18x12; size 124x38" },
		{ L"The quick brown fox jumps over the lazy dog", 0, 3,
			"\"The \"@3,13 24x10; \"quick \"@27,13 36x10; \"brown \"@63,13 36x10; "
			"\"fox \"@99,13 24x10; \"jumps \"@123,13 36x10; \"over \"@159,13 30x10; "
			"\"the \"@189,13 24x10; \"lazy \"@213,13 30x10; \"dog\"@243,13 18x10; size 264x16" },
		{ L"one\ntwo three\n\nfour", 80, 1,
			"\"one\"@1,11 18x10; \"two \"@1,23 24x12; \"three\"@25,23 30x12; \"four\"@1,47 24x12; "
			"size 62x48" },
		{ L"one\ntwo three\n\nfour", 0, 0,
			"\"one\"@0,10 18x10; \"\n\"@18,10 6x10; \"two \"@24,10 24x10; \"three\"@48,10 30x10; "
			"\"\n\"@78,10 6x10; \"\n\"@84,10 6x10; \"four\"@90,10 24x10; size 114x10" },
		{ L"[color=\"255 0 0\"]red words[/color] and [font=\"mono-10\"]mono[/font] text", 70, 0,
			"\"red \"@0,10 24x10 rgb(1 0 0); \"words\"@24,10 30x10 rgb(1 0 0); \" \"@54,10 6x10; "
			"\"and \"@0,22 24x12; \"mono\"@24,22 24x12 mono-10; \" \"@48,22 6x12; \"text\"@0,34 24x12; "
			"size 84x34" },
		{ L"a [icon=star] b [icon=star]c d", 40, 0,
			"\"a \"@0,10 12x10; <12,2-20,10 >@12,10 8x8; \" \"@20,10 6x10; \"b \"@26,10 12x10; "
			"<0,14-8,22 >@0,22 8x8; \"c \"@8,22 12x12; \"d\"@20,22 6x12; size 58x22" },
		{ L"x [icon=star displace=\"2 3\" tooltip=\"tip\"] y", 0, 0,
			"\"x \"@0,10 12x10; <14,5-22,13 tip>@12,10 8x8; \" \"@20,10 6x10; \"y\"@26,10 6x10; "
			"size 32x10" },
		{ L"abc[icon=star]\ndef [icon=big] ghi", 100, 2,
			"\"abc\"@2,12 18x10; <20,4-28,12 >@20,12 8x8; \"def \"@2,42 24x12; "
			"<26,12-46,42 >@26,42 20x30; \" \"@46,42 6x12; \"ghi\"@52,42 18x12; size 72x44" },
		{ L"[imgleft=big]left image text that wraps around it for a while and then goes under", 120, 2,
			"\"left \"@24,12 30x10; \"image \"@54,12 36x10; \"text \"@24,24 30x12; "
			"\"that \"@54,24 30x12; \"wraps \"@24,36 36x12; \"around \"@60,36 42x12; "
			"\"it \"@2,48 18x12; \"for \"@20,48 24x12; \"a \"@44,48 12x12; \"while \"@56,48 36x12; "
			"\"and \"@92,48 24x12; \"then \"@2,60 30x12; \"goes \"@32,60 30x12; \"under\"@62,60 30x12; "
			"{2,4-22,34} size 148x62" },
		{ L"[imgleft=star][imgright=big]both sides text wrapping between the two images here", 100, 1,
			"\"both \"@10,11 30x10; \"sides \"@40,11 36x10; \"text \"@1,23 30x12; "
			"\"wrapping \"@1,35 54x12; \"between \"@1,47 48x12; \"the \"@49,47 24x12; "
			"\"two \"@73,47 24x12; \"images \"@1,59 42x12; \"here\"@43,59 24x12; "
			"{1,2-9,10} {79,2-99,32} size 140x60" },
		{ L"[imgright=wide]a b c d e f g h i j k l m n o p", 60, 0,
			"\"a \"@0,10 12x10; \"b \"@0,22 12x12; \"c \"@12,22 12x12; \"d \"@24,22 12x12; "
			"\"e \"@36,22 12x12; \"f \"@48,22 12x12; \"g \"@0,34 12x12; \"h \"@12,34 12x12; "
			"\"i \"@24,34 12x12; \"j \"@36,34 12x12; \"k \"@48,34 12x12; \"l \"@0,46 12x12; "
			"\"m \"@12,46 12x12; \"n \"@24,46 12x12; \"o \"@36,46 12x12; \"p\"@48,46 6x12; "
			"{10,0-60,4} size 72x46" },
		{ L"words [imgleft=big]then an image mid text that floats on its line and more", 90, 0,
			"\"words \"@20,10 36x10; \"then \"@56,10 30x10; \"an \"@20,22 18x12; "
			"\"image \"@38,22 36x12; \"mid \"@20,34 24x12; \"text \"@44,34 30x12; "
			"\"that \"@0,46 30x12; \"floats \"@30,46 42x12; \"on \"@72,46 18x12; \"its \"@0,58 24x12; "
			"\"line \"@24,58 30x12; \"and \"@54,58 24x12; \"more\"@0,70 24x12; {0,0-20,30} size 114x70" },
		{ L"super-long-hyphenated-words-that-break at-hyphens", 50, 0,
			"\"super-\"@0,10 36x10; \"long-\"@0,22 30x12; \"hyphenated-\"@0,34 66x12; "
			"\"words-\"@0,46 36x12; \"that-\"@0,58 30x12; \"break \"@0,70 36x12; \"at-\"@0,82 18x12; "
			"\"hyphens\"@0,94 42x12; size 96x94" },
		// Two words without wrapping: one line like any other count.
		{ L"ab cd", 0, 0, "\"ab \"@0,10 18x10; \"cd\"@18,10 12x10; size 30x10" },
		{ L"ab cd", 0, 2, "\"ab \"@2,12 18x10; \"cd\"@20,12 12x10; size 34x14" },
		{ L"ab cdefghijklmnop", 30, 0, "\"ab \"@0,10 18x10; \"cdefghijklmnop\"@0,22 84x12; size 102x22" },
		{ L"abcdefghijklmnop q", 30, 0, "\"abcdefghijklmnop \"@0,10 102x10; \"q\"@0,22 6x12; size 102x22" },
		// A negative buffer zone widens the lines; no word is placed twice.
		{ L"aaa bbb ccc ddd eee fff", 40, -5,
			"\"aaa \"@-5,5 24x10; \"bbb \"@19,5 24x10; \"ccc \"@-5,17 24x12; \"ddd \"@19,17 24x12; "
			"\"eee \"@-5,29 24x12; \"fff\"@19,29 18x12; size 62x24" },
		{ L"aaa bbb ccc ddd eee fff", 40, -12,
			"\"aaa \"@-12,-2 24x10; \"bbb \"@12,-2 24x10; \"ccc \"@-12,10 24x12; \"ddd \"@12,10 24x12; "
			"\"eee \"@-12,22 24x12; \"fff\"@12,22 18x12; size 48x10" },
		{ L"a  b   c", 10, 0,
			"\"a \"@0,10 12x10; \" \"@0,22 6x12; \"b \"@0,34 12x12; \" \"@0,46 6x12; \" \"@0,58 6x12; "
			"\"c\"@0,70 6x12; size 18x70" },
		{ L"unbreakablewordwiderthanthebox next", 40, 4,
			"\"unbreakablewordwiderthanthebox \"@4,14 186x10; \"next\"@4,26 24x12; size 194x30" },
		{ L"\n\nx\n", 30, 0,
			"\"x\"@0,34 6x12; size 12x34" },
		{ L"[icon=missing] text [imgleft=missing]", 50, 0,
			"\" \"@0,10 6x10; \"text \"@6,10 30x10; size 36x10" },
	};
	for (const auto& c : cases)
	{
		CGUIString s;
		s.SetValue(c.text);
		EXPECT_EQ(c.layout, Layout(page->GenerateText(s, L"", c.width, c.bufferZone)))
			<< CStrW(c.text).ToUTF8() << " in " << c.width << " with " << c.bufferZone;
	}

	// Undefined icons and bad colours are reported for the object laid out,
	// once each, also when their run moves to the next line.
	std::unique_ptr<CGUI> objects = LoadPage({ "setup.xml", "page.xml" });
	CGUIString s;
	s.SetValue(L"a [icon=missing] b [imgleft=gone] [color=\"red\"]c[/color] dddddddddd e");
	// The runs before c fill 36 of 40 pixels, and c would reach 42, so it moves down. Its bad
	// colour must still be logged only once. The undefined icons take no room, while the blanks
	// around them stay.
	EXPECT_EQ("\"a \"@0,10 12x10; \" \"@12,10 6x10; \"b \"@18,10 12x10; \" \"@30,10 6x10; "
		"\"c\"@0,22 6x12 rgb(-1 -1 -1); \" \"@6,22 6x12; \"dddddddddd \"@0,34 66x12; \"e\"@0,46 6x12; size 78x46",
		Layout(page->GenerateText(s, L"", 40, 0, objects->FindObjectByName("t"))));
	EXPECT_EQ(1u, LogCount(L"undefined icon (\"missing\")")) << CStrW(Log()).ToUTF8();
	EXPECT_EQ(1u, LogCount(L"undefined icon (\"gone\")")) << CStrW(Log()).ToUTF8();
	EXPECT_EQ(1u, LogCount(L"[color]-tag")) << CStrW(Log()).ToUTF8();
	GUISetColorPage(nullptr);
}

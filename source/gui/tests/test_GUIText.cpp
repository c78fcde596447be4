// Text markup and layout, with a font of 6 x 10 pixel characters (line
// spacing 12 after the first line).

#include "gui/tests/support/GUITestSetup.h"

#include "gui/GUIutil.h"

namespace
{
	std::string Plain(const CGUIString& s)
	{
		return s.GetRawString().ToUTF8();
	}

	// Each chunk as "text:tags" with tags like "color=red".
	std::string Chunks(const CGUIString& s)
	{
		std::string out;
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
	EXPECT_EQ((std::vector<int>{ 0, 4, 8, 13, 14, 18 }), breaks.m_Words);
	CGUIString empty;
	empty.SetValue(L"[icon=star]");
	EXPECT_EQ((std::vector<int>{ 0, 0 }), empty.m_Words);
}

TEST_F(GUITest, IconsGoWithTheirRange)
{
	WriteFile("gui/setup.xml", "<setup><icon name=\"star\" sprite=\"s\" size=\"8 8\"/></setup>");
	std::unique_ptr<CGUI> page = LoadPage({ "setup.xml" });
	GUISetColorPage(page.get());

	CGUIString s;
	s.SetValue(L"abc [icon=star]def");
	EXPECT_EQ("[abc ]", Range(s, 0, 4));
	EXPECT_EQ("<icon>[def]", Range(s, 4, 7));

	s.SetValue(L"abc[icon=star]\ndef");
	EXPECT_EQ("[abc]<icon>", Range(s, 0, 3));
	EXPECT_EQ("[\n]", Range(s, 3, 4));
	// A range that covers a line feed and a later run yields the feed alone.
	s.SetValue(L"ab\n[color=red]cd");
	EXPECT_EQ("[\n]", Range(s, 2, 5));

	s.SetValue(L"[icon=star]");
	EXPECT_EQ("<icon>", Range(s, 0, 0));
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
	EXPECT_EQ(CSize(156, 34), text.m_Size);

	// Without a width everything is one line, line feeds included.
	s.SetValue(L"ab\ncd");
	const SGUIText oneLine = page.GenerateText(s, L"", 0, 2);
	EXPECT_EQ(CSize(5 * 6 + 4, 14), oneLine.m_Size);

	// A string never given a value lays out to nothing.
	const SGUIText nothing = page.GenerateText(CGUIString(), L"", 100, 5);
	EXPECT_TRUE(nothing.m_TextCalls.empty());
	EXPECT_EQ(CSize(0, 0), nothing.m_Size);

	// A line feed ends a line and its text is not kept.
	s.SetValue(L"ab\ncd");
	const SGUIText fed = page.GenerateText(s, L"", 100, 0);
	ASSERT_EQ(2u, fed.m_TextCalls.size());
	EXPECT_EQ(L"cd", fed.m_TextCalls[1].m_String);
	EXPECT_EQ(22.f, fed.m_TextCalls[1].m_Pos.y);
}

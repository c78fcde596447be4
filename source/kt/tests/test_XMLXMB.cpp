#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "kt/CLogger.h"
#include "kt/XML/XMBFile.h"
#include "kt/XML/Zezodoziz.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "lib/file/io/write_buffer.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace
{

class XMBTest : public testing::Test
{
protected:
	// The XMB image of an XML text, as bytes.
	static std::string Convert(const char* xml, int options = XML_PARSE_NONET | XML_PARSE_NOCDATA)
	{
		xmlDocPtr doc = xmlReadMemory(xml, (int)strlen(xml), "", NULL, options);
		EXPECT_TRUE(doc != NULL) << xml;
		if (!doc)
			return std::string();
		WriteBuffer buffer;
		EXPECT_EQ(KTRETURN_OK, CZezodoziz::CreateXMB(doc, buffer));
		xmlFreeDoc(doc);
		return std::string(reinterpret_cast<const char*>(buffer.Data().get()), buffer.Size());
	}

	static i32 I32At(const std::string& bytes, size_t offset)
	{
		i32 v;
		memcpy(&v, bytes.data() + offset, 4);
		return v;
	}

	TestLogger m_Logger;
	ScopedXMLParser m_Parser;
};

TEST_F(XMBTest, EmptyElementIsTheDocumented42Bytes)
{
	const unsigned char expected[] = {
		'X', 'M', 'B', '0',
		1, 0, 0, 0,               // E
		2, 0, 0, 0, 'a', 0,       // "a"
		0, 0, 0, 0,               // A
		24, 0, 0, 0,              // total length
		0, 0, 0, 0,               // name ID
		0, 0, 0, 0,               // attributes
		0, 0, 0, 0,               // children
		4, 0, 0, 0,               // children offset
		0, 0, 0, 0,               // T
	};
	const std::string bytes = Convert("<a/>");
	ASSERT_EQ(42u, bytes.size());
	EXPECT_EQ(0, memcmp(expected, bytes.data(), sizeof(expected)));
	EXPECT_TRUE(XMB_IsWellFormed(bytes.data(), bytes.size()));

	// With text: T counts the line number and the units with their zero unit.
	const unsigned char withText[] = {
		34, 0, 0, 0,              // total length: 24 + T
		0, 0, 0, 0,               // name ID
		0, 0, 0, 0,               // attributes
		0, 0, 0, 0,               // children
		14, 0, 0, 0,              // children offset: 4 + T
		10, 0, 0, 0,              // T = 4 + 2 * (2 + 1)
		2, 0, 0, 0,               // line
		'h', 0, 'i', 0, 0, 0,
	};
	const std::string text = Convert("\n<a>hi</a>");
	ASSERT_EQ(18 + sizeof(withText), text.size());
	EXPECT_EQ(0, memcmp(withText, text.data() + 18, sizeof(withText)));
}

TEST_F(XMBTest, NamesAreSortedBytewiseAndLookedUpWithoutCase)
{
	CZezodoziz xero;
	ASSERT_EQ(KTRETURN_OK, xero.LoadString("<foo Beta='1' alpha='2'><Foo/><bar/></foo>"));

	// Upper case sorts first, so Foo is 0, bar 1, foo 2.
	EXPECT_EQ("Foo", xero.GetElementString(0));
	EXPECT_EQ("bar", xero.GetElementString(1));
	EXPECT_EQ("foo", xero.GetElementString(2));
	EXPECT_EQ(0, xero.GetElementID("foo"));
	EXPECT_EQ(0, xero.GetElementID("FOO"));
	EXPECT_EQ(1, xero.GetElementID("BAR"));
	EXPECT_EQ(-1, xero.GetElementID("fo"));
	EXPECT_EQ(-1, xero.GetElementID("fooo"));

	EXPECT_EQ("Beta", xero.GetAttributeString(0));
	EXPECT_EQ("alpha", xero.GetAttributeString(1));
	EXPECT_EQ(1, xero.GetAttributeID("ALPHA"));
	EXPECT_EQ(0, xero.GetAttributeID("beta"));

	XMBElement root = xero.GetRoot();
	EXPECT_EQ(2, root.GetNodeName());
	XMBAttributeList attrs = root.GetAttributes();
	ASSERT_EQ(2, attrs.Count);
	// Attributes keep document order.
	EXPECT_EQ(0, attrs.Item(0).Name);
	EXPECT_EQ("1", attrs.Item(0).Value);
	EXPECT_EQ(1, attrs.Item(1).Name);
	EXPECT_EQ("2", attrs.GetNamedItem(xero.GetAttributeID("alpha")));
}

TEST_F(XMBTest, TextIsJoinedTrimmedAndLineNumbered)
{
	struct Case
	{
		const char* name;
		const char* xml;
		const char* text;
		int line;
		int children;
	};
	const Case cases[] = {
		{ "empty element", "<a/>", "", -1, 0 },
		{ "white space only", "<a> \t\r\n </a>", "", -1, 0 },
		{ "line of the first visible character", "\n\n<a>\n\n  hello  \n</a>", "hello", 5, 0 },
		{ "inner white space stays", "<a>  x \n y  </a>", "x \n y", 1, 0 },
		{ "mixed content joined, then trimmed", "<a> a<b>inner</b>c </a>", "ac", 1, 1 },
		{ "comments and instructions add nothing", "<a>x<!-- c --><?pi d?>y</a>", "xy", 1, 0 },
		{ "CDATA is text", "<a><![CDATA[<raw>]]></a>", "<raw>", 1, 0 },
		{ "predefined entities are decoded", "<a>&lt;&amp;&#65;</a>", "<&A", 1, 0 },
		{ "declared entities are expanded as in attributes", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>1 &e; 2</a>", "1 x 2", 1, 0 },
		{ "nested declared entities too", "<!DOCTYPE a [<!ENTITY e 'x'><!ENTITY f '&e;&e;'>]><a>&f;</a>", "xx", 1, 0 },
		{ "external entities are not read", "<!DOCTYPE a [<!ENTITY e SYSTEM '/etc/hostname'>]><a>1&e;2</a>", "12", 1, 0 },
	};
	for (const Case& c : cases)
	{
		CZezodoziz xero;
		ASSERT_EQ(KTRETURN_OK, xero.LoadString(c.xml)) << c.name;
		XMBElement root = xero.GetRoot();
		EXPECT_EQ(c.text, root.GetText()) << c.name;
		EXPECT_EQ(c.line, root.GetLineNumber()) << c.name;
		EXPECT_EQ(c.children, root.GetChildNodes().Count) << c.name;
	}

	// No text at all is stored as T = 0: the attribute part starts at 24.
	const std::string bytes = Convert("<a> </a>");
	EXPECT_EQ(0, I32At(bytes, 18 + 20));
}

TEST_F(XMBTest, EmptyAndAbsentAttributesReadTheSame)
{
	const std::string bytes = Convert("<a x=''/>");
	// header 4, E 4 + entry 6, A 4 + entry 6, then the record: the attribute
	// entry follows the 24-byte head (T = 0) with V = 2 and one zero unit.
	const size_t record = 4 + 4 + 6 + 4 + 6;
	EXPECT_EQ(1, I32At(bytes, record + 8));
	EXPECT_EQ(2, I32At(bytes, record + 24 + 4));

	CZezodoziz xero;
	ASSERT_EQ(KTRETURN_OK, xero.LoadString("<a x=''/>"));
	XMBAttributeList attrs = xero.GetRoot().GetAttributes();
	EXPECT_EQ("", attrs.GetNamedItem(xero.GetAttributeID("x")));
	EXPECT_EQ("", attrs.GetNamedItem(xero.GetAttributeID("missing")));
	EXPECT_EQ("", attrs.GetNamedItem(-1));
}

TEST_F(XMBTest, CharactersAboveTheBMPKeepTheirLow16Bits)
{
	// U+1F600 in a value and in text; U+00E9 survives as it is.
	CZezodoziz xero;
	ASSERT_EQ(KTRETURN_OK, xero.LoadString("<a v='\xF0\x9F\x98\x80'>\xC3\xA9\xF0\x9F\x98\x80</a>"));
	// U+F600 is EF 98 80 in UTF-8.
	EXPECT_EQ("\xEF\x98\x80", xero.GetRoot().GetAttributes().Item(0).Value);
	EXPECT_EQ("\xC3\xA9\xEF\x98\x80", xero.GetRoot().GetText());

	const std::string bytes = Convert("<a v='\xF0\x9F\x98\x80'/>");
	const size_t value = 4 + 4 + 6 + 4 + 6 + 24 + 8;
	EXPECT_EQ('\x00', bytes[value]);
	EXPECT_EQ('\xF6', bytes[value + 1]);
	EXPECT_EQ(0, bytes[value + 2]);
	EXPECT_EQ(0, bytes[value + 3]);
}

TEST_F(XMBTest, NamespacesGiveLocalNamesAndNoDeclarations)
{
	CZezodoziz xero;
	ASSERT_EQ(KTRETURN_OK, xero.LoadString("<x:a xmlns:x='urn:x' xmlns='urn:d' x:b='1' c='2'><x:d/></x:a>"));
	XMBElement root = xero.GetRoot();
	EXPECT_EQ("a", xero.GetElementString(root.GetNodeName()));
	XMBAttributeList attrs = root.GetAttributes();
	ASSERT_EQ(2, attrs.Count);
	EXPECT_EQ("b", xero.GetAttributeString(attrs.Item(0).Name));
	EXPECT_EQ("c", xero.GetAttributeString(attrs.Item(1).Name));
	EXPECT_FALSE(root.GetChildNodes().GetFirstNamedItem(xero.GetElementID("d")).IsNull());
}

TEST_F(XMBTest, ChildListsAnyOrderAndBadIndices)
{
	CZezodoziz xero;
	ASSERT_EQ(KTRETURN_OK, xero.LoadString("<r><a>0</a><b>1</b><a>2<c/></a><b>3</b></r>"));
	XMBElementList children = xero.GetRoot().GetChildNodes();
	ASSERT_EQ(4, children.Count);

	const int order[] = { 0, 1, 2, 3, 1, 3, 2, 0 };
	for (int i : order)
		EXPECT_EQ(CStr8::FromInt(i), children.Item(i).GetText()) << "item " << i;

	EXPECT_EQ("0", children.GetFirstNamedItem(xero.GetElementID("a")).GetText());
	EXPECT_EQ("1", children.GetFirstNamedItem(xero.GetElementID("b")).GetText());
	EXPECT_TRUE(children.GetFirstNamedItem(xero.GetElementID("r")).IsNull());
	EXPECT_EQ(1, children.Item(2).GetChildNodes().Count);

	EXPECT_TRUE(children.Item(4).IsNull());
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Element ID out of range"));
	test_ClearDisplayedErrors();
	EXPECT_EQ(-1, xero.GetRoot().GetAttributes().Item(0).Name);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Attribute ID out of range"));

	// The null element answers every question with nothing.
	XMBElement null;
	EXPECT_EQ(-1, null.GetNodeName());
	EXPECT_EQ(-1, null.GetLineNumber());
	EXPECT_EQ("", null.GetText());
	EXPECT_EQ(0, null.GetChildNodes().Count);
	EXPECT_EQ(0, null.GetAttributes().Count);
}

TEST_F(XMBTest, InitialiseRefusesUnfinishedAndForeignHeaders)
{
	std::string bytes = Convert("<a/>");
	XMBFile file;
	ASSERT_TRUE(file.Initialise(bytes.data()));
	EXPECT_EQ("a", file.GetElementString(file.GetRoot().GetNodeName()));

	bytes[3] = 'u';
	EXPECT_FALSE(XMBFile().Initialise(bytes.data()));
	EXPECT_TRUE(test_DisplayedErrors().empty());

	bytes[3] = '1';
	EXPECT_FALSE(XMBFile().Initialise(bytes.data()));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Invalid XMB header!"));
}

TEST_F(XMBTest, WellFormednessCatchesEveryTruncationAndBadField)
{
	const std::string good = Convert("<r a='1' b=''>t<c x='y'>u</c><d/></r>");
	ASSERT_TRUE(XMB_IsWellFormed(good.data(), good.size()));

	for (size_t size = 0; size < good.size(); ++size)
		EXPECT_FALSE(XMB_IsWellFormed(good.data(), size)) << "cut to " << size << " bytes";

	// Element names: c d r; attribute names: a b x. Root record at 4+4+3*6+4+3*6.
	const size_t root = 4 + 4 + 18 + 4 + 18;
	struct Corruption
	{
		const char* name;
		size_t offset;
		i32 value;
	};
	const Corruption corruptions[] = {
		{ "negative element name count", 4, -1 },
		{ "name length beyond the data", 8, 1000 },
		{ "root length too short", root, 23 },
		{ "element name ID outside the table", root + 4, 3 },
		{ "one attribute too many", root + 8, 3 },
		{ "one child too many", root + 12, 3 },
		{ "children offset past the record", root + 16, 100000 },
		{ "text length odd", root + 20, 7 },
	};
	for (const Corruption& c : corruptions)
	{
		std::string bad = good;
		memcpy(&bad[c.offset], &c.value, 4);
		EXPECT_FALSE(XMB_IsWellFormed(bad.data(), bad.size())) << c.name;
	}

	std::string unterminated = good;
	unterminated[4 + 4 + 4 + 1] = 'x'; // the zero byte after "c"
	EXPECT_FALSE(XMB_IsWellFormed(unterminated.data(), unterminated.size()));

	std::string unfinished = good;
	unfinished[3] = 'u';
	EXPECT_FALSE(XMB_IsWellFormed(unfinished.data(), unfinished.size()));
}

namespace
{
	// An image of one element name nested depth deep, built by hand: the XML
	// parser would refuse such a document, a cached file need not come from it.
	std::string NestedImage(int depth)
	{
		std::string image = "XMB0";
		auto append = [&image](i32 v) { image.append(reinterpret_cast<const char*>(&v), 4); };
		append(1);
		append(2);
		image.append("a", 2);
		append(0);
		for (int level = 0; level < depth; ++level)
		{
			append(24 * (depth - level));
			append(0);
			append(0);
			append(level + 1 < depth ? 1 : 0);
			append(4);
			append(0);
		}
		return image;
	}
}

// Readers recurse over the elements: a deeper image than XML allows would
// overflow the stack in template layering.
TEST_F(XMBTest, WellFormednessBoundsTheDepth)
{
	const std::string deepest = NestedImage(XMB_MaxDepth);
	EXPECT_TRUE(XMB_IsWellFormed(deepest.data(), deepest.size()));
	for (const int depth : { XMB_MaxDepth + 1, 20000 })
	{
		const std::string image = NestedImage(depth);
		EXPECT_FALSE(XMB_IsWellFormed(image.data(), image.size())) << depth;
	}
}

// One large entity used many times must not expand into a huge conversion,
// whether it stands in attribute values or in element text.
TEST_F(XMBTest, EntityExpansionIsBounded)
{
	const std::string big(100 * 1024, 'x');
	std::string attributes, texts;
	for (int i = 0; i < 200; ++i)
	{
		attributes += " a" + std::to_string(i) + "='&e;'";
		texts += "<t>&e;</t>";
	}
	const std::string doctype = "<!DOCTYPE r [<!ENTITY e '" + big + "'>]>";
	for (const std::string& xml : { doctype + "<r" + attributes + "/>", doctype + "<r>" + texts + "</r>" })
	{
		CZezodoziz xero;
		EXPECT_EQ(KTRETURN_Zezodoziz_XMLParseError, xero.LoadString(xml.c_str()));
		EXPECT_NE(std::wstring::npos, m_Logger.GetOutput().find(L"expands to more than its conversion may hold"));
	}

	// A few uses stay well within the bound.
	CZezodoziz xero;
	ASSERT_EQ(KTRETURN_OK, xero.LoadString((doctype + "<r a='&e;'>&e;</r>").c_str()));
	EXPECT_EQ(big, xero.GetRoot().GetText());
	EXPECT_EQ(big, std::string(xero.GetRoot().GetAttributes().GetNamedItem(xero.GetAttributeID("a"))));
}

// libxml2's check for repeated attributes costs the square of their count:
// an element of too many is refused before it is parsed, with its line; what
// only looks like attributes (in comments, CDATA, values, a declaration's
// subset) does not count.
TEST_F(XMBTest, AnElementOfTooManyAttributesIsRefusedWithItsLine)
{
	const auto attributes = [](int n) {
		std::string text;
		for (int i = 0; i < n; ++i)
			text += " a" + std::to_string(i) + "='v=" + std::to_string(i) + "'";
		return text;
	};
	const std::string many(1000, '=');
	const std::string fine = "<!DOCTYPE r [<!ENTITY e 'x" + many + "'>]>\n<r" + attributes(256) + ">"
		"<!--" + many + "--><![CDATA[" + many + "]]><?pi " + many + "?><c b=\"" + many + "\"/>&e;</r>";
	{
		CZezodoziz xero;
		ASSERT_EQ(KTRETURN_OK, xero.LoadString(fine.c_str())) << m_Logger.GetOutput();
		EXPECT_EQ(256, xero.GetRoot().GetAttributes().Count);
	}
	for (const int n : { 257, 80000 })
	{
		const std::string xml = "<r>\n<c/>\n\n<d" + attributes(n) + "/></r>";
		CZezodoziz xero;
		EXPECT_EQ(KTRETURN_Zezodoziz_XMLParseError, xero.LoadString(xml.c_str())) << n;
		EXPECT_NE(std::wstring::npos, m_Logger.GetOutput().find(L"CZezodoziz: Parse error: :4: an element holds more than 256 attributes"))
			<< m_Logger.GetOutput();
	}
}

// Loads parse with short texts kept inside their nodes; the image must be the
// one a plain parse gives, whatever the lengths and splits of the texts.
TEST_F(XMBTest, CompactParseGivesTheSameImage)
{
	const char* const documents[] = {
		"<a>x</a>",
		"<a b='1' c=''><d>short</d><d>a text long enough to need a block of its own in any parse</d></a>",
		"<a>\n  split <!-- by a comment --> text &amp; <![CDATA[cdata]]> more\n</a>",
		"<a k='&lt;&#233;&#x10437;&gt;'>caf\xc3\xa9 \xf0\x9f\x98\x80<b/>tail</a>",
		"<root><x:e xmlns:x='urn:x' x:v='1'>ns</x:e><e v='2'/><e v='3'>\n\n  line  \n</e></root>",
	};
	for (const char* xml : documents)
		EXPECT_EQ(Convert(xml), Convert(xml, XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_COMPACT)) << xml;
}

TEST_F(XMBTest, LoadStringOfNonXMLIsAParseError)
{
	CZezodoziz xero;
	EXPECT_EQ(KTRETURN_Zezodoziz_XMLParseError, xero.LoadString("this is <not xml"));
	const std::wstring log = m_Logger.GetOutput();
	EXPECT_NE(std::wstring::npos, log.find(L"CZezodoziz: Failed to parse XML string"));
	EXPECT_NE(std::wstring::npos, log.find(L"CZezodoziz: Parse error: :1: "));

	// libxml2 keeps its last error beyond the parse; the conversions after it
	// leave it as it was (and shutting the parser down frees it).
	const xmlError* last = xmlGetLastError();
	ASSERT_TRUE(last && last->message);
	const std::string message = last->message;
	for (int i = 0; i < 3; ++i)
		ASSERT_EQ(KTRETURN_OK, xero.LoadString("<b c='d'>a text to overwrite whatever the parse left behind</b>"));
	ASSERT_TRUE(xmlGetLastError() && xmlGetLastError()->message);
	EXPECT_EQ(message, xmlGetLastError()->message);

	// A failed load keeps what the object held before.
	ASSERT_EQ(KTRETURN_OK, xero.LoadString("<kept/>"));
	EXPECT_EQ(KTRETURN_Zezodoziz_XMLParseError, xero.LoadString("<a>"));
	EXPECT_EQ("kept", xero.GetElementString(xero.GetRoot().GetNodeName()));
}

}

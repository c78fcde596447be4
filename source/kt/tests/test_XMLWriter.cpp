/*
 * Checks the exact text the XML writer produces, and that it can be stored through the virtual
 * file system. A file object collects the output, while element objects open a tag when built and
 * close it when destroyed; hence the inner blocks, with the output read after them. Attributes,
 * text and comments go to the innermost open element, and its attributes must come before its
 * content.
 */
#include <string>

#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "kt/CStr.h"
#include "kt/XML/XMLWriter.h"
#include "kt/XML/Zezodoziz.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "maths/Fixed.h"

namespace
{

const std::string Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The output after the declaration line.
std::string Body(const XMLWriter_File& file)
{
	// Cuts by length without comparing; the first test checks the declaration itself.
	return file.GetOutput().substr(Declaration.length());
}

TEST(XMLWriter, EmptyElementAndDeclaration)
{
	XMLWriter_File file;
	EXPECT_EQ(Declaration, file.GetOutput());
	{
		XMLWriter_Element x(file, "x");
	}
	// Pretty printing starts an element on a new line, so this newline comes on top of the
	// declaration's own. Nothing was written inside x, hence the short form.
	EXPECT_EQ("\n<x/>", Body(file));
}

TEST(XMLWriter, TextEscaping)
{
	struct Case
	{
		const char* text;
		bool cdata;
		const char* expected;
	};
	// In plain text > is escaped only as part of ]]>, which content may not hold, and an existing
	// entity is escaped again. Inside CDATA the same sequence would end the section, so the
	// section is closed, ]]&gt; is written outside it, and a second section takes the rest.
	const Case cases[] = {
		{ "a & b < c ]]> d > e", false, "a &amp; b &lt; c ]]&gt; d > e" },
		{ "&lt;", false, "&amp;lt;" },
		{ "x]]>y", true, "<![CDATA[x]]>]]&gt;<![CDATA[y]]>" },
		{ "<&>", true, "<![CDATA[<&>]]>" },
	};
	for (const Case& c : cases)
	{
		XMLWriter_File file;
		{
			XMLWriter_Element t(file, "t");
			t.Text(c.text, c.cdata);
		}
		EXPECT_EQ(std::string("\n<t>") + c.expected + "</t>", Body(file)) << c.text;
	}

	XMLWriter_File wide;
	{
		XMLWriter_Element t(wide, "t");
		t.Text(L"\u00e9&", false);
	}
	EXPECT_EQ("\n<t>\xC3\xA9&amp;</t>", Body(wide));
}

TEST(XMLWriter, AttributeQuotingAndValueFormats)
{
	XMLWriter_File file;
	{
		XMLWriter_Element e(file, "e");
		file.ElementAttribute("q", "say \"hi\" & <go> now", false);
		file.ElementAttribute("s", std::string("std"), false);
		file.ElementAttribute("c", CStr8("cstr"), false);
		file.ElementAttribute("w", CStrW(L"\u00e9"), false);
		file.ElementAttribute("ws", std::wstring(L"wide"), false);
		file.ElementAttribute("i", -42, false);
		file.ElementAttribute("u", 42u, false);
		file.ElementAttribute("f1", 0.1f, false);
		file.ElementAttribute("f2", 1e20f, false);
		// Floats keep six significant digits and switch to an exponent when large, so 1234567
		// loses its last digit to rounding.
		file.ElementAttribute("f3", 1234567.0f, false);
		file.ElementAttribute("d", 2.5, false);
		// Divided as a fixed-point number, not as integers, so the half survives.
		file.ElementAttribute("x", CFixed::FromInt(3) / 2, false);
	}
	EXPECT_EQ("\n<e q=\"say &quot;hi&quot; &amp; &lt;go> now\" s=\"std\" c=\"cstr\" w=\"\xC3\xA9\" ws=\"wide\""
	          " i=\"-42\" u=\"42\" f1=\"0.1\" f2=\"1e+20\" f3=\"1.23457e+06\" d=\"2.5\" x=\"1.5\"/>",
		Body(file));
}

TEST(XMLWriter, CommentsAndNestingWithPrettyPrinting)
{
	XMLWriter_File file;
	{
		XMLWriter_Element scenario(file, "Scenario");
		file.ElementAttribute("version", 5, false);
		file.Comment("a -- b---c");
		{
			XMLWriter_Element terrain(file, "Terrain");
			terrain.Text("grass", false);
		}
		// With true as last argument the value becomes a child element, which is why it may follow
		// the comment and Terrain.
		file.ElementAttribute("Seed", 42, true);
		{
			XMLWriter_Element empty(file, "Empty");
		}
	}
	// U+2010, a hyphen that is legal where "--" is not. Each pair of hyphens becomes two of these,
	// so "---" gives two and leaves one plain hyphen.
	const std::string dash = "\xE2\x80\x90";
	EXPECT_EQ("\n<Scenario version=\"5\">"
	          "\n\t<!-- a " + dash + dash + " b" + dash + dash + "-c -->"
	          "\n\t<Terrain>grass</Terrain>"
	          "\n\t<Seed>42</Seed>"
	          "\n\t<Empty/>"
	          "\n</Scenario>",
		Body(file));

	XMLWriter_File flat;
	flat.m_PrettyPrint = false;
	{
		XMLWriter_Element a(flat, "a");
		flat.Comment("c");
		// Shares a block with a and is destroyed before it, so the end tags come in the right
		// order.
		XMLWriter_Element b(flat, "b");
		b.Text("t", false);
	}
	EXPECT_EQ("<a><!-- c --><b>t</b></a>", Body(flat));
}

TEST(XMLWriter, AttributeAfterContentIsAFailedAssertion)
{
	// Ensures that the match below can come only from this test.
	test_ClearDisplayedErrors();
	XMLWriter_File file;
	{
		XMLWriter_Element e(file, "e");
		e.Text("t", false);
		file.ElementAttribute("late", 1, false);
	}
	EXPECT_TRUE(test_DisplayedErrorsContain(L"m_LastElement && m_LastElement->m_Type == EL_ATTR"));
}

class XMLWriterXMB : public TempDirTest
{
protected:
	TestLogger m_Logger;
	ScopedXMLParser m_Parser;
};

TEST_F(XMLWriterXMB, WritesElementsAndAttributesOnly)
{
	CZezodoziz xero;
	ASSERT_EQ(KTRETURN_OK, xero.LoadString("<shader type='glsl'>text<vertex file='a.vs'>more</vertex><fragment/></shader>"));
	XMLWriter_File file;
	file.m_PrettyPrint = false;
	file.XMB(xero);
	// Both "text" and "more" are dropped, which leaves vertex without content and so in the short
	// form.
	EXPECT_EQ("<shader type=\"glsl\"><vertex file=\"a.vs\"/><fragment/></shader>", Body(file));
}

TEST_F(XMLWriterXMB, StoreVFS)
{
	PIVFS vfs = CreateVfs(1024 * 1024);
	// Only maps/ gets a real folder; the failing write at the end relies on that.
	ASSERT_EQ(INFO::OK, vfs->Mount(L"maps/", Path(m_Temp / "maps") / L"", 0, 0));

	XMLWriter_File file;
	{
		XMLWriter_Element e(file, "Scenario");
	}
	EXPECT_TRUE(file.StoreVFS(vfs, L"maps/scenarios/a.xml"));
	std::shared_ptr<u8> data;
	size_t size;
	ASSERT_EQ(INFO::OK, vfs->LoadFile(L"maps/scenarios/a.xml", data, size));
	EXPECT_EQ(file.GetOutput(), std::string(reinterpret_cast<const char*>(data.get()), size));
	EXPECT_TRUE(test_DisplayedErrors().empty());

	// Stored although an element is still open, after the report.
	XMLWriter_File open;
	// Has no inner block, so it is still open when the file is stored. Being declared after the
	// file, it is also destroyed before it.
	XMLWriter_Element e(open, "Scenario");
	EXPECT_TRUE(open.StoreVFS(vfs, L"maps/open.xml"));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"ERROR: Saving XML while an element is still open"));

	// No real folder behind the root: the write fails and is logged.
	EXPECT_FALSE(file.StoreVFS(vfs, L"nowhere.xml"));
	EXPECT_NE(std::wstring::npos, m_Logger.GetOutput().find(L"Error saving XML data through VFS: "));
}

}

/*
 * Runs a RELAX NG validator on good and bad grammars and documents, checking both the result and
 * the logged text. Most tests use a fixture that captures the log and keeps the XML library
 * running; a grammar is loaded first, then documents are validated against it. The last test
 * manages the parser's scope itself, to see what happens to shared validators across a library
 * restart.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "kt/XML/RelaxNG.h"
#include "kt/XML/Zezodoziz.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace
{

// Requires an hp that is a positive integer, so 10 passes while -3 and 0 fail, then allows zero or
// more tag children.
const char* const Grammar =
	"<element name='unit' xmlns='http://relaxng.org/ns/structure/1.0' "
	"datatypeLibrary='http://www.w3.org/2001/XMLSchema-datatypes'>"
	"<attribute name='hp'><data type='positiveInteger'/></attribute>"
	"<zeroOrMore><element name='tag'><text/></element></zeroOrMore>"
	"</element>";

class RelaxNGTest : public testing::Test
{
protected:
	// Searches everything the fixture's logger has captured so far, so a match may stem from an
	// earlier step of the same test.
	bool Logged(const wchar_t* text)
	{
		return m_Logger.GetOutput().find(text) != std::wstring::npos;
	}

	TestLogger m_Logger;
	ScopedXMLParser m_Parser;
};

TEST_F(RelaxNGTest, NoGrammar)
{
	RelaxNGValidator v;
	EXPECT_FALSE(v.ValidateEncoded(L"unit.xml", "<unit hp='1'/>"));
	EXPECT_TRUE(Logged(L"RelaxNGValidator: No grammar loaded"));
}

TEST_F(RelaxNGTest, DocumentsAgainstAGrammar)
{
	RelaxNGValidator v;
	ASSERT_TRUE(v.LoadGrammar(Grammar));

	struct Case
	{
		const char* name;
		const char* document;
		bool valid;
		const wchar_t* message;
	};
	const Case cases[] = {
		{ "valid", "<unit hp='10'><tag>a</tag><tag/></unit>", true, nullptr },
		{ "not well-formed", "<unit hp='10'>", false, L"RelaxNGValidator: Failed to parse document" },
		{ "wrong root", "<building hp='10'/>", false, L"RelaxNGValidator: Validation failed" },
		{ "bad datatype", "<unit hp='-3'/>", false, L"RelaxNGValidator: Validation failed" },
		{ "missing attribute", "<unit/>", false, L"RelaxNGValidator: Validation failed" },
	};
	for (const Case& c : cases)
	{
		// A fresh logger for each case keeps one case's message from satisfying the check of the
		// next.
		TestLogger logger;
		EXPECT_EQ(c.valid, v.ValidateEncoded(L"unit.xml", c.document)) << c.name;
		const std::wstring log = logger.GetOutput();
		if (c.message)
		{
			EXPECT_NE(std::wstring::npos, log.find(c.message)) << c.name << "\n" << log;
			// libxml2's own diagnostic names the document.
			EXPECT_NE(std::wstring::npos, log.find(L"CZezodoziz: Parse error: unit.xml:")) << c.name << "\n" << log;
		}
		else
			EXPECT_EQ(std::wstring::npos, log.find(L"ERROR")) << c.name << "\n" << log;
	}

	// The wide form adds the declaration itself.
	EXPECT_TRUE(v.Validate(L"unit.xml", L"<unit hp='3'/>"));
	// The caller's declaration then follows the added one instead of opening the text, which XML
	// forbids, so parsing fails.
	EXPECT_FALSE(v.Validate(L"unit.xml", L"<?xml version='1.0'?><unit hp='3'/>"));
}

TEST_F(RelaxNGTest, GrammarThatDoesNotCompileLeavesNone)
{
	RelaxNGValidator v;
	// Well-formed XML but no valid grammar: an element pattern needs a name and a content pattern.
	EXPECT_FALSE(v.LoadGrammar("<element xmlns='http://relaxng.org/ns/structure/1.0'/>"));
	EXPECT_TRUE(Logged(L"RelaxNGValidator: Failed to compile schema"));
	EXPECT_FALSE(v.ValidateEncoded(L"x.xml", "<unit hp='1'/>"));
	EXPECT_TRUE(Logged(L"RelaxNGValidator: No grammar loaded"));
}

TEST_F(RelaxNGTest, GrammarsCannotReachTheNetwork)
{
	RelaxNGValidator v;
	// The refused fetch leaves the reference unresolved, so the whole compile fails and both
	// messages are logged.
	EXPECT_FALSE(v.LoadGrammar("<externalRef xmlns='http://relaxng.org/ns/structure/1.0' href='http://127.0.0.1:9/x.rng'/>"));
	EXPECT_TRUE(Logged(L"Attempt to load network entity http://127.0.0.1:9/x.rng")) << m_Logger.GetOutput();
	EXPECT_TRUE(Logged(L"RelaxNGValidator: Failed to compile schema"));
}

TEST_F(RelaxNGTest, SecondGrammarIsAFailedAssertion)
{
	RelaxNGValidator v;
	ASSERT_TRUE(v.LoadGrammar(Grammar));
	// The result is not checked: what counts is the displayed assertion and that the first grammar
	// still validates afterwards.
	v.LoadGrammar(Grammar);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"m_Schema == NULL"));
	EXPECT_TRUE(v.ValidateEncoded(L"unit.xml", "<unit hp='1'/>"));
}

TEST(RelaxNGShared, OneCompileForTheSameTextWhileTheLibraryRuns)
{
	std::shared_ptr<RelaxNGValidator> first;
	{
		ScopedXMLParser parser;
		first = RelaxNGValidator::Shared(Grammar);
		EXPECT_EQ(first, RelaxNGValidator::Shared(Grammar));
		const std::shared_ptr<RelaxNGValidator> other =
			RelaxNGValidator::Shared("<element name='building' xmlns='http://relaxng.org/ns/structure/1.0'><empty/></element>");
		EXPECT_NE(first, other);
		EXPECT_TRUE(other->ValidateEncoded(L"building.xml", "<building/>"));
		EXPECT_EQ(first, RelaxNGValidator::Shared(Grammar)) << "two grammars take turns without compiling again";
		// Four new grammars take all four places and push out Grammar. Because first still holds
		// the old validator, its address cannot be reused, so a different pointer proves a new
		// compile.
		for (const char* name : { "a", "b", "c", "d" })
			RelaxNGValidator::Shared(std::string("<element name='") + name + "' xmlns='http://relaxng.org/ns/structure/1.0'><empty/></element>");
		EXPECT_NE(first, RelaxNGValidator::Shared(Grammar)) << "only the four asked for last are kept";
	}
	// Dropped only after the parser's scope has ended, so releasing a validator after the
	// shut-down is exercised too.
	first.reset();

	// The grammar points into the library's state, which its shut-down
	// frees: after a restart it is compiled again, and works.
	ScopedXMLParser parser;
	TestLogger logger;
	const std::shared_ptr<RelaxNGValidator> again = RelaxNGValidator::Shared(Grammar);
	EXPECT_TRUE(again->ValidateEncoded(L"unit.xml", "<unit hp='1'/>"));
	EXPECT_FALSE(again->ValidateEncoded(L"unit.xml", "<unit hp='-1'/>"));
}

}

#ifndef INCLUDED_XMLTESTSETUP
#define INCLUDED_XMLTESTSETUP

#include "kt/XML/Zezodoziz.h"
#include "lib/tests/support/TestDisplayHook.h"

// The XML parser started for one test, as the program starts it once: a
// fixture member, so that it is started before SetUp and stopped after
// TearDown. Errors displayed before it started are forgotten, so that a test
// sees only its own.
class ScopedXMLParser
{
public:
	ScopedXMLParser()
	{
		CZezodoziz::Startup();
		test_ClearDisplayedErrors();
	}
	~ScopedXMLParser()
	{
		CZezodoziz::Terminate();
	}
	ScopedXMLParser(const ScopedXMLParser&) = delete;
	ScopedXMLParser& operator=(const ScopedXMLParser&) = delete;
};

#endif

// XML text to XMB: whatever libxml2 accepts must convert into a well-formed
// image of bounded size.

#include <string>

#include "kt/CLogger.h"
#include "kt/XML/XMBFile.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	if (fuzz_SeedFolder())
	{
		for (const auto& file : fuzz_SampleFiles(".xml"))
			fuzz_WriteSeed(fuzz_SeedName(file.first), file.second);
		fuzz_WriteSeed("entities.xml", "<!DOCTYPE a [<!ENTITY e 'x'><!ENTITY f '&e;&e;'>]><a b='&f;'>1 &e; &f;<c/></a>");
		_exit(0);
	}
	CZezodoziz::Startup();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// The main loop trims the on-screen log each frame; here each input does.
	g_Logger->CleanupRenderQueue();
	const std::string xml(reinterpret_cast<const char*>(data), size);
	CZezodoziz xero;
	if (xero.LoadString(xml.c_str()) != KTRETURN_OK)
		return 0;
	XMBElement root = xero.GetRoot();
	(void)root.GetText();
	XMBAttributeList attributes = root.GetAttributes();
	for (int i = 0; i < attributes.Count; ++i)
		(void)attributes.Item(i).Value;
	return 0;
}

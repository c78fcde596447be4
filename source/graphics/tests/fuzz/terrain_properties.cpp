// Terrain properties files from a mod: any document the XML parser accepts
// gives properties or none, never a failed check or a read outside the
// document, and the groups it names are registered.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "graphics/TerrainProperties.h"
#include "graphics/TerrainTextureManager.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/app_hooks.h"
#include "lib/timer.h"

namespace
{

ErrorReactionInternal DisplayError(const wchar_t* text, size_t)
{
	if (wcsstr(text, L"Assertion failed"))
	{
		fprintf(stderr, "failed assertion reached from the input: %ls\n", text);
		abort();
	}
	return REACTION_CONTINUE;
}

}	// namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	AppHooks hooks = {};
	hooks.display_error = DisplayError;
	app_hooks_update(&hooks);
	timer_LatchStartTime();
	CZezodoziz::Startup();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string xml(reinterpret_cast<const char*>(data), size);
	CZezodoziz xmb;
	if (xmb.LoadString(xml.c_str()) != KTRETURN_OK)
		return 0;
	CTerrainTextureManager manager;
	const CTerrainPropertiesPtr root = std::make_shared<CTerrainProperties>(CTerrainPropertiesPtr());
	const CTerrainPropertiesPtr properties = CTerrainProperties::FromXMB(root, xmb, Path(L"fuzz.xml"));
	if (properties)
	{
		(void)properties->GetBaseColor();
		if (properties->GetGroups().size() > manager.GetGroups().size())
			abort();
	}
	return 0;
}

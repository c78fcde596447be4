// Terrain properties files from a mod: any document the XML parser accepts
// gives properties or none, never a failed check or a read outside the
// document, and the groups it names are registered.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>

#include "graphics/TerrainProperties.h"
#include "graphics/TerrainTextureManager.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/app_hooks.h"
#include "lib/tests/fuzz/FuzzSupport.h"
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

// The sample mod's terrain properties, and documents of the forms a mod may
// write: every attribute (a colour with alpha, several groups), the first of
// two terrains, an unknown node before one, no terrain, another root, values
// the readers refuse, and nothing at all.
void WriteSeeds()
{
	for (const auto& file : fuzz_SampleFiles(".xml"))
		if (file.first.find("terrains.xml") != std::string::npos)
			fuzz_WriteSeed(fuzz_SeedName(file.first), file.second);

	const std::pair<const char*, const char*> documents[] = {
		{ "every-attribute", "<Terrains><terrain groups=\"grass, ground,road\" mmap=\"10 200 30 128\" movementclass=\"road\"/></Terrains>" },
		{ "two-terrains", "<Terrains><terrain mmap=\"1 2 3\"/><terrain groups=\"snow\"/></Terrains>" },
		{ "unknown-node", "<Terrains><texture file=\"a.png\"/><terrain groups=\"ground\"/></Terrains>" },
		{ "no-terrain", "<Terrains/>" },
		{ "other-root", "<Terrain><terrain mmap=\"0 0 0\"/></Terrain>" },
		{ "refused-values", "<Terrains><terrain groups=\",,\" mmap=\"300 -1 x\" movementclass=\"\"/></Terrains>" },
	};
	for (const auto& document : documents)
		fuzz_WriteSeed(std::string(document.first) + ".xml", std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") + document.second);
	fuzz_WriteSeed("empty.xml", std::string());
}

}	// namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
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

// Scenario XML files, as a damaged or hostile mod would hold them, read by the
// scenario reader without a binary map (an XML-only map): every section, the
// entities and the cinematic paths may be refused or reported, never crash.

#include "main/tests/fuzz/MapFuzzSupport.h"

namespace
{
MapFuzzWorld g_World;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	if (fuzz_SeedFolder())
	{
		fuzz_Init();
		for (const auto& file : fuzz_SampleFiles(".xml"))
			if (file.first.compare(0, 5, "maps/") == 0)
				fuzz_WriteSeed(fuzz_SeedName(file.first), file.second);
		fuzz_WriteSeed("flat.xml", "<Scenario version='5'><Terrain patches='2' texture='grass'/><Entities><Entity uid='9'>"
			"<Template>units/villager</Template><Player>1</Player><Position x='4' z='4'/></Entity></Entities>"
			"<Paths><Path name='p' timescale='1'><Node><Position x='1' y='2' z='3'/><Time>2</Time></Node></Path></Paths></Scenario>");
		_exit(0);
	}
	g_World.Init();
	g_World.Remove("map.kmp");
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	g_World.Write("map.xml", data, size);
	g_World.Load(L"maps/scenarios/fuzz/map.kmp");
	return 0;
}

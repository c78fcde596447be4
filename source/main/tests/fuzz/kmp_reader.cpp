// Binary map files, as a damaged or hostile mod would hold them, loaded by the
// scenario reader with a minimal scenario XML beside them: the reader may
// refuse them, but sizes and texture indices must never take it outside its
// data.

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
		for (const auto& file : fuzz_SampleFiles(".kmp"))
			fuzz_WriteSeed(fuzz_SeedName(file.first), file.second);
		_exit(0);
	}
	g_World.Init();
	const std::string xml = "<Scenario version='5'><Environment/></Scenario>";
	g_World.Write("map.xml", reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	g_World.Write("map.kmp", data, size);
	g_World.Load(L"maps/scenarios/fuzz/map.kmp");
	return 0;
}

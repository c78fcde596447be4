// "simulation/data/pathfinder.xml" comes from mods: any document must give
// classes and cost tables (with refused entries reported), never a crash, an
// out-of-range mask or a cost that wraps the long search's arithmetic.
//
// Input: the XML text of the document.

#include <cstddef>
#include <cstdint>
#include <string>

#include "kt/CLogger.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/tests/fuzz/FuzzSupport.h"
#include "simulation2/components/CCmpPathfinder_Common.h"
#include "simulation2/system/ParamNode.h"

namespace
{

// A document of passes passability classes, each with every limit, and moves
// movement classes, each with a unit class of its own beside the shared
// ones; costs and speeds step through the range a tile's cost may take, up
// to its end, or past it both ways when beyond is set.
std::string Classes(int passes, int moves, bool beyond)
{
	std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Pathfinder>\n<MaxSameTurnMoves>64</MaxSameTurnMoves>\n<PassabilityClasses>\n";
	for (int i = 0; i < passes; ++i)
	{
		const std::string n = std::to_string(i);
		xml += "<pass" + n + "><MinWaterDepth>-" + n + "</MinWaterDepth><MaxWaterDepth>" + n + ".5</MaxWaterDepth>"
			"<MaxTerrainSlope>0." + n + "</MaxTerrainSlope><MinShoreDistance>" + n + "</MinShoreDistance>"
			"<MaxShoreDistance>" + std::to_string(i * 8) + "</MaxShoreDistance></pass" + n + ">\n";
	}
	xml += "</PassabilityClasses>\n<MovementClasses>\n";
	for (int i = 0; i < moves; ++i)
	{
		const std::string n = std::to_string(i);
		const std::string cost = beyond && i == 0 ? "-1" : beyond && i == 1 ? "256" : i == moves - 1 ? "255.99" : std::to_string(i * 16) + ".25";
		xml += "<move" + n + " Speed=\"" + std::to_string(1 + i % 3) + ".5\" Cost=\"" + cost + "\"><UnitClasses>"
			"<infantry Speed=\"1.0\" Cost=\"" + std::to_string(i % 7) + "\"/><unit" + n + " Speed=\"0.5\" Cost=\"0.125\"/>"
			"</UnitClasses></move" + n + ">\n";
	}
	return xml + "</MovementClasses>\n</Pathfinder>\n";
}

// The sample mod's document; one with as many classes of each kind as the
// grid has bits for, and one with a class more of each (and costs out of
// range); one without classes; one of another root; and nothing at all.
void WriteSeeds()
{
	std::ifstream in(fuzz_SampleMod() + "/simulation/data/pathfinder.xml", std::ios::binary);
	fuzz_WriteSeed("sample-mod.xml", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
	fuzz_WriteSeed("full.xml", Classes(PASS_CLASS_BITS, TERRAIN_CLASS_COUNT, false));
	fuzz_WriteSeed("beyond.xml", Classes(PASS_CLASS_BITS + 1, TERRAIN_CLASS_COUNT + 1, true));
	fuzz_WriteSeed("no-classes.xml", "<Pathfinder><MaxSameTurnMoves>0</MaxSameTurnMoves></Pathfinder>");
	fuzz_WriteSeed("other-root.xml", "<Obstruction><PassabilityClasses><default/></PassabilityClasses></Obstruction>");
	fuzz_WriteSeed("empty.xml", std::string());
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static bool started = false;
	if (!started)
	{
		CZezodoziz::Startup();
		started = true;
	}
	TestLogger logger;

	const std::string text(reinterpret_cast<const char*>(data), size);
	CParamNode node;
	if (CParamNode::LoadXMLString(node, text.c_str()) != KTRETURN_OK)
		return 0;

	PathfinderClasses classes;
	classes.Load(node.GetChild("Pathfinder"));

	if (classes.m_PassClasses.size() > PASS_CLASS_BITS || classes.m_TerrainClassTags.size() > TERRAIN_CLASS_COUNT)
		abort();
	for (const std::vector<u32>& costs : classes.m_MoveCosts)
		for (u32 cost : costs)
			if (cost >= 65536)
				abort();
	return 0;
}

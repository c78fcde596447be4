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
#include "simulation2/components/CCmpPathfinder_Common.h"
#include "simulation2/system/ParamNode.h"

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

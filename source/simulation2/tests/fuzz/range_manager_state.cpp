// Feeds arbitrary bytes to the range manager as a saved game's state: a
// state that loads must answer every query, line-of-sight reading and save
// without reading outside its grids, and one that does not must be refused
// with a deserialization error. The script engine keeps pointers where the
// leak checker cannot see them: run with -detect_leaks=0.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "kt/Errors.h"
#include "lib/tests/fuzz/FuzzSupport.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/serialization/StdDeserializer.h"
#include "simulation2/serialization/StdSerializer.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	ScriptInterface::StartUp();
	fuzz_SkipStaticDestructors();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// A manager of the input's own: its script wrappers are kept per thread
	// and must be gone before the process's exit handlers run.
	CSimContext context;
	CComponentManager man(context);
	man.LoadComponentTypes();
	std::istringstream stream(std::string((const char*)data, size));
	IComponent* component = man.ConstructComponent(SYSTEM_ENTITY, CID_RangeManager);
	if (!component)
		abort();
	CParamNode noParam;
	bool loaded = false;
	try
	{
		CStdDeserializer deserializer(man.GetScriptInterface(), stream);
		component->Deserialize(noParam, deserializer);
		loaded = true;
	}
	catch (const KTERROR_Deserialize&)
	{
	}

	if (loaded)
	{
		ICmpRangeManager* rm = static_cast<ICmpRangeManager*>(component);
		const std::vector<int> owners = { -1, 0, 1, 2, 16, 30 };
		for (entity_id_t ent : rm->GetEntitiesByPlayer(1))
			rm->ExecuteQuery(ent, CFixed(), CFixed::FromInt(100), owners, 0);
		for (int p = -1; p <= 17; ++p)
		{
			rm->GetPercentMapExplored(p);
			const ICmpRangeManager::CLosQuerier los = rm->GetLosQuerier(p);
			for (i32 i = 0; i < los.GetVerticesPerSide(); ++i)
				los.VertexVisible(i, i);
		}
		std::ostringstream out;
		CStdSerializer serializer(man.GetScriptInterface(), out);
		component->Serialize(serializer);
	}
	return 0;
}

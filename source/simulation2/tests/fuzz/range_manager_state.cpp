// Feeds arbitrary bytes to the range manager as a saved game's state: a
// state that loads must answer every query, line-of-sight reading and save
// without reading outside its grids, and one that does not must be refused
// with a deserialization error. The script engine keeps pointers where the
// leak checker cannot see them: run with -detect_leaks=0.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "kt/Errors.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/tests/fuzz/FuzzSupport.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/serialization/StdDeserializer.h"
#include "simulation2/serialization/StdSerializer.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/SimContext.h"
#include "simulation2/tests/fuzz/SimFuzzSupport.h"

namespace
{

// A range manager over a square map with units of the real position,
// ownership and vision components, so that every change takes the game's
// own messages.
struct World
{
	World() : man(context)
	{
		man.LoadComponentTypes();
		CParamNode noParam;
		man.AddComponent(SYSTEM_ENTITY, CID_RangeManager, noParam);
		rm = CmpPtr<ICmpRangeManager>(context, SYSTEM_ENTITY).get();
	}

	void Bounds(int tiles)
	{
		rm->SetBounds(CFixed(), CFixed(), CFixed::FromInt(tiles * 4), CFixed::FromInt(tiles * 4), tiles + 1);
	}

	// owner -1: never given one; vision 0: no vision component.
	void Unit(entity_id_t ent, int owner, int vision, int x, int z, bool retainInFog = false)
	{
		CParamNode noParam;
		man.AddComponent(ent, CID_Position, fuzz_PositionParam());
		man.AddComponent(ent, CID_Ownership, noParam);
		if (vision > 0)
			man.AddComponent(ent, CID_Vision, fuzz_Param("<Vision><Range>" + std::to_string(vision) + "</Range><RetainInFog>" +
				(retainInFog ? "true" : "false") + "</RetainInFog><AlwaysVisible>false</AlwaysVisible></Vision>", "Vision"));
		man.PostMessage(ent, CMessageCreate(ent));
		if (owner != -1)
			CmpPtr<ICmpOwnership>(context, ent)->SetOwner(owner);
		CmpPtr<ICmpPosition>(context, ent)->JumpTo(CFixed::FromInt(x), CFixed::FromInt(z));
	}

	void Turn()
	{
		man.BroadcastMessage(CMessageUpdate(CFixed::FromInt(1) / 5));
	}

	std::string State()
	{
		return fuzz_SerializedState(man, { man.QueryInterface(SYSTEM_ENTITY, IID_RangeManager) });
	}

	CSimContext context;
	CComponentManager man;
	ICmpRangeManager* rm;
};

// States the manager saves: before the map has bounds; a skirmish of two
// players with enabled and disabled queries, units out of the world, of no
// owner and of an owner no query can name, a revealed player and land seen
// earlier and fogged now; the same on a circular map after a unit has gone;
// and damaged ones: cut within the line-of-sight grid, and nothing at all.
void WriteSeeds()
{
	CZezodoziz::Startup();
	fuzz_WriteSeed("no-bounds", World().State());

	World w;
	w.Bounds(16);
	w.Unit(10, 1, 12, 20, 20, true);
	w.Unit(11, 1, 8, 24, 22);
	w.Unit(12, 2, 10, 40, 40);
	w.Unit(13, 2, 0, 30, 28);
	w.Unit(14, -1, 0, 8, 60);
	w.Unit(15, 7, 6, 50, 10);
	w.Unit(16, 1, 4, 0, 0);
	CmpPtr<ICmpPosition>(w.context, 16)->MoveOutOfWorld();
	const std::vector<int> enemies = { 2, 7 };
	w.rm->EnableActiveQuery(w.rm->CreateActiveQuery(10, CFixed(), CFixed::FromInt(30), enemies, 0));
	w.rm->CreateActiveQuery(12, CFixed::FromInt(2), CFixed::FromInt(-1), { 1 }, IID_Vision);
	w.rm->SetLosRevealAll(3, true);
	w.Turn();
	CmpPtr<ICmpPosition>(w.context, 11)->JumpTo(CFixed::FromInt(56), CFixed::FromInt(56));
	w.Turn();
	const std::string skirmish = w.State();
	fuzz_WriteSeed("skirmish", skirmish);

	w.rm->SetLosCircular(true);
	w.man.DestroyComponentsSoon(12);
	w.man.FlushDestroyedComponents();
	w.Turn();
	fuzz_WriteSeed("circular-after-a-loss", w.State());

	fuzz_WriteSeed("cut-in-grid", skirmish.substr(0, skirmish.size() - 40));
	fuzz_WriteSeed("empty", std::string());
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	ScriptInterface::StartUp();
	fuzz_SkipStaticDestructors();
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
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

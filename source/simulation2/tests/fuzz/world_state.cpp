// Feeds arbitrary bytes, as a damaged or hostile saved game would hold them,
// to the state readers of the obstruction manager and the position
// component, then asks the loaded world the questions a game would: loading
// may refuse the bytes, but nothing may crash, divide by zero or read outside
// the index. The script engine keeps pointers where the leak checker cannot
// see them: run with -detect_leaks=0.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kt/XML/Zezodoziz.h"
#include "lib/app_hooks.h"
#include "lib/tests/fuzz/FuzzSupport.h"
#include "lib/timer.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/serialization/StdDeserializer.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"
#include "simulation2/tests/fuzz/SimFuzzSupport.h"

namespace
{
	CSimContext* g_Context;
	CComponentManager* g_Manager;

	// Loaded states may be inconsistent (an index naming a shape the maps
	// lack): such reports must go on, not wait for a user.
	ErrorReactionInternal Continue(const wchar_t*, size_t)
	{
		return REACTION_CONTINUE;
	}

	// Tears the engine down at exit, before its library's own statics go. A
	// thread-local object, made after the manager's wrapper registry (which
	// lives in thread-local storage), is destroyed before that registry,
	// while exit handlers would run after it.
	struct Teardown
	{
		~Teardown()
		{
			delete g_Manager;
			g_Manager = nullptr;
			delete g_Context;
			g_Context = nullptr;
			ScriptInterface::ShutDown();
		}
	};

	class AcceptAll : public IObstructionTestFilter
	{
	public:
		bool Allowed(u32, u8, u32) const override { return true; }
	};
}

namespace
{

// The obstruction manager's state followed by the position component's of
// entity 2, as the fuzzer reads them.
std::string WorldState(IComponent* manager, IComponent* position)
{
	return fuzz_SerializedState(*g_Manager, { manager, position });
}

// States the engine saves: an empty map with a unit out of the world; a
// settlement of buildings (one turned, one a gate that lets units through)
// and units of several groups, one moving, beside a unit turned and raised
// on a circular map; the same after shapes have gone; and damaged ones: the
// position cut off, the index cut short, and nothing at all.
void WriteSeeds()
{
	CZezodoziz::Startup();
	const CParamNode none;
	g_Manager->AddComponent(SYSTEM_ENTITY, CID_ObstructionManager, none);
	g_Manager->AddComponent(2, CID_Position, fuzz_PositionParam());
	IComponent* cmp = g_Manager->QueryInterface(SYSTEM_ENTITY, IID_ObstructionManager);
	IComponent* pos = g_Manager->QueryInterface(2, IID_Position);
	ICmpObstructionManager* manager = static_cast<ICmpObstructionManager*>(cmp);
	ICmpPosition* position = static_cast<ICmpPosition*>(pos);
	const CFixed one = CFixed::FromInt(1);

	manager->SetBounds(CFixed(), CFixed(), CFixed::FromInt(64), CFixed::FromInt(64));
	fuzz_WriteSeed("empty-map", WorldState(cmp, pos));

	manager->SetBounds(CFixed(), CFixed(), CFixed::FromInt(256), CFixed::FromInt(256));
	const u8 all = ICmpObstructionManager::OBSTRUCTION_BLOCKS_MOVEMENT | ICmpObstructionManager::OBSTRUCTION_BLOCKS_FOUNDATION |
		ICmpObstructionManager::OBSTRUCTION_BLOCKS_CONSTRUCTION | ICmpObstructionManager::OBSTRUCTION_BLOCKS_PATHFINDING;
	const ICmpObstructionManager::tag_t house = manager->AddStaticShape(10, CFixed::FromInt(40), CFixed::FromInt(40), CFixed(), one * 8, one * 6, all);
	manager->AddStaticShape(11, CFixed::FromInt(70), CFixed::FromInt(44), one / 2, one * 12, one * 4, all);
	manager->AddStaticShape(12, CFixed::FromInt(100), CFixed::FromInt(100), one * 3 / 4, one * 2, one * 10,
		ICmpObstructionManager::OBSTRUCTION_BLOCKS_CONSTRUCTION | ICmpObstructionManager::OBSTRUCTION_BLOCKS_FOUNDATION);
	std::vector<ICmpObstructionManager::tag_t> units;
	for (entity_id_t ent = 20; ent < 28; ++ent)
		units.push_back(manager->AddUnitShape(ent, CFixed::FromInt(30 + 3 * (int)ent), CFixed::FromInt(60 + (int)ent % 3), one * 3 / 4,
			ICmpObstructionManager::OBSTRUCTION_BLOCKS_MOVEMENT | ICmpObstructionManager::OBSTRUCTION_BLOCKS_FOUNDATION, ent % 3));
	manager->SetUnitMovingFlag(units[2], true);
	manager->SetUnitControlGroup(units[3], 7);
	manager->SetPassabilityCircular(true);
	position->JumpTo(CFixed::FromInt(90), CFixed::FromInt(61));
	position->MoveTo(CFixed::FromInt(92), CFixed::FromInt(62));
	position->SetYRotation(one * 3 / 2);
	position->SetHeightOffset(one * 2);
	const std::string settlement = WorldState(cmp, pos);
	fuzz_WriteSeed("settlement", settlement);

	manager->RemoveShape(house);
	manager->RemoveShape(units[0]);
	manager->RemoveShape(units[5]);
	position->MoveOutOfWorld();
	fuzz_WriteSeed("after-removals", WorldState(cmp, pos));

	// The position is the last few bytes, the index the first.
	fuzz_WriteSeed("cut-in-position", settlement.substr(0, settlement.size() - 6));
	fuzz_WriteSeed("cut-in-index", settlement.substr(0, 24));
	fuzz_WriteSeed("empty", std::string());
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	timer_LatchStartTime();
	AppHooks hooks = {};
	hooks.display_error = Continue;
	app_hooks_update(&hooks);
	ScriptInterface::StartUp();
	g_Context = new CSimContext();
	g_Manager = new CComponentManager(*g_Context, true);
	g_Manager->LoadComponentTypes();
	static thread_local Teardown teardown;
	(void)teardown;
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	g_Manager->ResetState();
	std::istringstream stream(std::string((const char*)data, size));
	CStdDeserializer deserialize(g_Manager->GetScriptInterface(), stream);
	const CParamNode none;

	IComponent* cmp = g_Manager->ConstructComponent(SYSTEM_ENTITY, CID_ObstructionManager);
	IComponent* pos = g_Manager->ConstructComponent(2, CID_Position);
	if (!cmp || !pos)
		abort();
	try
	{
		cmp->Deserialize(none, deserialize);
		pos->Deserialize(none, deserialize);
	}
	catch (...)
	{
		// Refused: the game would discard this state.
		return 0;
	}

	ICmpObstructionManager* manager = static_cast<ICmpObstructionManager*>(cmp);
	AcceptAll all;
	const CFixed r = CFixed::FromInt(1);
	std::vector<entity_id_t> out;
	std::vector<ICmpObstructionManager::ObstructionSquare> squares;
	for (int i = 0; i < 4; ++i)
	{
		const CFixed x = CFixed::FromInt(i * 37 - 20), z = CFixed::FromInt(100 - i * 41);
		manager->TestLine(all, x, z, z, x, r);
		manager->TestUnitShape(all, x, z, r, &out);
		manager->TestStaticShape(all, x, z, x, r * 9, r * 5, &out);
		manager->GetObstructionsInRange(all, x, x, x + r * 50, x + r * 50, squares);
	}
	Grid<u8> grid(64, 64);
	manager->Rasterise(grid);

	ICmpPosition* position = static_cast<ICmpPosition*>(pos);
	if (position->IsInWorld())
	{
		float fx, fz, rot;
		position->GetInterpolatedPosition2D(0.5f, fx, fz, rot);
		position->GetInterpolatedTransform(0.5f, false);
		position->GetDistanceTravelled();
	}
	return 0;
}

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

#include "lib/app_hooks.h"
#include "lib/timer.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/serialization/StdDeserializer.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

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

// Saved states as a saved game or a rejoining peer hands them over: the
// whole-state loader with the native types and the sample mod's script
// components, then a save and a hash of whatever it accepted.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/file/vfs/vfs.h"
#include "lib/file/vfs/vfs_util.h"
#include "kt/CLogger.h"
#include "lib/tests/fuzz/FuzzSupport.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

namespace
{

struct Simulation
{
	Simulation() : man(context)
	{
		man.LoadComponentTypes();
		for (const wchar_t* folder : { L"simulation/components/interfaces/", L"simulation/components/" })
		{
			std::vector<Path> scripts;
			if (vfs::GetPathnames(g_VFS, folder, L"*.js", scripts) == INFO::OK)
				for (const Path& script : scripts)
					man.LoadScript(script);
		}
	}

	CSimContext context;
	CComponentManager man;
};

// Never destroyed: the process ends with it, after statics it depends on.
Simulation* g_Sim = nullptr;
size_t g_Runs = 0;

// The VFS traces every load in a bounded record; a fresh VFS now and then
// keeps a run of millions of inputs within it.
void MountSampleMod()
{
	g_VFS = CreateVfs(16 * 1024 * 1024);
	static const std::string cache = fuzz_TempFolder() + "/";
	if (g_VFS->Mount(L"", Path(fuzz_SampleMod() + "/"), VFS_MOUNT_REQUIRE_EXISTING) != INFO::OK ||
		g_VFS->Mount(L"cache/", Path(cache)) != INFO::OK)
		abort();
}

// States saved by the engine: an empty one, entities from the sample mod's
// templates, and the same after a turn.
void WriteSeeds()
{
	Simulation sim;
	CParamNode noParam;
	sim.man.AddComponent(SYSTEM_ENTITY, CID_TemplateManager, noParam);
	auto save = [&sim](const std::string& name) {
		std::stringstream stream;
		if (sim.man.SerializeState(stream))
			fuzz_WriteSeed(name, stream.str());
	};
	save("empty");
	for (const wchar_t* name : { L"unit", L"units/infantry_spearman", L"structures/house", L"unit_twin" })
		sim.man.AddEntity(name, sim.man.AllocateNewEntity());
	const entity_id_t local = sim.man.AllocateNewLocalEntity();
	sim.man.AddComponent(local, CID_Test1A, noParam);
	sim.man.AddComponent(sim.man.AllocateNewEntity(), CID_Test2A, noParam);
	save("entities");
	sim.man.BroadcastMessage(CMessageUpdate(CFixed::FromInt(1)));
	save("after-a-turn");
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	ScriptInterface::StartUp();
	fuzz_SkipStaticDestructors();
	CZezodoziz::Startup();
	MountSampleMod();
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	g_Sim = new Simulation();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// The main loop trims the on-screen log each frame; here each input does.
	g_Logger->CleanupRenderQueue();
	if (++g_Runs % 50000 == 0)
		MountSampleMod();
	const std::string bytes(reinterpret_cast<const char*>(data), size);
	std::istringstream stream(bytes);
	bool loaded = false;
	try
	{
		loaded = g_Sim->man.DeserializeState(stream);
	}
	catch (...)
	{
	}
	if (loaded)
	{
		// A state that loads must save, hash and run a turn without harm.
		std::stringstream saved;
		(void)g_Sim->man.SerializeState(saved);
		std::string hash;
		(void)g_Sim->man.ComputeStateHash(hash, false);
		try
		{
			g_Sim->man.BroadcastMessage(CMessageUpdate(CFixed::FromInt(1)));
		}
		catch (...)
		{
		}
	}
	g_Sim->man.ResetState();
	return 0;
}

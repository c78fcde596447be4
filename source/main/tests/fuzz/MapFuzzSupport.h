#ifndef INCLUDED_MAPFUZZSUPPORT
#define INCLUDED_MAPFUZZSUPPORT

// Shared set-up of the map and replay fuzz targets: the sample mod mounted,
// a folder of the run's own at "maps/scenarios/fuzz/" for the inputs, the
// terrain textures, and a simulation with the sample mod's scripts.
//
// The scenario reader reports unknown elements and a few malformed ones as
// failed assertions that the user may continue from (its documented
// behaviour); those go on here, and every other failed assertion ends the
// run as in the other targets.

#include <cwchar>
#include <memory>

#include "graphics/MapReader.h"
#include "graphics/Terrain.h"
#include "graphics/TerrainTextureManager.h"
#include "kt/Errors.h"
#include "kt/Filesystem.h"
#include "kt/Loader.h"
#include "kt/ThreadUtil.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tests/fuzz/FuzzSupport.h"
#include "lib/tex/tex_codec.h"
#include "scriptinterface/ScriptInterface.h"
#include "simulation2/Simulation2.h"

inline ErrorReactionInternal mapfuzz_DisplayError(const wchar_t* text, size_t flags)
{
	static const wchar_t* const dataChecks[] = { L"Invalid map XML data", L"Invalid cinematic element", L"Failure loading cinematics",
		L"el_entity", L"!uid.empty()", L"el_waterbody", L"== \"Scenario\"" };
	for (const wchar_t* check : dataChecks)
		if (wcsstr(text, check))
			return (flags & DISPLAY_ALLOW_SUPPRESS) ? REACTION_SUPPRESS : REACTION_CONTINUE;
	return fuzz_DisplayError(text, flags);
}

struct MapFuzzWorld
{
	std::string m_Folder;
	std::unique_ptr<CTerrainTextureManager> m_Textures;
	std::unique_ptr<CTerrain> m_Terrain;
	std::unique_ptr<CSimulation2> m_Simulation;

	void Init()
	{
		fuzz_Init();
		// A map load and a replay profile what they do, and the profiler
		// belongs to the main thread.
		ThreadUtil::SetMainThread();
		AppHooks hooks = {};
		hooks.display_error = mapfuzz_DisplayError;
		app_hooks_update(&hooks);
		fuzz_SkipStaticDestructors();
		m_Folder = fuzz_TempFolder() + "/";
		CZezodoziz::Startup();
		g_VFS = CreateVfs(64 * 1024 * 1024);
		g_VFS->Mount(L"", Path(fuzz_SampleMod() + "/"));
		g_VFS->Mount(L"cache/", Path(m_Folder + "cache/"));
		g_VFS->Mount(L"maps/scenarios/fuzz/", Path(m_Folder + "maps/"));
		tex_codec_register_all();
		m_Textures.reset(new CTerrainTextureManager);
		m_Textures->LoadTerrainTextures();
		m_Terrain.reset(new CTerrain);
		m_Simulation.reset(new CSimulation2(nullptr, m_Terrain.get()));
		m_Simulation->LoadDefaultScripts();
	}

	// A file of "maps/scenarios/fuzz/".
	void Write(const std::string& name, const uint8_t* data, size_t size)
	{
		std::filesystem::create_directories(m_Folder + "maps");
		fuzz_WriteFile(m_Folder + "maps/" + name, data, size);
		g_VFS->Invalidate(Path(L"maps/scenarios/fuzz/") / Path(name));
	}

	void Remove(const std::string& name)
	{
		std::filesystem::remove(m_Folder + "maps/" + name);
		g_VFS->Invalidate(Path(L"maps/scenarios/fuzz/") / Path(name));
	}

	// Loads the map as a game would; refusals are fine, crashes are not.
	void Load(const wchar_t* map)
	{
		CMapReader* reader = new CMapReader;
		LDR_BeginRegistering();
		try
		{
			reader->LoadMap(map, m_Terrain.get(), nullptr, nullptr, nullptr, nullptr, nullptr, m_Simulation.get(), 1);
		}
		catch (const KTERROR&)
		{
			delete reader;
			LDR_Cancel();
			return;
		}
		LDR_EndRegistering();
		try
		{
			LDR_NonprogressiveLoad();
		}
		catch (const KTERROR&)
		{
		}
		LDR_Cancel();
		m_Simulation->GetScriptInterface().MaybeGC();
	}
};

#endif

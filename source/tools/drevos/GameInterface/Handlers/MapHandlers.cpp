#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

#include <vector>

#include "graphics/MiniPatch.h"
#include "graphics/RenderableObject.h"
#include "graphics/Terrain.h"
#include "kt/FileUnpacker.h"
#include "kt/Filesystem.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Loader.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/path.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptInterface.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/system/CmpPtr.h"

namespace DrevosMessage {

// Every load or generation throws the whole session away.
static IEditorSession* InitGame()
{
	return NewEditorGame() ? GetEditorSession() : nullptr;
}

// Loads what the attributes name at once and starts the game with the whole
// map revealed to everybody. A map that cannot be loaded throws
// KTERROR_Game_World_MapLoadFailed from here.
static void StartGame(IEditorSession& game, const CScriptValRooted& attribs)
{
	game.StartGame(attribs);
	LDR_NonprogressiveLoad();

	const int ret = game.ReallyStartGame();
	ENSURE(ret == KTRETURN_OK);

	if (CSimulation2* sim = game.GetSimulation())
	{
		CmpPtr<ICmpRangeManager> cmpRangeManager(*sim, SYSTEM_ENTITY);
		if (cmpRangeManager)
			cmpRangeManager->SetLosRevealAll(-1, true);
	}
}

QUERYHANDLER(GenerateMap)
{
	IEditorSession* game = InitGame();
	CSimulation2* sim = game ? game->GetSimulation() : nullptr;
	if (!sim)
	{
		msg->status = -1;
		return;
	}

	const ScriptInterface& scriptInterface = sim->GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	const CScriptValRooted settings = scriptInterface.ParseJSON(msg->settings.Unwrap());
	JS::RootedValue attribs(rq.cx);
	scriptInterface.Eval("({})", &attribs);
	scriptInterface.SetProperty(attribs, "mapType", std::string("random"));
	scriptInterface.SetProperty(attribs, "script", msg->script.Unwrap());
	scriptInterface.SetProperty(attribs, "settings", settings);

	try
	{
		StartGame(*game, CScriptValRooted(rq.cx, attribs));
		msg->status = 0;
	}
	catch (const KTERROR_Game_World_MapLoadFailed&)
	{
		// The load tasks after the failed one would work on a half-made map.
		LDR_Cancel();
		msg->status = -1;
	}
}

// The scenario's name without its last ".kmp" (the whole name without one).
static std::wstring ScenarioName(const std::wstring& filename)
{
	const size_t pos = filename.rfind(L".kmp");
	return pos == std::wstring::npos ? filename : filename.substr(0, pos);
}

// Whether the name stays inside the folder it is joined to: relative, and no
// component climbs out.
static bool IsNameBelowFolder(const std::wstring& name)
{
	if (name.empty() || name[0] == L'/' || name[0] == L'\\')
		return false;
	size_t start = 0;
	while (start <= name.size())
	{
		size_t end = name.find_first_of(L"/\\", start);
		if (end == std::wstring::npos)
			end = name.size();
		if (name.compare(start, end - start, L"..") == 0)
			return false;
		start = end + 1;
	}
	return true;
}

// The ".kmp" of a scenario named as ScenarioName gives it.
static Path ScenarioFile(const std::wstring& map)
{
	return Path(L"maps/scenarios/") / Path(map + L".kmp");
}

// Whether the scenario can be read, as far as can be told before the current
// session is thrown away for it: its name stays in the folder, its XML exists
// and parses, and its ".kmp", when there is one, has the map's header. What is wrong is
// logged with the file's name.
static bool ScenarioIsReadable(const std::wstring& map)
{
	const Path file = ScenarioFile(map);
	const Path xml = file.ChangeExtension(L".xml");
	if (!IsNameBelowFolder(map))
	{
		LOGERROR(L"Failed to load scenario %ls: the name reaches outside maps/scenarios/", file.string().c_str());
		return false;
	}
	const bool hasKmp = VfsFileExists(file);
	if (!VfsFileExists(xml))
	{
		if (hasKmp)
			LOGERROR(L"Failed to load scenario %ls: %ls does not exist", file.string().c_str(), xml.string().c_str());
		else
			LOGERROR(L"Failed to load scenario %ls: the file does not exist", file.string().c_str());
		return false;
	}
	// The XML parser has logged where the text is broken.
	CZezodoziz parsed;
	if (parsed.Load(g_VFS, xml) != KTRETURN_OK)
	{
		LOGERROR(L"Failed to load scenario %ls: %ls cannot be read", file.string().c_str(), xml.string().c_str());
		return false;
	}
	if (!hasKmp)
		return true;
	try
	{
		CFileUnpacker unpacker;
		unpacker.Read(file, "KTMP");
		if (unpacker.GetVersion() <= 4)
			throw KTERROR_File_InvalidVersion();
	}
	catch (const KTERROR_File& err)
	{
		LOGERROR(L"Failed to load scenario %ls: %hs", file.string().c_str(), err.what());
		return false;
	}
	return true;
}

MESSAGEHANDLER(LoadMap)
{
	// A scenario that cannot be loaded must not cost the map being edited.
	const std::wstring map = ScenarioName(msg->filename.Unwrap());
	if (GetEditorSession() && !ScenarioIsReadable(map))
		return;

	IEditorSession* game = InitGame();
	CSimulation2* sim = game ? game->GetSimulation() : nullptr;
	if (!sim)
		return;

	const ScriptInterface& scriptInterface = sim->GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	JS::RootedValue attribs(rq.cx);
	scriptInterface.Eval("({})", &attribs);
	scriptInterface.SetProperty(attribs, "mapType", std::string("scenario"));
	scriptInterface.SetProperty(attribs, "map", map);

	try
	{
		StartGame(*game, CScriptValRooted(rq.cx, attribs));
	}
	catch (const KTERROR_Game_World_MapLoadFailed&)
	{
		// Broken inside (the reader has logged where): the editor goes on
		// with what was loaded of it, and the loader is left idle.
		LDR_Cancel();
		LOGERROR(L"Failed to load scenario %ls", ScenarioFile(map).string().c_str());
	}
}

MESSAGEHANDLER(SaveMap)
{
	IEditorSession* game = GetEditorSession();
	if (!game || !game->GetSimulation())
		return;
	const std::wstring filename = msg->filename.Unwrap();
	if (!IsNameBelowFolder(filename))
	{
		LOGERROR(L"Cannot save the map as '%ls': the name must stay inside maps/scenarios", filename.c_str());
		return;
	}
	// Saved as loaded: a name without ".kmp" names the scenario.
	const bool hasExtension = filename.size() >= 4 && filename.compare(filename.size() - 4, 4, L".kmp") == 0;
	game->SaveMap(Path(L"maps/scenarios") / (hasExtension ? filename : filename + L".kmp"));
}

QUERYHANDLER(GetMapSettings)
{
	if (CSimulation2* sim = GetEditorSimulation())
		msg->settings = sim->GetMapSettingsString();
}

MESSAGEHANDLER(LoadPlayerSettings)
{
	if (CSimulation2* sim = GetEditorSimulation())
		sim->LoadPlayerSettings(msg->newPlayers);
}

QUERYHANDLER(GetMapSizes)
{
	if (CSimulation2* sim = GetEditorSimulation())
		msg->sizes = sim->GetMapSizes();
}

QUERYHANDLER(GetRMSData)
{
	if (CSimulation2* sim = GetEditorSimulation())
		msg->data = sim->GetRMSData();
}

}	// namespace DrevosMessage

BEGIN_COMMAND(SetMapSettings)
{
public:
	void Do() override
	{
		CSimulation2* sim = GetEditorSimulation();
		if (!sim)
			return;
		m_OldSettings = sim->GetMapSettingsString();
		m_NewSettings = msg->settings.Unwrap();
		Redo();
	}
	void Undo() override { Set(m_OldSettings); }
	void Redo() override { Set(m_NewSettings); }
	// A drag of changes undoes to the settings from before its first one.
	void MergeIntoPrevious(cSetMapSettings* previous) { previous->m_NewSettings = m_NewSettings; }

private:
	std::string m_OldSettings;
	std::string m_NewSettings;

	static void Set(const std::string& settings)
	{
		if (CSimulation2* sim = GetEditorSimulation())
			sim->SetMapSettings(settings);
	}
};
END_COMMAND(SetMapSettings)

namespace DrevosMessage {

// The whole ground of a terrain: what a shrink cuts off, to be put back.
struct TerrainSnapshot
{
	ssize_t patches = 0;
	std::vector<u16> heights;
	std::vector<CMiniPatch> tiles;	// row by row

	void Take(const CTerrain& terrain)
	{
		patches = terrain.GetPatchesPerSide();
		const ssize_t vertices = terrain.GetVerticesPerSide();
		heights.assign(terrain.GetHeightMap(), terrain.GetHeightMap() + vertices * vertices);
		const ssize_t side = terrain.GetTilesPerSide();
		tiles.resize(side * side);
		for (ssize_t j = 0; j < side; ++j)
			for (ssize_t i = 0; i < side; ++i)
				tiles[j * side + i] = *terrain.GetTile(i, j);
	}

	// Onto a terrain of the snapshot's size.
	void Restore(CTerrain& terrain) const
	{
		terrain.SetHeightMap(heights.data());
		const ssize_t side = terrain.GetTilesPerSide();
		for (ssize_t j = 0; j < side; ++j)
			for (ssize_t i = 0; i < side; ++i)
			{
				CMiniPatch* tile = terrain.GetTile(i, j);
				tile->Tex = tiles[j * side + i].Tex;
				tile->Priority = tiles[j * side + i].Priority;
			}
	}
};

}	// namespace DrevosMessage

BEGIN_COMMAND(ResizeMap)
{
public:
	void Do() override
	{
		CSimulation2* sim = GetEditorSimulation();
		if (!sim)
			return;
		CmpPtr<ICmpTerrain> cmpTerrain(*sim, SYSTEM_ENTITY);
		if (!cmpTerrain)
			return;
		m_OldTiles = cmpTerrain->GetTilesPerSide();
		m_NewTiles = msg->tiles;
		m_Done = true;
		Redo();
	}
	void Undo() override
	{
		if (!m_Done)
			return;
		Resize(m_OldTiles);
		// Growing back repeats the edge; what the shrink cut off comes back
		// as it was.
		CTerrain* terrain = GetEditorTerrain();
		if (terrain && m_Before.patches == terrain->GetPatchesPerSide())
		{
			m_Before.Restore(*terrain);
			MakeTerrainDirty(0, 0, terrain->GetVerticesPerSide(), terrain->GetVerticesPerSide(), DIRTY_VERTICES | DIRTY_INDICES);
		}
	}
	void Redo() override
	{
		if (!m_Done)
			return;
		if (CTerrain* terrain = GetEditorTerrain())
			m_Before.Take(*terrain);
		Resize(m_NewTiles);
	}

private:
	int m_OldTiles = 0;
	int m_NewTiles = 0;
	// Without a terrain component Do changed nothing, and so do the others.
	bool m_Done = false;
	// The ground before the resize.
	TerrainSnapshot m_Before;

	static void Resize(int tiles)
	{
		IEditorSession* game = GetEditorSession();
		CSimulation2* sim = GetEditorSimulation();
		if (!game || !sim || !game->GetTerrain())
			return;
		CmpPtr<ICmpTerrain> cmpTerrain(*sim, SYSTEM_ENTITY);
		if (!cmpTerrain)
			return;
		// Whole patches only; a map always keeps at least one.
		const ssize_t patches = tiles / int(PATCH_SIZE);
		game->GetTerrain()->Resize(patches < 1 ? 1 : patches);
		cmpTerrain->ReloadTerrain();
		game->TerrainResized();
	}
};
END_COMMAND(ResizeMap)

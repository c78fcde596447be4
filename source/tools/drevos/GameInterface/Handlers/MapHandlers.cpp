#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

#include <type_traits>
#include <vector>

#include "graphics/MapIO.h"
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

// Loads what the attributes name at once into the game made aside and starts
// it with the whole map revealed to everybody. False, with the loader left
// idle and what failed logged, when any stage fails: the file or script
// broken where only reading it tells, a task out of memory, a start that
// does not succeed. The caller then discards the new game, so that nothing
// of a half-made map replaces the one being edited.
static bool LoadAside(IEditorSession& game, const CScriptValRooted& attribs, const std::wstring& what)
{
	try
	{
		game.StartGame(attribs);
		if (LDR_NonprogressiveLoad() < 0)
			throw KTERROR_Game_World_MapLoadFailed("a load task failed");
		const int ret = game.ReallyStartGame();
		if (ret != KTRETURN_OK)
		{
			LOGERROR(L"%ls: the game could not be started (%d)", what.c_str(), ret);
			LDR_Cancel();
			return false;
		}
	}
	catch (const KTERROR_Game_World_MapLoadFailed&)
	{
		// The reader has logged where the map is broken.
		LDR_Cancel();
		LOGERROR(L"%ls", what.c_str());
		return false;
	}
	catch (const KTERROR& err)
	{
		LDR_Cancel();
		LOGERROR(L"%ls: %hs", what.c_str(), err.what());
		return false;
	}
	catch (const std::bad_alloc&)
	{
		LDR_Cancel();
		LOGERROR(L"%ls: out of memory", what.c_str());
		return false;
	}

	if (CSimulation2* sim = game.GetNewSimulation())
	{
		CmpPtr<ICmpRangeManager> cmpRangeManager(*sim, SYSTEM_ENTITY);
		if (cmpRangeManager)
			cmpRangeManager->SetLosRevealAll(-1, true);
	}
	return true;
}

// The game made aside replaces the edited one when it loaded, and is thrown
// away when it did not. After every script value of the new game's context
// is gone, since discarding deletes that context.
static bool Finish(bool loaded)
{
	if (loaded)
		CommitEditorGame();
	else
		DiscardEditorGame();
	return loaded;
}

QUERYHANDLER(GenerateMap)
{
	msg->status = -1;
	const std::wstring what = L"Failed to generate the random map maps/random/" + msg->script.Unwrap();
	if (!NewEditorGame())
		return;
	IEditorSession& game = *GetEditorSession();
	CSimulation2* sim = game.GetNewSimulation();
	bool loaded = false;
	if (sim)
	{
		const ScriptInterface& scriptInterface = sim->GetScriptInterface();
		ScriptInterface::Request rq(scriptInterface);
		const CScriptValRooted settings = scriptInterface.ParseJSON(msg->settings.Unwrap());
		if (settings.uninitialised())
			LOGERROR(L"%ls: its settings are not JSON", what.c_str());
		else
		{
			JS::RootedValue attribs(rq.cx);
			scriptInterface.Eval("({})", &attribs);
			scriptInterface.SetProperty(attribs, "mapType", std::string("random"));
			scriptInterface.SetProperty(attribs, "script", msg->script.Unwrap());
			scriptInterface.SetProperty(attribs, "settings", settings);
			loaded = LoadAside(game, CScriptValRooted(rq.cx, attribs), what);
		}
	}
	if (Finish(loaded))
		msg->status = 0;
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
	// What can be told before anything is loaded is told with its reason.
	const std::wstring map = ScenarioName(msg->filename.Unwrap());
	if (GetEditorSession() && !ScenarioIsReadable(map))
		return;
	if (!NewEditorGame())
		return;
	IEditorSession& game = *GetEditorSession();
	CSimulation2* sim = game.GetNewSimulation();
	bool loaded = false;
	if (sim)
	{
		const ScriptInterface& scriptInterface = sim->GetScriptInterface();
		ScriptInterface::Request rq(scriptInterface);
		JS::RootedValue attribs(rq.cx);
		scriptInterface.Eval("({})", &attribs);
		scriptInterface.SetProperty(attribs, "mapType", std::string("scenario"));
		scriptInterface.SetProperty(attribs, "map", map);
		loaded = LoadAside(game, CScriptValRooted(rq.cx, attribs), L"Failed to load scenario " + ScenarioFile(map).string());
	}
	Finish(loaded);
}

// The most patches per side that the map reader reads.
static const int MAX_MAP_PATCHES = CMapIO::MAX_PATCHES_PER_SIDE;

// The longest name of a scenario (without ".kmp") whose every file fits in
// a file name of 255 bytes: the longest is the cache's converted copy of the
// XML, which adds ".xml.", 16 hexadecimal digits and ".xmb" (the saves'
// temporaries add less, ".kmp.", a process id of up to 7 digits and ".tmp").
static const size_t MAX_SCENARIO_NAME = 255 - 25;

// Why a map cannot be saved under this name, so that it loads again under
// it; empty when it can. The name stays below the scenarios' folder, names
// a file in every component, and holds only printable ASCII: other
// characters do not reach the disk as they were typed, and a backslash
// would separate folders on one system and not on another.
static std::wstring WhyNameCannotBeSaved(const std::wstring& filename)
{
	if (filename.empty())
		return L"the name is empty";
	if (!IsNameBelowFolder(filename))
		return L"the name must stay inside maps/scenarios";
	for (wchar_t wc : filename)
	{
		const unsigned long c = (unsigned long)(std::make_unsigned<wchar_t>::type)wc;
		if (c == L'\\')
			return L"the name holds a backslash";
		if (c > 0x7F)
			return L"the name holds a character other than printable ASCII, which would not load again";
		if (c < 0x20 || c == 0x7F)
			return L"the name holds a control character";
	}
	size_t start = 0;
	for (;;)
	{
		const size_t end = filename.find(L'/', start);
		const std::wstring component = filename.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
		if (end == std::wstring::npos)
		{
			const std::wstring bare = component.size() >= 4 && component.compare(component.size() - 4, 4, L".kmp") == 0
				? component.substr(0, component.size() - 4) : component;
			if (bare.find_first_not_of(L'.') == std::wstring::npos)
				return L"the name is empty but for its extension";
			if (bare.size() > MAX_SCENARIO_NAME)
				return L"the file name is too long (at most " + std::to_wstring(MAX_SCENARIO_NAME) + L" characters)";
			return std::wstring();
		}
		if (component.empty() || component == L".")
			return L"the name has an empty folder";
		if (component.size() > 255)
			return L"a folder's name is too long (at most 255 characters)";
		start = end + 1;
	}
}

MESSAGEHANDLER(SaveMap)
{
	IEditorSession* game = GetEditorSession();
	if (!game || !game->GetSimulation())
	{
		LOGERROR(L"Cannot save the map: no map is loaded");
		return;
	}
	const std::wstring filename = msg->filename.Unwrap();
	const std::wstring why = WhyNameCannotBeSaved(filename);
	if (!why.empty())
	{
		LOGERROR(L"Cannot save the map as '%ls': %ls", filename.c_str(), why.c_str());
		return;
	}
	// What the map reader refuses is never written.
	CTerrain* terrain = game->GetTerrain();
	const ssize_t patches = terrain ? terrain->GetPatchesPerSide() : 0;
	if (patches < 1 || patches > MAX_MAP_PATCHES)
	{
		LOGERROR(L"Cannot save the map as '%ls': it has %ld patches per side, and a map that can be loaded has 1 to %d",
			filename.c_str(), (long)patches, MAX_MAP_PATCHES);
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
		// A map larger than the map reader reads could be saved but never
		// loaded again.
		if (msg->tiles / int(PATCH_SIZE) > MAX_MAP_PATCHES)
		{
			LOGERROR(L"Refused to resize the map to %d tiles per side: a map has at most %d (%d patches)", msg->tiles,
				MAX_MAP_PATCHES * int(PATCH_SIZE), MAX_MAP_PATCHES);
			return;
		}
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
		CTerrain& terrain = *game->GetTerrain();
		const ssize_t before = terrain.GetPatchesPerSide();
		try
		{
			terrain.Resize(patches < 1 ? 1 : patches);
			cmpTerrain->ReloadTerrain();
		}
		catch (const std::bad_alloc&)
		{
			// The terrain replaces its data only once the new data is whole.
			LOGERROR(L"Failed to resize the map to %d tiles per side: out of memory", tiles);
			terrain.Resize(before);
			cmpTerrain->ReloadTerrain();
		}
		game->TerrainResized();
	}
};
END_COMMAND(ResizeMap)

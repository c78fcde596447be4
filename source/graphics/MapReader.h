#ifndef INCLUDED_MAPREADER
#define INCLUDED_MAPREADER

/*
CMapReader brings a map into a game. LoadMap (a scenario: the binary map file
of MapIO.h and the scenario XML beside it) or LoadRandomMap (a random map
script run on the generator's thread) resets the simulation and registers the
reader's load tasks with the progressive loader; as they run, the tasks fill
the terrain, the light environment, the camera, the simulation's entities and
settings and the cinematic paths. Every target may be absent (a game without
graphics has no view and no cinema manager).

A reader lives from LoadMap until its last task (DelayLoadFinished) deletes
it. When the load is cancelled or ended by an exception before that, the
loader frees the reader with the tasks it never ran.

Failures: a file error of the map (missing, damaged, truncated, a wrong
version, sizes or texture indices that do not match the data, an XML whose
root is not <Scenario>, no terrain at all) and a random map that fails to
generate or exports unusable terrain end the load with
KTERROR_Game_World_MapLoadFailed; the log names the file and the problem.
Unknown elements, environment, camera and entity problems are reported and
loading goes on. An entity whose saved id is taken (by a player the map's
settings added since it was saved) or unusable still comes back, under a new
id given after every other entity has its own.

Main thread only; the map script runs on the generator's worker.
*/

#include <memory>
#include <vector>

#include "graphics/LightEnv.h"
#include "graphics/MapIO.h"
#include "kt/CStr.h"
#include "kt/Errors.h"
#include "kt/FileUnpacker.h"
#include "lib/path.h"
#include "maths/Fixed.h"
#include "scriptinterface/ScriptVal.h"
#include "simulation2/system/Entity.h"

class CCinemaManager;
class CGameView;
class CMapGenerator;
class CSimulation2;
class CTerrain;
class CTerrainTextureEntry;
class CXMLReader;
class ScriptInterface;
class SkyManager;
class WaterManager;

class CMapReader : public CMapIO
{
	friend class CXMLReader;

public:
	CMapReader();
	~CMapReader();

	CMapReader(const CMapReader&) = delete;
	CMapReader& operator=(const CMapReader&) = delete;

	// Opens the scenario (the ".kmp"; a map of only an ".xml" is XML-only)
	// and registers its tasks. Throws the binary file's KTERROR_File errors
	// at once.
	void LoadMap(const Path& pathname, CTerrain* terrain, WaterManager* waterMan, SkyManager* skyMan, CLightEnv* lightEnv,
		CGameView* gameView, CCinemaManager* cinema, CSimulation2* simulation, int playerID);

	// Registers the generation of the random map script "maps/random/" +
	// scriptFile with the settings (a value of the simulation's context) and
	// the loading of its result.
	void LoadRandomMap(const CStrW& scriptFile, const CScriptValRooted& settings, CTerrain* terrain, WaterManager* waterMan,
		SkyManager* skyMan, CLightEnv* lightEnv, CGameView* gameView, CCinemaManager* cinema, CSimulation2* simulation, int playerID);

	// The load tasks: 0 when done, 1..100 while unfinished.
	int LoadScriptSettings();
	int LoadPlayerSettings();
	int UnpackMap();
	int ReadXML();
	int ApplyData();
	int LoadMapSettings();
	int DelayLoadFinished();
	int LoadRMSettings();
	int GenerateMap();
	int ParseTerrain();
	int ParseEnvironment();
	int ParseCamera();
	int ParseEntities();

	// The entity the camera starts on (0 for none), chosen while entities
	// are read.
	entity_id_t GetStartingCameraTarget() const { return m_StartingCameraTarget; }

private:
	void SetTargets(CTerrain* terrain, WaterManager* waterMan, SkyManager* skyMan, CLightEnv* lightEnv, CGameView* gameView,
		CCinemaManager* cinema, CSimulation2* simulation, int playerID);

	// One slice of unpacking the binary terrain: 0 when done, else progress.
	int UnpackTerrain();
	// The bodies of the file-reading tasks, which throw file errors.
	int ReadScriptSettingsTask();
	int ReadXMLTask();

	// Adds, places and gives an owner to an entity of the map under its id,
	// as both readers do. An id that cannot be used is deferred until
	// AddDeferredEntities, which the readers call once every entity of the
	// map has been added, and which gives those entities new ids.
	void AddMapEntity(entity_id_t id, const std::wstring& templateName, int player, CFixed x, CFixed z, CFixed rotY);
	void AddDeferredEntities();
	// Places and gives an owner to the entity just added (INVALID_ENTITY:
	// its template could not be loaded, which is logged).
	void PlaceMapEntity(entity_id_t ent, const std::wstring& templateName, int player, CFixed x, CFixed z, CFixed rotY);

	// Runs a task, turning a file error into the map-load failure, with the
	// file and the problem in the log.
	int GuardFileErrors(int (CMapReader::*task)(), const Path& file);

	// patches per side (0: no terrain data yet), heights, texture entries
	// and tile records, as read from the map
	ssize_t m_PatchesPerSide;
	std::vector<u16> m_Heightmap;
	std::vector<CTerrainTextureEntry*> m_TerrainTextures;
	std::vector<STileDesc> m_Tiles;

	// Sections write into this; ApplyData copies it to the target.
	CLightEnv m_LightEnv;

	CScriptValRooted m_ScriptSettings;
	CScriptValRooted m_MapData;
	std::unique_ptr<CMapGenerator> m_MapGen;
	CStrW m_ScriptFile;

	CFileUnpacker m_Unpacker;

	// Targets (not owned, each possibly absent).
	CTerrain* m_Terrain;
	WaterManager* m_WaterMan;
	SkyManager* m_SkyMan;
	CLightEnv* m_TargetLightEnv;
	CGameView* m_GameView;
	CCinemaManager* m_Cinema;
	CSimulation2* m_Simulation;
	int m_PlayerID;

	Path m_Pathname;
	Path m_PathnameXML;
	bool m_OnlyXML;
	u32 m_FileVersion;

	entity_id_t m_StartingCameraTarget;

	// Texture names of the binary file: how many, and how many read so far.
	size_t m_NumTerrainTex;
	size_t m_CurTerrainTex;

	std::unique_ptr<CXMLReader> m_XMLReader;

	// The entities whose saved id was not free, in the order they were read.
	struct SDeferredEntity
	{
		std::wstring templateName;
		int player;
		CFixed x, z, rotY;
	};
	std::vector<SDeferredEntity> m_DeferredEntities;
};

// The script settings of a scenario XML, for map lists.
class CMapSummaryReader
{
public:
	// KTRETURN_OK, or KTRETURN_File_ReadFailed when the XML beside the map
	// path cannot be loaded.
	KTRETURN LoadMap(const Path& pathname);
	// A new object with the property "settings" holding the settings parsed
	// as JSON, when there are any.
	CScriptValRooted GetMapSettings(const ScriptInterface& scriptInterface);

private:
	CStr8 m_ScriptSettings;
};

// A map or library name from the game attributes as a path below its folder:
// false (and nothing written) for a name that is absolute or has a ".."
// component, which would reach outside it. Network games take these names
// from the host.
bool IsSafeMapName(const std::wstring& name);

#endif

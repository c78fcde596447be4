#ifndef INCLUDED_SIMULATION2
#define INCLUDED_SIMULATION2

// CSimulation2: the one object through which the engine runs the simulation
// of a game.
//
// It advances the simulation by whole turns with the players' commands, lets
// components interpolate and submit themselves for rendering every frame,
// runs progressive loading, creates and destroys entities from templates,
// loads the component scripts (and reloads them when they change on disk),
// holds the map settings and the map's startup script, and saves, loads,
// hashes and dumps the state.
//
// Determinism: with the same scripts, settings and commands for every turn,
// every machine computes the same state and the same state hash; lockstep
// play and replays rely on it.
//
// Lifecycle: construct (types registered, no entities) -> LoadDefaultScripts
// -> ResetState (the system entity) -> add entities and apply settings ->
// optional ProgressiveLoad until it returns 0 -> Update per turn, Interpolate
// and RenderSubmit per frame. DeserializeState may replace the whole state
// between turns; component scripts may be reloaded between any calls.
//
// Failures of scripts and data files are logged and reported by false,
// empty or negative results; nothing is undone. Main thread only.

#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/status.h"
#include "scriptinterface/ScriptVal.h"
#include "simulation2/helpers/SimulationCommand.h"
#include "simulation2/system/Entity.h"

class CFrustum;
class CMessage;
class CSimContext;
class CSimulation2Impl;
class CTerrain;
class CUnitManager;
class IComponent;
class Path;
class SceneCollector;
class ScriptInterface;

class CSimulation2
{
public:
	// Either pointer may be null: a simulation without graphics.
	CSimulation2(CUnitManager* unitManager, CTerrain* terrain);
	~CSimulation2();

	CSimulation2(const CSimulation2&) = delete;
	CSimulation2& operator=(const CSimulation2&) = delete;

	//------------------------------------------------------------------
	// Turns and frames

	// Destroys every entity and builds the system entity: the native system
	// components (TemplateManager, CommandQueue, ObstructionManager,
	// Pathfinder, ProjectileManager, RangeManager, SoundManager, Terrain,
	// TerritoryManager, WaterManager, and AIManager unless skipAI), then the
	// script components AIInterface, EndGameManager, GuiInterface,
	// PlayerManager and Timer unless skipScriptedComponents (those exist once
	// the component scripts are loaded; a missing one is logged as "Can't
	// find component type <name>"). Turn number and frame offset become 0.
	void ResetState(bool skipScriptedComponents = false, bool skipAI = false);

	// Runs one turn of turnLength milliseconds (below 32768) with the turn's
	// commands, in this order: TurnStart; the pathfinder's pending requests;
	// the AI's commands; the local then the turn's commands (command queue);
	// same-turn moves; Update and Update_MotionFormation; same-turn moves;
	// Update_MotionUnit and Update_Final; same-turn moves; the destruction
	// flush; every tenth turn (0, 10, ...) a chance for the script collector;
	// the out-of-sync dump when enabled; the AI's next computation. The turn
	// length reaches components as a CFixed of seconds rounded toward zero
	// (200 ms is raw 13107). A missing system component only skips its steps.
	// Always true.
	bool Update(int turnLength, const std::vector<SimulationCommand>& commands);
	bool Update(int turnLength);

	// Broadcasts Interpolate(frameLength seconds, offset 0..1 into the turn)
	// and then flushes destroyed entities.
	void Interpolate(float frameLength, float frameOffset);
	float GetLastFrameOffset() const;

	void RenderSubmit(SceneCollector& collector, const CFrustum& frustum, bool culling);

	// One slice of about 0.2 s of progressive loading: 0 once loading is
	// complete (or nothing reports work), else a percentage from 1 to 100.
	int ProgressiveLoad();

	// From the next turn on, every turn writes under the log folder
	// "sim_log/<pid>/<turn, 5 digits>.txt" (the line "State hash: " + 32 hex
	// digits, a blank line and the readable state dump) and the binary state
	// beside it as ".dat".
	void EnableOOSLog();

	//------------------------------------------------------------------
	// Entities and components

	// The new entity's id, or INVALID_ENTITY (logged) when the template or one
	// of its components fails.
	entity_id_t AddEntity(const std::wstring& templateName);
	entity_id_t AddEntity(const std::wstring& templateName, entity_id_t preferredId);
	// An entity of this machine only: never saved or hashed.
	entity_id_t AddLocalEntity(const std::wstring& templateName);

	// Queued; performed by the next flush (end of turn, end of Interpolate or
	// FlushDestroyedEntities).
	void DestroyEntity(entity_id_t ent);
	void FlushDestroyedEntities();

	IComponent* QueryInterface(entity_id_t ent, int iid) const;
	// Sorted by entity id.
	std::vector<std::pair<entity_id_t, IComponent*>> GetEntitiesWithInterface(int iid);
	const std::unordered_map<entity_id_t, IComponent*>& GetEntitiesWithInterfaceUnordered(int iid);
	void PostMessage(entity_id_t ent, const CMessage& msg) const;
	void BroadcastMessage(const CMessage& msg) const;

	const CSimContext& GetSimContext() const;
	ScriptInterface& GetScriptInterface() const;

	//------------------------------------------------------------------
	// State (see CComponentManager). False, with the error logged, when a
	// component's data cannot be written or the stream cannot be read.

	bool SerializeState(std::ostream& stream);
	// Resets the simulation and reads a state written by SerializeState.
	bool DeserializeState(std::istream& stream);
	// The 16 raw digest bytes; quick covers the generator and positions only.
	bool ComputeStateHash(std::string& outHash, bool quick);
	bool DumpDebugState(std::ostream& stream);
	// The RELAX NG grammar of entity templates.
	std::string GenerateSchema();

	//------------------------------------------------------------------
	// Scripts and settings

	// Loads every "*.js" file of the VFS folder in name order; false when
	// the folder cannot be listed or any script fails (the rest still load).
	bool LoadScripts(const Path& path);
	// "simulation/components/interfaces/", then "simulation/helpers/", then
	// "simulation/components/", stopping at the first failure.
	bool LoadDefaultScripts();
	// The file-change callback: reloads a loaded script that changed and
	// still exists. INFO::OK, or ERR::FUNCTION_FAILED when the reload fails.
	Status ReloadChangedFile(const Path& path);

	void SetMapSettings(const CScriptValRooted& settings);
	// Parsed as JSON text.
	void SetMapSettings(const std::string& settings);
	CScriptValRooted GetMapSettings();
	// Indented JSON.
	std::string GetMapSettingsString();

	void SetStartupScript(const std::wstring& script);
	const std::wstring& GetStartupScript();

	// The global script functions of the component scripts; missing or
	// failing ones are ignored.
	void LoadPlayerSettings(bool newPlayers);
	// Then runs the startup script, when there is one.
	void LoadMapSettings();
	void InitGame(const CScriptVal& data);

	// JSON texts for the game-setup screens ("" or no entry, logged, where a
	// file cannot be read).
	std::string GetMapSizes();
	std::string GetPlayerDefaults();
	std::string GetAIData();
	std::vector<std::string> GetRMSData();
	std::vector<std::string> GetCivData();

private:
	std::unique_ptr<CSimulation2Impl> m;
};

#endif

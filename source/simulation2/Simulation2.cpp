/*
 * Runs a game's simulation: a private object owns the component manager with its context, and the
 * public class forwards to it. A turn is a fixed sequence of broadcasts and calls to system
 * components, which are found through the system entity that ResetState builds. Frames, rendering
 * and progressive loading are broadcasts through the same manager. The script paths recorded while
 * loading decide which file changes cause a reload. Map settings and the startup script are stored
 * here and reach the scripts when the settings functions are called. State errors thrown as
 * KTERROR become a logged false at the public boundary.
 */
#include "simulation2/Simulation2.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Filesystem.h"
#include "kt/Profile.h"
#include "kt/Velmora.h"
#include "lib/file/file_system.h"
#include "lib/file/vfs/vfs_util.h"
#include "lib/path.h"
#include "lib/timer.h"
#include "maths/Fixed.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpAIManager.h"
#include "simulation2/components/ICmpCommandQueue.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

// Holds everything behind CSimulation2, so that the public header needs only a forward
// declaration. The object registers its own address as callback data, so it must stay at one
// address for its whole life.
class CSimulation2Impl
{
public:
	CSimulation2Impl(CUnitManager* unitManager, CTerrain* terrain)
		: m_SimContext(), m_ComponentManager(m_SimContext), m_LastFrameOffset(0.0f), m_TurnNumber(0),
		  m_EnableOOSLog(false)
	{
		// The context is filled in before the component types load, so whatever reads it from then
		// on finds the unit manager and terrain. Either may be null.
		m_SimContext.m_UnitManager = unitManager;
		m_SimContext.m_Terrain = terrain;
		m_ComponentManager.LoadComponentTypes();

		// Registered last, when all members exist. The destructor must pass the same function and
		// pointer pair to undo it.
		RegisterFileReloadFunc(ReloadChangedFileCB, this);
	}

	~CSimulation2Impl()
	{
		// First, so that no reload reaches a half-destroyed simulation.
		UnregisterFileReloadFunc(ReloadChangedFileCB, this);
	}

	void ResetState(bool skipScriptedComponents, bool skipAI);
	bool Update(int turnLength, const std::vector<SimulationCommand>& commands);
	void Interpolate(float frameLength, float frameOffset);
	int ProgressiveLoad();
	bool LoadScripts(const Path& path);
	Status ReloadChangedFile(const Path& path);
	void DumpState();

	// A plain function pointer cannot carry an object, so the object arrives as param, the pointer
	// given at registration.
	static Status ReloadChangedFileCB(void* param, const Path& path)
	{
		return static_cast<CSimulation2Impl*>(param)->ReloadChangedFile(path);
	}

	// Declared before the component manager, which is constructed from it; members are destroyed
	// in reverse, so the context also outlives the manager.
	CSimContext m_SimContext;
	CComponentManager m_ComponentManager;
	float m_LastFrameOffset;
	std::wstring m_StartupScript;
	// A rooted script value. It is declared after the component manager, which provides the script
	// interface, so it is released before the manager is destroyed.
	CScriptValRooted m_MapSettings;
	// Every path handed to the script loader, including those that failed to load;
	// ReloadChangedFile ignores any path not in this set.
	std::set<Path> m_LoadedScripts;
	// The number of the turn about to run or running. It goes up only at the end of Update, so the
	// first turn after a reset is 0.
	u32 m_TurnNumber;
	bool m_EnableOOSLog;
};

void CSimulation2Impl::ResetState(bool skipScriptedComponents, bool skipAI)
{
	// The old entities go before the system entity is filled again below; map settings, startup
	// script and the list of loaded scripts are kept.
	m_ComponentManager.ResetState();

	m_LastFrameOffset = 0.0f;
	m_TurnNumber = 0;

	const CParamNode noParam;
	const ComponentTypeId systemTypes[] = {
		CID_TemplateManager, CID_CommandQueue, CID_ObstructionManager, CID_Pathfinder, CID_ProjectileManager,
		CID_RangeManager, CID_SoundManager, CID_Terrain, CID_TerritoryManager, CID_WaterManager
	};
	// Components are added in array order, all before the AI manager and the script components, so
	// a later one can find the earlier ones when it is set up.
	for (ComponentTypeId cid : systemTypes)
		m_ComponentManager.AddComponent(SYSTEM_ENTITY, cid, noParam);
	if (!skipAI)
		m_ComponentManager.AddComponent(SYSTEM_ENTITY, CID_AIManager, noParam);

	if (!skipScriptedComponents)
	{
		for (const char* name : { "AIInterface", "EndGameManager", "GuiInterface", "PlayerManager", "Timer" })
		{
			// Script components have no compile-time id here, so theirs is looked up by name,
			// which works only after their scripts have loaded.
			const ComponentTypeId cid = m_ComponentManager.LookupCID(name);
			if (cid == CID__Invalid)
				LOGERROR(L"Can't find component type %hs", name);
			// An unknown name fails once more there, with its own message.
			m_ComponentManager.AddComponent(SYSTEM_ENTITY, cid, noParam);
		}
	}
}

// The order of steps is part of the simulation's result: machines in lockstep must all run the
// same one, so moving a step changes the computed state.
bool CSimulation2Impl::Update(int turnLength, const std::vector<SimulationCommand>& commands)
{
	CComponentManager& cm = m_ComponentManager;

	cm.BroadcastMessage(CMessageTurnStart());

	// Looked up once: the system entity's components live for the whole turn.
	CmpPtr<ICmpPathfinder> cmpPathfinder(m_SimContext, SYSTEM_ENTITY);
	// A null pointer means the system entity lacks this component, as before ResetState; the turn
	// then goes on without it.
	if (cmpPathfinder)
		cmpPathfinder->FinishAsyncRequests();

	CmpPtr<ICmpAIManager> cmpAIManager(m_SimContext, SYSTEM_ENTITY);
	// These commands go in before FlushTurn, so that they can take effect in this turn rather than
	// the next.
	if (cmpAIManager)
		cmpAIManager->PushCommands();

	CmpPtr<ICmpCommandQueue> cmpCommandQueue(m_SimContext, SYSTEM_ENTITY);
	if (cmpCommandQueue)
		cmpCommandQueue->FlushTurn(commands);

	if (cmpPathfinder)
		cmpPathfinder->ProcessSameTurnMoves();

	// Taken in 32 bits as the format of the turn length gives it; turn
	// lengths stay below 32768 ms.
	const CFixed turnLengthFixed = CFixed::FromInternalValue((i32)(((u32)turnLength * 65536u) / 1000u));

	cm.BroadcastMessage(CMessageUpdate(turnLengthFixed));
	cm.BroadcastMessage(CMessageUpdate_MotionFormation(turnLengthFixed));
	// Runs between the two motion phases, so that moves requested while formations were updated
	// are handled before units move.
	if (cmpPathfinder)
		cmpPathfinder->ProcessSameTurnMoves();
	cm.BroadcastMessage(CMessageUpdate_MotionUnit(turnLengthFixed));
	cm.BroadcastMessage(CMessageUpdate_Final(turnLengthFixed));
	if (cmpPathfinder)
		cmpPathfinder->ProcessSameTurnMoves();

	// Entities queued for destruction during the turn still receive its remaining phases; they go
	// here, before the dump is written and the AI starts computing.
	cm.FlushDestroyedComponents();

	if (m_TurnNumber % 10 == 0)
		cm.GetScriptInterface().MaybeGC();

	// Placed before the increment below, so the file carries the number of the turn that has just
	// run.
	if (m_EnableOOSLog)
		DumpState();

	// The AI's next commands are computed from the state as it is now.
	if (cmpAIManager)
		cmpAIManager->StartComputation();

	++m_TurnNumber;
	return true;
}

void CSimulation2Impl::Interpolate(float frameLength, float frameOffset)
{
	// Stored before the broadcast, so a handler that asks for the last frame offset gets this
	// frame's value.
	m_LastFrameOffset = frameOffset;
	m_ComponentManager.BroadcastMessage(CMessageInterpolate(frameLength, frameOffset));
	m_ComponentManager.FlushDestroyedComponents();
}

// Repeats rounds of loading until none reports progress or the time is up. The clock is checked
// only after a round, so each call does at least one, and a slow slice can overrun the 0.2 s.
int CSimulation2Impl::ProgressiveLoad()
{
	const double deadline = timer_Time() + 0.2;
	for (;;)
	{
		// Reset for every round, because handlers add to the totals and test the flag; values left
		// from the previous round would count work twice and stop any further slice.
		bool progressed = false;
		int total = 0;
		int progress = 0;
		m_ComponentManager.BroadcastMessage(CMessageProgressiveLoad(&progressed, &total, &progress));
		if (!progressed || total == 0)
			return 0;

		// Kept at 1 or more because 0 tells the caller that loading is over: 1 of 300 gives 100 /
		// 300 = 0, reported as 1. The product is taken in 64 bits, since 30000000 * 100 would
		// overflow an int. A result of 100 still means that another call is needed.
		const int percent = std::min(100, std::max(1, (int)(((i64)progress * 100) / total)));
		if (timer_Time() >= deadline)
			return percent;
	}
}

bool CSimulation2Impl::LoadScripts(const Path& path)
{
	std::vector<Path> pathnames;
	if (vfs::GetPathnames(g_VFS, path, L"*.js", pathnames) < 0)
		return false;

	// One failing script does not stop the loop; it only makes the final result false, so a single
	// run logs the problems of the whole folder.
	bool ok = true;
	for (const Path& filename : pathnames)
	{
		// Recorded before loading, so a script that fails now can still be picked up by
		// ReloadChangedFile once its file changes.
		m_LoadedScripts.insert(filename);
		LOGMESSAGE(L"Loading simulation script '%ls'", filename.string().c_str());
		if (!m_ComponentManager.LoadScript(filename, false))
			ok = false;
	}
	return ok;
}

Status CSimulation2Impl::ReloadChangedFile(const Path& path)
{
	// Changes to files this simulation never loaded are not its concern, so they count as success.
	if (m_LoadedScripts.find(path) == m_LoadedScripts.end())
		return INFO::OK;
	// A deleted file keeps the version already loaded.
	if (!VfsFileExists(path))
		return INFO::OK;

	LOGMESSAGE(L"Reloading simulation script '%ls'", path.string().c_str());
	// True marks a reload of a script already known, where LoadScripts passes false for a first
	// load.
	if (!m_ComponentManager.LoadScript(path, true))
		return ERR::FUNCTION_FAILED;
	return INFO::OK;
}

void CSimulation2Impl::DumpState()
{
	PROFILE("DumpState");

	char name[32];
	// Padded with zeros so that names sort in turn order: turn 42 gives "00042". Higher turns than
	// 99999 simply get more digits.
	snprintf(name, sizeof(name), "%05u", m_TurnNumber);
	// The process id keeps games running side by side on one machine from overwriting each other's
	// dumps.
	const Path folder = ktLogDir() / "sim_log" / std::to_string((int)getpid());
	const Path path = folder / (std::string(name) + ".txt");
	CreateDirectories(folder, 0700);

	// A component whose data cannot be written must not end the game: the
	// dump is diagnostics only.
	try
	{
		std::ofstream file(OsString(path).c_str(), std::ofstream::out | std::ofstream::trunc);
		// A stream that fails to open does not throw by default, so the catch below would not
		// notice it.
		if (!file)
		{
			LOGERROR(L"Failed to write out-of-sync dump '%ls'", path.string().c_str());
			return;
		}

		file << "State hash: ";
		std::string hashRaw;
		// False asks for the full hash rather than the quick one, so a difference in any hashed
		// component shows up.
		m_ComponentManager.ComputeStateHash(hashRaw, false);
		static const char hexDigits[] = "0123456789abcdef";
		std::string hashHex;
		// The bytes must be unsigned: 0xa7 gives the digits 10 and 7, so "a7", while a negative
		// char would index before the table.
		for (unsigned char c : hashRaw)
		{
			hashHex += hexDigits[c >> 4];
			hashHex += hexDigits[c & 15];
		}
		file << hashHex << "\n\n";
		m_ComponentManager.DumpDebugState(file);

		std::ofstream binary(OsString(path.ChangeExtension(L".dat")).c_str(),
			std::ofstream::out | std::ofstream::trunc | std::ofstream::binary);
		// No simulation step runs between the hash, the text and this, so all three describe the
		// same state.
		m_ComponentManager.SerializeState(binary);
	}
	catch (const KTERROR& e)
	{
		LOGERROR(L"Failed to write out-of-sync dump '%ls': %hs", path.string().c_str(), e.what());
	}
}

namespace
{
	// Gives the file's text unparsed. An empty string stands for a missing or unreadable file, but
	// an empty file gives the same.
	std::string ReadJSON(const Path& path)
	{
		if (!VfsFileExists(path))
		{
			LOGERROR(L"File '%ls' does not exist", path.string().c_str());
			return std::string();
		}
		CVFSFile file;
		const KTRETURN ret = file.Load(g_VFS, path);
		if (ret != KTRETURN_OK)
		{
			LOGERROR(L"Failed to load file '%ls': %hs", path.string().c_str(), GetErrorString(ret));
			return std::string();
		}
		// Built from pointer and size, so the buffer needs no terminating zero.
		return std::string((const char*)file.GetBuffer(), file.GetBufferSize());
	}

	// The texts of the "*.json" files of a folder, in listing order.
	std::vector<std::string> ReadJSONFiles(const Path& dir, const wchar_t* listError, const wchar_t* loadError)
	{
		std::vector<std::string> data;
		std::vector<Path> pathnames;
		const Status ret = vfs::GetPathnames(g_VFS, dir, L"*.json", pathnames);
		if (ret < 0)
		{
			wchar_t error[200];
			// The caller's format must take two wide strings here, the folder and the status text;
			// loadError takes a wide path and a narrow error text.
			LOGERROR(listError, dir.string().c_str(), StatusDescription(ret, error, ARRAY_SIZE(error)));
			return data;
		}
		for (const Path& p : pathnames)
		{
			CVFSFile file;
			const KTRETURN r = file.Load(g_VFS, p);
			if (r != KTRETURN_OK)
			{
				LOGERROR(loadError, p.string().c_str(), GetErrorString(r));
				// An unreadable file is left out, so positions in the result need not match those
				// in the listing.
				continue;
			}
			data.push_back(std::string((const char*)file.GetBuffer(), file.GetBufferSize()));
		}
		return data;
	}

	// Runs op; a state that cannot be written or read is logged and reported
	// as false, so that callers that expect a result never see the
	// exception.
	template<typename F>
	bool CatchStateErrors(const char* what, F op)
	{
		try
		{
			// A false returned by op passes through without a log entry here. Only KTERROR is
			// caught; other exceptions still reach the caller, and whatever op had already written
			// stays written.
			return op();
		}
		catch (const KTERROR& e)
		{
			LOGERROR(L"%hs failed: %hs", what, e.what());
			return false;
		}
	}
}

//------------------------------------------------------------------------

CSimulation2::CSimulation2(CUnitManager* unitManager, CTerrain* terrain)
	: m(new CSimulation2Impl(unitManager, terrain))
{
}

// Defined here, where CSimulation2Impl is complete, because the unique_ptr in the header cannot
// delete an incomplete type.
CSimulation2::~CSimulation2() = default;

void CSimulation2::ResetState(bool skipScriptedComponents, bool skipAI)
{
	m->ResetState(skipScriptedComponents, skipAI);
}

bool CSimulation2::Update(int turnLength, const std::vector<SimulationCommand>& commands)
{
	return m->Update(turnLength, commands);
}

bool CSimulation2::Update(int turnLength)
{
	// A turn without new commands still runs every step, including the AI's commands and the flush
	// of the command queue.
	return m->Update(turnLength, std::vector<SimulationCommand>());
}

void CSimulation2::Interpolate(float frameLength, float frameOffset)
{
	m->Interpolate(frameLength, frameOffset);
}

float CSimulation2::GetLastFrameOffset() const
{
	return m->m_LastFrameOffset;
}

void CSimulation2::RenderSubmit(SceneCollector& collector, const CFrustum& frustum, bool culling)
{
	m->m_ComponentManager.BroadcastMessage(CMessageRenderSubmit(collector, frustum, culling));
}

int CSimulation2::ProgressiveLoad()
{
	return m->ProgressiveLoad();
}

void CSimulation2::EnableOOSLog()
{
	m->m_EnableOOSLog = true;
}

entity_id_t CSimulation2::AddEntity(const std::wstring& templateName)
{
	// The id is allocated first and then given to the template's components; the other two
	// variants differ only in how they allocate it.
	return m->m_ComponentManager.AddEntity(templateName, m->m_ComponentManager.AllocateNewEntity());
}

entity_id_t CSimulation2::AddEntity(const std::wstring& templateName, entity_id_t preferredId)
{
	return m->m_ComponentManager.AddEntity(templateName, m->m_ComponentManager.AllocateNewEntity(preferredId));
}

entity_id_t CSimulation2::AddLocalEntity(const std::wstring& templateName)
{
	return m->m_ComponentManager.AddEntity(templateName, m->m_ComponentManager.AllocateNewLocalEntity());
}

void CSimulation2::DestroyEntity(entity_id_t ent)
{
	m->m_ComponentManager.DestroyComponentsSoon(ent);
}

void CSimulation2::FlushDestroyedEntities()
{
	m->m_ComponentManager.FlushDestroyedComponents();
}

IComponent* CSimulation2::QueryInterface(entity_id_t ent, int iid) const
{
	return m->m_ComponentManager.QueryInterface(ent, iid);
}

std::vector<std::pair<entity_id_t, IComponent*>> CSimulation2::GetEntitiesWithInterface(int iid)
{
	return m->m_ComponentManager.GetEntitiesWithInterface(iid);
}

const std::unordered_map<entity_id_t, IComponent*>& CSimulation2::GetEntitiesWithInterfaceUnordered(int iid)
{
	return m->m_ComponentManager.GetEntitiesWithInterfaceUnordered(iid);
}

void CSimulation2::PostMessage(entity_id_t ent, const CMessage& msg) const
{
	m->m_ComponentManager.PostMessage(ent, msg);
}

void CSimulation2::BroadcastMessage(const CMessage& msg) const
{
	m->m_ComponentManager.BroadcastMessage(msg);
}

const CSimContext& CSimulation2::GetSimContext() const
{
	return m->m_SimContext;
}

ScriptInterface& CSimulation2::GetScriptInterface() const
{
	return m->m_ComponentManager.GetScriptInterface();
}

bool CSimulation2::SerializeState(std::ostream& stream)
{
	return CatchStateErrors("SerializeState", [&] { return m->m_ComponentManager.SerializeState(stream); });
}

bool CSimulation2::DeserializeState(std::istream& stream)
{
	return CatchStateErrors("DeserializeState", [&] { return m->m_ComponentManager.DeserializeState(stream); });
}

bool CSimulation2::ComputeStateHash(std::string& outHash, bool quick)
{
	return CatchStateErrors("ComputeStateHash", [&] { return m->m_ComponentManager.ComputeStateHash(outHash, quick); });
}

bool CSimulation2::DumpDebugState(std::ostream& stream)
{
	return CatchStateErrors("DumpDebugState", [&] { return m->m_ComponentManager.DumpDebugState(stream); });
}

std::string CSimulation2::GenerateSchema()
{
	return m->m_ComponentManager.GenerateSchema();
}

bool CSimulation2::LoadScripts(const Path& path)
{
	return m->LoadScripts(path);
}

bool CSimulation2::LoadDefaultScripts()
{
	// The && stops at the first folder that reports a failure, though the remaining scripts of
	// that folder are still tried.
	return m->LoadScripts(L"simulation/components/interfaces/")
		&& m->LoadScripts(L"simulation/helpers/")
		&& m->LoadScripts(L"simulation/components/");
}

Status CSimulation2::ReloadChangedFile(const Path& path)
{
	return m->ReloadChangedFile(path);
}

void CSimulation2::SetMapSettings(const CScriptValRooted& settings)
{
	m->m_MapSettings = settings;
}

void CSimulation2::SetMapSettings(const std::string& settings)
{
	// Parsed in the simulation's own script interface, the one whose functions later receive the
	// value.
	m->m_MapSettings = GetScriptInterface().ParseJSON(settings);
}

CScriptValRooted CSimulation2::GetMapSettings()
{
	return m->m_MapSettings;
}

std::string CSimulation2::GetMapSettingsString()
{
	return GetScriptInterface().StringifyJSON(m->m_MapSettings.get(), true);
}

void CSimulation2::SetStartupScript(const std::wstring& script)
{
	m->m_StartupScript = script;
}

const std::wstring& CSimulation2::GetStartupScript()
{
	return m->m_StartupScript;
}

void CSimulation2::LoadPlayerSettings(bool newPlayers)
{
	ScriptInterface& si = GetScriptInterface();
	// The call's result is not checked, so the caller learns nothing of a missing or failing
	// function.
	si.CallFunctionVoid(si.GetGlobalObject(), "LoadPlayerSettings", m->m_MapSettings, newPlayers);
}

void CSimulation2::LoadMapSettings()
{
	ScriptInterface& si = GetScriptInterface();
	si.CallFunctionVoid(si.GetGlobalObject(), "LoadMapSettings", m->m_MapSettings);
	// Comes after the settings call, so the startup script runs on a simulation whose map settings
	// were already passed on. It runs again each time this method is called.
	if (!m->m_StartupScript.empty())
		si.LoadScript(L"map startup script", m->m_StartupScript);
}

void CSimulation2::InitGame(const CScriptVal& data)
{
	ScriptInterface& si = GetScriptInterface();
	si.CallFunctionVoid(si.GetGlobalObject(), "InitGame", data);
}

std::string CSimulation2::GetMapSizes()
{
	return ReadJSON(L"simulation/data/map_sizes.json");
}

std::string CSimulation2::GetPlayerDefaults()
{
	return ReadJSON(L"simulation/data/player_defaults.json");
}

std::string CSimulation2::GetAIData()
{
	ScriptInterface& si = GetScriptInterface();
	ScriptInterface::Request rq(si);
	const std::vector<CScriptValRooted> ais = ICmpAIManager::GetAIs(si);

	// Rooted, because creating the object below may trigger a collection that would otherwise free
	// or move the array.
	JS::RootedValue aiData(rq.cx);
	ScriptInterface::ToJSVal(rq.cx, &aiData, ais);
	JS::RootedObject obj(rq.cx, JS_NewPlainObject(rq.cx));
	if (!obj)
	{
		// The failure is reported as an empty string, so the pending exception is cleared to keep
		// it from surfacing in a later, unrelated script call.
		JS_ClearPendingException(rq.cx);
		return std::string();
	}
	JS::RootedValue objVal(rq.cx, JS::ObjectValue(*obj));
	// The list is wrapped in an object, so the text has the form {"AIData": [...]} rather than a
	// bare array.
	if (!si.SetProperty_(objVal, "AIData", aiData, false, true))
		return std::string();
	return si.StringifyJSON(objVal, true);
}

std::vector<std::string> CSimulation2::GetRMSData()
{
	return ReadJSONFiles(L"maps/random/", L"Error reading directory '%ls': %ls", L"Failed to load file '%ls': %hs");
}

std::vector<std::string> CSimulation2::GetCivData()
{
	return ReadJSONFiles(L"civs/", L"CSimulation2::GetCivData: Error reading directory '%ls': %ls",
		L"CSimulation2::GetCivData: Failed to load file '%ls': %hs");
}

//------------------------------------------------------------------------

IComponent* QueryInterface(const CSimulation2& simulation, entity_id_t ent, int iid)
{
	return simulation.QueryInterface(ent, iid);
}

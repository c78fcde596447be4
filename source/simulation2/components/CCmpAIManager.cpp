#include "simulation2/components/ICmpAIManager.h"

#include <map>
#include <memory>
#include <set>

#include <boost/random/linear_congruential.hpp>

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/Profile.h"
#include "lib/debug.h"
#include "lib/file/vfs/vfs_util.h"
#include "lib/path.h"
#include "lib/tex/tex.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpAIInterface.h"
#include "simulation2/components/ICmpCommandQueue.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/components/ICmpTemplateManager.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/helpers/Grid.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

// The AI players' world: one script runtime of its own, the worker's context
// holding what every player shares (the templates, the state of the turn,
// the passability map), and one context per player, all in one compartment
// so that the shared objects are used directly. Values cross between the
// simulation and here only as structured clones, so the AI can neither see
// nor change the simulation's objects.
class CAIWorker
{
public:
	struct SCommandSets
	{
		int player;
		std::vector<std::shared_ptr<ScriptInterface::StructuredClone>> commands;
	};

	class CAIPlayer
	{
		NONCOPYABLE(CAIPlayer);
	public:
		CAIPlayer(CAIWorker& worker, const std::wstring& aiName, int player)
			: m_Worker(worker), m_AIName(aiName), m_Player(player),
			  m_ScriptInterface(new ScriptInterface("Engine", "AI", worker.m_ScriptRuntime))
		{
			m_ScriptInterface->SetCallbackData(this);
			m_ScriptInterface->ReplaceNondeterministicFunctions(worker.m_RNG);
			m_ScriptInterface->RegisterNative<&IncludeModule>("IncludeModule");
			m_ScriptInterface->RegisterNative<&PostCommand>("PostCommand");
			m_ScriptInterface->RegisterNative<&DumpImage>("DumpImage");
		}

		static void IncludeModule(void* cbdata, std::wstring name)
		{
			static_cast<CAIPlayer*>(cbdata)->LoadScripts(name);
		}

		static void PostCommand(void* cbdata, CScriptVal cmd)
		{
			CAIPlayer* self = static_cast<CAIPlayer*>(cbdata);
			std::shared_ptr<ScriptInterface::StructuredClone> clone = self->m_ScriptInterface->WriteStructuredClone(cmd.get());
			if (clone)
				self->m_Commands.push_back(clone);
			else
				LOGERROR(L"AI PostCommand: the command cannot be copied");
		}

		static void DumpImage(void*, std::wstring name, std::vector<u32> data, u32 w, u32 h, u32 max)
		{
			// The name comes from AI data: it must not leave the dump folder.
			if (name.empty() || name.find(L'/') != std::wstring::npos || name.find(L'\\') != std::wstring::npos ||
				name.find(L"..") != std::wstring::npos)
			{
				LOGERROR(L"DumpImage: invalid file name '%ls'", name.c_str());
				return;
			}
			if (data.size() != (size_t)w * h)
			{
				debug_warn(L"DumpImage: data size doesn't match w*h");
				return;
			}
			if (max == 0)
			{
				debug_warn(L"DumpImage: max must not be 0");
				return;
			}

			std::shared_ptr<u8> pixels(new u8[data.size() ? data.size() : 1], std::default_delete<u8[]>());
			for (size_t i = 0; i < data.size(); ++i)
				pixels.get()[i] = u8(data[i] * 255 / max);

			// The codec follows the name's extension.
			const Path path = Path(L"screenshots/aidump/") / Path(name);
			Tex t;
			if (tex_wrap(w, h, 8, TEX_GREY | TEX_BOTTOM_UP, pixels, 0, &t) < 0 || tex_write(&t, g_VFS, path) < 0)
				LOGERROR(L"DumpImage: failed to write '%ls'", path.string().c_str());
			tex_free(&t);
		}

		bool LoadScripts(const std::wstring& moduleName)
		{
			// Marked first, so that a module including itself, or failing, is
			// not loaded again.
			if (!m_LoadedModules.insert(moduleName).second)
				return true;

			// A module without a folder has no scripts; the missing data file
			// tells the user what is wrong.
			std::vector<Path> pathnames;
			debug_SkipErrors(ERR::VFS_DIR_NOT_FOUND);
			vfs::GetPathnames(g_VFS, Path(L"simulation/ai/" + moduleName + L"/"), L"*.js", pathnames);
			debug_StopSkippingErrors();
			for (const Path& path : pathnames)
			{
				if (!m_ScriptInterface->LoadGlobalScriptFile(path))
				{
					LOGERROR(L"Failed to load script %ls", path.string().c_str());
					return false;
				}
			}
			return true;
		}

		bool Initialise(bool callConstructor)
		{
			if (!LoadScripts(m_AIName))
				return false;

			const Path path = Path(L"simulation/ai/" + m_AIName + L"/data.json");
			CScriptValRooted metadata = m_Worker.LoadMetadata(path);
			if (metadata.uninitialised())
			{
				LOGERROR(L"Failed to create AI player: can't find %ls", path.string().c_str());
				return false;
			}

			// Only the file's own entry counts: every object inherits a
			// "constructor" (Object), which is no AI. A missing entry reads as
			// undefined, and no AI has a constructor of that name.
			std::string constructor = "undefined";
			bool own = false;
			{
				ScriptInterface::Request wrq(*m_Worker.m_ScriptInterface);
				JS::RootedObject metaObj(wrq.cx, metadata.get().isObject() ? &metadata.get().toObject() : nullptr);
				if (metaObj && !JS_HasOwnProperty(wrq.cx, metaObj, "constructor", &own))
					JS_ClearPendingException(wrq.cx);
			}
			if (own && !m_Worker.m_ScriptInterface->GetProperty(metadata.get(), "constructor", constructor))
			{
				LOGERROR(L"Failed to create AI player: %ls: missing 'constructor'", path.string().c_str());
				return false;
			}

			ScriptInterface::Request rq(*m_ScriptInterface);
			JS::RootedValue ctor(rq.cx);
			if (!m_ScriptInterface->GetProperty(m_ScriptInterface->GetGlobalObject(), constructor.c_str(), &ctor) ||
				ctor.isUndefined())
			{
				LOGERROR(L"Failed to create AI player: %ls: can't find constructor '%hs'", path.string().c_str(), constructor.c_str());
				return false;
			}

			JS::RootedValue settings(rq.cx), obj(rq.cx);
			m_ScriptInterface->Eval("({})", &settings);
			m_ScriptInterface->SetProperty(settings, "player", m_Player, false);
			m_ScriptInterface->SetProperty(settings, "templates", m_Worker.m_EntityTemplates.get(), false);

			if (callConstructor)
				m_ScriptInterface->CallConstructor(ctor, settings, &obj);
			else
				m_ScriptInterface->NewObjectFromConstructor(ctor, &obj);

			if (obj.isNullOrUndefined())
			{
				LOGERROR(L"Failed to create AI player: %ls: error calling constructor '%hs'", path.string().c_str(), constructor.c_str());
				return false;
			}
			m_Obj = CScriptValRooted(rq.cx, obj);
			return true;
		}

		void Run(JS::HandleValue state)
		{
			m_Commands.clear();
			// A failing run is reported by the script interface; the
			// commands posted before the error still count.
			m_ScriptInterface->CallFunctionVoid(m_Obj.get(), "HandleMessage", state);
		}

		CAIWorker& m_Worker;
		std::wstring m_AIName;
		int m_Player;
		// Destroyed after the values below, which belong to its context.
		std::unique_ptr<ScriptInterface> m_ScriptInterface;
		CScriptValRooted m_Obj;
		std::vector<std::shared_ptr<ScriptInterface::StructuredClone>> m_Commands;
		std::set<std::wstring> m_LoadedModules;
	};

	CAIWorker()
		: m_ScriptRuntime(ScriptInterface::CreateRuntime(16 * 1024 * 1024)),
		  m_ScriptInterface(new ScriptInterface("Engine", "AI", m_ScriptRuntime)),
		  m_RNG(1), m_TurnNum(0), m_CommandsComputed(true)
	{
		m_ScriptInterface->SetCallbackData(this);
		m_ScriptInterface->ReplaceNondeterministicFunctions(m_RNG);
	}

	~CAIWorker()
	{
		// Every value of the players' and the worker's contexts goes before
		// the contexts, and those before the runtime.
		m_Players.clear();
		m_PassabilityMapVal = CScriptValRooted();
		m_EntityTemplates = CScriptValRooted();
		m_PlayerMetadata.clear();
		m_GameState.reset();
	}

	NONCOPYABLE(CAIWorker);

	bool AddPlayer(const std::wstring& aiName, int player, bool callConstructor)
	{
		std::shared_ptr<CAIPlayer> ai(new CAIPlayer(*this, aiName, player));
		if (!ai->Initialise(callConstructor))
			return false;
		m_Players.push_back(ai);
		return true;
	}

	CScriptValRooted LoadMetadata(const Path& path)
	{
		std::map<Path, CScriptValRooted>::iterator it = m_PlayerMetadata.find(path);
		if (it == m_PlayerMetadata.end())
			it = m_PlayerMetadata.insert(std::make_pair(path, m_ScriptInterface->ReadJSONFile(path))).first;
		return it->second;
	}

	void LoadEntityTemplates(const std::vector<std::pair<std::string, const CParamNode*>>& templates)
	{
		ScriptInterface::Request rq(*m_ScriptInterface);
		JS::RootedValue obj(rq.cx), node(rq.cx);
		m_ScriptInterface->Eval("({})", &obj);
		for (const std::pair<std::string, const CParamNode*>& entry : templates)
		{
			// A fresh value in this context: the node's cached one belongs to
			// the simulation's.
			entry.second->ToJSVal(rq.cx, false, &node);
			m_ScriptInterface->SetProperty(obj, entry.first.c_str(), node, true, true);
		}
		m_ScriptInterface->FreezeObject(obj, true);
		m_EntityTemplates = CScriptValRooted(rq.cx, obj);
	}

	void StartComputation(const std::shared_ptr<ScriptInterface::StructuredClone>& gameState, const Grid<u16>& passabilityMap)
	{
		ENSURE(m_CommandsComputed);
		m_GameState = gameState;

		if (m_PassabilityMapVal.uninitialised() || passabilityMap.m_DirtyID != m_PassabilityMap.m_DirtyID)
		{
			m_PassabilityMap = passabilityMap;
			ScriptInterface::Request rq(*m_ScriptInterface);
			JS::RootedValue val(rq.cx);
			ScriptInterface::ToJSVal(rq.cx, &val, m_PassabilityMap);
			m_PassabilityMapVal = CScriptValRooted(rq.cx, val);
		}

		m_CommandsComputed = false;
	}

	// The players' commands of the last computation, each handed out once.
	void GetCommands(std::vector<SCommandSets>& commands)
	{
		if (!m_CommandsComputed)
		{
			PerformComputation();
			m_CommandsComputed = true;
		}

		for (const std::shared_ptr<CAIPlayer>& player : m_Players)
		{
			SCommandSets set;
			set.player = player->m_Player;
			set.commands.swap(player->m_Commands);
			commands.push_back(set);
		}
	}

private:
	void PerformComputation()
	{
		ScriptInterface::Request rq(*m_ScriptInterface);
		JS::RootedValue state(rq.cx);
		{
			PROFILE("AI compute read state");
			m_ScriptInterface->ReadStructuredClone(m_GameState, &state);
			m_ScriptInterface->SetProperty(state, "map", m_PassabilityMapVal.get(), true, true);
		}
		{
			PROFILE("AI compute scripts");
			for (const std::shared_ptr<CAIPlayer>& player : m_Players)
				player->Run(state);
		}
		if (m_TurnNum++ % 25 == 0)
		{
			PROFILE("AI compute GC");
			m_ScriptInterface->MaybeGC();
		}
	}

	std::shared_ptr<ScriptRuntime> m_ScriptRuntime;
	std::unique_ptr<ScriptInterface> m_ScriptInterface;
	boost::random::rand48 m_RNG;
	u64 m_TurnNum;
	CScriptValRooted m_EntityTemplates;
	std::map<Path, CScriptValRooted> m_PlayerMetadata;
	std::vector<std::shared_ptr<CAIPlayer>> m_Players;
	std::shared_ptr<ScriptInterface::StructuredClone> m_GameState;
	Grid<u16> m_PassabilityMap;
	CScriptValRooted m_PassabilityMapVal;
	bool m_CommandsComputed;
};

// Hosts the AI players: captures the state at the end of each turn and, at
// the start of the next, runs them on it and queues their commands. The AI
// players are no part of the saved or hashed state: after loading, the game
// adds them again.
class CCmpAIManager : public ICmpAIManager
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_ProgressiveLoad);
	}

	DEFAULT_COMPONENT_ALLOCATOR(AIManager)

	static std::string GetSchema() { return "<a:component type='system'/><empty/>"; }

	void Init(const CParamNode&) override
	{
		m_TemplateNames.clear();
		m_TemplateLoadedIdx = 0;
		m_Templates.clear();

		CmpPtr<ICmpTemplateManager> cmpTemplateManager(GetSimContext(), SYSTEM_ENTITY);
		ENSURE(!cmpTemplateManager.null());
		if (cmpTemplateManager)
			m_TemplateNames = cmpTemplateManager->FindAllTemplates(false);
	}

	void Deinit() override
	{
	}

	void Serialize(ISerializer&) override
	{
	}

	void Deserialize(const CParamNode& paramNode, IDeserializer&) override
	{
		// Every game makes the template manager first; a saved state without
		// it is damaged, not a failed check of the engine.
		if (!CmpPtr<ICmpTemplateManager>(GetSimContext(), SYSTEM_ENTITY))
		{
			LOGERROR(L"Deserialization saw the AI manager without a template manager");
			throw KTERROR_Deserialize_OutOfBounds();
		}
		Init(paramNode);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		if (msg.GetType() != MT_ProgressiveLoad)
			return;
		const CMessageProgressiveLoad& msgData = static_cast<const CMessageProgressiveLoad&>(msg);
		*msgData.total += (int)m_TemplateNames.size();
		if (*msgData.progressed)
			return;
		if (ContinueLoadEntityTemplates())
			*msgData.progressed = true;
		*msgData.progress += (int)m_TemplateLoadedIdx;
	}

	void AddPlayer(const std::wstring& id, int player) override
	{
		m_Worker.AddPlayer(id, player, true);

		// AI players play with the whole map revealed, loaded or not.
		CmpPtr<ICmpRangeManager> cmpRangeManager(GetSimContext(), SYSTEM_ENTITY);
		if (cmpRangeManager)
			cmpRangeManager->SetLosRevealAll(player, true);
	}

	void StartComputation() override
	{
		PROFILE("AI setup");

		// The templates object exists from the first computation on, with or
		// without progressive loading.
		while (ContinueLoadEntityTemplates())
		{
		}

		ScriptInterface& scriptInterface = GetSimContext().GetScriptInterface();
		ScriptInterface::Request rq(scriptInterface);

		CmpPtr<ICmpAIInterface> cmpAIInterface(GetSimContext(), SYSTEM_ENTITY);
		ENSURE(!cmpAIInterface.null());
		if (!cmpAIInterface)
			return;
		JS::RootedValue state(rq.cx, cmpAIInterface->GetRepresentation().get());

		static const Grid<u16> noGrid;
		const Grid<u16>* grid = &noGrid;
		CmpPtr<ICmpPathfinder> cmpPathfinder(GetSimContext(), SYSTEM_ENTITY);
		if (cmpPathfinder)
		{
			grid = &cmpPathfinder->GetPassabilityGrid();
			JS::RootedValue classes(rq.cx);
			scriptInterface.Eval("({ pathfinderObstruction: 1, foundationObstruction: 2 })", &classes);
			for (const std::pair<const std::string, u16>& cls : cmpPathfinder->GetPassabilityClasses())
				scriptInterface.SetProperty(classes, cls.first.c_str(), cls.second, true, true);
			scriptInterface.SetProperty(state, "passabilityClasses", classes, true, true);
		}

		std::shared_ptr<ScriptInterface::StructuredClone> clone = scriptInterface.WriteStructuredClone(state);
		if (!clone)
		{
			LOGERROR(L"AI state cannot be copied to the AI players");
			return;
		}
		m_Worker.StartComputation(clone, *grid);
	}

	void PushCommands() override
	{
		std::vector<CAIWorker::SCommandSets> commands;
		m_Worker.GetCommands(commands);

		CmpPtr<ICmpCommandQueue> cmpCommandQueue(GetSimContext(), SYSTEM_ENTITY);
		if (!cmpCommandQueue)
			return;

		ScriptInterface& scriptInterface = GetSimContext().GetScriptInterface();
		ScriptInterface::Request rq(scriptInterface);
		JS::RootedValue cmd(rq.cx);
		for (const CAIWorker::SCommandSets& set : commands)
		{
			for (const std::shared_ptr<ScriptInterface::StructuredClone>& clone : set.commands)
			{
				if (scriptInterface.ReadStructuredClone(clone, &cmd))
					cmpCommandQueue->PushLocalCommand(set.player, CScriptVal(cmd));
			}
		}
	}

private:
	// One template per step; false once every name has been handled.
	bool ContinueLoadEntityTemplates()
	{
		if (m_TemplateLoadedIdx >= m_TemplateNames.size())
			return false;

		CmpPtr<ICmpTemplateManager> cmpTemplateManager(GetSimContext(), SYSTEM_ENTITY);
		ENSURE(!cmpTemplateManager.null());
		if (!cmpTemplateManager)
			return false;

		const std::string& name = m_TemplateNames[m_TemplateLoadedIdx];
		const CParamNode* node = cmpTemplateManager->GetTemplateWithoutValidation(name);
		if (node)
			m_Templates.emplace_back(name, node);
		++m_TemplateLoadedIdx;

		if (m_TemplateLoadedIdx == m_TemplateNames.size())
			m_Worker.LoadEntityTemplates(m_Templates);
		return true;
	}

	std::vector<std::string> m_TemplateNames;
	size_t m_TemplateLoadedIdx = 0;
	std::vector<std::pair<std::string, const CParamNode*>> m_Templates;
	CAIWorker m_Worker;
};

REGISTER_COMPONENT_TYPE(AIManager)

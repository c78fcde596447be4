/*
 * Collects script commands and runs them once per FlushTurn call through the global script
 * function ProcessCommand. Commands pushed locally wait in m_LocalQueue, which is part of the
 * saved state, so a game saved between a push and the flush keeps them. Network commands bypass
 * that queue and go straight to the turn sink; FlushTurn receives its other commands as an
 * argument from its caller.
 */
#include "simulation2/components/ICmpCommandQueue.h"

#include "kt/CLogger.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/helpers/TurnCommandSink.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"

class CCmpCommandQueue : public ICmpCommandQueue
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(CommandQueue)

	static std::string GetSchema() { return "<a:component type='system'/><empty/>"; }

	// Commands queued on this machine (by the AI players) for the next turn.
	std::vector<SimulationCommand> m_LocalQueue;

	void Init(const CParamNode&) override
	{
	}

	void Deinit() override
	{
	}

	void Serialize(ISerializer& serialize) override
	{
		// The count goes first because Deserialize needs it to know how many player and data pairs
		// follow.
		serialize.NumberU32_Unbounded("num commands", (u32)m_LocalQueue.size());
		for (const SimulationCommand& cmd : m_LocalQueue)
		{
			serialize.NumberI32_Unbounded("player", cmd.player);
			serialize.ScriptVal("data", cmd.data);
		}
	}

	void Deserialize(const CParamNode&, IDeserializer& deserialize) override
	{
		u32 count;
		deserialize.NumberU32_Unbounded("num commands", count);
		for (u32 i = 0; i < count; ++i)
		{
			i32 player;
			CScriptValRooted data;
			deserialize.NumberI32_Unbounded("player", player);
			deserialize.ScriptVal("data", data);
			// Entries are appended to whatever is there, so the queue has to be empty before
			// loading.
			m_LocalQueue.emplace_back(player, data);
		}
	}

	void PushLocalCommand(int player, const CScriptVal& cmd) override
	{
		ScriptInterface::Request rq(GetSimContext().GetScriptInterface());
		// The value is rooted because it must survive garbage collection until the next flush.
		m_LocalQueue.emplace_back(player, CScriptValRooted(rq.cx, cmd.get()));
	}

	void PostNetworkCommand(const CScriptVal& cmd) override
	{
		// Outside a game nobody could run the command on the other machines.
		if (!g_TurnCommandSink)
			return;
		ScriptInterface::Request rq(GetSimContext().GetScriptInterface());
		g_TurnCommandSink->PostCommand(CScriptValRooted(rq.cx, cmd.get()));
	}

	void FlushTurn(const std::vector<SimulationCommand>& commands) override
	{
		ScriptInterface& scriptInterface = GetSimContext().GetScriptInterface();

		// Commands queued by the handlers run next turn.
		std::vector<SimulationCommand> localCommands;
		// Swapping also keeps the loop below valid: a handler that pushes a command grows the
		// member, not the vector being iterated.
		localCommands.swap(m_LocalQueue);

		for (const SimulationCommand& cmd : localCommands)
			ProcessCommand(scriptInterface, cmd);
		for (const SimulationCommand& cmd : commands)
			ProcessCommand(scriptInterface, cmd);
	}

private:
	static void ProcessCommand(ScriptInterface& scriptInterface, const SimulationCommand& cmd)
	{
		// A failed call is logged and the remaining commands still run.
		if (!scriptInterface.CallFunctionVoid(scriptInterface.GetGlobalObject(), "ProcessCommand", cmd.player, cmd.data.get()))
			LOGERROR(L"Failed to call ProcessCommand() global script function");
	}
};

REGISTER_COMPONENT_TYPE(CommandQueue)

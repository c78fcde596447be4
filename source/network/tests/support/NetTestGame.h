#ifndef INCLUDED_NETTESTGAME
#define INCLUDED_NETTESTGAME

// A networked player for tests: a small game (a simulation over the fixture
// mod with one counting entity, whose ProcessCommand adds the command's n to
// the counter and logs "<player>:<n>") and its network client. The VFS must
// already be mounted (SimTest).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kt/Hexify.h"
#include "network/NetClient.h"
#include "network/NetClientTurnManager.h"
#include "network/NetGame.h"
#include "network/tests/support/RecordingReplayLogger.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"

class TestNetGame : public INetGame
{
public:
	TestNetGame() : m_Sim(new CSimulation2(nullptr, nullptr))
	{
		EXPECT_TRUE(m_Sim->LoadScripts(L"simulation/components/interfaces/"));
		EXPECT_TRUE(m_Sim->LoadScripts(L"simulation/components/"));
		m_Sim->ResetState(true, true);
		m_Entity = m_Sim->AddEntity(L"unit");
		EXPECT_NE(INVALID_ENTITY, m_Entity);
		const std::string code =
			"var g_Log = [];"
			"Engine.RegisterGlobal('ProcessCommand', function(player, cmd) {"
			"  Engine.QueryInterface(" + std::to_string(m_Entity) + ", IID_Counter).updates += cmd.n;"
			"  g_Log.push(player + ':' + cmd.n); });";
		EXPECT_TRUE(m_Sim->GetScriptInterface().Eval(code.c_str()));
	}

	~TestNetGame() override
	{
		m_TurnManager.reset();
	}

	CSimulation2* GetSimulation2() override { return m_Sim.get(); }
	IReplayLogger& GetReplayLogger() override { return m_Replay; }

	void SetTurnManager(CNetTurnManager* turnManager) override
	{
		m_TurnManager.reset(turnManager);
		if (turnManager)
			turnManager->SetPlayerID(m_PlayerID);
	}

	void SetPlayerID(int playerID) override
	{
		m_PlayerID = playerID;
		if (m_TurnManager)
			m_TurnManager->SetPlayerID(playerID);
	}

	void StartGame(const CScriptValRooted& attribs) override
	{
		m_Started = true;
		m_Replay.StartGame(attribs);
	}

	// The commands run since the last call, and forgets them.
	std::string TakeLog()
	{
		std::string log;
		EXPECT_TRUE(m_Sim->GetScriptInterface().Eval("var s = g_Log.join(' '); g_Log = []; s", log));
		return log;
	}

	std::string FullHash()
	{
		std::string hash;
		EXPECT_TRUE(m_Sim->ComputeStateHash(hash, false));
		return Hexify(hash);
	}

	std::unique_ptr<CSimulation2> m_Sim;
	entity_id_t m_Entity = INVALID_ENTITY;
	RecordingReplayLogger m_Replay;
	std::unique_ptr<CNetTurnManager> m_TurnManager;
	int m_PlayerID = -1;
	bool m_Started = false;
};

struct NetTestPlayer
{
	explicit NetTestPlayer(const wchar_t* name) : client(&game)
	{
		client.SetUserName(name);
	}

	void Pump()
	{
		client.Poll();
		client.Flush();
	}

	CNetClientTurnManager* Turns() { return client.GetClientTurnManager(); }

	u32 CurrentTurn() { return Turns() ? Turns()->GetCurrentTurn() : 0; }

	// One frame of a running game: poll, run at most one due turn (recording
	// its commands), send. True when a turn ran.
	bool Frame()
	{
		client.Poll();
		bool ran = false;
		if (game.m_TurnManager)
		{
			ran = game.m_TurnManager->Update(0.5f, 1);
			if (ran)
				turnLogs[CurrentTurn()] = game.TakeLog();
		}
		client.Flush();
		return ran;
	}

	// Posts {n} as this player's command.
	void Post(int n)
	{
		ScriptInterface& si = game.m_Sim->GetScriptInterface();
		ScriptInterface::Request rq(si);
		JS::RootedValue v(rq.cx);
		const std::string code = "({ n: " + std::to_string(n) + " })";
		EXPECT_TRUE(si.Eval(code.c_str(), &v));
		game.m_TurnManager->PostCommand(CScriptValRooted(rq.cx, v));
	}

	// The GUI messages queued since the last call, each as "type" or
	// "type:status".
	std::vector<std::string> TakeGui()
	{
		std::vector<std::string> out;
		ScriptInterface& si = game.m_Sim->GetScriptInterface();
		for (;;)
		{
			CScriptValRooted msg = client.GuiPoll();
			if (msg.uninitialised())
				break;
			ScriptInterface::Request rq(si);
			std::string type, status;
			si.GetProperty(msg.get(), "type", type);
			if (si.HasProperty(msg.get(), "status") && si.GetProperty(msg.get(), "status", status))
				type += ":" + status;
			out.push_back(type);
			gui.push_back(msg);
		}
		return out;
	}

	// Declared first: the client's values live in the game's simulation.
	TestNetGame game;
	CNetClient client;
	// The commands of each turn run, by turn.
	std::map<u32, std::string> turnLogs;
	// Every GUI message taken.
	std::vector<CScriptValRooted> gui;
};

// Pumps the players until the condition holds or the time runs out.
inline bool PumpUntil(const std::vector<NetTestPlayer*>& players, const std::function<bool()>& done, double seconds = 20)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
	while (!done())
	{
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		for (NetTestPlayer* p : players)
			p->Pump();
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

#endif

#ifndef INCLUDED_NETGAMEFIXTURE
#define INCLUDED_NETGAMEFIXTURE

#include <chrono>
#include <fstream>
#include <functional>

#include "kt/CLogger.h"
#include "kt/Velmora.h"
#include "lib/path.h"
#include "lib/utf8.h"
#include "network/NetServer.h"
#include "network/tests/support/NetTestGame.h"
#include "network/tests/support/SharedTestLogger.h"
#include "simulation2/tests/SimTestSetup.h"

// Whole games between clients of one process and a server on its worker
// thread, over loopback with a free port.
class NetGameTest : public SimTest
{
protected:
	void SetUp() override
	{
		SimTest::SetUp();
		m_OldLogDir = ktLogDir();
		ktSetLogDir(Path(m_Temp.Get() + "/"));
		StartServer(new CNetServer());
	}

	void StartServer(CNetServer* server)
	{
		m_Server.reset(server);
		ASSERT_TRUE(m_Server->SetupConnection(0, "127.0.0.1"));
		ASSERT_NE(0, m_Server->GetPort());
	}

	void TearDown() override
	{
		m_Server.reset();
		ktSetLogDir(m_OldLogDir);
		SimTest::TearDown();
	}

	// Connects the player and waits until it has the first game setup and
	// assignments.
	void Join(NetTestPlayer& p, std::vector<NetTestPlayer*> others = {})
	{
		ASSERT_TRUE(p.client.SetupConnection("127.0.0.1", m_Server->GetPort()));
		others.push_back(&p);
		ASSERT_TRUE(PumpUntil(others, [&] { return p.client.GetCurrState() == NCS_PREGAME && !p.client.GetPlayerAssignments().empty(); })) << Log();
	}

	// Starts the game, loads every player and waits until all are in game.
	void StartAndLoad(const std::vector<NetTestPlayer*>& players)
	{
		ASSERT_TRUE(m_Server->StartGame());
		ASSERT_TRUE(PumpUntil(players, [&] {
			for (NetTestPlayer* p : players)
				if (p->client.GetCurrState() != NCS_LOADING)
					return false;
			return true;
		})) << Log();
		for (NetTestPlayer* p : players)
		{
			EXPECT_TRUE(p->game.m_Started);
			p->client.LoadFinished();
		}
		ASSERT_TRUE(PumpUntil(players, [&] {
			for (NetTestPlayer* p : players)
				if (p->client.GetCurrState() != NCS_INGAME)
					return false;
			return true;
		})) << Log();
	}

	// Runs frames until every player has run the turn; hook runs before each
	// player's frame.
	bool RunUntilTurn(const std::vector<NetTestPlayer*>& players, u32 turn,
		const std::function<void(NetTestPlayer&)>& hook = [](NetTestPlayer&) {})
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		for (;;)
		{
			bool done = true;
			for (NetTestPlayer* p : players)
			{
				if (p->CurrentTurn() >= turn)
				{
					p->Pump();
					continue;
				}
				done = false;
				hook(*p);
				p->Frame();
			}
			if (done)
				return true;
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
	}

	std::string Log() { return m_Logger.GetOutput(); }

	size_t Count(const std::string& text)
	{
		const std::string log = Log();
		size_t n = 0;
		for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1))
			++n;
		return n;
	}

	SharedTestLogger m_Logger;
	Path m_OldLogDir;
	std::unique_ptr<CNetServer> m_Server;
};

#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt/CLogger.h"
#include "lib/utf8.h"
#include "network/NetMessages.h"
#include "network/NetServer.h"
#include "network/NetServerTurnManager.h"

namespace
{
	// Records what would be broadcast, as text.
	class RecordingServerTurnManager : public CNetServerTurnManager
	{
	public:
		explicit RecordingServerTurnManager(CNetServerWorker& worker) : CNetServerTurnManager(worker) {}

		std::vector<std::string> Take()
		{
			std::vector<std::string> out;
			out.swap(m_Sent);
			return out;
		}

	protected:
		bool Broadcast(const CNetMessage* message) override
		{
			m_Sent.push_back(message->ToString());
			return true;
		}

		void ReportOutOfSync(u32 turn, const std::vector<int>& clients) override
		{
			std::string text = "out of sync " + std::to_string(turn) + ":";
			for (int client : clients)
				text += " " + std::to_string(client);
			m_Sent.push_back(text);
		}

	private:
		std::vector<std::string> m_Sent;
	};

	std::string Batch(u32 turn, u32 length = 500)
	{
		return "CEndCommandBatchMessage { m_Turn: " + std::to_string(turn) + ", m_TurnLength: " + std::to_string(length) + " }";
	}

	std::string SyncError(u32 turn, const std::string& hash)
	{
		return "CSyncErrorMessage { m_Turn: " + std::to_string(turn) + ", m_HashExpected: " + hash + " }";
	}
}

class NetServerTurnManagerTest : public testing::Test
{
protected:
	NetServerTurnManagerTest() : m_Worker(-1, CStrW()), m_Turns(m_Worker)
	{
		m_Turns.InitialiseClient(1);
		m_Turns.InitialiseClient(2);
	}

	std::string Log() { return utf8_from_wstring(m_Logger.GetOutput()); }

	// Every given client closes its commands up to the turn, which is thereby
	// announced; what that broadcasts is discarded.
	void AnnounceUpTo(u32 turn, const std::vector<int>& clients)
	{
		for (u32 t = m_Turns.GetReadyTurn() + 1; t <= turn; ++t)
			for (int client : clients)
				m_Turns.NotifyFinishedClientCommands(client, t);
		ASSERT_EQ(turn, m_Turns.GetReadyTurn());
		m_Turns.Take();
	}

	TestLogger m_Logger;
	CNetServerWorker m_Worker;
	RecordingServerTurnManager m_Turns;
};

TEST_F(NetServerTurnManagerTest, TurnIsAnnouncedOnceEveryClientHasClosedIt)
{
	m_Turns.NotifyFinishedClientCommands(1, 2);
	EXPECT_TRUE(m_Turns.Take().empty());
	m_Turns.NotifyFinishedClientCommands(2, 2);
	EXPECT_EQ(std::vector<std::string>{Batch(2)}, m_Turns.Take());

	// One client ahead announces nothing.
	m_Turns.NotifyFinishedClientCommands(1, 3);
	EXPECT_TRUE(m_Turns.Take().empty());

	// The turn length goes with the following announcements.
	m_Turns.SetTurnLength(200);
	m_Turns.NotifyFinishedClientCommands(2, 3);
	EXPECT_EQ(std::vector<std::string>{Batch(3, 200)}, m_Turns.Take());
	EXPECT_EQ(3u, m_Turns.GetReadyTurn());
}

TEST_F(NetServerTurnManagerTest, LeavingClientUnblocksTheOthers)
{
	m_Turns.NotifyFinishedClientCommands(1, 2);
	EXPECT_TRUE(m_Turns.Take().empty());
	m_Turns.UninitialiseClient(2);
	EXPECT_EQ(std::vector<std::string>{Batch(2)}, m_Turns.Take());
	EXPECT_FALSE(m_Turns.IsClientKnown(2));
}

TEST_F(NetServerTurnManagerTest, PeerSuppliedTurnsAreValidatedAndDropped)
{
	// Skipping ahead, repeating a turn, going back, an unknown client, and a
	// turn number that would wrap: each is logged and changes nothing.
	struct Case { int client; u32 turn; const char* log; };
	const Case cases[] = {
		{ 1, 3, "end of commands for turn 3 from client 1 dropped (expected turn 2)" },
		{ 1, 0xFFFFFFFF, "end of commands for turn 4294967295 from client 1 dropped" },
		{ 1, 1, "end of commands for turn 1 from client 1 dropped" },
		{ 7, 2, "end of commands from unknown client 7 dropped" },
	};
	for (const Case& c : cases)
	{
		m_Turns.NotifyFinishedClientCommands(c.client, c.turn);
		EXPECT_NE(std::string::npos, Log().find(c.log)) << c.log;
	}
	EXPECT_EQ(1u, m_Turns.GetClientReadyTurn(1));
	m_Turns.NotifyFinishedClientUpdate(1, 2, "h");
	EXPECT_NE(std::string::npos, Log().find("state hash for turn 2 from client 1 dropped (expected turn 1)"));
	m_Turns.NotifyFinishedClientUpdate(9, 1, "h");
	EXPECT_NE(std::string::npos, Log().find("state hash from unknown client 9 dropped"));
	// Nobody can have run a turn that was not announced: storing such
	// reports would let one peer fill the host's memory.
	m_Turns.NotifyFinishedClientUpdate(1, 1, "h");
	m_Turns.NotifyFinishedClientUpdate(1, 2, "h");
	EXPECT_NE(std::string::npos, Log().find("state hash for turn 2 from client 1 dropped (last announced turn 1)")) << Log();
	m_Turns.UninitialiseClient(9);
	EXPECT_NE(std::string::npos, Log().find("does not know leaving client 9"));
	EXPECT_TRUE(m_Turns.Take().empty());

	// The game goes on normally afterwards.
	m_Turns.NotifyFinishedClientCommands(1, 2);
	m_Turns.NotifyFinishedClientCommands(2, 2);
	EXPECT_EQ(std::vector<std::string>{Batch(2)}, m_Turns.Take());
}

TEST_F(NetServerTurnManagerTest, SyncErrorExpectsTheLowestClientsHashAmongEquals)
{
	m_Turns.InitialiseClient(3);
	AnnounceUpTo(5, { 1, 2, 3 });
	for (u32 turn = 1; turn <= 4; ++turn)
		for (int client = 1; client <= 3; ++client)
			m_Turns.NotifyFinishedClientUpdate(client, turn, "same");
	EXPECT_TRUE(m_Turns.Take().empty());

	// Client 2 differs, then client 3 with a third hash; client 1 last.
	m_Turns.NotifyFinishedClientUpdate(2, 5, "two");
	m_Turns.NotifyFinishedClientUpdate(3, 5, "three");
	EXPECT_TRUE(m_Turns.Take().empty());
	m_Turns.NotifyFinishedClientUpdate(1, 5, "one");
	EXPECT_EQ((std::vector<std::string>{ "out of sync 5: 2 3", SyncError(5, "one") }), m_Turns.Take());
}

// A player that reports a wrong hash every turn: the others agree, so it is
// the one named, once, and one sync error is all the game hears of it.
TEST_F(NetServerTurnManagerTest, SyncErrorNamesThePlayerWhoseHashDiffersFromTheOthersOnce)
{
	m_Turns.InitialiseClient(3);
	AnnounceUpTo(6, { 1, 2, 3 });
	const struct
	{
		const char* name;
		std::vector<std::string> hashes;
		std::vector<std::string> sent;
	} turns[] = {
		{ "all agree", { "h1", "h1", "h1" }, {} },
		{ "the lowest client lies", { "lie", "h2", "h2" }, { "out of sync 2: 1", SyncError(2, "h2") } },
		{ "it lies again", { "lie", "h3", "h3" }, {} },
		{ "another differs", { "h4", "h4", "x" }, { "out of sync 4: 3", SyncError(4, "h4") } },
		{ "all three differ: the lowest client's is expected", { "a", "b", "c" }, { "out of sync 5: 2", SyncError(5, "a") } },
		{ "nothing new", { "x", "y", "z" }, {} },
	};
	u32 turn = 0;
	for (const auto& t : turns)
	{
		++turn;
		for (int client = 1; client <= 3; ++client)
			m_Turns.NotifyFinishedClientUpdate(client, turn, t.hashes[client - 1]);
		EXPECT_EQ(t.sent, m_Turns.Take()) << t.name;
	}
}

TEST_F(NetServerTurnManagerTest, TurnIsCheckedWhenItsLastReportArrives)
{
	AnnounceUpTo(3, { 1, 2 });
	m_Turns.NotifyFinishedClientUpdate(2, 1, "b1");
	m_Turns.NotifyFinishedClientUpdate(2, 2, "b2");
	m_Turns.NotifyFinishedClientUpdate(2, 3, "same");
	EXPECT_TRUE(m_Turns.Take().empty());

	m_Turns.NotifyFinishedClientUpdate(1, 1, "a1");
	EXPECT_EQ((std::vector<std::string>{ "out of sync 1: 2", SyncError(1, "a1") }), m_Turns.Take());
	// Client 2 was named already: its later differences say nothing new.
	m_Turns.NotifyFinishedClientUpdate(1, 2, "a2");
	EXPECT_TRUE(m_Turns.Take().empty());
	m_Turns.NotifyFinishedClientUpdate(1, 3, "same");
	EXPECT_TRUE(m_Turns.Take().empty());
}

TEST_F(NetServerTurnManagerTest, CommandsOfOneClientAndTurnAreBounded)
{
	const u32 maxCount = CNetServerTurnManager::MAX_TURN_COMMANDS;
	const size_t maxBytes = CNetServerTurnManager::MAX_TURN_COMMAND_BYTES;

	// By count: one client's turn fills; another turn and another client
	// have their own allowance.
	for (u32 i = 0; i < maxCount; ++i)
		ASSERT_TRUE(m_Turns.AcceptCommand(1, 2, 10)) << i;
	EXPECT_FALSE(m_Turns.AcceptCommand(1, 2, 10));
	EXPECT_FALSE(m_Turns.AcceptCommand(1, 2, 0));
	EXPECT_TRUE(m_Turns.AcceptCommand(1, 3, 10));
	EXPECT_TRUE(m_Turns.AcceptCommand(2, 2, 10));

	// By bytes, exactly at the bound; a size that would wrap a sum is refused.
	EXPECT_TRUE(m_Turns.AcceptCommand(2, 3, maxBytes - 1));
	EXPECT_TRUE(m_Turns.AcceptCommand(2, 3, 1));
	EXPECT_FALSE(m_Turns.AcceptCommand(2, 3, 1));
	EXPECT_FALSE(m_Turns.AcceptCommand(2, 4, (size_t)-1));

	// Logged once per client and turn.
	const std::string log = Log();
	for (const char* text : { "commands from client 1 for turn 2 dropped: more than 256 commands or 524288 bytes in one turn",
		"commands from client 2 for turn 3 dropped", "commands from client 2 for turn 4 dropped" })
	{
		EXPECT_NE(std::string::npos, log.find(text)) << text;
		EXPECT_EQ(log.find(text), log.rfind(text)) << text;
	}

	// An announced turn's counts are dropped with it; a client that left
	// loses its own.
	AnnounceUpTo(2, { 1, 2 });
	m_Turns.UninitialiseClient(2);
	m_Turns.InitialiseClient(2);
	EXPECT_TRUE(m_Turns.AcceptCommand(2, 3, 1));
	EXPECT_TRUE(m_Turns.AcceptCommand(1, 3, 10));
}

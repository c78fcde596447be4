#include <gtest/gtest.h>

#include <stdexcept>

#include "network/NetMessages.h"
#include "network/NetSession.h"
#include "network/tests/support/NetGameFixture.h"

struct NetClientSessionTestAccess
{
	// Sets the transport's cap on data waiting for the application.
	static void SetWaitingCap(CNetClientSession& session, size_t cap)
	{
		std::lock_guard<std::mutex> lock(session.m_HostMutex);
		session.m_Host->maximumWaitingData = cap;
	}

	// The bytes of the packets the transport thread queued for the main
	// thread.
	static size_t QueuedBytes(CNetClientSession& session)
	{
		std::lock_guard<std::mutex> lock(session.m_HostMutex);
		size_t bytes = 0;
		for (const ENetEvent& event : session.m_Events)
			if (event.type == ENET_EVENT_TYPE_RECEIVE)
				bytes += event.packet->dataLength;
		return bytes;
	}

	// The bytes the transport itself holds for the application.
	static size_t TransportBytes(CNetClientSession& session)
	{
		std::lock_guard<std::mutex> lock(session.m_HostMutex);
		return session.m_Server->totalWaitingData;
	}
};

namespace
{
	// A game whose map can never be loaded: its start throws, as the real
	// game's does then.
	class CUnloadableGame : public TestNetGame
	{
	public:
		void StartGame(const CScriptValRooted&) override { throw std::runtime_error("the map cannot be loaded"); }
	};

	// A transport host on a free port of 127.0.0.1 that plays the server as a
	// test wants.
	struct SRawServer
	{
		SRawServer()
		{
			ENetAddress address;
			enet_address_set_host(&address, "127.0.0.1");
			address.port = 0;
			host = enet_host_create(&address, 1, 1, 0, 0);
			ENetAddress bound;
			if (host && enet_socket_get_address(host->socket, &bound) == 0)
				port = bound.port;
		}
		~SRawServer()
		{
			if (host)
				enet_host_destroy(host);
		}

		// Services for the time, noting the connection and its end.
		void Service(int ms)
		{
			const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
			do
			{
				ENetEvent event;
				while (enet_host_service(host, &event, 1) > 0)
				{
					if (event.type == ENET_EVENT_TYPE_CONNECT)
					{
						peer = event.peer;
						// Not dropped while the test holds the client's main
						// thread.
						CNetHost::SetGameTimeouts(peer);
					}
					else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
						disconnected = true;
					else if (event.type == ENET_EVENT_TYPE_RECEIVE)
						enet_packet_destroy(event.packet);
				}
			} while (std::chrono::steady_clock::now() < until);
		}

		void Send(const CNetMessage& message)
		{
			std::vector<u8> bytes(message.GetSerializedLength());
			message.Serialize(bytes.data());
			ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
			ASSERT_EQ(0, enet_peer_send(peer, 0, packet));
		}

		ENetHost* host = nullptr;
		u16 port = 0;
		ENetPeer* peer = nullptr;
		bool disconnected = false;
	};
}

typedef NetGameTest NetSessionTest;

// The map of the host's start cannot be loaded: the start's handler throws
// out of the poll, and what the server sent after the start is handled by
// the next poll, in the state before the start.
TEST_F(NetSessionTest, AHandlerThatThrowsLeavesTheRestOfItsPollForTheNext)
{
	CUnloadableGame game;
	CNetClient client(&game);
	client.SetUserName(L"a");
	ASSERT_TRUE(client.SetupConnection("127.0.0.1", m_Server->GetPort()));
	const auto pumpUntil = [&](const std::function<bool()>& done) {
		for (int i = 0; i < 20000 && !done(); ++i)
		{
			client.Poll();
			client.Flush();
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return done();
	};
	ASSERT_TRUE(pumpUntil([&] { return client.GetCurrState() == NCS_PREGAME && !client.GetPlayerAssignments().empty(); })) << Log();
	NetTestPlayer other(L"b");
	Join(other);
	ASSERT_TRUE(pumpUntil([&] { return client.GetPlayerAssignments().size() == 2; })) << Log();
	client.TestReadGuiMessages();

	// The start and a chat after it arrive while the client's main thread is
	// elsewhere.
	ASSERT_TRUE(m_Server->StartGame());
	ASSERT_TRUE(PumpUntil({ &other }, [&] { return other.client.GetCurrState() == NCS_LOADING; })) << Log();
	other.client.SendChatMessage(L"after the start");
	ASSERT_TRUE(PumpUntil({ &other }, [&] {
		const std::vector<std::string> gui = other.TakeGui();
		return std::find(gui.begin(), gui.end(), "chat") != gui.end();
	})) << Log();
	std::this_thread::sleep_for(std::chrono::milliseconds(300));

	EXPECT_THROW(client.Poll(), std::runtime_error);
	EXPECT_EQ(NCS_PREGAME, client.GetCurrState());
	client.Poll();
	const std::string gui = client.TestReadGuiMessages();
	EXPECT_NE(std::string::npos, gui.find("after the start")) << gui;
}

// A server that floods a client whose main thread does not poll: the client
// takes no more than the transport's cap on data waiting for the application
// (one packet more at most), and the transport holds no more either; the
// connection lives, and once the main thread polls again every message
// arrives, in order.
TEST_F(NetSessionTest, WhatWaitsForTheMainThreadIsBoundedAndNothingIsLost)
{
	const size_t CAP = 256 * 1024;
	const int MESSAGES = 64;
	SRawServer server;
	ASSERT_NE(0, server.port);
	TestNetGame game;
	CNetClient client(&game);
	CNetClientSession session(client);
	ASSERT_TRUE(session.Connect(server.port, "127.0.0.1"));
	NetClientSessionTestAccess::SetWaitingCap(session, CAP);
	for (int i = 0; i < 1000 && !server.peer; ++i)
		server.Service(10);
	ASSERT_NE(nullptr, server.peer);
	session.Poll();

	size_t packetBytes = 0;
	for (int i = 0; i < MESSAGES; ++i)
	{
		CChatMessage chat;
		chat.m_GUID = std::to_string(i).c_str();
		chat.m_Message = std::wstring(8000, L'a' + i % 26);
		packetBytes = chat.GetSerializedLength();
		server.Send(chat);
	}
	server.Service(1000);
	EXPECT_LE(NetClientSessionTestAccess::QueuedBytes(session), CAP + packetBytes);
	EXPECT_LE(NetClientSessionTestAccess::TransportBytes(session), CAP + packetBytes);
	EXPECT_FALSE(server.disconnected);

	const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (Count("Net client: Received message CChatMessage") < (size_t)MESSAGES && std::chrono::steady_clock::now() < until)
	{
		session.Poll();
		server.Service(1);
	}
	EXPECT_EQ((size_t)MESSAGES, Count("Net client: Received message CChatMessage"));
	const std::string log = Log();
	size_t at = 0;
	for (int i = 0; i < MESSAGES; ++i)
	{
		at = log.find("CChatMessage { m_GUID: " + std::to_string(i) + ",", at);
		ASSERT_NE(std::string::npos, at) << "message " << i << " in its place";
	}
	EXPECT_EQ(0u, NetClientSessionTestAccess::QueuedBytes(session));
	EXPECT_FALSE(server.disconnected);
}

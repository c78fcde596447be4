#include "network/NetSession.h"

#include <memory>

#include <enet/enet.h>

#include "kt/CLogger.h"
#include "lib/debug.h"
#include "network/NetClient.h"
#include "network/NetHost.h"
#include "network/NetMessage.h"
#include "network/NetMessageSim.h"
#include "network/NetMessages.h"
#include "network/NetServer.h"
#include "network/NetStats.h"
#include "lib/timer.h"

namespace
{
	// How long the transport thread waits for a packet between two services:
	// the longest a packet can wait before it is handed to the main thread.
	const enet_uint32 TRANSPORT_WAIT_MS = 5;

	// A packet the main thread took: destroyed, and no longer waiting, once
	// it was handled, whether its handler returned or threw.
	class CTakenPacket
	{
		NONCOPYABLE(CTakenPacket);
	public:
		CTakenPacket(ENetPacket* packet, std::atomic<size_t>& waitingBytes) : m_Packet(packet), m_WaitingBytes(waitingBytes) {}
		~CTakenPacket()
		{
			m_WaitingBytes -= m_Packet->dataLength;
			enet_packet_destroy(m_Packet);
		}
		const ENetPacket* operator->() const { return m_Packet; }
	private:
		ENetPacket* m_Packet;
		std::atomic<size_t>& m_WaitingBytes;
	};
}

CNetClientSession::CNetClientSession(CNetClient& client)
	: m_Client(client), m_Host(nullptr), m_Server(nullptr), m_Stats(nullptr), m_Connected(false), m_ConnectDeadline(0),
	  m_WaitingBytes(0), m_StopTransport(false)
{
}

CNetClientSession::~CNetClientSession()
{
	StopTransport();
	delete m_Stats;
	if (m_Host && m_Server)
	{
		if (m_Connected)
			LogLeaving(NDR_SERVER_SHUTDOWN);
		enet_peer_disconnect_now(m_Server, NDR_SERVER_SHUTDOWN);
		enet_host_destroy(m_Host);
	}
}

bool CNetClientSession::Connect(u16 port, const CStr& server)
{
	ENSURE(!m_Host);
	ENSURE(!m_Server);

	ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
	if (!host)
		return false;

	ENetAddress address;
	address.port = port;
	if (enet_address_set_host(&address, server.c_str()) < 0)
	{
		enet_host_destroy(host);
		return false;
	}

	ENetPeer* peer = enet_host_connect(host, &address, 1, 0);
	if (!peer)
	{
		enet_host_destroy(host);
		return false;
	}

	// A server that answers late is joined as long as a connected one would
	// be kept.
	CNetHost::SetGameTimeouts(peer);

	m_Host = host;
	m_Server = peer;
	m_Connected = false;
	m_ConnectDeadline = timer_Time() + CONNECT_TIMEOUT_SECONDS;
	m_Stats = new CNetStatsTable(m_Server);
	m_Stats->LatchHostState(m_Host);
	m_Stats->Register();
	m_StopTransport = false;
	m_Transport = std::thread(&CNetClientSession::RunTransport, this);
	return true;
}

std::string CNetClientSession::ServerText() const
{
	return CNetHost::PeerAddressText(m_Server) + ":" + std::to_string((unsigned)m_Server->address.port);
}

void CNetClientSession::RunTransport()
{
	debug_SetThreadName("NetClient");
	const ENetSocket socket = m_Host->socket;
	while (!m_StopTransport)
	{
		{
			std::lock_guard<std::mutex> lock(m_HostMutex);
			// What waits for the main thread is bounded as the transport
			// bounds what waits for the application: past its cap, the
			// events stay in the transport, which keeps the connection
			// alive but refuses the peer's further data unacknowledged. The
			// peer sends it again later, and drops this end when it stays
			// refused for the peer's timeout.
			const size_t cap = m_Host->maximumWaitingData;
			ENetEvent event;
			while (m_WaitingBytes < cap && enet_host_service(m_Host, &event, 0) > 0)
			{
				if (event.type == ENET_EVENT_TYPE_RECEIVE)
					m_WaitingBytes += event.packet->dataLength;
				m_Events.push_back(event);
			}
			if (m_WaitingBytes >= cap)
				enet_host_service(m_Host, nullptr, 0);
		}
		enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
		enet_socket_wait(socket, &condition, TRANSPORT_WAIT_MS);
	}
}

bool CNetClientSession::LogsReceived(const CNetMessage& message)
{
	if (message.GetType() == NMT_END_COMMAND_BATCH)
	{
		// Commands come turns ahead of their turn's end: only the end of the
		// counted turn (or a later one) closes its count.
		if (static_cast<const CEndCommandBatchMessage&>(message).m_Turn >= m_LogTurn)
			LogUnloggedCommands();
		return true;
	}
	if (message.GetType() != NMT_SIMULATION_COMMAND)
		return true;
	const u32 turn = static_cast<const CSimulationMessage&>(message).m_Turn;
	if (turn != m_LogTurn)
	{
		LogUnloggedCommands();
		m_LogTurn = turn;
		m_LoggedCommands = 0;
	}
	if (m_LoggedCommands < MAX_LOGGED_COMMANDS_PER_TURN)
	{
		++m_LoggedCommands;
		return true;
	}
	++m_UnloggedCommands;
	return false;
}

void CNetClientSession::LogUnloggedCommands()
{
	if (m_UnloggedCommands == 0)
		return;
	LOGMESSAGE(L"Net client: %lu more commands for turn %u were received and not logged", (unsigned long)m_UnloggedCommands, m_LogTurn);
	m_UnloggedCommands = 0;
}

void CNetClientSession::DropEvents(std::deque<ENetEvent>& events)
{
	for (ENetEvent& event : events)
		if (event.type == ENET_EVENT_TYPE_RECEIVE)
		{
			m_WaitingBytes -= event.packet->dataLength;
			enet_packet_destroy(event.packet);
		}
	events.clear();
}

void CNetClientSession::StopTransport()
{
	if (!m_Transport.joinable())
		return;
	m_StopTransport = true;
	m_Transport.join();
	DropEvents(m_Events);
}

void CNetClientSession::Poll()
{
	ENSURE(m_Host && m_Server);

	std::deque<ENetEvent> events;
	{
		std::lock_guard<std::mutex> lock(m_HostMutex);
		events.swap(m_Events);
		m_Stats->LatchHostState(m_Host);
		// The transport would go on trying for half a minute; nobody
		// answering by now is as good as nobody there.
		if (!m_Connected && events.empty() && timer_Time() > m_ConnectDeadline)
		{
			enet_peer_reset(m_Server);
			ENetEvent timeout = {};
			timeout.type = ENET_EVENT_TYPE_DISCONNECT;
			timeout.peer = m_Server;
			timeout.data = NDR_UNKNOWN;
			events.push_back(timeout);
		}
	}

	try
	{
		while (!events.empty())
		{
			ENetEvent event = events.front();
			events.pop_front();
			switch (event.type)
			{
			case ENET_EVENT_TYPE_CONNECT:
				ENSURE(event.peer == m_Server);
				LOGMESSAGE(L"Net client: Connected to %hs", ServerText().c_str());
				m_Connected = true;
				m_Client.HandleConnect();
				break;

			case ENET_EVENT_TYPE_DISCONNECT:
			{
				ENSURE(event.peer == m_Server);
				if (m_Connected)
					LOGMESSAGE(L"Net client: Disconnected from %hs (reason %u: %hs)", ServerText().c_str(), (unsigned)event.data,
						CNetHost::DisconnectReasonText(event.data));
				else
					LOGERROR(L"Net client: Could not connect to %hs (reason %u: %hs)", ServerText().c_str(), (unsigned)event.data,
						CNetHost::DisconnectReasonText(event.data));
				// What came after the disconnection is never handled.
				DropEvents(events);
				// Deletes this session.
				m_Client.HandleDisconnect(event.data);
				return;
			}

			case ENET_EVENT_TYPE_RECEIVE:
			{
				const CTakenPacket packet(event.packet, m_WaitingBytes);
				std::unique_ptr<CNetMessage> message(CNetMessageFactory::CreateMessage(packet->data, packet->dataLength, m_Client.GetScriptInterface()));
				if (message)
				{
					if (LogsReceived(*message))
						LOGMESSAGE(L"Net client: Received message %hs of size %lu from server", message->ToString().c_str(), (unsigned long)message->GetSerializedLength());
					m_Client.HandleMessage(message.get());
				}
				break;
			}

			case ENET_EVENT_TYPE_NONE:
				break;
			}
		}
	}
	catch (...)
	{
		// A handler threw (the game's start, when its map cannot be
		// loaded): what came after its event waits for the next poll.
		if (!events.empty())
		{
			std::lock_guard<std::mutex> lock(m_HostMutex);
			m_Events.insert(m_Events.begin(), events.begin(), events.end());
		}
		throw;
	}
}

void CNetClientSession::Flush()
{
	ENSURE(m_Host && m_Server);
	std::lock_guard<std::mutex> lock(m_HostMutex);
	enet_host_flush(m_Host);
}

bool CNetClientSession::SendMessage(const CNetMessage* message)
{
	ENSURE(m_Host && m_Server);
	std::lock_guard<std::mutex> lock(m_HostMutex);
	return CNetHost::SendMessage(message, m_Server, "server");
}

void CNetClientSession::LogLeaving(u32 reason) const
{
	LOGMESSAGE(L"Net client: Disconnecting from %hs (reason %u: %hs)", ServerText().c_str(), (unsigned)reason,
		CNetHost::DisconnectReasonText(reason));
}

void CNetClientSession::Disconnect(u32 reason)
{
	ENSURE(m_Host && m_Server);
	StopTransport();
	LogLeaving(reason);
	enet_peer_disconnect_now(m_Server, reason);
	enet_host_destroy(m_Host);
	m_Host = nullptr;
	m_Server = nullptr;
	delete m_Stats;
	m_Stats = nullptr;
}

CNetServerSession::CNetServerSession(CNetServerWorker& server, ENetPeer* peer)
	: m_Server(server), m_Peer(peer), m_HostID(0)
{
}

bool CNetServerSession::SendMessage(const CNetMessage* message)
{
	return m_Server.SendMessage(m_Peer, message);
}

void CNetServerSession::Disconnect(u32 reason)
{
	LOGMESSAGE(L"Net server: Disconnecting %hs (reason %u: %hs)", CNetServerWorker::DebugName(this).c_str(), (unsigned)reason, CNetHost::DisconnectReasonText(reason));
	Update((u32)NMT_CONNECTION_LOST, nullptr);
	enet_peer_disconnect(m_Peer, reason);
}

void CNetServerSession::DisconnectNow(u32 reason)
{
	enet_peer_disconnect_now(m_Peer, reason);
}

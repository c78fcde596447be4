#include "network/NetSession.h"

#include <memory>

#include <enet/enet.h>

#include "kt/CLogger.h"
#include "lib/debug.h"
#include "network/NetClient.h"
#include "network/NetHost.h"
#include "network/NetMessage.h"
#include "network/NetServer.h"
#include "network/NetStats.h"

CNetClientSession::CNetClientSession(CNetClient& client)
	: m_Client(client), m_Host(nullptr), m_Server(nullptr), m_Stats(nullptr)
{
}

CNetClientSession::~CNetClientSession()
{
	delete m_Stats;
	if (m_Host && m_Server)
	{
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

	m_Host = host;
	m_Server = peer;
	m_Stats = new CNetStatsTable(m_Server);
	m_Stats->Register();
	return true;
}

void CNetClientSession::Poll()
{
	ENSURE(m_Host && m_Server);

	ENetEvent event;
	while (enet_host_service(m_Host, &event, 0) > 0)
	{
		switch (event.type)
		{
		case ENET_EVENT_TYPE_CONNECT:
			ENSURE(event.peer == m_Server);
			LOGMESSAGE(L"Net client: Connected to %hs:%u", CNetHost::PeerAddressText(event.peer).c_str(), (unsigned)event.peer->address.port);
			m_Client.HandleConnect();
			break;

		case ENET_EVENT_TYPE_DISCONNECT:
			ENSURE(event.peer == m_Server);
			LOGMESSAGE(L"Net client: Disconnected");
			// Deletes this session.
			m_Client.HandleDisconnect(event.data);
			return;

		case ENET_EVENT_TYPE_RECEIVE:
		{
			// A handler may throw (the game's start, when its map cannot be
			// loaded): neither the packet nor the message is lost then.
			std::unique_ptr<ENetPacket, void (*)(ENetPacket*)> packet(event.packet, &enet_packet_destroy);
			std::unique_ptr<CNetMessage> message(CNetMessageFactory::CreateMessage(packet->data, packet->dataLength, m_Client.GetScriptInterface()));
			if (message)
			{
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

void CNetClientSession::Flush()
{
	ENSURE(m_Host && m_Server);
	enet_host_flush(m_Host);
}

bool CNetClientSession::SendMessage(const CNetMessage* message)
{
	ENSURE(m_Host && m_Server);
	return CNetHost::SendMessage(message, m_Server, "server");
}

void CNetClientSession::Disconnect(u32 reason)
{
	ENSURE(m_Host && m_Server);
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
	Update((u32)NMT_CONNECTION_LOST, nullptr);
	enet_peer_disconnect(m_Peer, reason);
}

void CNetServerSession::DisconnectNow(u32 reason)
{
	enet_peer_disconnect_now(m_Peer, reason);
}

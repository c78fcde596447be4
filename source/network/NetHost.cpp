#include "network/NetHost.h"

#include <enet/enet.h>

#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "lib/debug.h"
#include "network/NetMessage.h"

namespace
{
	// The transport drops a peer whose acknowledgements stop for its minimum
	// timeout (CNetHost::PEER_TIMEOUT_MINIMUM_MS; once its retries at the
	// measured round trip, tiny on one machine, are spent; at the latest
	// after the maximum). Its defaults, 5 and 30 seconds, are shorter than a
	// process of a busy machine may go unscheduled: a live peer would be
	// lost. A dead one is still noticed within about half a minute.
	const enet_uint32 PEER_TIMEOUT_LIMIT = 32;
	const enet_uint32 PEER_TIMEOUT_MAXIMUM_MS = 60000;
}

void CNetHost::Initialize()
{
	int ret = enet_initialize();
	ENSURE(ret == 0);
}

void CNetHost::Deinitialize()
{
	enet_deinitialize();
}

ENetPacket* CNetHost::CreatePacket(const CNetMessage* message)
{
	size_t size = 0;
	try
	{
		size = message->GetSerializedLength();
	}
	catch (const KTERROR& e)
	{
		LOGERROR(L"Net: Failed to serialize message of type %u (%hs)", (unsigned)message->GetType(), e.what());
		return nullptr;
	}
	ENSURE(size);
	if (size > NET_MESSAGE_MAX_SIZE)
	{
		LOGERROR(L"Net: Message of type %u and size %lu is too large to send (at most %lu bytes)",
			(unsigned)message->GetType(), (unsigned long)size, (unsigned long)NET_MESSAGE_MAX_SIZE);
		return nullptr;
	}

	ENetPacket* packet = enet_packet_create(nullptr, size, ENET_PACKET_FLAG_RELIABLE);
	if (!packet)
	{
		LOGERROR(L"Net: Failed to construct packet");
		return nullptr;
	}
	try
	{
		const u8* end = message->Serialize(packet->data);
		ENSURE(end == packet->data + size);
	}
	catch (const KTERROR& e)
	{
		LOGERROR(L"Net: Failed to serialize message of type %u (%hs)", (unsigned)message->GetType(), e.what());
		enet_packet_destroy(packet);
		return nullptr;
	}
	return packet;
}

bool CNetHost::SendMessage(const CNetMessage* message, ENetPeer* peer, const char* peerName)
{
	ENetPacket* packet = CreatePacket(message);
	if (!packet)
		return false;

	LOGMESSAGE(L"Net: Sending message %hs of size %lu to %hs", message->ToString().c_str(), (unsigned long)packet->dataLength, peerName);

	if (enet_peer_send(peer, 0, packet) < 0)
	{
		LOGERROR(L"Net: Failed to send packet to peer");
		enet_packet_destroy(packet);
		return false;
	}
	return true;
}

std::string CNetHost::PeerAddressText(const ENetPeer* peer)
{
	char text[256];
	if (enet_address_get_host_ip(&peer->address, text, sizeof(text)) < 0)
		return "(error)";
	return text;
}

const char* CNetHost::DisconnectReasonText(u32 reason)
{
	switch (reason)
	{
	case NDR_UNKNOWN: return "no reason given: the peer stopped answering";
	case NDR_SERVER_SHUTDOWN: return "the other side shut down or left";
	case NDR_INCORRECT_PROTOCOL_VERSION: return "the protocol versions differ";
	case NDR_SERVER_ALREADY_IN_GAME: return "the game has already started";
	case NDR_INCORRECT_PASSWORD: return "wrong password";
	case NDR_GUID_IN_USE: return "the player's identity is already in use";
	case NDR_INVALID_GUID: return "malformed player identity";
	case NDR_PLAYER_TIMED_OUT: return "the game went on without the player after waiting too long for it";
	case NDR_SERVER_FULL: return "the game is full";
	case NDR_LOGIN_TIMED_OUT: return "the peer did not log in in time";
	default: return "unknown reason";
	}
}

void CNetHost::SetGameTimeouts(ENetPeer* peer)
{
	enet_peer_timeout(peer, PEER_TIMEOUT_LIMIT, CNetHost::PEER_TIMEOUT_MINIMUM_MS, PEER_TIMEOUT_MAXIMUM_MS);
}

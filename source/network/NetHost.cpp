#include "network/NetHost.h"

#include <enet/enet.h>

#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "lib/debug.h"
#include "network/NetMessage.h"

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

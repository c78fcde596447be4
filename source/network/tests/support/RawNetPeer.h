#ifndef INCLUDED_RAWNETPEER
#define INCLUDED_RAWNETPEER

// A bare transport client for tests that speak to the server directly: any
// bytes, in any order, and what comes back.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>

#include "network/NetHost.h"
#include "network/NetMessage.h"

class RawNetPeer
{
public:
	RawNetPeer() : m_Host(enet_host_create(nullptr, 1, 1, 0, 0)), m_Peer(nullptr) {}
	// From the given loopback address (any of 127.0.0.0/8), so that one
	// machine can play strangers from many addresses.
	explicit RawNetPeer(const char* fromAddress) : m_Host(nullptr), m_Peer(nullptr)
	{
		ENetAddress address;
		enet_address_set_host(&address, fromAddress);
		address.port = ENET_PORT_ANY;
		m_Host = enet_host_create(&address, 1, 1, 0, 0);
	}
	~RawNetPeer()
	{
		if (m_Peer && m_Connected)
			enet_peer_disconnect_now(m_Peer, 0);
		enet_host_destroy(m_Host);
	}
	RawNetPeer(const RawNetPeer&) = delete;
	RawNetPeer& operator=(const RawNetPeer&) = delete;

	bool Connect(u16 port)
	{
		ENetAddress address;
		enet_address_set_host(&address, "127.0.0.1");
		address.port = port;
		m_Peer = enet_host_connect(m_Host, &address, 1, 0);
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!m_Connected && !m_Disconnected && std::chrono::steady_clock::now() < deadline)
			Service(10);
		return m_Connected;
	}

	void Send(const std::vector<u8>& bytes)
	{
		ENetPacket* packet = enet_packet_create(bytes.empty() ? nullptr : bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
		// A packet the transport refuses (the peer is gone) is still ours.
		if (packet && enet_peer_send(m_Peer, 0, packet) < 0)
			enet_packet_destroy(packet);
	}

	void Send(const CNetMessage& message)
	{
		std::vector<u8> bytes(message.GetSerializedLength());
		message.Serialize(bytes.data());
		Send(bytes);
	}

	// Handles the events of up to ms milliseconds.
	void Service(int ms)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
		ENetEvent event;
		do
		{
			while (enet_host_service(m_Host, &event, 1) > 0)
			{
				if (event.type == ENET_EVENT_TYPE_CONNECT)
					m_Connected = true;
				else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
				{
					m_Disconnected = true;
					m_Connected = false;
					m_Reason = event.data;
				}
				else if (event.type == ENET_EVENT_TYPE_RECEIVE)
				{
					if (event.packet->dataLength)
						m_Received.push_back((NetMessageType)event.packet->data[0]);
					enet_packet_destroy(event.packet);
				}
			}
		} while (std::chrono::steady_clock::now() < deadline);
	}

	// Services until disconnected or the time runs out; the reason, or -1.
	int WaitForDisconnect(int ms = 5000)
	{
		for (int waited = 0; !m_Disconnected && waited < ms; waited += 10)
			Service(10);
		return m_Disconnected ? (int)m_Reason : -1;
	}

	bool Received(NetMessageType type) const
	{
		for (NetMessageType t : m_Received)
			if (t == type)
				return true;
		return false;
	}

	ENetHost* m_Host;
	ENetPeer* m_Peer;
	bool m_Connected = false;
	bool m_Disconnected = false;
	u32 m_Reason = 0;
	std::vector<NetMessageType> m_Received;
};

#endif

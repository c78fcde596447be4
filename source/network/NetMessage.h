#ifndef INCLUDED_NETWORK_NETMESSAGE
#define INCLUDED_NETWORK_NETMESSAGE

// Network messages and their wire format.
//
// Every exchange between the game server and its clients is one message in
// one reliable packet. A message starts with a 3-byte header: the type's low
// 8 bits, then the total size (header included) as a big-endian u16, so a
// message holds at most 65535 bytes. Fixed fields are big-endian; an 8-bit
// string is a u32 byte count and the bytes; a wide string is its characters'
// low 16 bits, big-endian, ending with the unit 0x0000. The bodies of the
// game setup and simulation command messages are the simulation serializer's
// little-endian output instead (NetMessageSim).
//
// Everything received is outside input: Deserialize reads only within the
// given range and fails (returns null) on any shortfall, and the factory hands
// out a message only when every field parsed.

#include <string>

#include "lib/types.h"

class ScriptInterface;

enum NetMessageType
{
	NMT_INVALID = 0,
	NMT_SERVER_HANDSHAKE,
	NMT_CLIENT_HANDSHAKE,
	NMT_SERVER_HANDSHAKE_RESPONSE,
	NMT_AUTHENTICATE,
	NMT_AUTHENTICATE_RESULT,
	NMT_CHAT,
	NMT_GAME_SETUP,
	NMT_PLAYER_ASSIGNMENT,
	NMT_LOADED_GAME,
	NMT_GAME_START,
	NMT_END_COMMAND_BATCH,
	NMT_SYNC_CHECK,
	NMT_SYNC_ERROR,
	NMT_SIMULATION_COMMAND,
	NMT_PLAYER_NOTICE,
	NMT_LAST,

	// State machine events only; they never travel.
	NMT_CONNECT_COMPLETE = 0xFFFFFF00,
	NMT_CONNECTION_LOST
};

const u32 PS_PROTOCOL_MAGIC = 0x4B74013F;
const u32 PS_PROTOCOL_MAGIC_RESPONSE = 0x4B630121;
const u32 PS_PROTOCOL_VERSION = 0x01010004;
const u32 PS_DEFAULT_PORT = 19316;

const size_t NET_MESSAGE_HEADER_SIZE = 3;
// The size field's limit: a longer message cannot be described, so it is
// never sent (CNetHost::CreatePacket refuses it).
const size_t NET_MESSAGE_MAX_SIZE = 65535;

class ISerializable
{
public:
	virtual ~ISerializable() {}
	// Total bytes of the message, header included.
	virtual size_t GetSerializedLength() const = 0;
	// Writes exactly GetSerializedLength() bytes; returns the position after.
	virtual u8* Serialize(u8* buffer) const = 0;
	// Reads from [start, end); the position after the last field read, or
	// null on failure.
	virtual const u8* Deserialize(const u8* start, const u8* end) = 0;
};

class CNetMessage : public ISerializable
{
public:
	CNetMessage() : m_Type(NMT_INVALID) {}
	explicit CNetMessage(NetMessageType type) : m_Type(type) {}

	NetMessageType GetType() const { return m_Type; }

	size_t GetSerializedLength() const override;
	u8* Serialize(u8* buffer) const override;
	// The header: at least 3 bytes whose size field equals end - start.
	const u8* Deserialize(const u8* start, const u8* end) override;

	// One line for logs. Secrets (the password) never appear in it.
	virtual std::string ToString() const;

protected:
	NetMessageType m_Type;
};

class CNetMessageFactory
{
public:
	// The message in data, bound to scriptInterface when it carries a script
	// value; null (with a logged error) when it does not parse. The caller owns the result.
	static CNetMessage* CreateMessage(const void* data, size_t size, ScriptInterface& scriptInterface);
	// The same, but what would be logged goes to problem instead (empty when
	// the message parsed): the server logs a peer's failures only up to a
	// count. A good header with a body that does not read is a failure too.
	static CNetMessage* CreateMessage(const void* data, size_t size, ScriptInterface& scriptInterface, std::string& problem);
};

#endif

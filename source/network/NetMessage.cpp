/*
 * Turns messages into packet bytes and back. A packet starts with one type byte and a big-endian
 * 16-bit length that counts the whole packet, header included; the fields follow. For a received
 * packet the factory checks the header, picks the class by the type byte and lets that class read
 * the packet again from its start. The NetWire functions handle single fields: each write or read
 * returns the position after the field, and a failed read returns null, which ends the message.
 * The player assignment list is coded by hand because its number of entries varies.
 */
#include "network/NetMessage.h"

#include <cwchar>

#include "kt/CLogger.h"
#include "kt/Hexify.h"
#include "kt/LogText.h"
#include "lib/byte_order.h"
#include "network/NetMessageSim.h"
#include "network/NetMessages.h"

size_t CNetMessage::GetSerializedLength() const
{
	return NET_MESSAGE_HEADER_SIZE;
}

// The length comes from the derived class's GetSerializedLength, so a 300-byte message stores 0x01
// 0x2C. The cast keeps 16 bits only; CNetHost::CreatePacket refuses longer messages beforehand.
// The returned position is where a derived class writes its first field.
u8* CNetMessage::Serialize(u8* buffer) const
{
	buffer[0] = (u8)(m_Type & 0xFF);
	write_be16(buffer + 1, (u16)GetSerializedLength());
	return buffer + NET_MESSAGE_HEADER_SIZE;
}

namespace
{
	// Why a packet's header does not read, or null.
	const char* HeaderProblem(const u8* start, const u8* end)
	{
		// This test must come first, because the next one reads the length bytes.
		if (end < start || (size_t)(end - start) < NET_MESSAGE_HEADER_SIZE)
			return "CNetMessage: Corrupt packet (smaller than header)";
		// The match is exact: a 10-byte packet that claims 12 is refused, and so is one that
		// claims 8.
		if (read_be16(start + 1) != (size_t)(end - start))
			return "CNetMessage: Corrupt packet (incorrect size)";
		return nullptr;
	}
}

const u8* CNetMessage::Deserialize(const u8* start, const u8* end)
{
	if (const char* problem = HeaderProblem(start, end))
	{
		// A packet with a full header but a wrong size still sets the type, though null is
		// returned; a shorter one leaves the type as it was.
		if (end >= start && (size_t)(end - start) >= NET_MESSAGE_HEADER_SIZE)
			m_Type = (NetMessageType)start[0];
		LOGERROR(L"%hs", problem);
		return nullptr;
	}
	m_Type = (NetMessageType)start[0];
	return start + NET_MESSAGE_HEADER_SIZE;
}

std::string CNetMessage::ToString() const
{
	if (m_Type == NMT_INVALID)
		return "MESSAGE_TYPE_NONE { Undefined Message }";
	return "Unknown Message " + std::to_string((u32)m_Type);
}

CNetMessage* CNetMessageFactory::CreateMessage(const void* data, size_t size, ScriptInterface& scriptInterface)
{
	std::string problem;
	CNetMessage* message = CreateMessage(data, size, scriptInterface, problem);
	if (!problem.empty())
		LOGERROR(L"%hs", problem.c_str());
	return message;
}

// The caller owns the returned message and must delete it. The problem text is empty exactly when
// a message is returned, which is how the logging overload knows whether to log.
CNetMessage* CNetMessageFactory::CreateMessage(const void* data, size_t size, ScriptInterface& scriptInterface, std::string& problem)
{
	const u8* start = (const u8*)data;
	const u8* end = start + size;

	problem.clear();
	// Deserialize would log a bad header itself; testing it first gives the text to the caller
	// instead, so the call below cannot fail.
	if (const char* headerProblem = HeaderProblem(start, end))
	{
		problem = headerProblem;
		return nullptr;
	}
	// A plain base object serves only to read the type byte, which is not checked until the
	// switch.
	CNetMessage header;
	header.Deserialize(start, end);

	CNetMessage* message = nullptr;
	switch (header.GetType())
	{
	case NMT_SERVER_HANDSHAKE: message = new CSrvHandshakeMessage; break;
	case NMT_CLIENT_HANDSHAKE: message = new CCliHandshakeMessage; break;
	case NMT_SERVER_HANDSHAKE_RESPONSE: message = new CSrvHandshakeResponseMessage; break;
	case NMT_AUTHENTICATE: message = new CAuthenticateMessage; break;
	case NMT_AUTHENTICATE_RESULT: message = new CAuthenticateResultMessage; break;
	case NMT_CHAT: message = new CChatMessage; break;
	case NMT_GAME_SETUP: message = new CGameSetupMessage(scriptInterface); break;
	case NMT_PLAYER_ASSIGNMENT: message = new CPlayerAssignmentMessage; break;
	case NMT_LOADED_GAME: message = new CLoadedGameMessage; break;
	case NMT_GAME_START: message = new CGameStartMessage; break;
	case NMT_END_COMMAND_BATCH: message = new CEndCommandBatchMessage; break;
	case NMT_SYNC_CHECK: message = new CSyncCheckMessage; break;
	case NMT_SYNC_ERROR: message = new CSyncErrorMessage; break;
	case NMT_SIMULATION_COMMAND: message = new CSimulationMessage(scriptInterface); break;
	case NMT_PLAYER_NOTICE: message = new CPlayerNoticeMessage; break;
	default:
		problem = "CNetMessageFactory::CreateMessage(): Unknown message type '" + std::to_string((int)header.GetType()) + "' received";
		return nullptr;
	}

	// A message whose fields were only partly read is deleted here, so no caller sees it.
	if (!message->Deserialize(start, end))
	{
		problem = "CNetMessageFactory::CreateMessage(): the body of a message of type " + std::to_string((int)header.GetType()) +
			" and size " + std::to_string(size) + " does not read";
		delete message;
		return nullptr;
	}
	return message;
}

//-----------------------------------------------------------------------------

namespace NetWire
{
	// The writers check no bounds: the buffer must have been sized from the matching Length
	// functions. CNetHost::CreatePacket asserts that the two agree, so a change to one needs the
	// same change to the other.
	u8* Write(u8* pos, u8 value) { *pos = value; return pos + 1; }
	u8* Write(u8* pos, u16 value) { write_be16(pos, value); return pos + 2; }
	u8* Write(u8* pos, u32 value) { write_be32(pos, value); return pos + 4; }
	u8* Write(u8* pos, const CStr8& value) { return value.Serialize(pos); }
	u8* Write(u8* pos, const CStrW& value) { return value.Serialize(pos); }

	size_t Length(u8) { return 1; }
	size_t Length(u16) { return 2; }
	size_t Length(u32) { return 4; }
	size_t Length(const CStr8& value) { return value.GetSerializedLength(); }
	size_t Length(const CStrW& value) { return value.GetSerializedLength(); }

	// Null, left by an earlier failed read, never fits. Comparing the bytes left with n avoids
	// forming a pointer beyond the end: with 3 bytes left a u32 is refused.
	static bool Fits(const u8* pos, const u8* end, size_t n)
	{
		return pos && end >= pos && (size_t)(end - pos) >= n;
	}

	// On failure the output keeps its old value, as in the two wider integer reads below.
	const u8* Read(const u8* pos, const u8* end, u8& out)
	{
		if (!Fits(pos, end, 1))
			return nullptr;
		out = *pos;
		return pos + 1;
	}

	const u8* Read(const u8* pos, const u8* end, u16& out)
	{
		if (!Fits(pos, end, 2))
			return nullptr;
		out = read_be16(pos);
		return pos + 2;
	}

	const u8* Read(const u8* pos, const u8* end, u32& out)
	{
		if (!Fits(pos, end, 4))
			return nullptr;
		out = read_be32(pos);
		return pos + 4;
	}

	const u8* Read(const u8* pos, const u8* end, CStr8& out) { return out.Deserialize(pos, end); }
	const u8* Read(const u8* pos, const u8* end, CStrW& out) { return out.Deserialize(pos, end); }

	std::string Text(u8 value) { return std::to_string((unsigned)value); }
	std::string Text(u16 value) { return std::to_string((unsigned)value); }
	std::string Text(u32 value) { return std::to_string(value); }
	// Hashes are raw bytes, and a peer may send anything: text that is not
	// plain printable ASCII is shown in hexadecimal so the log line survives.
	std::string Text(const CStr8& value)
	{
		// Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
		// is unsigned they fail the second. One such byte puts the whole string in hexadecimal.
		for (char c : value)
			if (c < 0x20 || c > 0x7E)
				return "0x" + Hexify(value);
		return value;
	}
	// Names and chat come from peers too: a control character is written as
	// an escape, never raw into the log line.
	std::string Text(const CStrW& value)
	{
		return CStrW(LogEscapedText(value)).ToUTF8();
	}
}

//-----------------------------------------------------------------------------

std::string CAuthenticateMessage::ToString() const
{
	// CNetHost::SendMessage logs this text for what it sends, so the password must stay out of it.
	return "CAuthenticateMessage { m_GUID: " + NetWire::Text(m_GUID) + ", m_Name: " + NetWire::Text(m_Name) + ", m_Password: [hidden] }";
}

size_t CPlayerAssignmentMessage::GetSerializedLength() const
{
	size_t length = CNetMessage::GetSerializedLength();
	// The added 1 is the player ID byte that Serialize writes after the two strings.
	for (const S_m_Hosts& host : m_Hosts)
		length += host.m_GUID.GetSerializedLength() + host.m_Name.GetSerializedLength() + 1;
	return length;
}

// No entry count is written; the reader relies on the header's length to know where the list ends.
// The field order must stay the same as in Deserialize.
u8* CPlayerAssignmentMessage::Serialize(u8* buffer) const
{
	u8* pos = CNetMessage::Serialize(buffer);
	for (const S_m_Hosts& host : m_Hosts)
	{
		pos = host.m_GUID.Serialize(pos);
		pos = host.m_Name.Serialize(pos);
		*pos++ = host.m_PlayerID;
	}
	return pos;
}

const u8* CPlayerAssignmentMessage::Deserialize(const u8* start, const u8* end)
{
	const u8* pos = CNetMessage::Deserialize(start, end);
	if (!pos)
		return nullptr;
	m_Hosts.clear();
	// A packet with only a header gives an empty list. Entries must end exactly at the packet's
	// end: leftover bytes are taken as another entry, and if that one is cut short the whole
	// message fails.
	while (pos != end)
	{
		S_m_Hosts host;
		pos = NetWire::Read(pos, end, host.m_GUID);
		// String reads pass the position on without the Fits test, so a null from the previous
		// field is stopped here.
		pos = pos ? NetWire::Read(pos, end, host.m_Name) : nullptr;
		pos = pos ? NetWire::Read(pos, end, host.m_PlayerID) : nullptr;
		if (!pos)
			return nullptr;
		m_Hosts.push_back(host);
	}
	return pos;
}

std::string CPlayerAssignmentMessage::ToString() const
{
	std::string hosts;
	for (const S_m_Hosts& host : m_Hosts)
		hosts += " { m_GUID: " + NetWire::Text(host.m_GUID) + ", m_Name: " + NetWire::Text(host.m_Name) + ", m_PlayerID: " + NetWire::Text(host.m_PlayerID) + " }, ";
	// The list's last separator is cut off.
	if (!hosts.empty())
		hosts.resize(hosts.size() - 2);
	return "CPlayerAssignmentMessage { m_Hosts: { " + hosts + " }";
}

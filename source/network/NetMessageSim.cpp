/*
 * Converts simulation commands and game setup values between script values and packet bytes.
 * Sending takes two passes over the same fields: GetSerializedLength counts the bytes, then
 * Serialize writes the base header and the body behind it, so the value must not change in
 * between. Receiving lets the base class check the header, then ReadBody runs the message's own
 * field list over the remaining bytes and turns a serializer error into null.
 */
#include "network/NetMessageSim.h"

#include <streambuf>

#include "kt/CStr.h"
#include "kt/Errors.h"
#include "network/NetSerializer.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/serialization/StdDeserializer.h"

namespace
{
	// Reads a packet's bytes in place: the deserializer wants a stream, and a
	// copy of every packet would be waste.
	class CMemoryStreamBuf : public std::streambuf
	{
	public:
		CMemoryStreamBuf(const u8* start, const u8* end)
		{
			char* s = (char*)const_cast<u8*>(start);
			// The get area is exactly the given range and no underflow is overridden, so reading
			// past it gives end of file. In a 40-byte message the body starts after the 3-byte
			// header, leaving 37 readable bytes.
			setg(s, s, s + (end - start));
		}
	};


	// Used for both counting and writing, so the two passes cannot differ in field order. The
	// reading lambda in CSimulationMessage::Deserialize repeats this order by hand and must be
	// changed along with it.
	template<typename S>
	void WriteCommand(S& serializer, u32 client, i32 player, u32 turn, const CScriptValRooted& data)
	{
		serializer.NumberU32_Unbounded("client", client);
		serializer.NumberI32_Unbounded("player", player);
		serializer.NumberU32_Unbounded("turn", turn);
		serializer.ScriptVal("command", data);
	}

	// Reads the serializer's fields from the rest of the packet: the end of
	// the packet, or null when the header failed (pos null) or any field
	// could not be read.
	template<typename F>
	const u8* ReadBody(ScriptInterface& scriptInterface, const u8* pos, const u8* end, F readFields)
	{
		if (!pos)
			return nullptr;
		CMemoryStreamBuf buf(pos, end);
		std::istream stream(&buf);
		try
		{
			ScriptInterface::Request rq(scriptInterface);
			CStdDeserializer deserializer(scriptInterface, stream);
			readFields(deserializer);
		}
		catch (const KTERROR&)
		{
			// Fields read before the error keep their new values, so a message that failed here is
			// partly overwritten. Exceptions of other types pass through to the caller.
			return nullptr;
		}
		return end;
	}

	// The text goes into a log line, which is cut at about a thousand
	// characters; the value came from a peer, whose few bytes may stand for
	// an unbounded text.
	const size_t MAX_VALUE_TEXT = 1000;

	std::string ValueText(ScriptInterface& scriptInterface, const CScriptValRooted& value)
	{
		ScriptInterface::Request rq(scriptInterface);
		// The limit applies before the conversion to UTF-8, so text outside ASCII can yield more
		// than 1000 bytes.
		return CStrW(scriptInterface.ToBoundedString(value.get(), MAX_VALUE_TEXT)).ToUTF8();
	}
}

CSimulationMessage::CSimulationMessage(ScriptInterface& scriptInterface)
	: CNetMessage(NMT_SIMULATION_COMMAND), m_Client(0), m_Player(0), m_Turn(0), m_ScriptInterface(scriptInterface)
{
}

CSimulationMessage::CSimulationMessage(ScriptInterface& scriptInterface, u32 client, i32 player, u32 turn, JS::HandleValue data)
	: CNetMessage(NMT_SIMULATION_COMMAND), m_Client(client), m_Player(player), m_Turn(turn),
	  m_Data(scriptInterface.GetContext(), data), m_ScriptInterface(scriptInterface)
{
}

size_t CSimulationMessage::GetSerializedLength() const
{
	// Counting encodes the whole script value, so each call costs a full walk of it.
	CLengthBinarySerializer serializer(m_ScriptInterface);
	WriteCommand(serializer, m_Client, m_Player, m_Turn, m_Data);
	return CNetMessage::GetSerializedLength() + serializer.GetLength();
}

u8* CSimulationMessage::Serialize(u8* buffer) const
{
	CBufferBinarySerializer serializer(m_ScriptInterface, CNetMessage::Serialize(buffer));
	WriteCommand(serializer, m_Client, m_Player, m_Turn, m_Data);
	// Each Put moved the pointer on, so it now stands just past the last byte of the body.
	return serializer.GetBuffer();
}

const u8* CSimulationMessage::Deserialize(const u8* start, const u8* end)
{
	// Numbers are taken over their full range; the server compares client, player and turn with
	// the sender's own in IsRelayableCommand before relaying.
	return ReadBody(m_ScriptInterface, CNetMessage::Deserialize(start, end), end, [this](CStdDeserializer& deserializer) {
		deserializer.NumberU32_Unbounded("client", m_Client);
		deserializer.NumberI32_Unbounded("player", m_Player);
		deserializer.NumberU32_Unbounded("turn", m_Turn);
		deserializer.ScriptVal("command", m_Data);
	});
}

std::string CSimulationMessage::ToString() const
{
	return "CSimulationMessage { m_Client: " + std::to_string(m_Client) + ", m_Player: " + std::to_string(m_Player) +
		", m_Turn: " + std::to_string(m_Turn) + ", m_Data: " + ValueText(m_ScriptInterface, m_Data) + " }";
}

CGameSetupMessage::CGameSetupMessage(ScriptInterface& scriptInterface)
	: CNetMessage(NMT_GAME_SETUP), m_ScriptInterface(scriptInterface)
{
}

CGameSetupMessage::CGameSetupMessage(ScriptInterface& scriptInterface, JS::HandleValue data)
	: CNetMessage(NMT_GAME_SETUP), m_Data(scriptInterface.GetContext(), data), m_ScriptInterface(scriptInterface)
{
}

size_t CGameSetupMessage::GetSerializedLength() const
{
	CLengthBinarySerializer serializer(m_ScriptInterface);
	// The field name is shared with the command message but does not affect the bytes, as both Put
	// methods ignore it.
	serializer.ScriptVal("command", m_Data);
	return CNetMessage::GetSerializedLength() + serializer.GetLength();
}

u8* CGameSetupMessage::Serialize(u8* buffer) const
{
	CBufferBinarySerializer serializer(m_ScriptInterface, CNetMessage::Serialize(buffer));
	serializer.ScriptVal("command", m_Data);
	return serializer.GetBuffer();
}

const u8* CGameSetupMessage::Deserialize(const u8* start, const u8* end)
{
	return ReadBody(m_ScriptInterface, CNetMessage::Deserialize(start, end), end, [this](CStdDeserializer& deserializer) {
		deserializer.ScriptVal("command", m_Data);
	});
}

std::string CGameSetupMessage::ToString() const
{
	return "CGameSetupMessage { m_Data: " + ValueText(m_ScriptInterface, m_Data) + " }";
}

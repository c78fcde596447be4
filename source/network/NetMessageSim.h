#ifndef INCLUDED_NETWORK_NETMESSAGESIM
#define INCLUDED_NETWORK_NETMESSAGESIM

// The two messages that carry script values. After the 3-byte header their
// fields are the simulation's binary serializer output (little-endian numbers
// and its script value encoding), so any value a command or the game setup
// can hold travels unchanged. Each message is bound to the script context in
// which its value lives: the simulation's on a client, the server worker's
// own on the server.
//
// Sizing or writing a value that the serializer cannot encode (a function)
// throws the serializer's error; the sender catches it and sends nothing.
// Reading stops at the first field that cannot be read, and the message then
// fails as a whole.

#include "network/NetMessage.h"
#include "scriptinterface/ScriptVal.h"

class CSimulationMessage : public CNetMessage
{
public:
	explicit CSimulationMessage(ScriptInterface& scriptInterface);
	CSimulationMessage(ScriptInterface& scriptInterface, u32 client, i32 player, u32 turn, JS::HandleValue data);

	size_t GetSerializedLength() const override;
	u8* Serialize(u8* buffer) const override;
	// Bytes after the value are ignored.
	const u8* Deserialize(const u8* start, const u8* end) override;
	std::string ToString() const override;

	u32 m_Client;
	i32 m_Player;
	u32 m_Turn;
	CScriptValRooted m_Data;

private:
	ScriptInterface& m_ScriptInterface;
};

class CGameSetupMessage : public CNetMessage
{
public:
	explicit CGameSetupMessage(ScriptInterface& scriptInterface);
	CGameSetupMessage(ScriptInterface& scriptInterface, JS::HandleValue data);

	size_t GetSerializedLength() const override;
	u8* Serialize(u8* buffer) const override;
	const u8* Deserialize(const u8* start, const u8* end) override;
	std::string ToString() const override;

	CScriptValRooted m_Data;

private:
	ScriptInterface& m_ScriptInterface;
};

#endif

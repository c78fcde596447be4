/*
 * Checks network messages as bytes and as text, without any connection. Spaced hex strings become
 * byte vectors through Bytes, Parse turns those into message objects, and Serialized turns a
 * message back into hex, so both directions can be compared as plain strings. Commands and game
 * setups carry script values, so the tests share one script interface from the fixture, along with
 * a logger whose text shows why something was refused. The later tests cover what may be sent at
 * all: which command values are acceptable, how large a packet may be, and what a message's log
 * text reveals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <enet/enet.h>

#include "kt/CLogger.h"
#include "lib/utf8.h"
#include "network/NetHost.h"
#include "network/NetMessageSim.h"
#include "network/NetMessages.h"
#include "network/NetTurnManager.h"
#include "network/tests/support/NetTestSetup.h"

class NetMessageTest : public testing::Test
{
protected:
	NetMessageTest()
		: m_Runtime(ScriptInterface::CreateRuntime()), m_Script(new ScriptInterface("Engine", "Test", m_Runtime))
	{
	}

	// Takes ownership of what the factory returns. Bytes the factory rejects give an empty
	// pointer, so a test must assert the result before dereferencing it.
	std::unique_ptr<CNetMessage> Parse(const std::vector<u8>& bytes)
	{
		return std::unique_ptr<CNetMessage>(CNetMessageFactory::CreateMessage(bytes.data(), bytes.size(), *m_Script));
	}

	// Serialize is given no buffer size, so it relies on GetSerializedLength being exact.
	// Comparing the returned end pointer with the end of the buffer checks that agreement for
	// every message that passes through here.
	static std::string Serialized(const CNetMessage& message)
	{
		std::vector<u8> out(message.GetSerializedLength());
		const u8* end = message.Serialize(out.data());
		EXPECT_EQ(out.data() + out.size(), end) << "Serialize wrote a different length than GetSerializedLength";
		return HexBytes(out.data(), out.size());
	}

	// Evaluates a script expression and returns its result rooted, so the value outlives the
	// request and the local root, which both end here. A script that fails marks the test as
	// failed but does not stop it.
	CScriptValRooted Value(const char* code)
	{
		ScriptInterface::Request rq(*m_Script);
		JS::RootedValue v(rq.cx);
		EXPECT_TRUE(m_Script->Eval(code, &v)) << code;
		return CScriptValRooted(rq.cx, v);
	}

	std::string Log() { return utf8_from_wstring(m_Logger.GetOutput()); }

	TestLogger m_Logger;
	// Declared before m_Script because the constructor passes it to the new interface; members are
	// destroyed in reverse, so the interface goes first.
	std::shared_ptr<ScriptRuntime> m_Runtime;
	std::unique_ptr<ScriptInterface> m_Script;
};

TEST_F(NetMessageTest, WellFormedPacketsParseAndReserialiseToTheSameBytes)
{
	struct Case
	{
		// Also the expected output, compared as text with HexBytes, so it needs upper-case pairs
		// separated by single spaces.
		const char* bytes;
		NetMessageType type;
		const char* text;
	};
	// A packet is one type byte, a two-byte size that counts the three header bytes too, then the
	// body, high byte first in these messages. In 0B 00 09 00 00 00 0C 01 F4 the type is 11, the
	// size 9, the turn 0x0C = 12 and the turn length 0x01F4 = 500.
	const Case cases[] = {
		{ "0A 00 03", NMT_GAME_START, "CGameStartMessage {  }" },
		{ "09 00 03", NMT_LOADED_GAME, "CLoadedGameMessage {  }" },
		{ "0B 00 09 00 00 00 0C 01 F4", NMT_END_COMMAND_BATCH, "CEndCommandBatchMessage { m_Turn: 12, m_TurnLength: 500 }" },
		{ "01 00 0F 4B 74 01 3F 01 01 00 04 01 01 00 04", NMT_SERVER_HANDSHAKE,
			"CSrvHandshakeMessage { m_Magic: 1265893695, m_ProtocolVersion: 16842756, m_SoftwareVersion: 16842756 }" },
		{ "02 00 0F 4B 63 01 21 01 01 00 04 01 01 00 04", NMT_CLIENT_HANDSHAKE,
			"CCliHandshakeMessage { m_MagicResponse: 1264779553, m_ProtocolVersion: 16842756, m_SoftwareVersion: 16842756 }" },
		// A wide string "Ab" is 00 41 00 62 00 00; an 8-bit one 00 00 00 02 41 62.
		{ "03 00 11 01 01 00 04 00 00 00 00 00 41 00 62 00 00", NMT_SERVER_HANDSHAKE_RESPONSE,
			"CSrvHandshakeResponseMessage { m_UseProtocolVersion: 16842756, m_Flags: 0, m_Message: Ab }" },
		{ "05 00 0F 00 00 00 00 00 02 00 4F 00 4B 00 00", NMT_AUTHENTICATE_RESULT,
			"CAuthenticateResultMessage { m_Code: 0, m_HostID: 2, m_Message: OK }" },
		{ "06 00 0F 00 00 00 02 41 62 00 41 00 62 00 00", NMT_CHAT, "CChatMessage { m_GUID: Ab, m_Message: Ab }" },
		{ "08 00 03", NMT_PLAYER_ASSIGNMENT, "CPlayerAssignmentMessage { m_Hosts: {  }" },
		{ "08 00 10 00 00 00 02 41 62 00 41 00 62 00 00 FF", NMT_PLAYER_ASSIGNMENT,
			"CPlayerAssignmentMessage { m_Hosts: {  { m_GUID: Ab, m_Name: Ab, m_PlayerID: 255 } }" },
		{ "0C 00 0D 00 00 00 05 00 00 00 02 01 02", NMT_SYNC_CHECK, "CSyncCheckMessage { m_Turn: 5, m_Hash: 0x0102 }" },
		{ "0D 00 0B 00 00 00 05 00 00 00 00", NMT_SYNC_ERROR, "CSyncErrorMessage { m_Turn: 5, m_HashExpected:  }" },
	};
	for (const Case& c : cases)
	{
		std::unique_ptr<CNetMessage> message = Parse(Bytes(c.bytes));
		ASSERT_TRUE(message) << c.bytes << "\n" << Log();
		EXPECT_EQ(c.type, message->GetType()) << c.bytes;
		EXPECT_EQ(c.text, message->ToString()) << c.bytes;
		// Writing the parsed message again shows that no field was lost or altered, including any
		// that the text leaves out.
		EXPECT_EQ(c.bytes, Serialized(*message)) << c.bytes;
	}
	EXPECT_EQ(std::string::npos, Log().find("ERROR")) << Log();
}

TEST_F(NetMessageTest, MalformedPacketsYieldNoMessage)
{
	struct Case
	{
		const char* name;
		const char* bytes;
		// The error logged.
		const char* error;
	};
	// From the unterminated string on, the size bytes match the real length, so the header check
	// passes and the body reader has to notice the fault. For example, 0B 00 07 00 00 00 0C really
	// is 7 bytes long, but it stops after the turn, where two bytes of turn length should follow.
	const Case cases[] = {
		{ "shorter than a header", "0B 00", "CNetMessage: Corrupt packet (smaller than header)" },
		{ "size byte too large", "0B 00 0A 00 00 00 0C 01 F4", "CNetMessage: Corrupt packet (incorrect size)" },
		{ "size byte too small", "0B 00 08 00 00 00 0C 01 F4", "CNetMessage: Corrupt packet (incorrect size)" },
		{ "type 31", "1F 00 03", "CNetMessageFactory::CreateMessage(): Unknown message type '31' received" },
		{ "type 0", "00 00 03", "CNetMessageFactory::CreateMessage(): Unknown message type '0' received" },
		{ "unterminated wide string", "06 00 0B 00 00 00 00 00 41 00 62", "CNetMessageFactory::CreateMessage(): the body of a message of type 6 and size 11 does not read" },
		{ "ends inside a number", "0B 00 07 00 00 00 0C", "CNetMessageFactory::CreateMessage(): the body of a message of type 11 and size 7 does not read" },
		{ "8-bit string longer than the packet", "0C 00 0B 00 00 00 05 FF FF FF FF", "CNetMessageFactory::CreateMessage(): the body of a message of type 12 and size 11 does not read" },
		{ "assignment entry cut short", "08 00 0C 00 00 00 02 41 62 00 41 00", "CNetMessageFactory::CreateMessage(): the body of a message of type 8 and size 12 does not read" },
		{ "assignment entry without its slot", "08 00 0F 00 00 00 02 41 62 00 41 00 62 00 00", "CNetMessageFactory::CreateMessage(): the body of a message of type 8 and size 15 does not read" },
		{ "command ends inside the turn", "0E 00 0D 02 00 00 00 01 00 00 00 0C 00", "CNetMessageFactory::CreateMessage(): the body of a message of type 14 and size 13 does not read" },
		{ "command without its value", "0E 00 0F 02 00 00 00 01 00 00 00 0C 00 00 00", "CNetMessageFactory::CreateMessage(): the body of a message of type 14 and size 15 does not read" },
		{ "command value of a bad type", "0E 00 10 02 00 00 00 01 00 00 00 0C 00 00 00 09", "CNetMessageFactory::CreateMessage(): the body of a message of type 14 and size 16 does not read" },
		{ "game setup with a string cut short", "07 00 09 04 05 00 00 00 41", "CNetMessageFactory::CreateMessage(): the body of a message of type 7 and size 9 does not read" },
	};
	for (const Case& c : cases)
	{
		// A fresh logger for each case, so that an error logged by an earlier row cannot satisfy
		// the search below.
		TestLogger logger;
		EXPECT_FALSE(Parse(Bytes(c.bytes))) << c.name;
		const std::string log = utf8_from_wstring(logger.GetOutput());
		EXPECT_NE(std::string::npos, log.find(c.error)) << c.name << ": " << log;
	}
}

TEST_F(NetMessageTest, SimulationCommandRoundTrip)
{
	CScriptValRooted data = Value("({ type: 'walk', name: 'Ab' })");
	ScriptInterface::Request rq(*m_Script);
	CSimulationMessage command(*m_Script, 2, 1, 12, data.get());
	const std::string bytes = Serialized(command);
	// The header, then the serializer's little-endian fields.
	EXPECT_EQ(0u, bytes.find("0E 00 ")) << bytes;
	// Each byte takes three characters in the hex text, so position 9 is byte 3, the first after
	// the header. Client 2, player 1 and turn 12 follow, four bytes each.
	EXPECT_EQ(9u, bytes.find("02 00 00 00 01 00 00 00 0C 00 00 00")) << bytes;

	std::unique_ptr<CNetMessage> parsed = Parse(Bytes(bytes));
	ASSERT_TRUE(parsed) << Log();
	// The cast is unchecked: it holds only because type byte 0E makes the factory build this
	// class.
	const CSimulationMessage& back = static_cast<const CSimulationMessage&>(*parsed);
	EXPECT_EQ(2u, back.m_Client);
	EXPECT_EQ(1, back.m_Player);
	EXPECT_EQ(12u, back.m_Turn);
	EXPECT_EQ("{\"type\":\"walk\",\"name\":\"Ab\"}", m_Script->StringifyJSON(back.m_Data.get()));
	EXPECT_EQ("CSimulationMessage { m_Client: 2, m_Player: 1, m_Turn: 12, m_Data: ({type:\"walk\", name:\"Ab\"}) }", back.ToString());

	// Player -1 travels as FF FF FF FF and reads back as -1.
	CSimulationMessage noPlayer(*m_Script, 2, -1, 12, data.get());
	const std::string noPlayerBytes = Serialized(noPlayer);
	// The player follows the three header bytes and the four of the client, so it starts at byte
	// 7, character 21.
	EXPECT_EQ(21u, noPlayerBytes.find("FF FF FF FF")) << noPlayerBytes;
	std::unique_ptr<CNetMessage> parsedNoPlayer = Parse(Bytes(noPlayerBytes));
	ASSERT_TRUE(parsedNoPlayer);
	EXPECT_EQ(-1, static_cast<const CSimulationMessage&>(*parsedNoPlayer).m_Player);
}

TEST_F(NetMessageTest, NaNPayloadInACommandStaysANumber)
{
	// A double whose bits are a NaN with a payload that, taken as a script
	// value, would be an object pointer.
	std::unique_ptr<CNetMessage> parsed = Parse(Bytes("0E 00 18 08 00 00 00 01 00 00 00 03 00 00 00 06 00 40 00 FF FF FF FF FF"));
	ASSERT_TRUE(parsed) << Log();
	const CSimulationMessage& command = static_cast<const CSimulationMessage&>(*parsed);
	ScriptInterface::Request rq(*m_Script);
	// Script values keep their type in the bit patterns of NaNs. The eight bytes, low byte first,
	// form 0xFFFFFFFFFF004000; stored unchanged, that could pass for another type, so the reader
	// has to yield an ordinary NaN.
	EXPECT_TRUE(command.m_Data.get().isDouble());
	EXPECT_TRUE(std::isnan(command.m_Data.get().toDouble()));
	EXPECT_EQ("CSimulationMessage { m_Client: 8, m_Player: 1, m_Turn: 3, m_Data: NaN }", command.ToString());
}

// What an acceptable command costs every machine (its replay's JSON, the
// walks over it) is a small multiple of what it costs on the wire, and its
// JSON reads back as the value that ran; a value that makes a few bytes stand
// for far more is refused.
TEST_F(NetMessageTest, AnAcceptableCommandCostsASmallMultipleOfItsBytes)
{
	// JSON has no references, so a shared array is written out in full at each use: e takes 21001
	// characters, which is accepted twice but not three times. Holes are written as null, so the
	// array with only its first element and element 1048572 set would print 1048571 of them. NaN
	// and Infinity would also turn into null, and are refused; undefined elements do so too, yet
	// are accepted.
	const struct
	{
		const char* code;
		bool acceptable;
	} cases[] = {
		{ "({ type: 'walk', entities: [17, 18, 19], x: 100.5, z: -0.25 })", true },
		{ "({ type: 'count', s: '\\u0001\"'.repeat(5000) })", true },
		{ "new Array(5000).fill(undefined)", true },
		{ "new Array(5000).fill(null)", true },
		{ "new Array(3000).fill([])", true },
		{ "var e = new Array(3000).fill(1e-300); ({ a: e, b: e })", true },
		{ "var e = new Array(3000).fill(1e-300); [e, e, e]", false },
		{ "var a = [1]; a[1048572] = 1; ({ type: 'echo', x: a })", false },
		{ "var a = []; a.length = 60000; a", false },
		{ "({ type: 'count', amount: NaN })", false },
		{ "[Infinity]", false },
	};
	for (const auto& c : cases)
	{
		CScriptValRooted value = Value(c.code);
		ScriptInterface::Request rq(*m_Script);
		EXPECT_EQ(c.acceptable, IsAcceptableCommandValue(*m_Script, value.get())) << c.code;
		if (!c.acceptable)
			continue;
		const size_t bytes = CSimulationMessage(*m_Script, 1, 1, 3, value.get()).GetSerializedLength();
		const std::string json = m_Script->StringifyJSON(value.get(), false);
		// The 5000 nulls take 25001 characters of JSON (20000 for the words, 4999 commas, 2
		// brackets), so that message must be at least 3126 bytes long to pass.
		EXPECT_LE(json.size(), 8 * bytes) << c.code;
		// Compares JSON text with JSON text, so an undefined element that became null counts as
		// equal.
		EXPECT_EQ(json, m_Script->StringifyJSON(m_Script->ParseJSON(json).get(), false)) << c.code;
	}
}

// The length comparison itself happens inside Serialized. The nested objects, array and fraction
// give the length count and the writer several kinds of value to agree on.
TEST_F(NetMessageTest, GameSetupLengthMatchesWhatIsWritten)
{
	CScriptValRooted data = Value("({ map: 'Oasis', players: [{ name: 'a', civ: 'x' }, { name: 'b', ai: { level: 3 } }], ratio: 0.5 })");
	ScriptInterface::Request rq(*m_Script);
	CGameSetupMessage setup(*m_Script, data.get());
	const std::string bytes = Serialized(setup);
	std::unique_ptr<CNetMessage> parsed = Parse(Bytes(bytes));
	ASSERT_TRUE(parsed) << Log();
	// Script objects are compared through their JSON, since the parsed data is a separate object.
	EXPECT_EQ(m_Script->StringifyJSON(data.get()), m_Script->StringifyJSON(static_cast<CGameSetupMessage&>(*parsed).m_Data.get()));
	EXPECT_EQ(bytes, Serialized(*parsed));
}

TEST_F(NetMessageTest, SenderRefusesWhatCannotTravel)
{
	// Over the size field's limit: it would arrive with a wrapped size.
	CChatMessage big;
	big.m_Message = std::wstring(40000, L'x');
	// 3 bytes of header, 4 for the length of the empty GUID, 2 for each of the 40000 characters
	// and 2 for the terminator. In a 16-bit size field, 80009 would wrap to 14473.
	EXPECT_EQ(80009u, big.GetSerializedLength());
	EXPECT_EQ(nullptr, CNetHost::CreatePacket(&big));
	EXPECT_NE(std::string::npos, Log().find("is too large to send")) << Log();

	// The largest message that fits is sent.
	CChatMessage fits;
	// The same fixed parts are taken off the limit: 65526 / 2 = 32763 characters, which fills the
	// packet to exactly 65535 bytes.
	fits.m_Message = std::wstring((65535 - 3 - 4 - 2) / 2, L'x');
	EXPECT_EQ(65535u, fits.GetSerializedLength());
	ENetPacket* packet = CNetHost::CreatePacket(&fits);
	ASSERT_NE(nullptr, packet);
	EXPECT_EQ(65535u, packet->dataLength);
	// The packet was never handed to ENet for sending, so the test still owns it and must free it.
	enet_packet_destroy(packet);

	// A function cannot be serialized: refused, not thrown at the caller.
	CScriptValRooted fn = Value("({ f: function() {} })");
	ScriptInterface::Request rq(*m_Script);
	CSimulationMessage command(*m_Script, 1, 1, 2, fn.get());
	EXPECT_EQ(nullptr, CNetHost::CreatePacket(&command));
	EXPECT_NE(std::string::npos, Log().find("Failed to serialize message")) << Log();
}

TEST_F(NetMessageTest, PasswordNeverAppearsInTheLogText)
{
	CAuthenticateMessage auth;
	auth.m_GUID = "0123456789ABCDEF";
	auth.m_Name = L"alice";
	auth.m_Password = L"hunter2";
	const std::string text = auth.ToString();
	EXPECT_EQ(std::string::npos, text.find("hunter2")) << text;
	// Finding the name shows that the fields really are printed, so the missing password is not
	// just the result of empty text.
	EXPECT_NE(std::string::npos, text.find("alice")) << text;

	// Still on the wire, and read back.
	std::vector<u8> bytes(auth.GetSerializedLength());
	auth.Serialize(bytes.data());
	std::unique_ptr<CNetMessage> parsed = Parse(bytes);
	ASSERT_TRUE(parsed);
	EXPECT_EQ(L"hunter2", static_cast<CAuthenticateMessage&>(*parsed).m_Password);
}

TEST_F(NetMessageTest, BareMessageText)
{
	EXPECT_EQ("MESSAGE_TYPE_NONE { Undefined Message }", CNetMessage().ToString());
	// 42 has no message name, so the text falls back to the bare number.
	EXPECT_EQ("Unknown Message 42", CNetMessage((NetMessageType)42).ToString());
}

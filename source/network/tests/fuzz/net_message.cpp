// Feeds arbitrary packets to the network message factory, as a peer would:
// every result must re-serialise within its own stated length, its text must
// stay within a small multiple of the packet, also when cut far shorter than
// its strings, and nothing may read outside the packet. The script engine
// keeps pointers where the leak checker cannot see them: run with
// -detect_leaks=0.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "lib/tests/fuzz/FuzzSupport.h"
#include "network/NetMessage.h"
#include "network/NetMessageSim.h"
#include "network/NetMessages.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	std::shared_ptr<ScriptRuntime> g_Runtime;
	ScriptInterface* g_ScriptInterface;

	// The engine must be gone before its library's own statics are.
	void ShutDown()
	{
		delete g_ScriptInterface;
		g_ScriptInterface = nullptr;
		g_Runtime.reset();
		ScriptInterface::ShutDown();
	}

	std::string Bytes(const CNetMessage& message)
	{
		std::string bytes(message.GetSerializedLength(), '\0');
		message.Serialize(reinterpret_cast<u8*>(&bytes[0]));
		return bytes;
	}

	// A seed the factory would refuse reaches nothing past the header.
	void Seed(const std::string& name, const CNetMessage& message)
	{
		const std::string bytes = Bytes(message);
		std::unique_ptr<CNetMessage> back(CNetMessageFactory::CreateMessage(bytes.data(), bytes.size(), *g_ScriptInterface));
		if (!back || back->GetType() != message.GetType() || Bytes(*back) != bytes)
			abort();
		fuzz_WriteSeed(name, bytes);
	}

	JS::Value Value(const char* code)
	{
		ScriptInterface::Request rq(*g_ScriptInterface);
		JS::RootedValue value(rq.cx);
		if (!g_ScriptInterface->Eval(code, &value))
			abort();
		return value;
	}

	// One message of every type that travels, as a session sends them,
	// written by the messages' own serialisers.
	void WriteSeeds()
	{
		CSrvHandshakeMessage serverHandshake;
		serverHandshake.m_Magic = PS_PROTOCOL_MAGIC;
		serverHandshake.m_ProtocolVersion = PS_PROTOCOL_VERSION;
		serverHandshake.m_SoftwareVersion = PS_PROTOCOL_VERSION;
		Seed("server_handshake", serverHandshake);

		CCliHandshakeMessage clientHandshake;
		clientHandshake.m_MagicResponse = PS_PROTOCOL_MAGIC_RESPONSE;
		clientHandshake.m_ProtocolVersion = PS_PROTOCOL_VERSION;
		clientHandshake.m_SoftwareVersion = PS_PROTOCOL_VERSION;
		Seed("client_handshake", clientHandshake);

		CSrvHandshakeResponseMessage handshakeResponse;
		handshakeResponse.m_UseProtocolVersion = PS_PROTOCOL_VERSION;
		handshakeResponse.m_Flags = 0;
		handshakeResponse.m_Message = L"Welcome";
		Seed("server_handshake_response", handshakeResponse);

		CAuthenticateMessage authenticate;
		authenticate.m_GUID = "3F2A9C01D4E5B6A7";
		authenticate.m_Name = L"Ir\u00e8ne \u738b";
		authenticate.m_Password = L"open sesame";
		Seed("authenticate", authenticate);

		CAuthenticateResultMessage authenticateResult;
		authenticateResult.m_Code = 0;
		authenticateResult.m_HostID = 2;
		authenticateResult.m_Message = L"Logged in";
		Seed("authenticate_result", authenticateResult);

		CChatMessage chat;
		chat.m_GUID = "3F2A9C01D4E5B6A7";
		chat.m_Message = L"[color=\"255 0 0\"]attack\u2026[/color] the west hill";
		Seed("chat", chat);

		{
			ScriptInterface::Request rq(*g_ScriptInterface);
			JS::RootedValue attributes(rq.cx, Value(
				"({ mapType: 'scenario', map: 'twin_hills', settings: { PlayerData: [ { Name: 'Orlan', Civ: 'north', AI: 'testbot' }, "
				"{ Name: 'Mirel', Civ: 'south' } ], CircularMap: false, Seed: 1234567, StartingResources: 0.5 } })"));
			Seed("game_setup", CGameSetupMessage(*g_ScriptInterface, attributes));

			JS::RootedValue walk(rq.cx, Value("({ type: 'walk', entities: [6, 7, 8], x: 140.5, z: -3 })"));
			Seed("simulation_command_walk", CSimulationMessage(*g_ScriptInterface, 1, 1, 12, walk));
			JS::RootedValue shared(rq.cx, Value(
				"(function() { var ids = [11, 12]; return { type: 'attack', entities: ids, target: 5, again: ids, note: '\u00e9' }; })()"));
			Seed("simulation_command_attack", CSimulationMessage(*g_ScriptInterface, 2, 2, 13, shared));
			// Longer than the log line's bound: a string quoted to four times
			// its length, and a key of two-byte characters, which the engine
			// copies with memcpy, where ASan sees a copy past the room left.
			JS::RootedValue text(rq.cx, Value("({ ['\\u0101'.repeat(1200)]: 1, type: 'chat', text: '\\u0001'.repeat(1500) })"));
			Seed("simulation_command_long_strings", CSimulationMessage(*g_ScriptInterface, 1, 1, 14, text));
		}

		CPlayerAssignmentMessage assignment;
		assignment.m_Hosts.push_back({ "3F2A9C01D4E5B6A7", L"Orlan", 1 });
		assignment.m_Hosts.push_back({ "9B8C7D6E5F4A3B2C", L"Mirel", 2 });
		assignment.m_Hosts.push_back({ "0011223344556677", L"Observer", 255 });
		Seed("player_assignment", assignment);
		Seed("player_assignment_empty", CPlayerAssignmentMessage());

		Seed("loaded_game", CLoadedGameMessage());
		Seed("game_start", CGameStartMessage());

		CEndCommandBatchMessage endBatch;
		endBatch.m_Turn = 12;
		endBatch.m_TurnLength = 200;
		Seed("end_command_batch", endBatch);

		// Hashes travel as the raw digest bytes.
		const std::string digest("\x9e\x00\x41\xff\x10\x7a\x80\x03\xc4\x5d\x00\x00\xee\x21\x6b\x90", 16);
		CSyncCheckMessage syncCheck;
		syncCheck.m_Turn = 20;
		syncCheck.m_Hash = digest;
		Seed("sync_check", syncCheck);

		CSyncErrorMessage syncError;
		syncError.m_Turn = 20;
		syncError.m_HashExpected = digest;
		Seed("sync_error", syncError);

		CPlayerNoticeMessage notice;
		notice.m_Notice = PLAYER_NOTICE_WAITING;
		notice.m_GUID = "0123456789ABCDEF";
		notice.m_Turn = 20;
		notice.m_Seconds = 12;
		Seed("player_notice", notice);
	}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	g_Runtime = ScriptInterface::CreateRuntime();
	g_ScriptInterface = new ScriptInterface("Engine", "Fuzz", g_Runtime);
	atexit(&ShutDown);
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	ScriptInterface* scriptInterface = g_ScriptInterface;

	// A copy of exactly the packet's size, so that any read past it is caught.
	std::vector<uint8_t> packet(data, data + size);
	std::unique_ptr<CNetMessage> message(CNetMessageFactory::CreateMessage(packet.data(), packet.size(), *scriptInterface));
	if (!message)
		return 0;

	// Every message is logged as its text: a few bytes must never stand for
	// more than a small multiple of themselves (a chain of back-references
	// once doubled at each level).
	if (message->ToString().size() > 4096 + 8 * size)
		__builtin_trap();
	// And cut far shorter than any string of the packet: the text of a value
	// is cut before it is copied (under ASan, a copy of the whole string
	// past its room is a heap-buffer-overflow).
	const CScriptValRooted* value = nullptr;
	if (message->GetType() == NMT_SIMULATION_COMMAND)
		value = &static_cast<CSimulationMessage*>(message.get())->m_Data;
	else if (message->GetType() == NMT_GAME_SETUP)
		value = &static_cast<CGameSetupMessage*>(message.get())->m_Data;
	if (value)
	{
		ScriptInterface::Request rq(*scriptInterface);
		for (size_t bound : { 0, 3, 40 })
			if (scriptInterface->ToBoundedString(value->get(), bound).size() > bound + 3)
				__builtin_trap();
	}

	std::vector<u8> out(message->GetSerializedLength());
	u8* end = message->Serialize(out.data());
	if (end != out.data() + out.size())
		__builtin_trap();
	return 0;
}

// Feeds arbitrary packets to the network message factory, as a peer would:
// every result must re-serialise within its own stated length, its text must
// stay within a small multiple of the packet, and nothing may read outside
// the packet. The script engine keeps pointers where the leak checker cannot
// see them: run with -detect_leaks=0.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "lib/timer.h"
#include "network/NetMessage.h"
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
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	// Rejections are logged, and log lines carry the time.
	timer_LatchStartTime();
	g_Runtime = ScriptInterface::CreateRuntime();
	g_ScriptInterface = new ScriptInterface("Engine", "Fuzz", g_Runtime);
	atexit(&ShutDown);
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
	std::vector<u8> out(message->GetSerializedLength());
	u8* end = message->Serialize(out.data());
	if (end != out.data() + out.size())
		__builtin_trap();
	return 0;
}

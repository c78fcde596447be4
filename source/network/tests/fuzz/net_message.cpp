// Feeds arbitrary packets to the network message factory, as a peer would:
// every result must re-serialise within its own stated length, and nothing
// may read outside the packet. The script engine lives for the whole run and
// its arenas look leaked at exit: run with -detect_leaks=0.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lib/timer.h"
#include "network/NetMessage.h"
#include "scriptinterface/ScriptEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// Rejections are logged, and log lines carry the time.
	static bool timerStarted = (timer_LatchStartTime(), true);
	(void)timerStarted;
	static std::shared_ptr<ScriptRuntime> runtime = ScriptInterface::CreateRuntime();
	static ScriptInterface* scriptInterface = new ScriptInterface("Engine", "Fuzz", runtime);

	// A copy of exactly the packet's size, so that any read past it is caught.
	std::vector<uint8_t> packet(data, data + size);
	std::unique_ptr<CNetMessage> message(CNetMessageFactory::CreateMessage(packet.data(), packet.size(), *scriptInterface));
	if (!message)
		return 0;

	message->ToString();
	std::vector<u8> out(message->GetSerializedLength());
	u8* end = message->Serialize(out.data());
	if (end != out.data() + out.size())
		__builtin_trap();
	return 0;
}

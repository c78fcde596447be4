// Replay logs ("commands.txt"), as a damaged or hostile file would hold them,
// re-run by the replay player: every damage is reported with its line and a
// failed result, never a crash.

#include <sstream>

#include "kt/Replay.h"
#include "main/tests/fuzz/MapFuzzSupport.h"

namespace
{
MapFuzzWorld g_World;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	if (fuzz_SeedFolder())
	{
		fuzz_Init();
		std::string log = "start {\"mapType\":\"scenario\",\"map\":\"twin_hills\",\"settings\":{\"PlayerData\":[{\"AI\":\"testbot\"},{}]}}\n";
		for (int turn = 0; turn < 3; ++turn)
			log += "turn " + std::to_string(turn) + " 200\ncmd 1 {\"type\":\"count\",\"entity\":6,\"amount\":1}\nend\n";
		fuzz_WriteSeed("commands.txt", log + "hash 00000000000000000000000000000000\n");
		_exit(0);
	}
	g_World.Init();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	g_World.Write("commands.txt", data, size);
	CReplayPlayer player;
	if (player.Load(g_World.m_Folder + "maps/commands.txt"))
	{
		std::ostringstream out;
		player.Replay(out);
	}
	return 0;
}

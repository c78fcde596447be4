// Replay logs ("commands.txt"), as a damaged or hostile file would hold them,
// re-run by the replay player: every damage is reported with its line and a
// failed result, never a crash.

#include <fstream>
#include <iterator>
#include <sstream>

#include "kt/Game.h"
#include "kt/Loader.h"
#include "kt/Replay.h"
#include "kt/Velmora.h"
#include "main/tests/fuzz/MapFuzzSupport.h"

namespace
{
MapFuzzWorld g_World;

struct SeedGame
{
	const char* name;
	const char* attributes;
	int turns;
	// Each turn's orders, as (player, command); the turn number replaces
	// "%d" where it stands.
	std::vector<std::pair<int, const char*>> orders;
};

int Replay(const std::string& log)
{
	g_World.Write("commands.txt", reinterpret_cast<const uint8_t*>(log.data()), log.size());
	CReplayPlayer player;
	if (!player.Load(g_World.m_Folder + "maps/commands.txt"))
		return -1;
	std::ostringstream out;
	return player.Replay(out);
}

// A short game played through the game session, so that the log is the
// replay logger's own, with the state hashes of its first turn (which the
// player checks) and of the end.
std::string Play(const SeedGame& seed)
{
	std::string path;
	{
		CGame game(true);
		g_Game = &game;
		path = static_cast<CReplayLogger&>(game.GetReplayLogger()).GetPath();
		CSimulation2& sim = *game.GetSimulation2();
		const ScriptInterface& scriptInterface = sim.GetScriptInterface();
		game.StartGame(scriptInterface.ParseJSON(seed.attributes));
		if (LDR_NonprogressiveLoad() != 0)
			abort();
		game.ReallyStartGame();
		for (int turn = 0; turn < seed.turns; ++turn)
		{
			for (const std::pair<int, const char*>& order : seed.orders)
			{
				char command[256];
				snprintf(command, sizeof(command), order.second, turn);
				game.SetPlayerID(order.first);
				game.PostCommand(scriptInterface.ParseJSON(command));
			}
			game.Update(0.2, false);
			if (turn == 0)
			{
				for (const bool quick : { true, false })
				{
					std::string hash;
					if (!sim.ComputeStateHash(hash, quick))
						abort();
					game.GetReplayLogger().Hash(hash, quick);
				}
			}
		}
		g_Game = nullptr;
	}
	std::ifstream in(path, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sample scenarios as the menu starts them (a person against the bot),
// two people giving every kind of order, an empty map, and the random map;
// then one log cut within a turn, as a crash leaves it.
void WriteSeeds()
{
	ktSetLogDir(Path(g_World.m_Folder + "logs/"));
	const std::vector<SeedGame> games = {
		{ "skirmish", "{\"mapType\":\"scenario\",\"map\":\"twin_hills\",\"settings\":{\"PlayerData\":[{\"Name\":\"Player\"},"
			"{\"Name\":\"Computer\",\"AI\":\"skirmishbot\"}]}}", 4,
			{ { 1, "{\"type\":\"walk\",\"entities\":[6,7,8,9],\"x\":1%d,\"z\":150}" } } },
		{ "orders", "{\"mapType\":\"scenario\",\"map\":\"twin_hills\",\"settings\":{\"PlayerData\":[{\"Name\":\"Aldric\"},"
			"{\"Name\":\"Mirel\"}]}}", 5,
			{ { 1, "{\"type\":\"walk\",\"entities\":[17,18,19],\"x\":128,\"z\":%d}" },
				{ 2, "{\"type\":\"attack\",\"entities\":[23,24,25,26],\"target\":17}" },
				{ 1, "{\"type\":\"stop\",\"entities\":[20,21,22]}" },
				{ 2, "{\"type\":\"count\",\"entity\":10,\"amount\":%d,\"from\":\"seed\"}" },
				{ 1, "{\"type\":\"echo\"}" } } },
		{ "empty_map", "{\"mapType\":\"scenario\",\"map\":\"flat_fields\",\"settings\":{\"PlayerData\":[{\"Name\":\"Player\"}]}}", 2,
			{ { 1, "{\"type\":\"echo\"}" } } },
		{ "random_map", "{\"mapType\":\"random\",\"script\":\"meadow.js\",\"settings\":{\"Name\":\"Meadow\",\"Script\":\"meadow.js\","
			"\"Size\":128,\"Seed\":7,\"PlayerData\":[{\"Civ\":\"north\"},{\"Civ\":\"south\",\"AI\":\"testbot\"}]}}", 2, {} },
	};
	for (const SeedGame& game : games)
	{
		const std::string log = Play(game);
		// Each must replay whole, its checked hashes matching.
		if (Replay(log) != 0)
			abort();
		fuzz_WriteSeed(std::string(game.name) + ".txt", log);
		if (game.name == std::string("orders"))
			fuzz_WriteSeed("truncated.txt", log.substr(0, log.rfind("cmd ")));
	}
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	g_World.Init();
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	(void)Replay(std::string(reinterpret_cast<const char*>(data), size));
	return 0;
}

#include "simulation2/tests/SimTestSetup.h"

#include <fstream>
#include <sstream>

#include "lib/file/file_system.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tex/tex.h"
#include "lib/tex/tex_codec.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpAIManager.h"
#include "simulation2/components/ICmpCommandQueue.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "simulation2/tests/support/NeutralPathfinder.h"
#include "simulation2/components/ICmpTemplateManager.h"
#include "simulation2/system/CmpPtr.h"

namespace
{
	void WriteFile(const std::string& path, const std::string& text)
	{
		CreateDirectories(Path(path).Parent(), 0700);
		std::ofstream(path) << text;
	}

	std::string ReadFile(const std::string& path)
	{
		std::ifstream in(path, std::ios::binary);
		std::stringstream s;
		s << in.rdbuf();
		return s.str();
	}

	// Keeps "<player>:<command as JSON>" for every command pushed.
	class RecordingQueue : public ICmpCommandQueue
	{
	public:
		explicit RecordingQueue(ScriptInterface& si) : m_ScriptInterface(si) {}
		void Init(const CParamNode&) override {}
		void Deinit() override {}
		void Serialize(ISerializer&) override {}
		void Deserialize(const CParamNode&, IDeserializer&) override {}
		void PushLocalCommand(int player, const CScriptVal& cmd) override
		{
			m_Pushed.push_back(std::to_string(player) + ":" + m_ScriptInterface.StringifyJSON(cmd.get()));
		}
		void PostNetworkCommand(const CScriptVal&) override {}
		void FlushTurn(const std::vector<SimulationCommand>&) override {}

		ScriptInterface& m_ScriptInterface;
		std::vector<std::string> m_Pushed;
	};

	// A 3 x 2 map with two classes.
	class GridPathfinder : public NeutralPathfinder
	{
	public:
		GridPathfinder() { m_Grid = Grid<u16>(3, 2); m_Grid.m_DirtyID = 1; }
		std::map<std::string, u16> GetPassabilityClasses() override { return { { "default", 4 }, { "ship", 8 } }; }
	};
}

// The AI manager over the sample mod's components and test bot, with the
// test's own AIs in an overlay and a "screenshots/" folder of its own.
class AIManagerTest : public SimTest
{
protected:
	void Start()
	{
		MountOverlay();
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"screenshots/", Path(m_Temp.Get() + "/shots/")));
		ASSERT_TRUE(sim.LoadFixtureScripts());
		CParamNode noParam;
		sim.man.AddMockComponent(SYSTEM_ENTITY, IID_CommandQueue, queue);
		sim.man.AddMockComponent(SYSTEM_ENTITY, IID_Pathfinder, pathfinder);
		ASSERT_TRUE(sim.man.AddComponent(SYSTEM_ENTITY, sim.man.LookupCID("AIInterface"), noParam));
		ASSERT_TRUE(sim.man.AddComponent(SYSTEM_ENTITY, CID_AIManager, noParam));
		for (entity_id_t ent = 10; ent < 13; ++ent)
			ASSERT_EQ(ent, sim.man.AddEntity(L"unit", ent));
		test_ClearDisplayedErrors();
	}

	// The templates, one per broadcast, as the game's loading screen runs it.
	void LoadTemplates()
	{
		bool progressed = true;
		int total = 0, progress = 0;
		while (progressed)
		{
			progressed = false;
			sim.man.BroadcastMessage(CMessageProgressiveLoad(&progressed, &total, &progress));
		}
	}

	ICmpAIManager& AI()
	{
		return *static_cast<ICmpAIManager*>(sim.man.QueryInterface(SYSTEM_ENTITY, IID_AIManager));
	}

	// One turn as the simulation runs it, from the AI manager's side.
	void Turn()
	{
		AI().PushCommands();
		sim.man.BroadcastMessage(CMessageUpdate(CFixed::FromInt(1) / 5));
		AI().StartComputation();
	}

	TestSim sim;
	RecordingQueue queue{ sim.man.GetScriptInterface() };
	GridPathfinder pathfinder;
};

TEST_F(AIManagerTest, TestBotPlaysFromTheStateMapAndTemplates)
{
	// The application registers the image codecs at start-up.
	tex_codec_register_all();
	struct Unregister
	{
		~Unregister() { tex_codec_unregister_all(); }
	} unregister;
	Start();
	LoadTemplates();
	AI().AddPlayer(L"testbot", 2);
	AI().AddPlayer(L"testbot", 1);

	// The first turn has nothing computed yet.
	Turn();
	EXPECT_TRUE(queue.m_Pushed.empty());
	Turn();
	// The state of turn 1 (target: (turn + player) % 3 of the units) and
	// amount: 100 x player + templates + map cells (6) + target's count % 7.
	const size_t templates = static_cast<ICmpTemplateManager*>(sim.man.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager))
		->FindAllTemplates(false).size();
	ASSERT_EQ(2u, queue.m_Pushed.size());
	EXPECT_EQ("2:{\"type\":\"count\",\"entity\":10,\"amount\":" + std::to_string(200 + templates + 6 + 2) + ",\"from\":\"ai2\"}",
		queue.m_Pushed[0]);
	EXPECT_EQ("1:{\"type\":\"count\",\"entity\":12,\"amount\":" + std::to_string(100 + templates + 6 + 2) + ",\"from\":\"ai1\"}",
		queue.m_Pushed[1]);
	EXPECT_LT(0u, templates);

	// Commands are handed out once.
	AI().PushCommands();
	EXPECT_EQ(4u, queue.m_Pushed.size());
	AI().PushCommands();
	EXPECT_EQ(4u, queue.m_Pushed.size());
	AI().StartComputation();

	// The image: bottom row 0 and 127, top row 255 and 255.
	ASSERT_TRUE(sim.man.GetScriptInterface().Eval("Engine.QueryInterface(SYSTEM_ENTITY, IID_AIInterface).dumpImage = 'grey.png'; true"));
	Turn();
	Turn();
	const std::string file = ReadFile(m_Temp.Get() + "/shots/aidump/grey.png");
	ASSERT_FALSE(file.empty());
	std::shared_ptr<u8> buf(new u8[file.size()], std::default_delete<u8[]>());
	memcpy(buf.get(), file.data(), file.size());
	Tex t;
	ASSERT_EQ(INFO::OK, tex_decode(buf, file.size(), &t));
	ASSERT_EQ(2u, t.w);
	ASSERT_EQ(2u, t.h);
	ASSERT_EQ(8u, t.bpp);
	const u8* px = tex_get_data(&t);
	const bool bottomUp = (t.flags & TEX_BOTTOM_UP) != 0;
	const u8* bottom = px + (bottomUp ? 0 : 2);
	const u8* top = px + (bottomUp ? 2 : 0);
	EXPECT_EQ((std::vector<int>{ 0, 127, 255, 255 }), (std::vector<int>{ bottom[0], bottom[1], top[0], top[1] }));
	tex_free(&t);
}

TEST_F(AIManagerTest, StateAndEngineFunctionsOfTheAIs)
{
	WriteFile(m_Temp / "overlay/simulation/ai/probe/data.json", "{ \"constructor\": \"Probe\" }");
	WriteFile(m_Temp / "overlay/simulation/ai/probe/probe.js",
		"Engine.IncludeModule('probe');\n"
		"var g_Loads = (typeof g_Loads == 'undefined' ? 0 : g_Loads) + 1;\n"
		"function Probe(settings) { this.player = settings.player; }\n"
		"Probe.prototype.HandleMessage = function(state) {\n"
		"  Engine.PostCommand({ loads: g_Loads, classes: state.passabilityClasses, map: [state.map.width, state.map.height],\n"
		"    frozen: Object.isFrozen(state.map), random: Math.random() < 1 });\n"
		"  Engine.PostCommand({ second: this.player });\n"
		"  Engine.DumpImage('../escape.bmp', [1], 1, 1, 1);\n"
		"  Engine.DumpImage('sub/escape.bmp', [1], 1, 1, 1);\n"
		"  Engine.DumpImage('short.bmp', [1, 2], 1, 1, 1);\n"
		"  Engine.DumpImage('zero.bmp', [1], 1, 1, 0);\n"
		"  throw new Error('after posting');\n"
		"};\n");
	WriteFile(m_Temp / "overlay/simulation/ai/noctor/data.json", "{ \"name\": \"x\" }");
	WriteFile(m_Temp / "overlay/simulation/ai/noctor/a.js", "var x = 1;");
	Start();

	TestLogger logger;
	AI().AddPlayer(L"noctor", 4);
	AI().AddPlayer(L"missing", 5);
	EXPECT_NE(std::string::npos, LogText(logger).find("Failed to create AI player: simulation/ai/noctor/data.json: can't find constructor 'undefined'"));
	EXPECT_NE(std::string::npos, LogText(logger).find("Failed to create AI player: can't find simulation/ai/missing/data.json"));

	AI().AddPlayer(L"probe", 3);
	test_ClearDisplayedErrors();
	Turn();
	Turn();
	ASSERT_EQ(2u, queue.m_Pushed.size());
	EXPECT_EQ("3:{\"loads\":1,\"classes\":{\"pathfinderObstruction\":1,\"foundationObstruction\":2,\"default\":4,\"ship\":8},"
		"\"map\":[3,2],\"frozen\":false,\"random\":true}", queue.m_Pushed[0]);
	EXPECT_EQ("3:{\"second\":3}", queue.m_Pushed[1]);

	// Names leaving the dump folder are refused; bad data is reported.
	const std::string log = LogText(logger);
	EXPECT_NE(std::string::npos, log.find("DumpImage: invalid file name '../escape.bmp'"));
	EXPECT_NE(std::string::npos, log.find("DumpImage: invalid file name 'sub/escape.bmp'"));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"DumpImage: data size doesn't match w*h"));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"DumpImage: max must not be 0"));
	EXPECT_FALSE(std::ifstream(m_Temp.Get() + "/escape.bmp").good());
	EXPECT_FALSE(std::ifstream(m_Temp.Get() + "/shots/escape.bmp").good());
}

TEST_F(AIManagerTest, NoAIPlayersStillCapture)
{
	Start();
	for (int i = 0; i < 3; ++i)
		Turn();
	EXPECT_TRUE(queue.m_Pushed.empty());
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

// Math.random of every AI player draws from one rand48 sequence seeded with
// 1, in player order: a generator per player, another seed or a draw of the
// worker's in between changes the numbers posted.
TEST_F(AIManagerTest, AIPlayersShareOneRandomSequence)
{
	WriteFile(m_Temp / "overlay/simulation/ai/dice/data.json", "{ \"constructor\": \"Dice\" }");
	WriteFile(m_Temp / "overlay/simulation/ai/dice/dice.js",
		"function Dice() {}\n"
		"Dice.prototype.HandleMessage = function() { Engine.PostCommand(Math.random() * 2147483648); };\n");
	Start();
	AI().AddPlayer(L"dice", 1);
	AI().AddPlayer(L"dice", 2);
	for (int i = 0; i < 3; ++i)
		Turn();

	// x = (0x5DEECE66D x + 11) mod 2^48 from 0x1330E; each draw is x >> 17.
	u64 x = 0x1330E;
	std::vector<std::string> expected;
	for (int turn = 0; turn < 2; ++turn)
	{
		for (int player = 1; player <= 2; ++player)
		{
			x = (0x5DEECE66Dull * x + 11) & ((1ull << 48) - 1);
			expected.push_back(std::to_string(player) + ":" + std::to_string(x >> 17));
		}
	}
	EXPECT_EQ(expected, queue.m_Pushed);
}

// Every game makes the template manager first: a saved state holding the AI
// manager without it is damaged, and refused with an error instead of a
// failed check.
TEST_F(AIManagerTest, AStateWithoutTheTemplateManagerIsRefused)
{
	std::stringstream state;
	{
		TestSim alone(false);
		CParamNode noParam;
		ASSERT_TRUE(alone.man.AddComponent(SYSTEM_ENTITY, CID_AIManager, noParam));
		ASSERT_TRUE(alone.man.SerializeState(state));
	}
	test_ClearDisplayedErrors();
	TestLogger logger;
	TestSim loaded(false);
	// The component manager's loader throws what CSimulation2 reports.
	EXPECT_ANY_THROW(loaded.man.DeserializeState(state));
	EXPECT_NE(std::string::npos, LogText(logger).find("the AI manager without a template manager")) << LogText(logger);
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

// The skirmish bot's nearest-target search against a plain scan of every
// target: the same target (the first in the list of those at the least
// distance) for units among crowds with shared positions, ties, targets
// without a position and units without one.
TEST_F(AIManagerTest, SkirmishBotFindsTheNearestTargetAsAScanDoes)
{
	ScriptInterface si("Engine", "AI", ScriptInterface::CreateRuntime(16 * 1024 * 1024));
	ASSERT_TRUE(si.LoadGlobalScriptFile(Path(L"simulation/ai/skirmishbot/skirmishbot.js")));
	std::string mismatches;
	ASSERT_TRUE(si.Eval(
		"var seed = 7;"
		"function next(n) { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; }"
		"function scan(unit, targets) {"
		"  var best = null, bestDistance = Infinity;"
		"  for (var t of targets) { var d = Distance(unit, t); if (d < bestDistance) { best = t; bestDistance = d; } }"
		"  return best; }"
		"var bad = [];"
		"for (var round = 0; round < 60; ++round) {"
		"  var n = round < 5 ? round : 1 + next(400), spread = [4, 64, 512][round % 3];"
		"  var targets = [];"
		"  for (var i = 0; i < n; ++i) {"
		"    var t = { id: i, x: next(spread * 4) / 4, z: next(spread * 4) / 4 + next(65536) / 65536 * (round % 2) };"
		"    if (next(20) == 0) t.x = NaN;"
		"    targets.push(t); }"
		"  var nearest = new NearestTargets(targets);"
		"  for (var u = 0; u < 50; ++u) {"
		"    var unit = { x: next(spread * 8) / 4 - spread / 2, z: next(spread * 8) / 4 - spread / 2 };"
		"    if (u == 0) unit.z = Infinity;"
		"    var found = nearest.Find(unit), want = scan(unit, targets);"
		"    if (found !== want) bad.push(round + '/' + u + ': ' + (found && found.id) + ' not ' + (want && want.id)); } }"
		"bad.slice(0, 5).join('; ')",
		mismatches));
	EXPECT_EQ("", mismatches);
}

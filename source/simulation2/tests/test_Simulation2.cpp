#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/Velmora.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/utf8.h"
#include "maths/MD5.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpAIManager.h"
#include "simulation2/components/ICmpCommandQueue.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "simulation2/tests/support/NeutralPathfinder.h"
#include "simulation2/components/ICmpTest.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

namespace
{
	// gtest calls SetUp once before the first test and TearDown once after the last, so all tests
	// here share one start of the script engine instead of starting it per fixture.
	class SimulationScriptEnvironment : public testing::Environment
	{
	public:
		void SetUp() override { ScriptInterface::StartUp(); }
		void TearDown() override { ScriptInterface::ShutDown(); }
	};
	// Runs during static initialisation, before gtest starts its tests. gtest takes ownership of
	// the environment, so it must not be deleted here.
	testing::Environment* const g_Env = testing::AddGlobalTestEnvironment(new SimulationScriptEnvironment);

	// Writes the whole content, replacing a file that is already there, which the reload test
	// depends on. The search starts at index 1 so that the leading slash of an absolute path gives
	// no empty folder name: "/t/a/b.txt" makes "/t" and then "/t/a". A folder that already exists
	// makes mkdir fail, and that result is ignored on purpose of reuse.
	void WriteFile(const std::string& path, const std::string& content)
	{
		// Every folder of the path.
		for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
			mkdir(path.substr(0, slash).c_str(), 0700);
		// The stream is a temporary, so it is flushed and closed at the end of this statement and
		// the file is complete when the function returns.
		std::ofstream(path, std::ios::binary) << content;
	}

	// A missing file gives an empty string and no error, so a caller that needs the file to exist
	// has to test the result, as OutOfSyncDump does.
	std::string ReadFile(const std::string& path)
	{
		std::ifstream in(path, std::ios::binary);
		std::stringstream s;
		s << in.rdbuf();
		return s.str();
	}

	// Two lower-case digits per byte, high half first: byte 0xA7 becomes "a7", and a 16-byte hash
	// becomes 32 characters. Used so that failed comparisons print readable text.
	std::string Hex(const std::string& bytes)
	{
		static const char digits[] = "0123456789abcdef";
		std::string out;
		// The unsigned type matters: where char is signed, a byte from 0x80 up would be negative
		// and index before the start of the digits.
		for (unsigned char c : bytes)
		{
			out += digits[c >> 4];
			out += digits[c & 15];
		}
		return out;
	}

	// A small game: inheriting templates, script components that draw from
	// Math.random and hold cyclic and shared objects, native test components,
	// the five script system components and a ProcessCommand that changes
	// components, spawns and destroys entities.
	void WriteFixtureMod(const TempDir& dir)
	{
		const std::string mod = dir / "mod/";
		WriteFile(mod + "simulation/templates/base.xml",
			"<?xml version=\"1.0\"?>\n<Entity><Test2A/><TestScript1_Random><x>5</x></TestScript1_Random></Entity>\n");
		// The child overrides x, 5 in base, with 7 and takes Test2A from its parent. Position is
		// here because the quick hash looks at nothing else among the components.
		WriteFile(mod + "simulation/templates/unit.xml",
			"<?xml version=\"1.0\"?>\n<Entity parent=\"base\"><TestScript1_Random><x>7</x></TestScript1_Random>"
			"<Position><Anchor>upright</Anchor><Altitude>0</Altitude><Floating>false</Floating><TurnRate>6</TurnRate></Position></Entity>\n");
		// No script component at all, so this entity can be loaded even by a simulation that has
		// no scripts.
		WriteFile(mod + "simulation/templates/native.xml",
			"<?xml version=\"1.0\"?>\n<Entity><Test1A><x>3</x></Test1A><Test2A/></Entity>\n");

		// Creates IID_Timer and IID_EndGameManager, which System.js names at its top level; that
		// script would fail if it ran before this one.
		WriteFile(mod + "simulation/components/interfaces/Timer.js",
			"Engine.RegisterInterface(\"Timer\");\n"
			"Engine.RegisterInterface(\"EndGameManager\");\n");
		// The command may name an entity that is gone or whose Test1 component has no Command
		// method, so both are checked first. An entity id of 0 in destroy counts as false and
		// destroys nothing.
		WriteFile(mod + "simulation/helpers/Commands.js",
			"function ProcessCommand(player, cmd)\n"
			"{\n"
			"	var cmp = Engine.QueryInterface(cmd.entity, IID_Test1);\n"
			"	if (cmp && cmp.Command)\n"
			"		cmp.Command(player, cmd);\n"
			"	if (cmd.spawn)\n"
			"		Engine.AddEntity(\"unit\");\n"
			"	if (cmd.destroy)\n"
			"		Engine.DestroyEntity(cmd.destroy);\n"
			"}\n"
			"Engine.RegisterGlobal(\"ProcessCommand\", ProcessCommand);\n");
		// The unary plus turns the template's text into a number; without it the += in OnUpdate
		// would join strings. The history is cut to six entries, while last keeps the command
		// object itself, so objects that came in with commands end up in the saved state too.
		WriteFile(mod + "simulation/components/TestScript1_Random.js",
			"function TestScript1_Random() {}\n"
			"TestScript1_Random.prototype.Schema = \"<element name='x'><text/></element>\";\n"
			"TestScript1_Random.prototype.Init = function() {\n"
			"	this.x = +this.template.x;\n"
			"	this.cycle = { owner: this.entity };\n"
			"	this.cycle.self = this.cycle;\n"
			"	this.shared = [this.cycle, { again: this.cycle }];\n"
			"	this.history = [];\n"
			"};\n"
			"TestScript1_Random.prototype.OnUpdate = function(msg) {\n"
			"	var r = Math.random();\n"
			"	this.x += r * msg.turnLength;\n"
			"	this.history.push(Math.floor(r * 1000));\n"
			"	if (this.history.length > 6) this.history.shift();\n"
			"	this.cycle.n = (this.cycle.n || 0) + 1;\n"
			"};\n"
			"TestScript1_Random.prototype.Command = function(player, cmd) { this.x += cmd.amount; this.last = cmd; this.player = player; };\n"
			"TestScript1_Random.prototype.GetX = function() { return Math.floor(this.x); };\n"
			"Engine.RegisterComponentType(IID_Test1, \"TestScript1_Random\", TestScript1_Random);\n");
		// Timer sums the turn lengths, so its state depends on every turn. The other four types
		// share one constructor that draws a random number in Init, which means that building the
		// system entity already moves the generator.
		WriteFile(mod + "simulation/components/System.js",
			"function Timer() {}\n"
			"Timer.prototype.Init = function() { this.time = 0; this.turns = 0; };\n"
			"Timer.prototype.OnUpdate = function(msg) { this.time += msg.turnLength; ++this.turns; };\n"
			"Engine.RegisterComponentType(IID_Timer, \"Timer\", Timer);\n"
			"function Plain() {}\n"
			"Plain.prototype.Init = function() { this.seed = Math.random(); };\n"
			"Engine.RegisterComponentType(IID_AIInterface, \"AIInterface\", Plain);\n"
			"Engine.RegisterComponentType(IID_GuiInterface, \"GuiInterface\", Plain);\n"
			"Engine.RegisterComponentType(IID_PlayerManager, \"PlayerManager\", Plain);\n"
			"Engine.RegisterComponentType(IID_EndGameManager, \"EndGameManager\", Plain);\n");
	}
}

// gtest makes a new fixture object per test, so the temporary folder and the captured log start
// fresh each time. g_VFS is a global that SetUp fills and TearDown empties.
class Simulation2Test : public testing::Test
{
protected:
	void SetUp() override
	{
		CZezodoziz::Startup();
		WriteFixtureMod(m_Temp);
		g_VFS = CreateVfs(1024 * 1024);
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"cache/", Path(m_Temp / "cache/"), 0, 0));
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(m_Temp / "mod/"), 0, 0));
		test_ClearDisplayedErrors();
	}

	void TearDown() override
	{
		// TearDown runs before the fixture's members are destroyed, so the mounted file system is
		// let go while m_Temp still exists.
		g_VFS.reset();
		CZezodoziz::Terminate();
	}

	std::wstring Log() { return m_Logger.GetOutput(); }

	// Gives a simulation with scripts but no entities, the starting point for loading a state as
	// well as for a new game. The check is an EXPECT because gtest's ASSERT macros return nothing
	// and cannot be used in a function with a result.
	std::unique_ptr<CSimulation2> NewSimulation()
	{
		std::unique_ptr<CSimulation2> sim(new CSimulation2(nullptr, nullptr));
		EXPECT_TRUE(sim->LoadDefaultScripts()) << Log();
		return sim;
	}

	// A new game at turn 0: the system entity, two units, a native entity
	// and a local native one.
	std::unique_ptr<CSimulation2> NewGame()
	{
		std::unique_ptr<CSimulation2> sim = NewSimulation();
		// The first flag leaves out the script components of the system entity and the second the
		// AI manager, as ResetStateBuildsTheSystemEntity checks. The system entity takes id 1, so
		// the units below start at 2.
		sim->ResetState(false, true);
		EXPECT_EQ(2u, sim->AddEntity(L"unit"));
		EXPECT_EQ(3u, sim->AddEntity(L"unit"));
		EXPECT_EQ(4u, sim->AddEntity(L"native"));
		// Local: never saved, so it must not draw from the shared generator.
		EXPECT_EQ(FIRST_LOCAL_ENTITY, sim->AddLocalEntity(L"native"));
		return sim;
	}

	// The commands of one turn, the same for every run.
	std::vector<SimulationCommand> Commands(CSimulation2& sim, int turn)
	{
		// Depends on the turn number alone, so a run can stop at one turn and go on in another
		// simulation with the same input. The simulation is passed in because the command object
		// has to be made in the script interface that will use it.
		std::vector<SimulationCommand> commands;
		ScriptInterface& si = sim.GetScriptInterface();
		// Turn 5 gives entity 4, amount 5.5 and a spawn, for player 2. Turn 12 gives entity 2,
		// amount 12.5 and destroys entity 2, so the commands of turns 15 and 18 name an entity
		// that no longer exists.
		const std::string json = "{\"entity\": " + std::to_string(2 + turn % 3) + ", \"amount\": " +
			std::to_string(turn) + ".5, \"spawn\": " + (turn % 4 == 1 ? "true" : "false") +
			", \"destroy\": " + (turn == 12 ? "2" : "0") + "}";
		commands.emplace_back(turn % 2 + 1, si.ParseJSON(json));
		return commands;
	}

	// Runs turns [from, to) and gives the full hash after each.
	std::vector<std::string> Run(CSimulation2& sim, int from, int to)
	{
		// Element i is the hash after turn from + i, so results of runs with different starts have
		// to be compared with an offset.
		std::vector<std::string> hashes;
		for (int turn = from; turn < to; ++turn)
		{
			// 200 is the turn length in milliseconds. The checks do not stop the loop, so one bad
			// turn still leaves a list of full length to compare.
			EXPECT_TRUE(sim.Update(200, Commands(sim, turn)));
			std::string hash;
			EXPECT_TRUE(sim.ComputeStateHash(hash, false));
			EXPECT_EQ(16u, hash.size());
			hashes.push_back(Hex(hash));
		}
		return hashes;
	}

	TestLogger m_Logger;
	TempDir m_Temp;
};

// Plays 20 turns in one go, then the same turns with a save and load after the fifth, and expects
// equal hashes all along. A difference means that something which influences later turns is not in
// the saved state.
TEST_F(Simulation2Test, SaveLoadContinueEqualsAnUninterruptedRun)
{
	std::unique_ptr<CSimulation2> uninterrupted = NewGame();
	const std::vector<std::string> expected = Run(*uninterrupted, 0, 20);

	// The same commands give the same hashes.
	std::unique_ptr<CSimulation2> first = NewGame();
	// Stops after turns 0 to 4. The later part, from turn 5, still holds spawns at 5, 9, 13 and 17
	// and the destruction at 12, so entity ids are handed out and freed after the load.
	const std::vector<std::string> firstHashes = Run(*first, 0, 5);
	EXPECT_EQ(std::vector<std::string>(expected.begin(), expected.begin() + 5), firstHashes);
	// The state changes every turn (the generator at least).
	for (size_t i = 1; i < expected.size(); ++i)
		EXPECT_NE(expected[i - 1], expected[i]) << "turn " << i;

	std::stringstream saved;
	ASSERT_TRUE(first->SerializeState(saved));
	const std::string bytes = saved.str();

	// No ResetState here: the system entity and its components have to come out of the stream like
	// the rest.
	std::unique_ptr<CSimulation2> loaded = NewSimulation();
	std::istringstream in(bytes);
	ASSERT_TRUE(loaded->DeserializeState(in)) << Log();

	// Saving again gives the same bytes; the hash is the same as before.
	std::stringstream resaved;
	ASSERT_TRUE(loaded->SerializeState(resaved));
	EXPECT_EQ(bytes, resaved.str());
	std::string hash;
	ASSERT_TRUE(loaded->ComputeStateHash(hash, false));
	// Index 4 is the hash after the fifth turn, the moment at which the state was saved.
	EXPECT_EQ(expected[4], Hex(hash));

	// The cycle and the sharing came back as such.
	ScriptInterface& si = loaded->GetScriptInterface();
	bool ok = false;
	// The === operator compares identity, so a loader that made equal copies of the object instead
	// of restoring the references would fail here.
	EXPECT_TRUE(si.Eval("(function() { var c = Engine.QueryInterface(3, IID_Test1);"
		" return c.cycle.self === c.cycle && c.shared[0] === c.cycle && c.shared[1].again === c.cycle; })()", ok));
	EXPECT_TRUE(ok);

	const std::vector<std::string> continued = Run(*loaded, 5, 20);
	EXPECT_EQ(std::vector<std::string>(expected.begin() + 5, expected.end()), continued);

	// The next ids and the next random draws agree too.
	EXPECT_EQ(uninterrupted->AddEntity(L"native"), loaded->AddEntity(L"native"));
	// The two start with different values so that two failed evaluations cannot pass as equal
	// draws.
	double a = 0, b = 1;
	uninterrupted->GetScriptInterface().Eval("Math.random()", a);
	loaded->GetScriptInterface().Eval("Math.random()", b);
	EXPECT_EQ(a, b);
}

// Three broken inputs, each loaded into its own simulation: one byte too many, unknown component
// types, and a stream cut in the middle. Each must give false and a log message, and the first two
// also show how much had been loaded by then.
TEST_F(Simulation2Test, LoadingRefusesBadStates)
{
	std::unique_ptr<CSimulation2> game = NewGame();
	Run(*game, 0, 2);
	std::stringstream saved;
	ASSERT_TRUE(game->SerializeState(saved));

	{
		std::unique_ptr<CSimulation2> loaded = NewSimulation();
		// The stream has no overall length in front, so a surplus byte shows only once everything
		// expected has been read.
		std::istringstream in(saved.str() + "x");
		EXPECT_FALSE(loaded->DeserializeState(in));
		EXPECT_NE(std::wstring::npos, Log().find(L"Deserialization didn't reach EOF"));
		// Everything before the extra byte was loaded.
		EXPECT_TRUE(loaded->QueryInterface(3, IID_Test1));
	}
	{
		// Without the component scripts their types are unknown; the first
		// one registered (System.js before TestScript1_Random.js) is Timer.
		CSimulation2 bare(nullptr, nullptr);
		std::istringstream in(saved.str());
		EXPECT_FALSE(bare.DeserializeState(in));
		EXPECT_NE(std::wstring::npos, Log().find(L"Deserialization saw unrecognised component type 'Timer'"));
		// The native types before it were loaded.
		EXPECT_TRUE(bare.QueryInterface(4, IID_Test1));
	}
	{
		// A cut stream is an error reported as false, not an exception.
		std::unique_ptr<CSimulation2> loaded = NewSimulation();
		// Half of the bytes is well past the header, so the end is met while components are being
		// read.
		std::istringstream in(saved.str().substr(0, saved.str().size() / 2));
		EXPECT_FALSE(loaded->DeserializeState(in));
		EXPECT_NE(std::wstring::npos, Log().find(L"DeserializeState failed"));
	}
}

TEST_F(Simulation2Test, AFunctionInTheStateIsReportedNotThrown)
{
	std::unique_ptr<CSimulation2> sim = NewGame();
	// A property set from outside becomes part of the component's state like those set in Init, so
	// the function is met when entity 2 is written.
	ASSERT_TRUE(sim->GetScriptInterface().Eval("Engine.QueryInterface(2, IID_Test1).callback = function() {};"));
	std::stringstream stream;
	EXPECT_FALSE(sim->SerializeState(stream));
	std::string hash;
	EXPECT_FALSE(sim->ComputeStateHash(hash, false));
	EXPECT_NE(std::wstring::npos, Log().find(L"Cannot serialise JS objects of type 'function'"));
	EXPECT_NE(std::wstring::npos, Log().find(L"SerializeState failed"));
	EXPECT_NE(std::wstring::npos, Log().find(L"ComputeStateHash failed"));
	// Positions only: the quick hash does not reach the script component.
	EXPECT_TRUE(sim->ComputeStateHash(hash, true));
}

// Changes one thing at a time and watches which of the two hashes moves. Saved states and full
// hashes cover the synchronised components; the quick hash covers the generator and Position data.
TEST_F(Simulation2Test, QuickHashCoversPositionsOnly)
{
	std::unique_ptr<CSimulation2> sim = NewGame();
	std::string full0, quick0, full1, quick1, full2, quick2;
	ASSERT_TRUE(sim->ComputeStateHash(full0, false));
	ASSERT_TRUE(sim->ComputeStateHash(quick0, true));
	// Both hashes start from the same generator text, so they differ only through the component
	// data that the quick one leaves out.
	EXPECT_NE(full0, quick0);

	// Component data other than positions: only the full hash moves.
	ScriptInterface& si = sim->GetScriptInterface();
	si.Eval("Engine.QueryInterface(2, IID_Test1).x = 100;");
	ASSERT_TRUE(sim->ComputeStateHash(full1, false));
	ASSERT_TRUE(sim->ComputeStateHash(quick1, true));
	EXPECT_NE(full0, full1);
	EXPECT_EQ(quick0, quick1);

	// A native entity has no Position; a unit has.
	sim->AddEntity(L"native");
	// The new entity also raised the next entity id, so this equality shows as well that the next
	// id is not part of the hash.
	ASSERT_TRUE(sim->ComputeStateHash(quick2, true));
	EXPECT_EQ(quick0, quick2);
	sim->AddEntity(L"unit");
	ASSERT_TRUE(sim->ComputeStateHash(quick2, true));
	EXPECT_NE(quick0, quick2);

	// A local entity is never hashed.
	sim->AddLocalEntity(L"unit");
	// Taken with the first local entity already present. The next hash shows that hashing does not
	// change the state, and the one after it that a further local entity does not count.
	ASSERT_TRUE(sim->ComputeStateHash(full2, false));
	std::string again;
	ASSERT_TRUE(sim->ComputeStateHash(again, false));
	EXPECT_EQ(full2, again);
	sim->AddLocalEntity(L"native");
	ASSERT_TRUE(sim->ComputeStateHash(again, false));
	EXPECT_EQ(full2, again);
}

// Turns on the dump for each turn and compares the files of turn 0 with what the simulation itself
// reports after that turn. This works because nothing changes the state between the end of Update
// and the checks.
TEST_F(Simulation2Test, OutOfSyncDump)
{
	ktSetLogDir(Path(m_Temp / "logs/"));
	std::unique_ptr<CSimulation2> sim = NewGame();
	sim->EnableOOSLog();
	sim->Update(200, Commands(*sim, 0));

	// The process id is part of the path, so processes that share a log folder write to separate
	// places.
	const std::string folder = m_Temp / ("logs/sim_log/" + std::to_string((int)getpid()) + "/");
	const std::string text = ReadFile(folder + "00000.txt");
	std::string hash;
	ASSERT_TRUE(sim->ComputeStateHash(hash, false));
	// The prefix "State hash: " has 12 characters, the hash 32 hex digits, and two newlines
	// follow: 46 in all, with the dump proper after that.
	EXPECT_EQ("State hash: " + Hex(hash) + "\n\n", text.substr(0, 12 + 32 + 2));
	EXPECT_NE(std::string::npos, text.find("entities:\n- id: 1\n"));
	EXPECT_NE(std::string::npos, text.find("  type: local\n"));
	EXPECT_NE(std::string::npos, text.find("  TestScript1_Random:\n"));

	std::stringstream state;
	ASSERT_TRUE(sim->SerializeState(state));
	// The binary file is the plain output of SerializeState, so it can be loaded like any saved
	// state.
	EXPECT_EQ(state.str(), ReadFile(folder + "00000.dat"));

	sim->Update(200, Commands(*sim, 1));
	// ReadFile gives an empty string for a missing file, so this checks that the second turn wrote
	// a file of its own.
	EXPECT_FALSE(ReadFile(folder + "00001.txt").empty());
	struct stat st;
	ASSERT_EQ(0, stat(folder.c_str(), &st));
	// Access for the owner only; the mask drops the file type bits that st_mode also holds.
	EXPECT_EQ(0700u, st.st_mode & 0777);
	// The log folder is global, so it is set back here for the tests that follow.
	ktSetLogDir(Path());
}

// Checks which components each pair of flags puts on the system entity, first without scripts and
// then with them.
TEST_F(Simulation2Test, ResetStateBuildsTheSystemEntity)
{
	std::unique_ptr<CSimulation2> sim(new CSimulation2(nullptr, nullptr));
	sim->ResetState(true, true);
	CComponentManager& cm = sim->GetSimContext().GetComponentManager();
	std::vector<ComponentTypeId> types;
	for (const auto& cit : cm.m_ComponentsByTypeId)
		if (cit.second.count(SYSTEM_ENTITY))
			types.push_back(cit.first);
	// Compared in the order in which the table is walked, so the ids must come out ascending.
	// These are the numbers of native types and have to follow when those types are renumbered.
	EXPECT_EQ((std::vector<ComponentTypeId>{ 6, 10, 19, 22, 26, 27, 30, 31, 33, 38 }), types);

	// Without the scripts the five script types are missing, each named.
	sim->ResetState(false, false);
	// With the first flag false the script types are wanted, but this simulation never loaded a
	// script. The reset goes on after each missing type, which is why all five names are in the
	// log and the AI manager is still there. The names are widened character by character, which
	// works because they are plain ASCII.
	for (const char* name : { "AIInterface", "EndGameManager", "GuiInterface", "PlayerManager", "Timer" })
		EXPECT_NE(std::wstring::npos, Log().find(std::wstring(L"Can't find component type ") + std::wstring(name, name + strlen(name)))) << name;
	EXPECT_TRUE(sim->QueryInterface(SYSTEM_ENTITY, IID_AIManager));

	// With them, each is on the system entity.
	std::unique_ptr<CSimulation2> scripted = NewSimulation();
	scripted->ResetState(false, true);
	CComponentManager& scm = scripted->GetSimContext().GetComponentManager();
	for (const char* name : { "AIInterface", "EndGameManager", "GuiInterface", "PlayerManager", "Timer" })
	{
		// Script types get their ids when they are registered, so they are looked up by name. The
		// ASSERT stops here on an unknown name, before the invalid id is used as a key.
		const ComponentTypeId cid = scm.LookupCID(name);
		ASSERT_NE(CID__Invalid, cid) << name;
		EXPECT_EQ(1u, scm.m_ComponentsByTypeId[cid].count(SYSTEM_ENTITY)) << name;
	}
	// The second flag was true this time, so the AI manager is left out although the scripts are
	// there.
	EXPECT_FALSE(scripted->QueryInterface(SYSTEM_ENTITY, IID_AIManager));
}

TEST_F(Simulation2Test, ScriptLoadingAndReloading)
{
	// A failing script makes the result false; the files after it still load.
	WriteFile(m_Temp / "mod/extra/a_bad.js", "this is not javascript");
	// The file names put the broken script before this one in the folder, so ExtraLoaded exists
	// only if loading went on after the failure.
	WriteFile(m_Temp / "mod/extra/b_good.js", "Engine.RegisterGlobal('ExtraLoaded', 1);");
	std::unique_ptr<CSimulation2> sim = NewGame();
	EXPECT_FALSE(sim->LoadScripts(L"extra/"));
	int loaded = 0;
	EXPECT_TRUE(sim->GetScriptInterface().Eval("ExtraLoaded", loaded));
	EXPECT_EQ(1, loaded);
	EXPECT_NE(std::wstring::npos, Log().find(L"Loading simulation script 'extra/b_good.js'"));
	EXPECT_FALSE(sim->LoadScripts(L"missing/"));
	test_ClearDisplayedErrors();

	// A changed component script reaches the existing components.
	const Path script(L"simulation/components/TestScript1_Random.js");
	// The edit depends on the exact text of GetX in the fixture: if that text changes, find gives
	// npos and replace throws.
	std::string code = ReadFile(m_Temp / "mod/simulation/components/TestScript1_Random.js");
	code.replace(code.find("return Math.floor(this.x);"), strlen("return Math.floor(this.x);"), "return 999;");
	WriteFile(m_Temp / "mod/simulation/components/TestScript1_Random.js", code);
	// As the folder watcher would, before the reload callbacks run.
	g_VFS->Invalidate(script);
	EXPECT_EQ(INFO::OK, sim->ReloadChangedFile(script));
	EXPECT_NE(std::wstring::npos, Log().find(L"Reloading simulation script 'simulation/components/TestScript1_Random.js'"));
	int x = 0;
	EXPECT_TRUE(sim->GetScriptInterface().Eval("Engine.QueryInterface(2, IID_Test1).GetX()", x));
	// Entity 2 was created before the reload with x at 7. Getting 999 shows that its existing
	// component now uses the new method, without being made again.
	EXPECT_EQ(999, x);

	// A reload that fails; a file never loaded; a deleted file.
	WriteFile(m_Temp / "mod/simulation/components/TestScript1_Random.js", "syntax error here (");
	g_VFS->Invalidate(script);
	EXPECT_EQ(ERR::FUNCTION_FAILED, sim->ReloadChangedFile(script));
	// The length of the log stands for what was loaded: a script load logs a line, so an unchanged
	// length after the next two calls means that neither did anything.
	const size_t reloads = Log().size();
	// This path was never loaded as a script, so the change does not concern the simulation and
	// counts as success.
	EXPECT_EQ(INFO::OK, sim->ReloadChangedFile(L"simulation/templates/unit.xml"));
	unlink((m_Temp / "mod/simulation/components/System.js").c_str());
	g_VFS->Invalidate(L"simulation/components/System.js");
	// The script was loaded once but is gone now. That is also a success, and its component types
	// stay registered as they were.
	EXPECT_EQ(INFO::OK, sim->ReloadChangedFile(L"simulation/components/System.js"));
	EXPECT_EQ(reloads, Log().size()) << "nothing more was loaded or logged";
}

// The setup functions of the script side are replaced by ones that store their arguments in
// globals, because that is how the test can see what the native calls passed on. After that come
// the getters that read data files.
TEST_F(Simulation2Test, SettingsAndGameSetupData)
{
	WriteFile(m_Temp / "mod/simulation/helpers/Setup.js",
		"Engine.RegisterGlobal('LoadPlayerSettings', function(settings, newPlayers) { Engine.RegisterGlobal('Seen', [settings.size, newPlayers], true); });\n"
		"Engine.RegisterGlobal('LoadMapSettings', function(settings) { Engine.RegisterGlobal('SeenMap', settings.size, true); });\n"
		"Engine.RegisterGlobal('InitGame', function(data) { Engine.RegisterGlobal('SeenInit', data.n, true); return 5; });\n");
	WriteFile(m_Temp / "mod/simulation/data/map_sizes.json", "{\"Sizes\": [1, 2]}");
	WriteFile(m_Temp / "mod/maps/random/a.json", "{\"a\": 1}");
	WriteFile(m_Temp / "mod/maps/random/b.json", "{\"b\": 2}");
	WriteFile(m_Temp / "mod/simulation/ai/bot/bot.json", "{\"name\": \"Bot\"}");

	std::unique_ptr<CSimulation2> sim = NewSimulation();
	ScriptInterface& si = sim->GetScriptInterface();
	sim->SetMapSettings(std::string("{\"size\": 128}"));
	// The text comes back indented although it went in on one line, so the settings are held as a
	// script value and printed anew.
	EXPECT_EQ("{\n  \"size\": 128\n}", sim->GetMapSettingsString());

	// Has to follow SetMapSettings, since the settings object given to the script is the one
	// stored there; its size is the 128 in the expected text.
	sim->LoadPlayerSettings(true);
	std::string seen;
	EXPECT_TRUE(si.Eval("Seen.join(',')", seen));
	EXPECT_EQ("128,true", seen);

	// Setting the script does not have to run it; the check below is that it has run once
	// LoadMapSettings returns.
	sim->SetStartupScript(L"Engine.RegisterGlobal('StartupRan', true);");
	sim->LoadMapSettings();
	int size = 0;
	EXPECT_TRUE(si.Eval("SeenMap", size));
	EXPECT_EQ(128, size);
	bool ran = false;
	EXPECT_TRUE(si.Eval("StartupRan", ran));
	EXPECT_TRUE(ran);

	// Rooted so that the garbage collector keeps the object alive while only native code refers to
	// it.
	JS::RootedValue data(si.GetContext());
	ASSERT_TRUE(si.Eval("({n: 7})", &data));
	sim->InitGame(CScriptVal(data));
	int n = 0;
	EXPECT_TRUE(si.Eval("SeenInit", n));
	EXPECT_EQ(7, n);

	// Unlike the map settings, data files come back as their raw text, spacing included.
	EXPECT_EQ("{\"Sizes\": [1, 2]}", sim->GetMapSizes());
	// A missing file gives an empty string and a log line, not a failure.
	EXPECT_EQ("", sim->GetPlayerDefaults());
	EXPECT_NE(std::wstring::npos, Log().find(L"File 'simulation/data/player_defaults.json' does not exist"));
	// One string per file, with a.json before b.json.
	EXPECT_EQ((std::vector<std::string>{ "{\"a\": 1}", "{\"b\": 2}" }), sim->GetRMSData());
	EXPECT_TRUE(sim->GetCivData().empty());
	EXPECT_NE(std::wstring::npos, Log().find(L"CSimulation2::GetCivData: Error reading directory 'civs/'"));
	// The id is the name of the folder below simulation/ai, not the name inside the file; the
	// content of bot.json is parsed and put under data.
	EXPECT_EQ("{\n  \"AIData\": [\n    {\n      \"id\": \"bot\",\n      \"data\": {\n        \"name\": \"Bot\"\n      }\n    }\n  ]\n}",
		sim->GetAIData());
}

//------------------------------------------------------------------------
// The step order of a turn

namespace
{
	// One list for the native mocks and the script component, so the order between the two kinds
	// can be compared directly.
	std::vector<std::string> g_Steps;

	// Called from scripts as Engine.Step. The unnamed pointer is required by the signature and not
	// used.
	void RecordStep(void*, std::string step)
	{
		g_Steps.push_back(step);
	}

	// Records just the two calls whose place in the turn matters and leaves the rest to
	// NeutralPathfinder.
	class MockPathfinder : public NeutralPathfinder
	{
	public:
		void FinishAsyncRequests() override { g_Steps.push_back("FinishAsyncRequests"); }
		void ProcessSameTurnMoves() override { g_Steps.push_back("ProcessSameTurnMoves"); }
	};

	// Stands in for the AI manager without running an AI. It has no state, so its serialization
	// methods write and read nothing.
	class MockAIManager : public ICmpAIManager
	{
	public:
		void Init(const CParamNode&) override {}
		void Deinit() override {}
		void Serialize(ISerializer&) override {}
		void Deserialize(const CParamNode&, IDeserializer&) override {}
		void AddPlayer(const std::wstring&, int) override {}
		void PushCommands() override { g_Steps.push_back("PushCommands"); }
		void StartComputation() override
		{
			// Looking for the dump file at this very moment shows whether it was written before
			// the AI starts on the new state. Opening it succeeds only if it exists.
			g_Steps.push_back("StartComputation");
			if (!m_DumpFile.empty())
				g_Steps.push_back(std::ifstream(m_DumpFile).good() ? "dump written" : "no dump yet");
		}
		// Path of the dump to look for; while it is empty, StartComputation adds only its own
		// step.
		std::string m_DumpFile;
	};

	// Notes how many commands arrive instead of executing them, so no ProcessCommand script is
	// needed.
	class MockCommandQueue : public ICmpCommandQueue
	{
	public:
		void Init(const CParamNode&) override {}
		void Deinit() override {}
		void Serialize(ISerializer&) override {}
		void Deserialize(const CParamNode&, IDeserializer&) override {}
		void PushLocalCommand(int, const CScriptVal&) override {}
		void PostNetworkCommand(const CScriptVal&) override {}
		void FlushTurn(const std::vector<SimulationCommand>& commands) override
		{
			g_Steps.push_back("FlushTurn " + std::to_string(commands.size()));
		}
	};
}

// Fixes the order of the steps within a turn. Simulations stay in step only if each machine runs
// them in the same order, so a changed order here is a changed game.
TEST_F(Simulation2Test, UpdateRunsTheStepsInOrder)
{
	ktSetLogDir(Path(m_Temp / "logs/"));
	CSimulation2 sim(nullptr, nullptr);
	CComponentManager& cm = sim.GetSimContext().GetComponentManager();
	MockPathfinder pathfinder;
	MockAIManager ai;
	MockCommandQueue queue;
	ai.m_DumpFile = m_Temp / ("logs/sim_log/" + std::to_string((int)getpid()) + "/00000.txt");
	cm.AddMockComponent(SYSTEM_ENTITY, IID_Pathfinder, pathfinder);
	cm.AddMockComponent(SYSTEM_ENTITY, IID_AIManager, ai);
	cm.AddMockComponent(SYSTEM_ENTITY, IID_CommandQueue, queue);

	// A script component logs each message; the log lines interleave with
	// the mocks' steps through the logger.
	ScriptInterface& si = sim.GetScriptInterface();
	ASSERT_TRUE(si.LoadScript(L"steps.js",
		L"function Steps() {}\n"
		L"Steps.prototype.Init = function() {};\n"
		L"Steps.prototype.OnTurnStart = function() { Engine.Step('TurnStart'); };\n"
		L"Steps.prototype.OnUpdate = function(msg) { Engine.Step('Update ' + msg.turnLength); };\n"
		L"Steps.prototype.OnUpdate_MotionFormation = function(msg) { Engine.Step('Update_MotionFormation ' + msg.turnLength); };\n"
		L"Steps.prototype.OnUpdate_MotionUnit = function(msg) { Engine.Step('Update_MotionUnit ' + msg.turnLength); };\n"
		L"Steps.prototype.OnUpdate_Final = function(msg) { Engine.Step('Update_Final ' + msg.turnLength); };\n"
		L"Steps.prototype.OnDestroy = function() { Engine.Step('Destroy'); };\n"
		L"Engine.RegisterComponentType(IID_Test2, 'Steps', Steps);\n"));
	// May come after the script is loaded, because the handlers look up Engine.Step only when they
	// run.
	si.RegisterNative<&RecordStep>("Step");
	ASSERT_TRUE(cm.AddComponent(5, cm.LookupCID("Steps"), CParamNode()));

	sim.EnableOOSLog();
	// This only queues the destruction. The list is cleared right after, so the "Destroy" in the
	// expected steps has to come from Update, after Update_Final and before the AI starts.
	sim.DestroyEntity(5);
	g_Steps.clear();
	sim.Update(200);
	// Turn lengths are fixed-point numbers with 16 fractional bits: 0.2 * 65536 is 13107.2, cut to
	// 13107, and 13107 / 65536 is 0.1999969482421875. ProcessSameTurnMoves comes three times:
	// after the commands, after the formation motion and after Update_Final, so that moves asked
	// for in one phase are dealt with before the next.
	const std::vector<std::string> expected = {
		"TurnStart", "FinishAsyncRequests", "PushCommands", "FlushTurn 0", "ProcessSameTurnMoves",
		"Update 0.1999969482421875", "Update_MotionFormation 0.1999969482421875", "ProcessSameTurnMoves",
		"Update_MotionUnit 0.1999969482421875", "Update_Final 0.1999969482421875", "ProcessSameTurnMoves",
		"Destroy", "StartComputation", "dump written"
	};
	EXPECT_EQ(expected, g_Steps);

	// 500 ms is exactly half a second.
	ASSERT_TRUE(cm.AddComponent(6, cm.LookupCID("Steps"), CParamNode()));
	// The steps of the first turn must go, or the search below would look through both turns.
	g_Steps.clear();
	sim.Update(500);
	EXPECT_NE(g_Steps.end(), std::find(g_Steps.begin(), g_Steps.end(), "Update 0.5"));
	ktSetLogDir(Path());
}

// Uses the counting of the native test components to tell how often, and with what length, each
// message arrived.
TEST_F(Simulation2Test, TurnLengthAndInterpolation)
{
	CSimulation2 sim(nullptr, nullptr);
	sim.ResetState(true, true);
	CComponentManager& cm = sim.GetSimContext().GetComponentManager();
	ASSERT_TRUE(cm.AddComponent(2, CID_Test2A, CParamNode()));
	ASSERT_TRUE(cm.AddComponent(3, CID_Test1A, CParamNode()));

	// Test2A adds 50 per TurnStart and the whole seconds of each Update.
	sim.Update(500);
	sim.Update(1000);
	IComponent* test2 = sim.QueryInterface(2, IID_Test2);
	ASSERT_TRUE(test2);
	// Test2A starts at 21000. The 500 ms turn adds 50 and no whole second, the 1000 ms turn 50 and
	// 1, so the result is 21101.
	EXPECT_EQ(21000 + 50 + 0 + 50 + 1, static_cast<ICmpTest2*>(test2)->GetX());

	// Test1A: +1 per TurnStart, +2 per Interpolate.
	sim.Interpolate(0.1f, 0.25f);
	EXPECT_EQ(0.25f, sim.GetLastFrameOffset());
	// Test1A starts at 11000, gets 1 for each of the two turns and 2 for the one Interpolate:
	// 11004.
	EXPECT_EQ(11000 + 1 + 1 + 2, static_cast<ICmpTest1*>(sim.QueryInterface(3, IID_Test1))->GetX());

	// Interpolate flushes destroyed entities.
	sim.DestroyEntity(3);
	// DestroyEntity has only queued entity 3; it is this call that takes it out of the tables.
	sim.Interpolate(0.1f, 0.5f);
	EXPECT_FALSE(sim.QueryInterface(3, IID_Test1));

	// Nothing reports loading work: complete at once.
	EXPECT_EQ(0, sim.ProgressiveLoad());
}

//------------------------------------------------------------------------
// The layout of the state and hash streams

namespace
{
	// Takes ints so that values above 127 can be written without casts; each is cut to one byte.
	std::string Bytes(std::initializer_list<int> bytes)
	{
		std::string s;
		for (int b : bytes)
			s += (char)b;
		return s;
	}

	// Lowest byte first: 11000 is 0x2AF8 and gives F8 2A 00 00. Spelled out by shifts, so the
	// expected bytes do not depend on the machine's own byte order.
	std::string U32(u32 v)
	{
		return Bytes({ (int)(v & 0xff), (int)((v >> 8) & 0xff), (int)((v >> 16) & 0xff), (int)(v >> 24) });
	}

	// The byte count, then the bytes with no terminator: "78606" becomes 05 00 00 00 followed by
	// its five digits.
	std::string Str(const std::string& s)
	{
		return U32((u32)s.size()) + s;
	}

	// Gives the 16 raw digest bytes, the same form as ComputeStateHash. The length is passed along
	// because a digest may contain zero bytes.
	std::string MD5Of(const std::string& bytes)
	{
		MD5 md5;
		md5.Update((const u8*)bytes.data(), bytes.size());
		u8 digest[MD5::DIGESTSIZE];
		md5.Final(digest);
		return std::string((const char*)digest, sizeof(digest));
	}
}

// A component manager with the native types and nothing else: no scripts, no files and no system
// entity, so the expected streams can be written out in full.
class SimulationStateTest : public testing::Test
{
protected:
	SimulationStateTest() : m_Manager(m_Context)
	{
		m_Manager.LoadComponentTypes();
	}

	TestLogger m_Logger;
	// Must stay above m_Manager: members are constructed in the order of declaration, and the
	// manager's constructor is given the context.
	CSimContext m_Context;
	CComponentManager m_Manager;
};

// Builds the expected save and hash streams byte for byte, then checks that a load brings back the
// generator and the next id. A change of layout shows up here first, and it would make earlier
// saves unreadable.
TEST_F(SimulationStateTest, StateStreamLayout)
{
	EXPECT_EQ("78606", CComponentManager::SerializeRNG(m_Manager.m_RNG));

	// Only local entities: the state is as empty as with none.
	const entity_id_t local = m_Manager.AllocateNewLocalEntity();
	ASSERT_TRUE(m_Manager.AddComponent(local, CID_Test1A, CParamNode()));
	ASSERT_TRUE(m_Manager.AddComponent(local, CID_Test2A, CParamNode()));
	std::stringstream stream;
	ASSERT_TRUE(m_Manager.SerializeState(stream));
	// Generator text, next entity id 2, and a count of zero types. The two types that exist only
	// on the local entity are not even counted.
	EXPECT_EQ(Str("78606") + U32(2) + U32(0), stream.str());

	// An ordinary entity: its id and its data (Test1A: x = 11000 by default).
	ASSERT_TRUE(m_Manager.AddComponent(2, CID_Test1A, CParamNode()));
	std::stringstream stream2;
	ASSERT_TRUE(m_Manager.SerializeState(stream2));
	// After the header: one type, its name, one component, entity 2, x. The next id is still 2
	// because AddComponent with a given id does not go through the allocator.
	EXPECT_EQ(Str("78606") + U32(2) + U32(1) + Str("Test1A") + U32(1) + U32(2) + U32(11000), stream2.str());

	// The hash stream: no counts, no names, type ids as i32; the local-only
	// type Test2A is left out.
	std::string hash;
	ASSERT_TRUE(m_Manager.ComputeStateHash(hash, false));
	// Generator text, type id 1 for Test1A, entity 2, x. The next entity id is missing here as
	// well.
	EXPECT_EQ(Hex(MD5Of(Str("78606") + U32(1) + U32(2) + U32(11000))), Hex(hash));

	// Another machine with the same synchronised state and no local entities
	// saves and hashes the same.
	{
		CSimContext context;
		// This manager never makes a local entity, so equal bytes show that local entities leave
		// no trace in the save or the hash.
		CComponentManager other(context);
		other.LoadComponentTypes();
		ASSERT_TRUE(other.AddComponent(2, CID_Test1A, CParamNode()));
		std::stringstream otherStream;
		ASSERT_TRUE(other.SerializeState(otherStream));
		EXPECT_EQ(stream2.str(), otherStream.str());
		std::string otherHash;
		ASSERT_TRUE(other.ComputeStateHash(otherHash, false));
		EXPECT_EQ(Hex(hash), Hex(otherHash));
	}
	ASSERT_TRUE(m_Manager.ComputeStateHash(hash, true));
	// There is no Position component, so only the generator text is left in the quick hash.
	EXPECT_EQ(Hex(MD5Of(Str("78606"))), Hex(hash));

	// Loading restores the next id and the generator.
	m_Manager.AllocateNewEntity(40);
	m_Manager.m_RNG.seed(5);
	std::stringstream saved;
	// Asking for id 40 has raised the next id to 41. With the next id still at 2, entity 2 would
	// not be below it and the load would be refused.
	ASSERT_TRUE(m_Manager.SerializeState(saved));
	const std::string rng = CComponentManager::SerializeRNG(m_Manager.m_RNG);
	m_Manager.ResetState();
	// Another seed than the saved 5, so the comparison after the load cannot pass on a value that
	// was merely left over.
	m_Manager.m_RNG.seed(9);
	ASSERT_TRUE(m_Manager.DeserializeState(saved));
	EXPECT_EQ(41u, m_Manager.AllocateNewEntity());
	EXPECT_EQ(rng, CComponentManager::SerializeRNG(m_Manager.m_RNG));
	EXPECT_TRUE(m_Manager.QueryInterface(2, IID_Test1));
	EXPECT_FALSE(m_Manager.QueryInterface(local, IID_Test1));
}

// Ids a saved state may not hold: the next AddEntity must never hand out a
// loaded id again, and local entities are never saved.
TEST_F(SimulationStateTest, StatesWithImpossibleEntityIdsAreRefused)
{
	// The streams below are made by hand, because the manager would not normally save such ids.
	const std::string test1A = Str("Test1A");
	struct Case
	{
		// Shown by SCOPED_TRACE when the case fails.
		const char* name;
		u32 next;
		u32 entity;
		const wchar_t* error;
	};
	// The mask is 536870912, the first local id, so mask + 1 is a local entity and the mask itself
	// is a next id outside the ordinary range.
	const Case cases[] = {
		{ "an entity at the next id", 5, 5, L"entity id 5, not below the next entity id 5" },
		{ "an entity above the next id", 5, 9, L"entity id 9, not below the next entity id 5" },
		{ "a local entity", 5, ENTITY_TAGMASK_LOCAL + 1, L"local entity id 536870913" },
		{ "a local next id", ENTITY_TAGMASK_LOCAL, 3, L"local entity id 536870912 as the next entity id" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::istringstream in(Str("78606") + U32(c.next) + U32(1) + test1A + U32(1) + U32(c.entity) + U32(11000));
		EXPECT_FALSE(m_Manager.DeserializeState(in));
		EXPECT_NE(std::wstring::npos, m_Logger.GetOutput().find(c.error)) << utf8_from_wstring(m_Logger.GetOutput());
	}
	// Entity 4 under next id 5 is the highest id that is allowed. It also shows that the refused
	// states before it do not keep a good one from loading.
	std::istringstream good(Str("78606") + U32(5) + U32(1) + test1A + U32(1) + U32(4) + U32(11000));
	EXPECT_TRUE(m_Manager.DeserializeState(good));
	EXPECT_EQ(5u, m_Manager.AllocateNewEntity());
}

// A system component stands for the whole game: on other entities a state
// could make thousands of them (an AI manager is a script runtime each).
TEST_F(SimulationStateTest, SystemComponentsOnOtherEntitiesAreRefused)
{
	// The stream ends right after the entity id, so the refusal has to come from type and entity
	// alone, before any data of the component is read.
	std::istringstream in(Str("78606") + U32(5) + U32(1) + Str("CommandQueue") + U32(1) + U32(3));
	EXPECT_FALSE(m_Manager.DeserializeState(in));
	EXPECT_NE(std::wstring::npos, m_Logger.GetOutput().find(L"system component type 'CommandQueue' on entity 3")) << utf8_from_wstring(m_Logger.GetOutput());
	EXPECT_FALSE(m_Manager.QueryInterface(3, IID_CommandQueue));
}

// Loading reuses the table entries of the state it replaces: states of other
// sizes, and a load that fails half-way, leave tables holding exactly the
// loaded state.
TEST_F(SimulationStateTest, StatesLoadedOneAfterAnotherKeepTheirOwnTables)
{
	auto save = [this] {
		std::stringstream out;
		EXPECT_TRUE(m_Manager.SerializeState(out));
		return out.str();
	};
	// Ids run from 2 to 299. Each entity gets Test1A, and the multiples of 3, from 3 to 297, also
	// get Test2A: 298 and 99 components.
	for (int i = 0; i < 298; ++i)
	{
		const entity_id_t ent = m_Manager.AllocateNewEntity();
		ASSERT_TRUE(m_Manager.AddComponent(ent, CID_Test1A, CParamNode()));
		if (ent % 3 == 0)
		{
			ASSERT_TRUE(m_Manager.AddComponent(ent, CID_Test2A, CParamNode()));
		}
	}
	const std::string big = save();
	m_Manager.ResetState();
	// Entity 7 has only Test1A in the big state and only Test2A here, and 500 lies beyond the big
	// state's ids, so entries left over from the other state would be noticed.
	ASSERT_TRUE(m_Manager.AddComponent(m_Manager.AllocateNewEntity(7), CID_Test2A, CParamNode()));
	ASSERT_TRUE(m_Manager.AddComponent(m_Manager.AllocateNewEntity(500), CID_Test1A, CParamNode()));
	const std::string small = save();

	struct Expect
	{
		size_t test1;
		size_t test2;
	};
	// The ordered and the unordered lists are asked separately since both have to match the loaded
	// state. Each listed component must also know its own id and be the one that QueryInterface
	// finds.
	auto check = [this](const Expect& e) {
		EXPECT_EQ(e.test1, m_Manager.GetEntitiesWithInterface(IID_Test1).size());
		EXPECT_EQ(e.test2, m_Manager.GetEntitiesWithInterface(IID_Test2).size());
		EXPECT_EQ(e.test1, m_Manager.GetEntitiesWithInterfaceUnordered(IID_Test1).size());
		EXPECT_EQ(e.test2, m_Manager.GetEntitiesWithInterfaceUnordered(IID_Test2).size());
		for (const auto& entry : m_Manager.GetEntitiesWithInterface(IID_Test1))
		{
			EXPECT_EQ(entry.first, entry.second->GetEntityId());
			EXPECT_EQ(entry.second, m_Manager.QueryInterface(entry.first, IID_Test1));
		}
	};

	// In the second round the big state is loaded over the remains of the failed load, not over
	// the small state.
	for (int round = 0; round < 2; ++round)
	{
		std::istringstream inBig(big);
		ASSERT_TRUE(m_Manager.DeserializeState(inBig));
		check({ 298, 99 });
		EXPECT_EQ(Hex(big), Hex(save()));

		std::istringstream inSmall(small);
		ASSERT_TRUE(m_Manager.DeserializeState(inSmall));
		check({ 1, 1 });
		// Entity 3 has both types in the big state and is absent from the small one.
		EXPECT_FALSE(m_Manager.QueryInterface(3, IID_Test1));
		EXPECT_TRUE(m_Manager.QueryInterface(7, IID_Test2));
		EXPECT_EQ(Hex(small), Hex(save()));

		// Failing after the first type: what was read stays, nothing more.
		std::istringstream broken(big.substr(0, big.find("Test2A") - 4) + Str("NoSuchType") + U32(0));
		// The cut is 4 bytes before "Test2A" because the length of the name stands there. The type
		// count in the header still says two, so the loader goes on to the unknown name after
		// finishing Test1A.
		EXPECT_FALSE(m_Manager.DeserializeState(broken));
		// All 298 Test1A components have been read; no Test2A may be left over from the small
		// state.
		check({ 298, 0 });
	}
}

// Feeds generator texts to DeserializeRNG and reads the state back.
TEST_F(SimulationStateTest, GeneratorText)
{
	struct Case
	{
		const char* text;
		const char* after;
	};
	// The largest state is 2^48 - 1 = 281474976710655; one more is refused. Leading zeros are
	// accepted and dropped on output. Empty text, letters, blanks and signs are refused, and the
	// generator then keeps its default state, 78606.
	const Case cases[] = {
		{ "123", "123" },
		{ "281474976710655", "281474976710655" },
		{ "0000000000000000000000000000007", "7" },
		{ "281474976710656", "78606" },
		{ "99999999999999999999999999999999", "78606" },
		{ "", "78606" },
		{ "12a", "78606" },
		{ " 5", "78606" },
		{ "+5", "78606" },
		{ "-5", "78606" },
	};
	for (const Case& c : cases)
	{
		// A fresh generator per case, so a refused text shows the default and not the result of
		// the case before.
		boost::random::rand48 rng;
		CComponentManager::DeserializeRNG(c.text, rng);
		EXPECT_EQ(c.after, CComponentManager::SerializeRNG(rng)) << "'" << c.text << "'";
	}
}

TEST_F(SimulationStateTest, DebugDump)
{
	ASSERT_TRUE(m_Manager.AddComponent(3, CID_Test2A, CParamNode()));
	ASSERT_TRUE(m_Manager.AddComponent(3, CID_Test1B, CParamNode()));
	const entity_id_t local = m_Manager.AllocateNewLocalEntity();
	ASSERT_TRUE(m_Manager.AddComponent(local, CID_Test1A, CParamNode()));
	std::stringstream dump;
	ASSERT_TRUE(m_Manager.DumpDebugState(dump));
	// Test1B comes first although it was added second, so the types are not listed in the order of
	// adding. The local entity is listed and marked, which the saved state would leave out.
	EXPECT_EQ("rng: \"78606\"\n"
		"entities:\n"
		"- id: 3\n"
		"  Test1B:\n"
		"    x: 12000\n"
		"  Test2A:\n"
		"    x: 21000\n"
		"\n"
		"- id: 536870912\n"
		"  type: local\n"
		"  Test1A:\n"
		"    x: 11000\n"
		"\n", dump.str());
}

namespace
{
	// A component whose whole state is one number.
	class CStateful : public IComponent
	{
	public:
		static IComponent* Allocate(ScriptInterface&, JS::HandleValue) { return new CStateful(); }
		// The cast names the exact class that Allocate created, so a derived class needs a pair of
		// its own.
		static void Deallocate(IComponent* cmp) { delete static_cast<CStateful*>(cmp); }
		void Init(const CParamNode&) override {}
		void Deinit() override {}
		// Writes four bytes and nothing else, which lets the test work out the whole hash input.
		// Deserialize must read the same single number.
		void Serialize(ISerializer& serialize) override { serialize.NumberI32_Unbounded("v", m_Value); }
		void Deserialize(const CParamNode&, IDeserializer& deserialize) override
		{
			deserialize.NumberI32_Unbounded("v", m_Value);
		}
		// Public so that the test can change the state without sending a message.
		i32 m_Value = 0;
	};
}

TEST(SimulationQuickHash, FollowsPositionDataOnly)
{
	// Stateful stand-ins for Position and for another type, on a manager
	// without the native types.
	TestLogger logger;
	CSimContext context;
	CComponentManager man(context);
	man.RegisterComponentType(IID_Test1, CID_Test1A, CStateful::Allocate, CStateful::Deallocate, "Other", "<empty/>");
	man.RegisterComponentType(IID_Position, CID_Position, CStateful::Allocate, CStateful::Deallocate, "Position",
		"<empty/>");
	ASSERT_TRUE(man.AddComponent(2, CID_Test1A, CParamNode()));
	ASSERT_TRUE(man.AddComponent(2, CID_Position, CParamNode()));
	// Returns a reference so that the test can assign to the state. The cast holds because both
	// registered types are CStateful.
	auto value = [&](InterfaceId iid) -> i32& { return static_cast<CStateful*>(man.QueryInterface(2, iid))->m_Value; };
	auto hash = [&](bool quick) {
		std::string h;
		EXPECT_TRUE(man.ComputeStateHash(h, quick));
		return Hex(h);
	};

	const std::string quick0 = hash(true), full0 = hash(false);
	value(IID_Test1) = 5;
	EXPECT_EQ(quick0, hash(true)) << "other data";
	EXPECT_NE(full0, hash(false));

	value(IID_Position) = 7;
	// The generator, the type id, the entity and the position's data.
	EXPECT_EQ(Hex(MD5Of(Str("78606") + U32(CID_Position) + U32(2) + U32(7))), hash(true));
}

namespace
{
	// Reports a fixed amount of loading work on every ProgressiveLoad.
	struct SLoadReport
	{
		// Added to the message's sums: total is the amount of work, progress the part that is
		// done.
		int total, progress;
		bool progressed;
	};
	// The manager creates the component itself, so the test passes the figures in through this
	// global.
	SLoadReport g_LoadReport;

	class CLoader : public CStateful
	{
	public:
		static IComponent* Allocate(ScriptInterface&, JS::HandleValue) { return new CLoader(); }
		static void Deallocate(IComponent* cmp) { delete static_cast<CLoader*>(cmp); }
		void HandleMessage(const CMessage& msg, bool) override
		{
			// The cast needs no check of the type because the component is subscribed to this one
			// message only.
			const CMessageProgressiveLoad& load = static_cast<const CMessageProgressiveLoad&>(msg);
			*load.total += g_LoadReport.total;
			*load.progress += g_LoadReport.progress;
			// Only ever turned on, so a component that did nothing cannot erase the progress
			// another one reported.
			if (!*load.progressed)
				*load.progressed = g_LoadReport.progressed;
		}
	};
}

// Checks how the reported sums become the percentage that ProgressiveLoad returns, where 0 stands
// for complete.
TEST(SimulationProgressiveLoad, PercentOfTheReportedWork)
{
	TestLogger logger;
	CSimulation2 sim(nullptr, nullptr);
	CComponentManager& cm = sim.GetSimContext().GetComponentManager();
	const ComponentTypeId cid = 1000;
	cm.RegisterComponentType(IID_Test1, cid, CLoader::Allocate, CLoader::Deallocate, "Loader", "<empty/>");
	// The subscription goes to the type held in m_CurrentComponent, so it is set just for this
	// call and then put back to invalid.
	cm.m_CurrentComponent = cid;
	cm.SubscribeToMessageType(MT_ProgressiveLoad);
	cm.m_CurrentComponent = CID__Invalid;
	ASSERT_TRUE(cm.AddComponent(2, cid, CParamNode()));

	// Work still going on runs slices until the time slice is used up.
	const struct
	{
		// Worked through: 1 of 300 is 0 percent in whole numbers and is raised to 1, since 0 would
		// mean complete; 150 of 300 is 50; with total 0 there is nothing to divide by and the
		// result is 0.
		SLoadReport report;
		int percent;
	} cases[] = {
		{ { 300, 1, true }, 1 },	// 0 percent is shown as 1
		{ { 300, 150, true }, 50 },
		{ { 300, 300, false }, 0 },	// nothing progressed: complete
		{ { 0, 0, true }, 0 },	// no work reported
	};
	for (const auto& c : cases)
	{
		g_LoadReport = c.report;
		EXPECT_EQ(c.percent, sim.ProgressiveLoad()) << c.report.total << " " << c.report.progress;
	}
}

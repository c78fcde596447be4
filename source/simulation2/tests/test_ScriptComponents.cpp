/*
 * Exercises components written in script together with the native code around them: saving and
 * loading their state, calls and messages that reach them, the Engine functions they use, the
 * command queue, AI descriptions and destruction. A test typically builds a TestSim, loads scripts
 * that register types, adds components by the looked-up type id, and reads the outcome back by
 * evaluating script expressions. The loading tests write state from one TestSim and read it into a
 * second one, which must have the needed script types registered first. Script failures are
 * checked through a TestLogger, which has to exist before the failing call.
 */
#include "simulation2/tests/SimTestSetup.h"

#include <fstream>
#include <sstream>

#include "lib/file/file_system.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpAIManager.h"
#include "simulation2/components/ICmpCommandQueue.h"
#include "simulation2/components/ICmpTest.h"
#include "simulation2/serialization/StdDeserializer.h"
#include "simulation2/serialization/StdSerializer.h"
#include "simulation2/system/CmpPtr.h"

namespace
{
	// Runs the code in the manager's own script interface, so types and globals registered by it
	// are there for the later LookupCID and Eval calls. The path is just a name for the script; no
	// such file is read.
	bool RunScript(TestSim& sim, const std::wstring& code)
	{
		return sim.man.GetScriptInterface().LoadScript(Path(L"test.js"), code);
	}

	void WriteFile(const std::string& path, const std::string& text)
	{
		// An ofstream does not create directories, so the parent has to exist first. The temporary
		// stream is closed at the end of its statement, which leaves the file complete on return.
		CreateDirectories(Path(path).Parent(), 0700);
		std::ofstream(path) << text;
	}

	// The component's state as the binary writer stores it.
	std::string Saved(TestSim& sim, IComponent* cmp)
	{
		// Writes this one component's data alone, without entity or type. The reader has to
		// construct the right component itself before handing it the bytes.
		std::stringstream stream;
		CStdSerializer serializer(sim.man.GetScriptInterface(), stream);
		cmp->Serialize(serializer);
		return stream.str();
	}
}

TEST_F(SimTest, ScriptComponentState)
{
	TestSim sim;
	ASSERT_TRUE(sim.LoadFixtureScripts());
	// Pair stores twice its value instead of the value itself, so 21 is written as 42 and comes
	// back as 21 only if the script's own Serialize and Deserialize both ran. Broken throws on
	// saving and is used at the end of the test.
	ASSERT_TRUE(RunScript(sim,
		L"Engine.RegisterInterface('Pair');\n"
		L"function Pair() {}\n"
		L"Pair.prototype.Init = function() { this.v = 21; };\n"
		L"Pair.prototype.Serialize = function() { return { twice: this.v * 2 }; };\n"
		L"Pair.prototype.Deserialize = function(data) { this.v = data.twice / 2; this.loaded = this.entity; };\n"
		L"Engine.RegisterComponentType(IID_Pair, 'Pair', Pair);\n"
		L"Engine.RegisterInterface('Broken');\n"
		L"function Broken() {}\n"
		L"Broken.prototype.Serialize = function() { throw new Error('no'); };\n"
		L"Engine.RegisterComponentType(IID_Broken, 'Broken', Broken);\n"));
	ASSERT_EQ(10u, sim.man.AddEntity(L"unit", 10));
	sim.man.BroadcastMessage(CMessageUpdate(CFixed::FromInt(1)));
	CParamNode noParam;
	ASSERT_TRUE(sim.man.AddComponent(10, sim.man.LookupCID("Pair"), noParam));

	const int counter = sim.Eval<int>("IID_Counter"), marker = sim.Eval<int>("IID_Marker"), pair = sim.Eval<int>("IID_Pair");
	const std::string counterState = Saved(sim, sim.man.QueryInterface(10, counter));
	const std::string pairState = Saved(sim, sim.man.QueryInterface(10, pair));
	EXPECT_EQ("", Saved(sim, sim.man.QueryInterface(10, marker))) << "Serialize = null stores nothing";

	// Loaded into a fresh simulation: no Init, the data, and the entity and
	// template set again.
	TestSim loaded;
	ASSERT_TRUE(loaded.LoadFixtureScripts());
	// This Pair has no Init, and its Deserialize records the type of this.entity at that moment,
	// which shows what is set while loading is still going on.
	ASSERT_TRUE(RunScript(loaded, L"Engine.RegisterInterface('Pair');\n"
		L"function Pair() {}\n"
		L"Pair.prototype.Serialize = function() { return { twice: this.v * 2 }; };\n"
		L"Pair.prototype.Deserialize = function(data) { this.v = data.twice / 2; this.loaded = typeof this.entity; };\n"
		L"Engine.RegisterComponentType(IID_Pair, 'Pair', Pair);\n"));
	CParamNode tmpl;
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(tmpl, "<Counter><Step>2</Step></Counter>"));
	// The state member is a reference. The empty string for the marker is a temporary, but brace
	// initialisation of an aggregate extends its life to that of the array, so it is still valid
	// inside the loop.
	const struct
	{
		const char* type;
		const std::string& state;
		const CParamNode& node;
	} parts[] = { { "Counter", counterState, tmpl.GetChild("Counter") }, { "Pair", pairState, noParam },
		{ "marker", std::string(), noParam } };
	for (const auto& part : parts)
	{
		std::stringstream stream(part.state);
		CStdDeserializer deserializer(loaded.man.GetScriptInterface(), stream);
		// Constructing does not run Init; Deserialize fills the component instead. Entity 20
		// differs from the saved entity 10, so the id read back below must come from construction
		// and not from the stored data.
		IComponent* cmp = loaded.man.ConstructComponent(20, loaded.man.LookupCID(part.type));
		ASSERT_NE(nullptr, cmp) << part.type;
		cmp->Deserialize(part.node, deserializer);
	}
	EXPECT_EQ(2, loaded.Eval<int>("Engine.QueryInterface(20, IID_Counter).GetUpdates()"));
	EXPECT_EQ(20, loaded.Eval<int>("Engine.QueryInterface(20, IID_Counter).entity"));
	EXPECT_EQ("\"2\"", loaded.EvalJson("Engine.QueryInterface(20, IID_Counter).template.Step"));
	EXPECT_EQ("{\"v\":21,\"loaded\":\"undefined\"}", loaded.EvalJson("Engine.QueryInterface(20, IID_Pair)"))
		<< "Deserialize runs before the entity is set";
	EXPECT_EQ("[]", loaded.EvalJson("g_CreationOrder")) << "no Init ran";

	TestLogger logger;
	ASSERT_TRUE(sim.man.AddComponent(10, sim.man.LookupCID("Broken"), noParam));
	// The returned bytes are ignored. What counts is that the script's exception ends up in the
	// log and does not escape to the caller.
	Saved(sim, sim.man.QueryInterface(10, sim.Eval<int>("IID_Broken")));
	EXPECT_NE(std::string::npos, LogText(logger).find("Script Serialize call failed"));
}

TEST_F(SimTest, ScriptImplementationsOfNativeInterfaces)
{
	TestSim sim;
	// Native callers use a script component through a wrapper type that implements the C++
	// interface. The manager finds the wrapper by interface id.
	EXPECT_EQ(CID_Test1Scripted, sim.man.GetScriptWrapper(IID_Test1));
	EXPECT_EQ(CID_GuiInterfaceScripted, sim.man.GetScriptWrapper(IID_GuiInterface));
	EXPECT_EQ(CID_UnitMotionScripted, sim.man.GetScriptWrapper(IID_UnitMotion));

	// Good defines GetX and Mute leaves it out, so the two components show a successful call and a
	// failed one through their wrappers.
	ASSERT_TRUE(RunScript(sim,
		L"function Good() {} Good.prototype.GetX = function() { return 5; };\n"
		L"Engine.RegisterComponentType(IID_Test2, 'Good', Good);\n"
		L"function Mute() {}\n"
		L"Engine.RegisterComponentType(IID_Test1, 'Mute', Mute);\n"));
	CParamNode noParam;
	ASSERT_TRUE(sim.man.AddComponent(3, sim.man.LookupCID("Good"), noParam));
	ASSERT_TRUE(sim.man.AddComponent(3, sim.man.LookupCID("Mute"), noParam));

	// Native callers reach the script through the wrapper's operations.
	EXPECT_EQ(5, CmpPtr<ICmpTest2>(sim.context, 3)->GetX());
	TestLogger logger;
	// The script has no GetX, so the wrapper logs an error and the caller gets 0.
	EXPECT_EQ(0, CmpPtr<ICmpTest1>(sim.context, 3)->GetX());
	EXPECT_NE(std::string::npos, LogText(logger).find("Error calling component script function GetX"));

	// A failing message handler is logged, the first time only, and the
	// delivery goes on.
	ASSERT_TRUE(RunScript(sim,
		L"Engine.RegisterInterface('T');\n"
		L"Engine.RegisterGlobal('turns', []);\n"
		L"function T() {} T.prototype.OnTurnStart = function() { turns.push(this.entity); if (this.entity == 4) throw 1; };\n"
		L"Engine.RegisterComponentType(IID_T, 'T', T);\n"));
	// Entity 4 throws after it has added itself to turns, and entity 5 comes after it. Finding
	// both in the list shows that the exception did not stop the delivery.
	ASSERT_TRUE(sim.man.AddComponent(4, sim.man.LookupCID("T"), noParam));
	ASSERT_TRUE(sim.man.AddComponent(5, sim.man.LookupCID("T"), noParam));
	sim.man.BroadcastMessage(CMessageTurnStart());
	EXPECT_EQ("[4,5]", sim.EvalJson("turns"));
	for (int i = 0; i < 3; ++i)
		sim.man.BroadcastMessage(CMessageTurnStart());
	// One broadcast before and three in the loop make four rounds of 4, 5: the failing handler is
	// still called after its first failure.
	EXPECT_EQ("[4,5,4,5,4,5,4,5]", sim.EvalJson("turns"));
	const std::string log = LogText(logger);
	// Counts the matches, since a plain find could not tell one report from four.
	const auto count = [&](const std::string& what) {
		size_t n = 0;
		for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
			++n;
		return n;
	};
	EXPECT_EQ(1u, count("Script message handler OnTurnStart failed (entity 4)")) << log;
	EXPECT_EQ(1u, count("JavaScript error")) << log;
}

TEST_F(SimTest, EngineFunctions)
{
	TestSim sim;
	struct Case
	{
		const char* name;
		// The length property of a script function is the number of arguments it declares.
		int length;
	};
	const Case cases[] = {
		{ "RegisterComponentType", 3 }, { "RegisterInterface", 1 }, { "RegisterMessageType", 1 },
		{ "RegisterGlobal", 2 }, { "QueryInterface", 2 }, { "GetEntitiesWithInterface", 1 },
		{ "GetComponentsWithInterface", 1 }, { "PostMessage", 3 }, { "BroadcastMessage", 2 }, { "AddEntity", 1 },
		{ "AddLocalEntity", 1 }, { "DestroyEntity", 1 }, { "ReadJSONFile", 1 },
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.length, sim.Eval<int>(("Engine." + std::string(c.name) + ".length").c_str())) << c.name;
	// Pins the numeric values under which scripts see these native constants.
	EXPECT_EQ("[0,1,1,17,33]", sim.EvalJson("[INVALID_ENTITY, SYSTEM_ENTITY, MT_TurnStart, MT_PathResult, IID_WaterManager]"));
	// Scripts must not be able to reassign an interface id, as later lookups by that name would go
	// to another interface.
	EXPECT_FALSE(sim.Eval<bool>("Object.getOwnPropertyDescriptor(this, 'IID_Test1').writable"));

	// Math.random follows the simulation's generator: the same for every
	// fresh simulation.
	TestSim other;
	// The first draw of the second simulation equals the first draw here. Its second draw differs,
	// which rules out a generator that returns a constant.
	const double first = sim.Eval<double>("Math.random()");
	EXPECT_EQ(first, other.Eval<double>("Math.random()"));
	EXPECT_NE(first, other.Eval<double>("Math.random()"));
	EXPECT_TRUE(first >= 0 && first < 1);

	// The script passes just settings.json, and the file is found below simulation/data. It is
	// written before the overlay is mounted.
	WriteFile(m_Temp / "overlay/simulation/data/settings.json", "{ \"size\": [1, 2] }");
	MountOverlay();
	EXPECT_EQ("{\"size\":[1,2]}", sim.EvalJson("Engine.ReadJSONFile('settings.json')"));
	TestLogger logger;
	// A missing file gives undefined, and the script goes on without an exception.
	EXPECT_EQ("undefined", sim.Eval<std::string>("typeof Engine.ReadJSONFile('missing.json')"));

	CSimContext context;
	// The second argument makes the manager skip registering the Engine functions.
	CComponentManager quiet(context, true);
	std::string type;
	EXPECT_TRUE(quiet.GetScriptInterface().Eval("typeof Engine.QueryInterface", type));
	EXPECT_EQ("undefined", type) << "no Engine functions when skipped";

	// Cleared so that an error found below must come from the second SetComponentManager call. The
	// manager named quiet already set itself on the context when it was constructed, so the new
	// pointer is refused.
	test_ClearDisplayedErrors();
	context.SetComponentManager(&sim.man);
	EXPECT_EQ(&quiet, &context.GetComponentManager()) << "set only once";
	EXPECT_FALSE(test_DisplayedErrors().empty());
}

// One flush: the local queue first, then the turn's commands; a command that
// throws is reported and the next one still runs; a command pushed while the
// flush runs waits for the next one, and the queue survives a save and load
// in its order.
TEST_F(SimTest, CommandQueueFlushAndSavedQueue)
{
	// Shared by both simulations. Each run creates its own commands list, so the list of the
	// loaded one shows just what came out of the saved queue.
	const std::wstring script =
		L"Engine.RegisterGlobal('commands', []);\n"
		L"global.ProcessCommand = function(player, cmd) {\n"
		L"  commands.push(player + ':' + cmd.type);\n"
		L"  if (cmd.type == 'throw') throw new Error('bad command');\n"
		L"  if (cmd.type == 'push') Engine.QueryInterface(SYSTEM_ENTITY, IID_CommandQueue).PushLocalCommand(9, { type: 'pushed' });\n"
		L"};\n";
	TestSim sim;
	CParamNode noParam;
	ASSERT_TRUE(sim.man.AddComponent(SYSTEM_ENTITY, CID_CommandQueue, noParam));
	ASSERT_TRUE(RunScript(sim, script));

	ScriptInterface& si = sim.man.GetScriptInterface();
	// The rooted values below are created on this request's context, so it stays open until the
	// end of the test.
	ScriptInterface::Request rq(si);
	const auto command = [&](const char* type) {
		JS::RootedValue value(rq.cx);
		// The parentheses make the script engine read the braces as an object literal; without
		// them they would open a block.
		EXPECT_TRUE(si.Eval(("({ type: '" + std::string(type) + "' })").c_str(), &value));
		return CScriptValRooted(rq.cx, value);
	};
	CmpPtr<ICmpCommandQueue> queue(sim.context, SYSTEM_ENTITY);
	queue->PushLocalCommand(1, CScriptVal(command("a").get()));
	queue->PushLocalCommand(2, CScriptVal(command("throw").get()));
	TestLogger logger;
	// At this point the local queue holds (1, a) and (2, throw). The push command adds (9, pushed)
	// during the flush, and its absence from the list below shows that the flush does not pick up
	// what is added while it runs.
	queue->FlushTurn({ SimulationCommand(3, command("push")), SimulationCommand(4, command("b")) });
	EXPECT_EQ("[\"1:a\",\"2:throw\",\"3:push\",\"4:b\"]", sim.EvalJson("commands"));
	EXPECT_EQ(1u, CountOf(LogText(logger), "Failed to call ProcessCommand() global script function"));

	// Queued now: (9, pushed) from the flush, then (5, c).
	queue->PushLocalCommand(5, CScriptVal(command("c").get()));
	const std::string state = Saved(sim, sim.man.QueryInterface(SYSTEM_ENTITY, IID_CommandQueue));
	ASSERT_LE(4u, state.size());

	TestSim loaded;
	ASSERT_TRUE(RunScript(loaded, script));
	std::stringstream stream(state);
	CStdDeserializer deserializer(loaded.man.GetScriptInterface(), stream);
	IComponent* cmp = loaded.man.ConstructComponent(SYSTEM_ENTITY, CID_CommandQueue);
	ASSERT_NE(nullptr, cmp);
	cmp->Deserialize(noParam, deserializer);
	// No turn commands are passed, so whatever runs here was restored from the saved state.
	static_cast<ICmpCommandQueue*>(cmp)->FlushTurn({});
	EXPECT_EQ("[\"9:pushed\",\"5:c\"]", loaded.EvalJson("commands"));
	// Two queued commands, written as a 32-bit little-endian count. The explicit length is needed
	// because the literal contains zero bytes and would otherwise end after the first byte.
	EXPECT_EQ(std::string("\x02\0\0\0", 4), state.substr(0, 4)) << "the count comes first";
	// Leftover bytes would mean that reading and writing disagree on the format, and in a full
	// saved state whatever follows would be read from the wrong place.
	EXPECT_EQ(std::char_traits<char>::eof(), stream.peek()) << "read to its end";
}

TEST_F(SimTest, CommandQueueAndAIDescriptions)
{
	TestSim sim;
	CParamNode noParam;
	ASSERT_TRUE(sim.man.AddComponent(SYSTEM_ENTITY, CID_CommandQueue, noParam));
	ASSERT_TRUE(RunScript(sim,
		L"Engine.RegisterGlobal('commands', []);\n"
		L"global.ProcessCommand = function(player, cmd) { commands.push(player + ':' + cmd.type); };\n"));

	ScriptInterface& si = sim.man.GetScriptInterface();
	ScriptInterface::Request rq(si);
	JS::RootedValue local(rq.cx), turn(rq.cx);
	ASSERT_TRUE(si.Eval("({ type: 'local' })", &local));
	ASSERT_TRUE(si.Eval("({ type: 'turn' })", &turn));
	CmpPtr<ICmpCommandQueue> queue(sim.context, SYSTEM_ENTITY);
	queue->PushLocalCommand(2, CScriptVal(local));
	queue->FlushTurn({ SimulationCommand(1, CScriptValRooted(rq.cx, turn)) });
	// An empty second flush: had the first one left its commands queued, they would appear twice
	// in the list.
	queue->FlushTurn({});
	EXPECT_EQ("[\"2:local\",\"1:turn\"]", sim.EvalJson("commands"));

	TestLogger logger;
	// With no function to call, the flush has to log the failure and return normally.
	ASSERT_TRUE(RunScript(sim, L"global.ProcessCommand = undefined;"));
	queue->FlushTurn({ SimulationCommand(1, CScriptValRooted(rq.cx, turn)) });
	EXPECT_NE(std::string::npos, LogText(logger).find("Failed to call ProcessCommand() global script function"));

	// The fixture's two AIs, in folder order.
	test_ClearDisplayedErrors();
	std::vector<CScriptValRooted> ais = ICmpAIManager::GetAIs(si);
	ASSERT_EQ(2u, ais.size());
	// The text starts with {"id":" which is 7 characters long, so the id begins at offset 7.
	EXPECT_EQ("skirmishbot", si.StringifyJSON(ais[0].get()).substr(7, 11));
	EXPECT_EQ("testbot", si.StringifyJSON(ais[1].get()).substr(7, 7));
	EXPECT_TRUE(test_DisplayedErrors().empty());

	// Every description below an AI's folder is named by that folder.
	WriteFile(m_Temp / "overlay/simulation/ai/plain/plain.json", "{ \"name\": \"Plain\" }");
	WriteFile(m_Temp / "overlay/simulation/ai/plain/extra/other.json", "{ \"name\": \"Other\" }");
	// Not valid JSON, so it must add no entry: the two fixture AIs and the two descriptions under
	// plain make the four expected below.
	WriteFile(m_Temp / "overlay/simulation/ai/broken/broken.json", "{ name");
	MountOverlay();
	ais = ICmpAIManager::GetAIs(si);
	ASSERT_EQ(4u, ais.size());
	// The new plain.json comes ahead of the fixture's AIs, while the description in the subfolder
	// comes last, although both carry the id plain.
	EXPECT_EQ("{\"id\":\"plain\",\"data\":{\"name\":\"Plain\"}}", si.StringifyJSON(ais[0].get()));
	EXPECT_EQ("{\"id\":\"plain\",\"data\":{\"name\":\"Other\"}}", si.StringifyJSON(ais[3].get()));
}

TEST_F(SimTest, DeinitNeverSeesFreedComponents)
{
	// D (a script type, so after Test2A in type order) looks for the entity's
	// Test2A while it is being destroyed: that one is already gone, and must
	// read as missing rather than as freed memory.
	TestSim sim;
	ASSERT_TRUE(RunScript(sim,
		L"Engine.RegisterInterface('D');\n"
		L"Engine.RegisterGlobal('found', []);\n"
		L"function D() {}\n"
		L"D.prototype.Deinit = function() { found.push(Engine.QueryInterface(this.entity, IID_Test2)); };\n"
		L"Engine.RegisterComponentType(IID_D, 'D', D);\n"));
	CParamNode noParam;
	// Entity 5 is destroyed on its own and entity 6 is left for ResetState, so both ways of
	// destroying components are covered.
	for (entity_id_t ent : { 5, 6 })
	{
		ASSERT_TRUE(sim.man.AddComponent(ent, CID_Test2A, noParam));
		ASSERT_TRUE(sim.man.AddComponent(ent, sim.man.LookupCID("D"), noParam));
	}
	// The first call queues the entity's components and the flush destroys them, which is when D's
	// Deinit runs.
	sim.man.DestroyComponentsSoon(5);
	sim.man.FlushDestroyedComponents();
	EXPECT_EQ("[null]", sim.EvalJson("found"));
	sim.man.ResetState();
	// The second null comes from entity 6, whose Deinit ran during the reset.
	EXPECT_EQ("[null,null]", sim.EvalJson("found"));
}

namespace
{
	// A script component without Serialize: its own object is the state,
	// so loading assigns the stored properties onto the new instance.
	const wchar_t* const PlainStateType =
		L"Engine.RegisterInterface('Plain');\n"
		L"function Plain() {}\n"
		L"Plain.prototype.Init = function() { this.v = 1.5; };\n"
		L"Plain.prototype.Twice = function() { return this.v * 2; };\n"
		L"Engine.RegisterComponentType(IID_Plain, 'Plain', Plain);\n";

	// Saves the whole simulation, unlike Saved, which writes a single component.
	std::string SavedState(TestSim& sim)
	{
		std::stringstream stream;
		EXPECT_TRUE(sim.man.SerializeState(stream));
		return stream.str();
	}

	// The fixture scripts and the Plain type; with an entity 10 holding a
	// Plain component unless empty.
	void SetUpPlain(TestSim& sim, bool withEntity)
	{
		// The types are registered in either case, since the loading side must know them. It
		// passes false for the entity because entity 10 and its component come from the saved
		// state.
		ASSERT_TRUE(sim.LoadFixtureScripts());
		ASSERT_TRUE(RunScript(sim, PlainStateType));
		if (!withEntity)
			return;
		ASSERT_EQ(10u, sim.man.AddEntity(L"unit", sim.man.AllocateNewEntity(10)));
		ASSERT_TRUE(sim.man.AddComponent(10, sim.man.LookupCID("Plain"), CParamNode()));
	}

	// Swaps the first match for the new bytes. A missing pattern is a failure, as the test would
	// otherwise go on with an unchanged state and prove nothing. ASSERT leaves just this function,
	// so the caller still continues.
	void Replace(std::string& bytes, const std::string& from, const std::string& to)
	{
		const size_t at = bytes.find(from);
		ASSERT_NE(std::string::npos, at);
		bytes.replace(at, from.size(), to);
	}
}

// A saved game holds doubles as raw bits; a NaN payload must never become a
// tagged pointer (0xfffe... is an object on x86-64) when it is read back.
TEST_F(SimTest, NaNPayloadsInASavedStateStayNumbers)
{
	TestSim sim;
	SetUpPlain(sim, true);
	const std::string saved = SavedState(sim);

	// The same value that Plain's Init sets. Its eight bytes in memory are the pattern looked for
	// in the saved state, so the two have to be changed together.
	double value = 1.5;
	std::string stored((const char*)&value, sizeof(value));
	// Each pattern has all its exponent bits set and a non-zero mantissa, which makes it a NaN.
	// They differ in sign and payload: 0x7FF0000000000001 is a signalling NaN, and the last has
	// every bit set.
	for (const u64 bits : { 0xFFFE000041414140ull, 0xFFF9000000000001ull, 0x7FF0000000000001ull, 0xFFFFFFFFFFFFFFFFull })
	{
		SCOPED_TRACE(bits);
		std::string state = saved;
		Replace(state, stored, std::string((const char*)&bits, sizeof(bits)));
		TestSim loaded;
		SetUpPlain(loaded, false);
		std::istringstream in(state);
		ASSERT_TRUE(loaded.man.DeserializeState(in));
		EXPECT_EQ("number", loaded.Eval<std::string>("typeof Engine.QueryInterface(10, IID_Plain).v"));
		// Goes beyond typeof by using the value in arithmetic: NaN times 2 must still be NaN.
		EXPECT_TRUE(loaded.Eval<bool>("isNaN(Engine.QueryInterface(10, IID_Plain).Twice())"));
	}
}

TEST_F(SimTest, AStoredProtoPropertyIsRefused)
{
	TestSim sim;
	SetUpPlain(sim, true);
	// An ordinary assignment to __proto__ would change the object's prototype. defineProperty
	// creates an own property of that name instead, and enumerable lets it be stored with the rest
	// of the object. The trailing comma expression gives Eval the boolean it asks for.
	ASSERT_TRUE(sim.Eval<bool>("Object.defineProperty(Engine.QueryInterface(10, IID_Plain), '__proto__', "
		"{ value: { hijacked: 1 }, enumerable: true, writable: true }), true"));
	const std::string state = SavedState(sim);

	TestSim loaded;
	SetUpPlain(loaded, false);
	std::istringstream in(state);
	try
	{
		loaded.man.DeserializeState(in);
		// Reached only if loading did not throw. A different exception type is not caught below
		// and fails the test as well.
		ADD_FAILURE() << "loaded";
	}
	catch (const KTERROR_Deserialize_ScriptError& e)
	{
		EXPECT_NE(std::string::npos, std::string(e.what()).find("__proto__")) << e.what();
	}
}

TEST_F(SimTest, TheSampleAttackAnswersTheActorViewersQuestion)
{
	// The editor's actor viewer times a melee animation by this script, asked
	// of the preview entity it shows; a unit without an attack answers 0.
	TestSim sim;
	ASSERT_TRUE(sim.LoadFixtureScripts());
	const struct
	{
		const wchar_t* name;
		int expected;
	} cases[] = { { L"preview|units/south_swordsman", 750 }, { L"preview|units/north_spearman", 1000 },
		{ L"units/south_swordsman", 750 }, { L"preview|units/figure", 0 } };
	// Ids count up from 10 in the order of the cases, so entity 10 is still the previewed
	// south_swordsman when it is queried after the loop.
	entity_id_t ent = 10;
	for (const auto& c : cases)
	{
		ASSERT_EQ(ent, sim.man.AddEntity(c.name, ent)) << utf8_from_wstring(c.name);
		// The script falls back to 0 when the entity has no Attack component, as for the figure.
		const std::string query = "var cmp = Engine.QueryInterface(" + std::to_string(ent) + ", IID_Attack); "
			"if (cmp) cmp.GetTimers(cmp.GetBestAttack()).repeat; else 0;";
		EXPECT_EQ(c.expected, sim.Eval<int>(query.c_str())) << utf8_from_wstring(c.name);
		++ent;
	}
	EXPECT_EQ("\"Melee\"", sim.EvalJson("Engine.QueryInterface(10, IID_Attack).GetBestAttack()"));
	EXPECT_TRUE(sim.Eval<bool>("Engine.QueryInterface(10, IID_Attack).GetTimers('Ranged') === undefined"))
		<< "no timers for an attack the unit lacks";
}

// A machine that loaded a game looks every component up afresh: one that
// played must answer as it does after an entity gained a component.
TEST_F(SimTest, TheSampleAttackSeesAnOwnershipGainedAfterItAsked)
{
	TestSim sim;
	ASSERT_TRUE(sim.LoadFixtureScripts());
	ASSERT_EQ(10u, sim.man.AddEntity(L"units/south_swordsman", 10));
	ASSERT_EQ(11u, sim.man.AddEntity(L"template_unit", 11));
	// The trailing true gives Eval a boolean to convert, whatever SetOwner returns.
	sim.Eval<bool>("Engine.QueryInterface(10, IID_Ownership).SetOwner(1); true");
	const char* canAttack = "Engine.QueryInterface(10, IID_Attack).CanAttack(11)";
	// Asking before the target has an Ownership component is the point of the test: if the attack
	// remembered that the lookup found nothing, the same question would still be answered with
	// false at the end.
	EXPECT_FALSE(sim.Eval<bool>(canAttack)) << "a target of no owner";
	CParamNode noParam;
	// The component is added to an entity that already exists, and then given owner 2, while the
	// attacker belongs to owner 1.
	ASSERT_TRUE(sim.man.AddComponent(11, CID_Ownership, noParam));
	sim.Eval<bool>("Engine.QueryInterface(11, IID_Ownership).SetOwner(2); true");
	EXPECT_TRUE(sim.Eval<bool>(canAttack)) << "the target's owner is an enemy now";
}

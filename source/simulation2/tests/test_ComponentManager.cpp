#include "simulation2/tests/SimTestSetup.h"

#include <fstream>
#include <sstream>

#include "kt/XML/RelaxNG.h"
#include "lib/file/file_system.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpTemplateManager.h"
#include "simulation2/components/ICmpTest.h"
#include "simulation2/serialization/StdDeserializer.h"
#include "simulation2/serialization/StdSerializer.h"
#include "simulation2/system/CmpPtr.h"

namespace
{
	// Runs script text in the simulation's context as a component script.
	bool RunScript(TestSim& sim, const std::string& code)
	{
		return sim.man.GetScriptInterface().LoadScript(Path(L"test.js"), std::wstring(code.begin(), code.end()));
	}

	bool DisplayedErrorContains(const wchar_t* text)
	{
		for (const std::wstring& error : test_DisplayedErrors())
			if (error.find(text) != std::wstring::npos)
				return true;
		return false;
	}

	int Test1X(TestSim& sim, entity_id_t ent)
	{
		CmpPtr<ICmpTest1> cmp(sim.context, ent);
		return cmp ? cmp->GetX() : -1;
	}

	int Test2X(TestSim& sim, entity_id_t ent)
	{
		CmpPtr<ICmpTest2> cmp(sim.context, ent);
		return cmp ? cmp->GetX() : -1;
	}

	// Script components that log the deliveries they get as
	// "<type><entity>" (+ "g" for a global one) in the global array "log".
	const char* const RecorderScript =
		"Engine.RegisterInterface('A'); Engine.RegisterInterface('B'); Engine.RegisterInterface('G');\n"
		"Engine.RegisterGlobal('events', []);\n"
		"function A() {} A.prototype.OnTurnStart = function() { events.push('A' + this.entity); };\n"
		"function B() {} B.prototype.OnTurnStart = function() { events.push('B' + this.entity); };\n"
		"function G() {}\n"
		"G.prototype.OnGlobalTurnStart = function() { events.push('G' + this.entity + 'g'); };\n"
		"G.prototype.OnGlobalInterpolate = function(msg) { events.push('G' + this.entity + 'g'); };\n"
		"Engine.RegisterComponentType(IID_B, 'B', B);\n"
		"Engine.RegisterComponentType(IID_A, 'A', A);\n"
		"Engine.RegisterComponentType(IID_G, 'G', G);\n";

	// A native type for the dispatch tests: it logs the entities it hears
	// about and, on its first message, creates components of its own type on
	// the entities of m_Spawn.
	std::vector<entity_id_t> g_SpawnerLog;
	std::vector<entity_id_t> g_SpawnerSpawn;
	const ComponentTypeId CID_TestSpawner = 1000;

	class CTestSpawner : public ICmpTest1
	{
	public:
		static IComponent* Allocate(ScriptInterface&, JS::HandleValue) { return new CTestSpawner(); }
		static void Deallocate(IComponent* cmp) { delete static_cast<CTestSpawner*>(cmp); }

		void Init(const CParamNode&) override {}
		void Deinit() override {}
		void Serialize(ISerializer&) override {}
		void Deserialize(const CParamNode&, IDeserializer&) override {}
		int GetX() override { return 0; }

		void HandleMessage(const CMessage&, bool) override
		{
			g_SpawnerLog.push_back(GetEntityId());
			std::vector<entity_id_t> spawn;
			spawn.swap(g_SpawnerSpawn);
			CParamNode noParam;
			for (entity_id_t ent : spawn)
				GetSimContext().GetComponentManager().AddComponent(ent, CID_TestSpawner, noParam);
		}
	};

	void WriteFile(const std::string& path, const std::string& text)
	{
		CreateDirectories(Path(path).Parent(), 0700);
		std::ofstream(path) << text;
	}
}

TEST_F(SimTest, EntityIds)
{
	TestSim sim;
	EXPECT_EQ(5u, sim.man.AllocateNewEntity(5));
	EXPECT_EQ(6u, sim.man.AllocateNewEntity());
	EXPECT_EQ(3u, sim.man.AllocateNewEntity(3));
	EXPECT_EQ(7u, sim.man.AllocateNewEntity());
	EXPECT_EQ(0x20000000u, sim.man.AllocateNewLocalEntity());
	EXPECT_EQ(0x20000001u, sim.man.AllocateNewLocalEntity());

	sim.man.ResetState();
	EXPECT_EQ(2u, sim.man.AllocateNewEntity());
	EXPECT_EQ(0x20000000u, sim.man.AllocateNewLocalEntity());

	// Ids out of range look nothing up.
	CParamNode noParam;
	ASSERT_TRUE(sim.man.AddComponent(2, CID_Test1A, noParam));
	EXPECT_NE(nullptr, sim.man.QueryInterface(2, IID_Test1));
	EXPECT_EQ(nullptr, sim.man.QueryInterface(2, -1));
	EXPECT_EQ(nullptr, sim.man.QueryInterface(2, IID__LastNative));
	EXPECT_EQ(&g_EmptyEntityMap, &sim.man.GetEntitiesWithInterfaceUnordered(1000));
	EXPECT_TRUE(sim.man.GetEntitiesWithInterface(-5).empty());
	EXPECT_FALSE(CmpPtr<ICmpTest1>(sim.context, INVALID_ENTITY));
	EXPECT_FALSE(sim.context.HasUnitManager());
	EXPECT_EQ(-1, sim.context.GetCurrentDisplayedPlayer());
}

TEST_F(SimTest, NativeTestComponents)
{
	TestSim sim;
	CParamNode withX, noParam;
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(withX, "<Test1A><x>1234</x></Test1A>"));
	ASSERT_TRUE(sim.man.AddComponent(10, CID_Test1A, withX.GetChild("Test1A")));
	ASSERT_TRUE(sim.man.AddComponent(11, CID_Test1A, noParam));
	ASSERT_TRUE(sim.man.AddComponent(12, CID_Test1B, noParam));
	ASSERT_TRUE(sim.man.AddComponent(13, CID_Test2A, noParam));
	EXPECT_EQ(1234, Test1X(sim, 10));
	EXPECT_EQ(11000, Test1X(sim, 11));
	EXPECT_EQ(12000, Test1X(sim, 12));
	EXPECT_EQ(21000, Test2X(sim, 13));

	// One 200 ms turn: the raw turn length 13107 is 0 as an integer.
	sim.man.BroadcastMessage(CMessageTurnStart());
	sim.man.BroadcastMessage(CMessageUpdate(CFixed::FromInternalValue(13107)));
	EXPECT_EQ(1235, Test1X(sim, 10));
	EXPECT_EQ(12010, Test1X(sim, 12));
	EXPECT_EQ(21050, Test2X(sim, 13));

	// Test1B hears every entity's interpolation, Test1A only its own.
	sim.man.PostMessage(10, CMessageInterpolate(0.1f, 0.5f));
	EXPECT_EQ(1237, Test1X(sim, 10));
	EXPECT_EQ(11001, Test1X(sim, 11));
	EXPECT_EQ(12030, Test1X(sim, 12));

	// A second component for one interface is refused; the first stays.
	TestLogger logger;
	EXPECT_FALSE(sim.man.AddComponent(10, CID_Test1B, noParam));
	EXPECT_NE(std::string::npos, LogText(logger).find("Multiple components for interface 1"));
	EXPECT_EQ(1237, Test1X(sim, 10));
	EXPECT_FALSE(sim.man.AddComponent(14, 777, noParam));
	EXPECT_NE(std::string::npos, LogText(logger).find("Invalid component id 777"));

	// The state of each survives a save and a load.
	std::stringstream stream;
	{
		CStdSerializer serializer(sim.man.GetScriptInterface(), stream);
		for (entity_id_t ent : { 10, 12, 13 })
			sim.man.QueryInterface(ent, ent == 13 ? IID_Test2 : IID_Test1)->Serialize(serializer);
	}
	TestSim loaded;
	CStdDeserializer deserializer(loaded.man.GetScriptInterface(), stream);
	const ComponentTypeId types[] = { CID_Test1A, CID_Test1B, CID_Test2A };
	for (int i = 0; i < 3; ++i)
		loaded.man.ConstructComponent(10 + i, types[i])->Deserialize(noParam, deserializer);
	EXPECT_EQ(1237, Test1X(loaded, 10));
	EXPECT_EQ(12030, Test1X(loaded, 11));
	EXPECT_EQ(21050, Test2X(loaded, 12));
}

TEST_F(SimTest, AddEntityFromInheritingTemplate)
{
	TestSim sim;
	ASSERT_TRUE(sim.LoadFixtureScripts());

	EXPECT_EQ(10u, sim.man.AddEntity(L"unit", 10));
	// Byte order of the component names: Counter, Observer, Test1A, Test2A,
	// marker (the parent's Test1B is disabled). Each script component notes
	// the native ones made before it.
	EXPECT_EQ("[\"Counter\",\"Observer\",\"marker+Test1+Test2\"]", sim.EvalJson("g_CreationOrder"));
	EXPECT_EQ(1234, Test1X(sim, 10)) << "the parent's Test1A";
	EXPECT_EQ(21000, Test2X(sim, 10));
	EXPECT_EQ(2, sim.Eval<int>("Engine.QueryInterface(10, IID_Counter).step")) << "the child overrides Step";
	EXPECT_EQ("unit", static_cast<ICmpTemplateManager*>(sim.man.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager))
		->GetCurrentTemplateName(10));

	// An unknown component type stops the entity after the components before it
	// (past the schema, which would refuse the template before that).
	static_cast<ICmpTemplateManager*>(sim.man.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager))->DisableValidation();
	TestLogger logger;
	EXPECT_EQ(INVALID_ENTITY, sim.man.AddEntity(L"unit_unknown", 11));
	EXPECT_NE(std::string::npos,
		LogText(logger).find("Unrecognised component type name 'Unknown' in entity template 'unit_unknown'"));
	EXPECT_EQ(21000, Test2X(sim, 11));
	EXPECT_EQ(nullptr, sim.man.QueryInterface(11, sim.Eval<int>("IID_Marker")));

	// A second component for one interface fails its construction.
	EXPECT_EQ(INVALID_ENTITY, sim.man.AddEntity(L"unit_twin", 12));
	const std::string log = LogText(logger);
	EXPECT_NE(std::string::npos, log.find("Multiple components for interface 1"));
	EXPECT_NE(std::string::npos, log.find("Failed to construct component type name 'Test1B' in entity template 'unit_twin'"));
	EXPECT_EQ(1234, Test1X(sim, 12));
	EXPECT_EQ(-1, Test2X(sim, 12)) << "later components are not made";

	EXPECT_EQ(INVALID_ENTITY, sim.man.AddEntity(L"no_such_template", 13));
	EXPECT_NE(std::string::npos, LogText(logger).find("Failed to load entity template 'no_such_template'"));
	EXPECT_EQ(INVALID_ENTITY, sim.man.AddEntity(L"../templates/unit", 14));

	// From script: the id is used up by a failed attempt.
	const int failedId = (int)sim.man.m_NextEntityId;
	EXPECT_EQ(0, sim.Eval<int>("Engine.AddEntity('no_such_template')"));
	EXPECT_EQ(failedId + 1, sim.Eval<int>("Engine.AddEntity('unit')"));
	EXPECT_EQ(0x20000000, sim.Eval<int>("Engine.AddLocalEntity('unit')"));

	TestSim noTemplates(false);
	test_ClearDisplayedErrors();
	EXPECT_EQ(INVALID_ENTITY, noTemplates.man.AddEntity(L"unit", 2));
	EXPECT_TRUE(DisplayedErrorContains(L"No ICmpTemplateManager loaded"));
}

TEST_F(SimTest, FailedTemplateNamesLeaveTheStateStorable)
{
	// Names come from other players' commands: one that cannot be loaded
	// must not stay recorded, or the state could no longer be saved or
	// hashed (the table stores ASCII names of at most 256 bytes).
	TestSim sim;
	ASSERT_TRUE(sim.LoadFixtureScripts());
	TestLogger logger;
	const std::wstring names[] = { L"no_such_template", L"../templates/unit", L"unit\u00e9", std::wstring(300, L'u'),
		L"" };
	entity_id_t ent = 20;
	ICmpTemplateManager* templates =
		static_cast<ICmpTemplateManager*>(sim.man.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager));
	for (const std::wstring& name : names)
	{
		EXPECT_EQ(INVALID_ENTITY, sim.man.AddEntity(name, ent)) << utf8_from_wstring(name);
		EXPECT_EQ("", templates->GetCurrentTemplateName(ent)) << utf8_from_wstring(name);
		++ent;
	}
	ASSERT_EQ(ent, sim.man.AddEntity(L"unit", sim.man.AllocateNewEntity(ent)));

	std::string hash;
	EXPECT_TRUE(sim.man.ComputeStateHash(hash, false));
	std::stringstream state;
	EXPECT_TRUE(sim.man.SerializeState(state));
	TestSim loaded;
	ASSERT_TRUE(loaded.LoadFixtureScripts());
	ASSERT_TRUE(loaded.man.DeserializeState(state));
	EXPECT_EQ("unit", static_cast<ICmpTemplateManager*>(loaded.man.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager))
		->GetCurrentTemplateName(ent));
}

TEST_F(SimTest, DispatchOrder)
{
	TestSim sim;
	ASSERT_TRUE(RunScript(sim, RecorderScript));
	CParamNode noParam;
	const ComponentTypeId a = sim.man.LookupCID("A"), b = sim.man.LookupCID("B"), g = sim.man.LookupCID("G");
	EXPECT_LT(b, a) << "registration order gives the ids";
	ASSERT_TRUE(sim.man.AddComponent(5, a, noParam));
	ASSERT_TRUE(sim.man.AddComponent(3, a, noParam));
	ASSERT_TRUE(sim.man.AddComponent(4, b, noParam));
	ASSERT_TRUE(sim.man.AddComponent(2, g, noParam));

	// Local subscribers first, by ascending type then entity; global ones last.
	sim.man.BroadcastMessage(CMessageTurnStart());
	EXPECT_EQ("[\"B4\",\"A3\",\"A5\",\"G2g\"]", sim.EvalJson("events"));

	// A post reaches only the entity's own local subscribers, then the global
	// ones.
	RunScript(sim, "events.length = 0;");
	sim.man.PostMessage(5, CMessageTurnStart());
	EXPECT_EQ("[\"A5\",\"G2g\"]", sim.EvalJson("events"));

	// Script components never hear global messages about local entities;
	// native ones do.
	RunScript(sim, "events.length = 0;");
	ASSERT_TRUE(sim.man.AddComponent(6, CID_Test1B, noParam));
	sim.man.PostMessage(FIRST_LOCAL_ENTITY, CMessageInterpolate(0.f, 0.f));
	EXPECT_EQ("[]", sim.EvalJson("events"));
	EXPECT_EQ(12020, Test1X(sim, 6));
	sim.man.PostMessage(7, CMessageInterpolate(0.f, 0.f));
	EXPECT_EQ("[\"G2g\"]", sim.EvalJson("events"));

	// Nobody subscribed: nothing happens.
	sim.man.BroadcastMessage(CMessageTerritoriesChanged());
	EXPECT_EQ(12040, Test1X(sim, 6));
}

TEST_F(SimTest, ComponentsCreatedDuringDispatch)
{
	TestSim sim;
	sim.man.RegisterComponentType(IID_Test1, CID_TestSpawner, CTestSpawner::Allocate, CTestSpawner::Deallocate,
		"TestSpawner", "<empty/>");
	sim.man.m_CurrentComponent = CID_TestSpawner;
	sim.man.SubscribeToMessageType(MT_TurnStart);
	sim.man.m_CurrentComponent = CID__Invalid;

	CParamNode noParam;
	ASSERT_TRUE(sim.man.AddComponent(5, CID_TestSpawner, noParam));
	g_SpawnerLog.clear();
	g_SpawnerSpawn = { 3, 15 };
	sim.man.BroadcastMessage(CMessageTurnStart());
	// The one created above the entity being handled is reached in the same
	// walk; the one below it is not.
	EXPECT_EQ(std::vector<entity_id_t>({ 5, 15 }), g_SpawnerLog);
	EXPECT_NE(nullptr, sim.man.QueryInterface(3, IID_Test1));

	// Subscribing outside a type's registration is a programming error.
	test_ClearDisplayedErrors();
	sim.man.SubscribeToMessageType(MT_Update);
	EXPECT_TRUE(DisplayedErrorContains(L"m_CurrentComponent != CID__Invalid"));
}

// Components are found, and hear the messages to their entity, at any id:
// across the pages of the lookup index, past the ids it covers and among the
// local entities; through destruction, re-creation and a reset.
TEST_F(SimTest, ComponentsAndMessagesReachEveryId)
{
	TestSim sim;
	CParamNode noParam;
	const entity_id_t far = CInterfaceIndex::LIMIT;
	const entity_id_t ids[] = { 2, 255, 256, 511, 70000, far - 1, far, far + 300, FIRST_LOCAL_ENTITY + 1 };
	for (entity_id_t ent : ids)
		ASSERT_TRUE(sim.man.AddComponent(ent, CID_Test1A, noParam));
	ASSERT_TRUE(sim.man.AddComponent(far, CID_Test2A, noParam));
	CTestSpawner mock;
	sim.man.AddMockComponent(300, IID_Test1, mock);
	g_SpawnerLog.clear();

	for (entity_id_t ent : ids)
		sim.man.PostMessage(ent, CMessageInterpolate(0.f, 0.f));
	sim.man.PostMessage(300, CMessageInterpolate(0.f, 0.f));
	for (entity_id_t ent : ids)
	{
		EXPECT_EQ(11002, Test1X(sim, ent)) << ent;
		EXPECT_EQ(ent == far ? 21000 : -1, Test2X(sim, ent)) << ent;
	}
	EXPECT_TRUE(g_SpawnerLog.empty()) << "a mock component hears nothing";
	EXPECT_EQ(&mock, sim.man.QueryInterface(300, IID_Test1));
	EXPECT_EQ(nullptr, sim.man.QueryInterface(257, IID_Test1));
	EXPECT_EQ(nullptr, sim.man.QueryInterface(far + 1, IID_Test1));
	EXPECT_EQ(10u, sim.man.GetEntitiesWithInterface(IID_Test1).size());
	for (entity_id_t ent : { 70000u, far, far + 1 })
		EXPECT_EQ(ent == far ? 21000 : -1, sim.Eval<int>(("var c = Engine.QueryInterface(" + std::to_string(ent) +
			", IID_Test2); c ? c.GetX() : -1").c_str())) << ent;

	for (entity_id_t ent : { 256u, far, 300u })
		sim.man.DestroyComponentsSoon(ent);
	sim.man.FlushDestroyedComponents();
	EXPECT_EQ(nullptr, sim.man.QueryInterface(256, IID_Test1));
	EXPECT_EQ(nullptr, sim.man.QueryInterface(300, IID_Test1));
	EXPECT_EQ(nullptr, sim.man.QueryInterface(far, IID_Test1));
	EXPECT_EQ(nullptr, sim.man.QueryInterface(far, IID_Test2));
	EXPECT_EQ(11002, Test1X(sim, 255));
	ASSERT_TRUE(sim.man.AddComponent(256, CID_Test1A, noParam));
	sim.man.PostMessage(256, CMessageInterpolate(0.f, 0.f));
	EXPECT_EQ(11002, Test1X(sim, 256));
	sim.man.BroadcastMessage(CMessageTurnStart());
	for (entity_id_t ent : ids)
		EXPECT_EQ(ent == far ? -1 : 11003, Test1X(sim, ent)) << ent;

	// So does a type of a high id.
	const ComponentTypeId highType = 100000;
	sim.man.RegisterComponentType(IID_Test1, highType, CTestSpawner::Allocate, CTestSpawner::Deallocate, "High", "<empty/>");
	sim.man.m_CurrentComponent = highType;
	sim.man.SubscribeToMessageType(MT_TurnStart);
	sim.man.m_CurrentComponent = CID__Invalid;
	for (entity_id_t ent : { 9u, 10u })
		ASSERT_TRUE(sim.man.AddComponent(ent, highType, noParam));
	sim.man.BroadcastMessage(CMessageTurnStart());
	sim.man.PostMessage(10, CMessageTurnStart());
	sim.man.DestroyComponentsSoon(9);
	sim.man.FlushDestroyedComponents();
	sim.man.BroadcastMessage(CMessageTurnStart());
	EXPECT_EQ(std::vector<entity_id_t>({ 9, 10, 10, 10 }), g_SpawnerLog);

	// A script type moved to another interface before it had components
	// hears the messages to its entity under the new one.
	sim.man.m_CurrentlyHotloading = true;
	ASSERT_TRUE(RunScript(sim, RecorderScript));
	ASSERT_TRUE(RunScript(sim, "function Moved() {}\n"
		"Moved.prototype.OnTurnStart = function() { events.push('A' + this.entity); };\n"
		"Engine.RegisterComponentType(IID_G, 'A', Moved);\n"));
	ASSERT_TRUE(sim.man.AddComponent(7, sim.man.LookupCID("A"), noParam));
	EXPECT_NE(nullptr, sim.man.QueryInterface(7, sim.Eval<int>("IID_G")));
	EXPECT_EQ(nullptr, sim.man.QueryInterface(7, sim.Eval<int>("IID_A")));
	sim.man.PostMessage(7, CMessageTurnStart());
	EXPECT_EQ("[\"A7\"]", sim.EvalJson("events"));

	sim.man.ResetState();
	for (entity_id_t ent : ids)
		EXPECT_EQ(nullptr, sim.man.QueryInterface(ent, IID_Test1)) << ent;
	EXPECT_EQ(nullptr, sim.man.QueryInterface(7, sim.Eval<int>("IID_G")));
}

TEST_F(SimTest, ScriptComponentsOfTheFixture)
{
	TestSim sim;
	ASSERT_TRUE(sim.LoadFixtureScripts());

	// Script registrations take their ids in order.
	EXPECT_EQ(34, sim.Eval<int>("IID_Counter"));
	EXPECT_EQ(35, sim.Eval<int>("IID_Observer"));
	EXPECT_EQ(36, sim.Eval<int>("IID_Marker"));
	EXPECT_EQ(18, sim.Eval<int>("MT_Ping"));
	EXPECT_EQ(40, sim.man.LookupCID("Counter"));
	EXPECT_EQ(43, sim.man.LookupCID("marker"));
	EXPECT_EQ(44, sim.man.LookupCID("Observer"));
	EXPECT_EQ(CID_UnknownScript, sim.man.GetScriptWrapper(34));

	ASSERT_EQ(10u, sim.man.AddEntity(L"unit", 10));
	ASSERT_EQ(11u, sim.man.AddEntity(L"unit", 11));

	// OnUpdate counts broadcasts.
	sim.man.BroadcastMessage(CMessageUpdate(CFixed::FromInt(1)));
	sim.man.BroadcastMessage(CMessageUpdate(CFixed::FromInt(1)));
	EXPECT_EQ(4, sim.Eval<int>("Engine.QueryInterface(10, IID_Counter).GetUpdates()"));

	// From script, a native test component through its interface.
	EXPECT_EQ(21002, sim.Eval<int>("Engine.QueryInterface(10, IID_Observer).ReadTest2(11)"));
	EXPECT_EQ(-1, sim.Eval<int>("Engine.QueryInterface(10, IID_Observer).ReadTest2(99)"));
	EXPECT_EQ("[10,11]", sim.EvalJson("Engine.GetEntitiesWithInterface(IID_Counter)"));
	EXPECT_EQ("[4,4]", sim.EvalJson("Engine.GetComponentsWithInterface(IID_Counter).map(c => c.GetUpdates())"));
	EXPECT_TRUE(sim.Eval<bool>("Engine.QueryInterface(10, IID_Counter) === Engine.QueryInterface(10, IID_Counter)"))
		<< "a script component is its own object";
	EXPECT_TRUE(sim.Eval<bool>("Engine.QueryInterface(10, IID_Test2) !== Engine.QueryInterface(10, IID_Test2)"))
		<< "a native one gets a new wrapper each time";
	EXPECT_EQ("null", sim.EvalJson("Engine.QueryInterface(10, IID_Position)"));

	// A script message type reaches On<name> and OnGlobal<name>; a component
	// subscribed both ways hears a post to its entity twice.
	RunScript(sim, "Engine.PostMessage(10, MT_Ping, { text: 'hi' });");
	EXPECT_EQ("[\"local hi\",\"global hi\"]", sim.EvalJson("Engine.QueryInterface(10, IID_Observer).pings"));
	EXPECT_EQ("[\"global hi\"]", sim.EvalJson("Engine.QueryInterface(11, IID_Observer).pings"));

	// OnGlobalDestroy sees destructions; an entity queued twice is announced
	// twice and destroyed once.
	sim.man.DestroyComponentsSoon(11);
	RunScript(sim, "Engine.DestroyEntity(11);");
	sim.man.FlushDestroyedComponents();
	EXPECT_EQ("[11,11]", sim.EvalJson("Engine.QueryInterface(10, IID_Observer).destroyed"));
	EXPECT_EQ(nullptr, sim.man.QueryInterface(11, sim.Eval<int>("IID_Counter")));
	EXPECT_EQ("", static_cast<ICmpTemplateManager*>(sim.man.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager))
		->GetCurrentTemplateName(11));

	// Templates reach scripts frozen, and Serialize = null means no state.
	EXPECT_TRUE(sim.Eval<bool>("Object.isFrozen(Engine.QueryInterface(10, IID_Counter).template)"));
}

TEST_F(SimTest, ScriptRegistrationErrors)
{
	TestSim sim;
	ASSERT_TRUE(sim.LoadFixtureScripts());
	TestLogger logger;

	struct Case
	{
		const char* code;
		const char* error;
	};
	const Case cases[] = {
		{ "Engine.RegisterInterface('Counter');", "Registering interface with already-registered name" },
		{ "Engine.RegisterMessageType('Ping');", "Registering message type with already-registered name" },
		{ "Engine.RegisterComponentType(IID_Counter, 'Counter', function() {});",
			"Registering component type with already-registered name" },
		{ "Engine.RegisterComponentType(IID_WaterManager, 'W', function() {});", "Invalid interface id" },
		{ "Engine.RegisterComponentType(IID_Position, 'P', function() {});", "Invalid interface id" },
		{ "Engine.RegisterComponentType(99, 'P', function() {});", "Invalid interface id" },
		{ "function F() {} F.prototype.OnFoo = function() {}; Engine.RegisterComponentType(IID_Test1, 'F', F);",
			"Registered component has unrecognised 'OnFoo' message handler method" },
		{ "Engine.RegisterGlobal('g_CreationOrder', 1);", "SetGlobal \"g_CreationOrder\" called multiple times" },
	};
	for (const Case& c : cases)
	{
		EXPECT_FALSE(RunScript(sim, c.code)) << c.code;
		EXPECT_NE(std::string::npos, LogText(logger).find(c.error)) << c.code;
	}
	const std::string log = LogText(logger);
	EXPECT_NE(std::string::npos, log.find("No script wrapper found for interface id 33"));
	EXPECT_NE(std::string::npos, log.find("No script wrapper found for interface id 21"));
	EXPECT_EQ(34, sim.Eval<int>("IID_Counter"));
	EXPECT_EQ(CID__Invalid, sim.man.LookupCID("W"));

	// Invalid message ids deliver nothing (negative ones without a log).
	for (const char* post : { "Engine.PostMessage(10, 0, {});", "Engine.BroadcastMessage(999, {});",
		"Engine.PostMessage(10, -1, {});", "Engine.PostMessage(10, MT_Update, {});" })
		EXPECT_TRUE(RunScript(sim, post)) << post;
	EXPECT_NE(std::string::npos, LogText(logger).find("PostMessage with invalid message type ID '0'"));
	EXPECT_NE(std::string::npos, LogText(logger).find("PostMessage with invalid message type ID '999'"));
	EXPECT_EQ(std::string::npos, LogText(logger).find("ID '-1'"));

	// A native message type from script.
	CParamNode noParam;
	ASSERT_TRUE(sim.man.AddComponent(10, CID_Test2A, noParam));
	EXPECT_TRUE(RunScript(sim, "Engine.PostMessage(10, MT_Update, { turnLength: 2.5 });"));
	EXPECT_EQ(21002, Test2X(sim, 10));
}

TEST_F(SimTest, HotloadingAScriptComponent)
{
	TestSim sim;
	ASSERT_TRUE(sim.LoadFixtureScripts());
	ASSERT_EQ(10u, sim.man.AddEntity(L"unit", 10));
	sim.man.BroadcastMessage(CMessageUpdate(CFixed::FromInt(1)));
	EXPECT_EQ(2, sim.Eval<int>("Engine.QueryInterface(10, IID_Counter).GetUpdates()"));

	// A changed Counter.js, loaded again as a reload of the file.
	WriteFile(m_Temp / "overlay/simulation/components/Counter.js",
		"function Counter() {}\n"
		"Counter.prototype.Schema = \"<element name='Step'><text/></element>\";\n"
		"Counter.prototype.OnUpdate = function(msg) { this.updates += 100 * this.step; };\n"
		"Counter.prototype.OnTurnStart = function(msg) { this.turns = (this.turns || 0) + 1; };\n"
		"Counter.prototype.GetUpdates = function() { return this.updates; };\n"
		"Engine.RegisterComponentType(IID_Counter, 'Counter', Counter);\n");
	MountOverlay();
	const Path counterScript(L"simulation/components/Counter.js");
	ASSERT_TRUE(sim.man.LoadScript(counterScript, true));
	EXPECT_EQ(40, sim.man.LookupCID("Counter")) << "the id stays";

	// The existing component keeps its data and takes the new methods.
	sim.man.BroadcastMessage(CMessageUpdate(CFixed::FromInt(1)));
	sim.man.BroadcastMessage(CMessageTurnStart());
	EXPECT_EQ(202, sim.Eval<int>("Engine.QueryInterface(10, IID_Counter).GetUpdates()"));
	EXPECT_EQ(1, sim.Eval<int>("Engine.QueryInterface(10, IID_Counter).turns"));

	// Interfaces and message types may be registered again while hot loading.
	EXPECT_TRUE(RunScript(sim, "Engine.RegisterInterface('Counter'); Engine.RegisterMessageType('Ping');"));
	EXPECT_EQ(34, sim.Eval<int>("IID_Counter"));
	EXPECT_EQ(18, sim.Eval<int>("MT_Ping"));

	// So may globals registered by the first load, which take the new value.
	sim.man.m_CurrentlyHotloading = false;
	EXPECT_TRUE(RunScript(sim, "Engine.RegisterGlobal('g_Reloaded', 1);"));
	sim.man.m_CurrentlyHotloading = true;
	EXPECT_TRUE(RunScript(sim, "Engine.RegisterGlobal('g_Reloaded', 2);"));
	EXPECT_EQ(2, sim.Eval<int>("g_Reloaded"));

	// Outside hot loading the same file is refused.
	TestLogger logger;
	EXPECT_FALSE(sim.man.LoadScript(counterScript, false));
	EXPECT_NE(std::string::npos, LogText(logger).find("Registering component type with already-registered name"));

	// Nor may a hot load reuse a native type's name, or move a type that has
	// components to another interface.
	sim.man.m_CurrentlyHotloading = true;
	EXPECT_FALSE(RunScript(sim, "Engine.RegisterComponentType(IID_Test1, 'Test1A', function() {});"));
	EXPECT_FALSE(RunScript(sim, "Engine.RegisterComponentType(IID_Observer, 'Counter', function() {});"));
	const std::string log = LogText(logger);
	EXPECT_NE(std::string::npos, log.find("Hotloading script component type with same name as native component"));
	EXPECT_NE(std::string::npos, log.find("Hotloading script component type mustn't change interface ID"));

	// A file that cannot be read is a failure.
	test_ClearDisplayedErrors();
	EXPECT_FALSE(sim.man.LoadScript(Path(L"simulation/components/missing.js")));
	EXPECT_TRUE(DisplayedErrorContains(L"loadOk == KTRETURN_OK"));
}

TEST_F(SimTest, ScriptComponentLifecycle)
{
	TestSim sim;
	ASSERT_TRUE(RunScript(sim,
		"Engine.RegisterInterface('L');\n"
		"Engine.RegisterGlobal('events', []);\n"
		"function L() { events.push('construct'); }\n"
		"L.prototype.Init = function() { events.push('init ' + this.entity + ' ' + (this.template && this.template.v)); };\n"
		"L.prototype.Deinit = function() { events.push('deinit ' + this.entity); };\n"
		"L.prototype.OnDestroy = function(msg) { events.push('destroy ' + msg.entity); Engine.DestroyEntity(7); };\n"
		"Engine.RegisterInterface('Plain');\n"
		"function Plain() {}\n"
		"Engine.RegisterComponentType(IID_Plain, 'Plain', Plain);\n"
		"Engine.RegisterComponentType(IID_L, 'L', L);\n"));

	CParamNode tmpl, noParam;
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(tmpl, "<L><v>x</v></L>"));
	const ComponentTypeId l = sim.man.LookupCID("L");
	ASSERT_TRUE(sim.man.AddComponent(5, l, tmpl.GetChild("L")));
	ASSERT_TRUE(sim.man.AddComponent(7, l, noParam));
	{
		// Nothing is logged for a component without Init and Deinit.
		TestLogger quiet;
		ASSERT_TRUE(sim.man.AddComponent(9, sim.man.LookupCID("Plain"), noParam));
		sim.man.DestroyComponentsSoon(9);
		sim.man.FlushDestroyedComponents();
		EXPECT_EQ(std::string::npos, LogText(quiet).find("ERROR"));
	}

	// "entity" and "template" are fixed, and hidden from enumeration.
	EXPECT_EQ("[]", sim.EvalJson("Object.keys(Engine.QueryInterface(5, IID_L))"));
	{
		TestLogger logger;
		EXPECT_FALSE(RunScript(sim, "Engine.QueryInterface(5, IID_L).entity = 3;"));
	}

	// The Destroy handler queues entity 7: it goes at the next flush.
	sim.man.DestroyComponentsSoon(5);
	sim.man.FlushDestroyedComponents();
	EXPECT_EQ("[\"construct\",\"init 5 x\",\"construct\",\"init 7 undefined\",\"destroy 5\",\"deinit 5\"]",
		sim.EvalJson("events"));
	EXPECT_NE(nullptr, sim.man.QueryInterface(7, sim.Eval<int>("IID_L")));
	sim.man.FlushDestroyedComponents();
	EXPECT_EQ(nullptr, sim.man.QueryInterface(7, sim.Eval<int>("IID_L")));
	EXPECT_EQ("\"deinit 7\"", sim.EvalJson("events[events.length - 1]"));

	// A constructor that fails makes no component.
	TestLogger logger;
	ASSERT_TRUE(RunScript(sim,
		"Engine.RegisterInterface('Bad'); function Bad() { throw new Error('no'); }\n"
		"Engine.RegisterComponentType(IID_Bad, 'Bad', Bad);\n"));
	EXPECT_FALSE(sim.man.AddComponent(8, sim.man.LookupCID("Bad"), noParam));
	EXPECT_NE(std::string::npos, LogText(logger).find("Script component constructor failed"));
}

TEST_F(SimTest, WrappersOfDestroyedComponentsFail)
{
	TestSim sim;
	CParamNode noParam;
	ASSERT_TRUE(sim.man.AddComponent(5, CID_Test2A, noParam));
	ASSERT_TRUE(sim.man.AddComponent(6, CID_Test2A, noParam));
	ASSERT_TRUE(RunScript(sim,
		"Engine.RegisterGlobal('kept', { a: Engine.QueryInterface(5, IID_Test2), b: Engine.QueryInterface(6, IID_Test2) });\n"
		"Engine.RegisterGlobal('call', function(c) { try { return String(c.GetX()); } catch (e) { return e.message; } });\n"));
	EXPECT_EQ("21000", sim.Eval<std::string>("call(kept.a)"));

	// The collector moves the wrappers; their table must follow.
	{
		ScriptInterface::Request rq(sim.man.GetScriptInterface());
		for (int i = 0; i < 2000; ++i)
			RunScript(sim, "Engine.QueryInterface(5, IID_Test2);");
		JS::NonIncrementalGC(rq.cx, JS::GCOptions::Shrink, JS::GCReason::API);
	}

	sim.man.DestroyComponentsSoon(5);
	sim.man.FlushDestroyedComponents();
	EXPECT_EQ("Method called on a destroyed native object", sim.Eval<std::string>("call(kept.a)"));
	EXPECT_EQ("21000", sim.Eval<std::string>("call(kept.b)"));

	sim.man.ResetState();
	EXPECT_EQ("Method called on a destroyed native object", sim.Eval<std::string>("call(kept.b)"));

	// The prototype itself stands for no component.
	EXPECT_EQ("Method called on a destroyed native object", sim.Eval<std::string>("call(ICmpTest2)"));
}

TEST_F(SimTest, GeneratedSchema)
{
	TestSim sim;
	ASSERT_TRUE(sim.LoadFixtureScripts());
	ASSERT_TRUE(RunScript(sim, "Engine.RegisterInterface('Lonely');"));
	const std::string schema = sim.man.GenerateSchema();

	const std::string start = schema.substr(schema.find("<start>"));
	EXPECT_EQ(0u, start.find("<start><element name='Entity'><optional><attribute name='parent'/></optional>"
		"<optional><ref name='component.AIInterface'/></optional><optional><ref name='component.AIInterfaceScripted'/></optional>"));
	EXPECT_LT(start.find("component.UnitMotionScripted'"), start.find("component.VisualActor'"));
	EXPECT_LT(start.find("component.WaterManager'"), start.find("component.marker'"));
	EXPECT_NE(std::string::npos, schema.find("<define name='interface.Test1'><choice><ref name='component.Test1A'/>"
		"<ref name='component.Test1B'/><ref name='component.Test1Scripted'/></choice></define>"));
	EXPECT_NE(std::string::npos, schema.find("<define name='component.Counter'><element name='Counter'><interleave>"
		"<element name='Step'><data type='nonNegativeInteger'/></element></interleave></element></define>"));

	// The grammar compiles (an interface without types included) and accepts
	// the fixture's entity.
	RelaxNGValidator validator;
	ASSERT_TRUE(validator.LoadGrammar(schema));
	CParamNode unit;
	CParamNode::LoadXML(unit, Path(L"simulation/templates/unit.xml"));
	EXPECT_TRUE(validator.Validate(L"unit", unit.ToXML()));
	TestLogger logger;
	EXPECT_FALSE(validator.Validate(L"bad", L"<Entity><Counter><Step>-1</Step></Counter></Entity>"));
}

// Every loaded state has a new template manager; they all validate with the
// one compiled grammar until a type registered later changes it.
TEST_F(SimTest, EntityValidatorOutlivesStates)
{
	TestSim sim;
	ASSERT_TRUE(sim.LoadFixtureScripts());
	ASSERT_EQ(20u, sim.man.AddEntity(L"unit", sim.man.AllocateNewEntity(20)));
	const std::shared_ptr<RelaxNGValidator> first = sim.man.GetEntityValidator();
	std::stringstream state;
	ASSERT_TRUE(sim.man.SerializeState(state));
	for (int load = 0; load < 3; ++load)
	{
		std::stringstream copy(state.str());
		ASSERT_TRUE(sim.man.DeserializeState(copy));
		ASSERT_EQ(21u, sim.man.AddEntity(L"unit", sim.man.AllocateNewEntity()));
		EXPECT_EQ(first, sim.man.GetEntityValidator());
	}
	// Here, the manager's, the live template manager's and the one shared
	// with later games.
	EXPECT_EQ(4, first.use_count());

	ASSERT_TRUE(RunScript(sim, "function Later() {}\n"
		"Later.prototype.Schema = \"<element name='Size'><data type='positiveInteger'/></element>\";\n"
		"Engine.RegisterInterface('Later');\n"
		"Engine.RegisterComponentType(IID_Later, 'Later', Later);\n"));
	const std::shared_ptr<RelaxNGValidator> second = sim.man.GetEntityValidator();
	ASSERT_NE(first, second);
	EXPECT_TRUE(second->Validate(L"later", L"<Entity><Later><Size>2</Size></Later></Entity>"));
	TestLogger logger;
	EXPECT_FALSE(first->Validate(L"later", L"<Entity><Later><Size>2</Size></Later></Entity>"));
	EXPECT_FALSE(second->Validate(L"later", L"<Entity><Later><Size>0</Size></Later></Entity>"));
}

// The XML library keeps part of each grammar it compiles for ever: games one
// after the other, with the same types, compile theirs once.
TEST_F(SimTest, GamesOfTheSameTypesShareTheirEntityGrammar)
{
	std::shared_ptr<RelaxNGValidator> compiled;
	for (int game = 0; game < 3; ++game)
	{
		TestSim sim;
		ASSERT_TRUE(sim.LoadFixtureScripts());
		const std::shared_ptr<RelaxNGValidator> validator = sim.man.GetEntityValidator();
		if (game == 0)
			compiled = validator;
		EXPECT_EQ(compiled, validator) << "game " << game << " compiled its grammar again";
		EXPECT_TRUE(validator->Validate(L"unit", L"<Entity/>"));
	}

	TestSim other;
	ASSERT_TRUE(other.LoadFixtureScripts());
	ASSERT_TRUE(RunScript(other, "function Other() {}\n"
		"Other.prototype.Schema = \"<element name='Size'><data type='positiveInteger'/></element>\";\n"
		"Engine.RegisterInterface('Other');\n"
		"Engine.RegisterComponentType(IID_Other, 'Other', Other);\n"));
	const std::shared_ptr<RelaxNGValidator> own = other.man.GetEntityValidator();
	EXPECT_NE(compiled, own) << "other types make another grammar";
	EXPECT_TRUE(own->Validate(L"other", L"<Entity><Other><Size>2</Size></Other></Entity>"));
}

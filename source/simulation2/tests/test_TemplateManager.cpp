#include "simulation2/tests/SimTestSetup.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "lib/file/file_system.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpTemplateManager.h"
#include "simulation2/serialization/StdDeserializer.h"
#include "simulation2/serialization/StdSerializer.h"
#include "simulation2/system/CmpPtr.h"

namespace
{
	void WriteFile(const std::string& path, const std::string& text)
	{
		CreateDirectories(Path(path).Parent(), 0700);
		std::ofstream(path) << text;
	}
}

// A position as the entity schema requires it, in the order the template
// text is printed.
#define POSITION_XML "<Position><Altitude>0</Altitude><Anchor>upright</Anchor><Floating>false</Floating><TurnRate>6</TurnRate></Position>"

// Templates of the test's own over the fixture mod (whose Health and
// Foundation components they use).
class TemplateManagerTest : public SimTest
{
protected:
	void SetUp() override
	{
		SimTest::SetUp();
		Template("base", "", "<Test1A><x>7</x></Test1A>" POSITION_XML);
		Template("child", "base", "<Test1A><x>8</x></Test1A><Ownership/><Health><Max>5</Max></Health>");
	}

	// Once every file of the test is written: the VFS lists folders once.
	void Start()
	{
		MountOverlay();
		ASSERT_TRUE(sim.LoadScripts(L"simulation/components/interfaces/"));
		ASSERT_TRUE(sim.LoadScripts(L"simulation/components/"));
	}

	void Template(const std::string& name, const std::string& parent, const std::string& body)
	{
		const std::string parentAttr = parent.empty() ? "" : " parent=\"" + parent + "\"";
		WriteFile(m_Temp / ("overlay/simulation/templates/" + name + ".xml"),
			"<?xml version=\"1.0\"?>\n<Entity" + parentAttr + ">" + body + "</Entity>\n");
	}

	ICmpTemplateManager* Manager()
	{
		return static_cast<ICmpTemplateManager*>(sim.man.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager));
	}

	std::string Xml(const std::string& name)
	{
		const CParamNode* node = Manager()->GetTemplate(name);
		return node ? utf8_from_wstring(node->ToXML()) : "(null)";
	}

	TestSim sim;
};

TEST_F(TemplateManagerTest, ParentChainsAndDerivedTemplates)
{
	Template("ruin", "", "<Decay><Inactive/><SinkRate>1</SinkRate></Decay><Obstruction/><Test2A/>");
	Template("special/actor", "", "<Position/><VisualActor/>");
	Template("shown", "child", "<VisualActor><Actor>a.xml</Actor><SilhouetteDisplay>false</SilhouetteDisplay>"
		"<SilhouetteOccluder>false</SilhouetteOccluder></VisualActor>");
	Start();

	const entity_id_t plain = sim.man.AddEntity(L"child", 10);
	ASSERT_EQ(10u, plain);
	EXPECT_EQ("<Health><Max>5</Max></Health><Ownership></Ownership>" POSITION_XML "<Test1A><x>8</x></Test1A>",
		Xml("child"));

	// A foundation keeps the listed parts and always gets the building site's.
	ASSERT_EQ(11u, sim.man.AddEntity(L"foundation|shown", 11));
	EXPECT_EQ("<Foundation></Foundation><Health><Initial>1</Initial><Max>5</Max></Health><Ownership></Ownership>"
		POSITION_XML "<VisualActor><Actor>a.xml</Actor><Foundation></Foundation>"
		"<SilhouetteDisplay>false</SilhouetteDisplay><SilhouetteOccluder>false</SilhouetteOccluder></VisualActor>",
		Xml("foundation|shown"));
	EXPECT_EQ("foundation|shown", Manager()->GetCurrentTemplateName(11));
	EXPECT_EQ(std::vector<entity_id_t>{ 11 }, Manager()->GetEntitiesUsingTemplate("foundation|shown"));
	sim.man.DestroyComponentsSoon(11);
	sim.man.FlushDestroyedComponents();
	EXPECT_TRUE(Manager()->GetEntitiesUsingTemplate("foundation|shown").empty());

	// Prefixes nest; a preview always sees nothing and is always seen.
	EXPECT_EQ("<Ownership></Ownership>" POSITION_XML ""
		"<Vision><AlwaysVisible>true</AlwaysVisible><Range>0</Range><RetainInFog>false</RetainInFog></Vision>",
		utf8_from_wstring(Manager()->GetTemplateWithoutValidation("preview|child")->ToXML()));
	EXPECT_NE(std::string::npos, utf8_from_wstring(Manager()->GetTemplateWithoutValidation("preview|foundation|child")->ToXML())
		.find("<VisualActor><Foundation></Foundation></VisualActor>"));

	// A corpse sinks: "Inactive" goes.
	EXPECT_EQ("<Decay><SinkRate>1</SinkRate></Decay><Obstruction><Active>false</Active></Obstruction>",
		utf8_from_wstring(Manager()->GetTemplateWithoutValidation("corpse|ruin")->ToXML()));

	// The actor's name is text, whatever it holds.
	const CParamNode* actor = Manager()->GetTemplateWithoutValidation("actor|a<b&c.xml");
	ASSERT_TRUE(actor);
	EXPECT_EQ(L"a<b&c.xml", actor->GetChild("VisualActor").GetChild("Actor").ToString());
}

TEST_F(TemplateManagerTest, InheritanceLoopsAndDepth)
{
	Template("a", "b", "");
	Template("b", "a", "");
	Template("level100", "", "<Test2A/>");
	for (int i = 99; i >= 0; --i)
		Template("level" + std::to_string(i), "level" + std::to_string(i + 1), "");
	Template("deeper", "level0", "");
	Template("pipe", "foundation|base", "");
	Start();
	{
		TestLogger logger;
		EXPECT_EQ(nullptr, Manager()->GetTemplate("a"));
		const std::string log = LogText(logger);
		EXPECT_EQ(1u, CountOf(log, "Probable infinite inheritance loop in entity template"));
		EXPECT_EQ(101u, CountOf(log, "Failed to load parent '"));
		EXPECT_EQ(1u, CountOf(log, "Failed to load entity template 'a'"));
	}

	// 101 parents below the requested name fail; 100 load (a chain once
	// loaded would be served from the cache, so the longer one goes first).
	TestLogger logger;
	EXPECT_EQ(nullptr, Manager()->GetTemplate("deeper"));
	EXPECT_NE(std::string::npos, LogText(logger).find("Probable infinite inheritance loop in entity template 'level100'"));
	EXPECT_NE(nullptr, Manager()->GetTemplate("level0"));

	EXPECT_EQ(nullptr, Manager()->GetTemplate("pipe"));
	EXPECT_NE(std::string::npos, LogText(logger).find("Invalid parent 'foundation|base' in entity template 'pipe'"));
}

// An actor template is built on special/actor: without it the name fails
// to load, as a derived name with a missing base does, and never reaches
// validation as an empty template.
TEST_F(TemplateManagerTest, ActorTemplateWithoutItsBaseFails)
{
	Start();
	for (int attempt = 0; attempt < 2; ++attempt)
	{
		TestLogger logger;
		EXPECT_EQ(nullptr, Manager()->GetTemplate("actor|units/x.xml"));
		EXPECT_EQ(nullptr, Manager()->GetTemplateWithoutValidation("preview|actor|units/x.xml"));
		EXPECT_EQ(INVALID_ENTITY, sim.man.AddEntity(L"actor|units/x.xml", 13));
		const std::string log = LogText(logger);
		EXPECT_NE(std::string::npos, log.find("Failed to load entity template 'special/actor'"));
		EXPECT_NE(std::string::npos, log.find("Failed to load entity template 'actor|units/x.xml'"));
		EXPECT_EQ(std::string::npos, log.find("RelaxNGValidator"));
		EXPECT_EQ(std::string::npos, log.find("Invalid root element"));
	}
}

TEST_F(TemplateManagerTest, ValidationIsReportedOnce)
{
	Template("bad", "", "<Test2A><unexpected/></Test2A>");
	Start();
	{
		TestLogger logger;
		EXPECT_EQ(nullptr, Manager()->GetTemplate("bad"));
		EXPECT_NE(std::string::npos, LogText(logger).find("RelaxNGValidator: Validation failed"));
	}
	TestLogger logger;
	EXPECT_EQ(nullptr, Manager()->GetTemplate("bad"));
	EXPECT_EQ(INVALID_ENTITY, sim.man.AddEntity(L"bad", 12));
	EXPECT_EQ(std::string::npos, LogText(logger).find("RelaxNGValidator"));
	EXPECT_NE(nullptr, Manager()->GetTemplateWithoutValidation("bad"));

	Manager()->DisableValidation();
	EXPECT_NE(nullptr, Manager()->GetTemplate("bad"));
}

TEST_F(TemplateManagerTest, FindAllTemplatesIsStable)
{
	Template("template_hidden", "", "");
	Template("units/template_listed", "", "");
	WriteFile(m_Temp / "overlay/art/actors/units/x.xml", "<actor/>");
	Start();

	const std::vector<std::string> names = Manager()->FindAllTemplates(false);
	EXPECT_EQ(names, Manager()->FindAllTemplates(false));
	TestSim other;
	EXPECT_EQ(names, static_cast<ICmpTemplateManager*>(other.man.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager))->FindAllTemplates(false));

	auto has = [&](const std::vector<std::string>& list, const std::string& name) {
		return std::find(list.begin(), list.end(), name) != list.end();
	};
	EXPECT_TRUE(has(names, "units/template_listed"));
	EXPECT_TRUE(has(names, "child"));
	EXPECT_FALSE(has(names, "template_hidden"));
	EXPECT_FALSE(has(names, "template_unit"));
	EXPECT_FALSE(has(names, "actor|units/x.xml"));

	const std::vector<std::string> withActors = Manager()->FindAllTemplates(true);
	// The templates, then one entry per actor file (the sample mod's and the
	// overlay's).
	ASSERT_GT(withActors.size(), names.size());
	EXPECT_TRUE(std::equal(names.begin(), names.end(), withActors.begin()));
	for (size_t i = names.size(); i < withActors.size(); ++i)
		EXPECT_EQ(0u, withActors[i].rfind("actor|", 0)) << withActors[i];
	EXPECT_TRUE(has(withActors, "actor|units/x.xml"));
	EXPECT_TRUE(has(withActors, "actor|units/infantry_spearman.xml"));

	// Scripts read the same list.
	EXPECT_EQ(int(names.size()), sim.Eval<int>("Engine.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager).FindAllTemplates(false).length"));
}

TEST_F(TemplateManagerTest, ScriptFormIsFrozenAndShared)
{
	Start();
	EXPECT_EQ("8", sim.Eval<std::string>("var tm = Engine.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager); tm.GetTemplate('child').Test1A.x"));
	EXPECT_TRUE(sim.Eval<bool>("tm.GetTemplate('child') === tm.GetTemplate('child') && Object.isFrozen(tm.GetTemplate('child').Test1A)"));
	EXPECT_TRUE(sim.Eval<bool>("tm.GetTemplate('missing') === undefined"));
}

// The state names the template of every entity but the local ones, in id
// order; loaded into a fresh manager it names them again.
TEST_F(TemplateManagerTest, StateHoldsTheTemplatesOfNonLocalEntities)
{
	Start();
	const entity_id_t local = sim.man.AllocateNewLocalEntity();
	ASSERT_TRUE(ENTITY_IS_LOCAL(local));
	ASSERT_EQ(local, sim.man.AddEntity(L"base", local));
	ASSERT_EQ(12u, sim.man.AddEntity(L"child", 12));
	ASSERT_EQ(11u, sim.man.AddEntity(L"base", 11));

	std::stringstream stream;
	{
		CStdSerializer serializer(sim.man.GetScriptInterface(), stream);
		sim.man.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager)->Serialize(serializer);
	}
	// u32 count, then per entity u32 id and a string of u32 length and bytes.
	const std::string state = stream.str();
	const auto u32le = [](u32 v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
	EXPECT_EQ(u32le(2) + u32le(11) + u32le(4) + "base" + u32le(12) + u32le(5) + "child", state);

	TestSim loaded;
	ASSERT_TRUE(loaded.LoadScripts(L"simulation/components/interfaces/"));
	ASSERT_TRUE(loaded.LoadScripts(L"simulation/components/"));
	std::stringstream in(state);
	CStdDeserializer deserializer(loaded.man.GetScriptInterface(), in);
	ICmpTemplateManager* manager = static_cast<ICmpTemplateManager*>(loaded.man.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager));
	CParamNode noParam;
	manager->Deserialize(noParam, deserializer);
	EXPECT_EQ("base", manager->GetCurrentTemplateName(11));
	EXPECT_EQ("child", manager->GetCurrentTemplateName(12));
	EXPECT_EQ("", manager->GetCurrentTemplateName(local));
}

// A component that a template names twice is read as its last mention: the
// sample mod's templates name each component once.
TEST(SampleTemplates, NameEachComponentOnce)
{
	size_t files = 0;
	for (const std::filesystem::directory_entry& entry :
		std::filesystem::recursive_directory_iterator(FixtureModPath() + "simulation/templates"))
	{
		if (entry.path().extension() != ".xml")
			continue;
		++files;
		std::ifstream file(entry.path());
		std::stringstream text;
		text << file.rdbuf();
		const std::string xml = text.str();
		// The names of the root's children, from the tags' nesting.
		std::set<std::string> names;
		int depth = 0;
		for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1))
		{
			if (xml.compare(at, 4, "<!--") == 0)
			{
				at = xml.find("-->", at);
				if (at == std::string::npos)
					break;
				continue;
			}
			if (xml.compare(at, 2, "<?") == 0 || xml.compare(at, 2, "<!") == 0)
				continue;
			const size_t end = xml.find('>', at);
			ASSERT_NE(std::string::npos, end) << entry.path();
			if (xml[at + 1] == '/')
			{
				--depth;
				continue;
			}
			const std::string name = xml.substr(at + 1, xml.find_first_of(" \t\r\n/>", at + 1) - at - 1);
			if (depth == 1)
			{
				EXPECT_TRUE(names.insert(name).second) << entry.path() << " names <" << name << "> twice";
			}
			if (xml[end - 1] != '/')
				++depth;
		}
	}
	EXPECT_LT(10u, files);
}

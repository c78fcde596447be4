/*
 * Checks how actor documents turn into variation keys, merged variations and finished models,
 * through the object manager that the fixture supplies. Each test first writes its actor files,
 * then looks one up by name, since the lookup is what reads the file. From the object base the
 * path runs from selections, given or drawn from a seed, to a key with one byte per group, and
 * from that key to the variation. Tests of finished entries and units take the same path through
 * FindObject or CUnit::Create. Refusals are checked through the log text as well as the result.
 */
#include "graphics/tests/ActorTestSetup.h"

#include <map>

#include "graphics/Model.h"
#include "graphics/ModelDecal.h"
#include "graphics/ObjectBase.h"
#include "graphics/ObjectEntry.h"
#include "graphics/ParticleEmitter.h"
#include "graphics/SkeletonAnim.h"
#include "graphics/Unit.h"

namespace
{

// The name "red" occurs in both groups, once capitalised, so one selection can decide both. The
// red variant of the second group gives an empty actor for the attachment point "head", which
// takes away the helmet that the first group put there.
const char SHIELDED[] =
	"<group>"
		"<variant name='Red' frequency='1'><mesh>figure.kmd</mesh><texture>red.png</texture>"
			"<props><prop attachpoint='head' actor='helmet.xml'/></props></variant>"
		"<variant name='blue' frequency='3'><mesh>box.kmd</mesh><texture>blue.png</texture></variant>"
	"</group>"
	"<group>"
		"<variant name='plain'/>"
		"<variant name='red'><texture>shield.png</texture>"
			"<props><prop attachpoint='head' actor=''/></props></variant>"
	"</group>";

const char HELMET[] = "<group><variant name='helmet'><mesh>box.kmd</mesh></variant></group>";

// The parameter type fixes how the nested braces are read: each inner pair is one set, and the
// order of the sets is kept because earlier ones take priority.
std::vector<std::set<CStr8>> Selections(std::initializer_list<std::set<CStr8>> sets)
{
	return std::vector<std::set<CStr8>>(sets);
}

class ActorsTest : public ActorTest
{
};

TEST_F(ActorsTest, SelectionsGiveTheKeyAndTheMergedVariation)
{
	Actor("a.xml", SHIELDED);
	Actor("helmet.xml", HELMET);
	CObjectBase* base = m_Objects->FindObjectBase(L"a.xml");
	ASSERT_TRUE(base);
	EXPECT_EQ(L"a", base->m_ShortName);
	EXPECT_EQ("red", base->GetGroups()[0][0].m_VariantName) << "names are lower-cased";

	struct Case
	{
		const char* name;
		std::vector<std::set<CStr8>> selections;
		// One byte per group, the index of the chosen variant, followed by the bytes of the groups
		// of any prop actor that remains in the merge.
		std::vector<u8> key;
		const wchar_t* mesh;
		const wchar_t* texture;
		size_t props;
	};
	// Take { "blue" }, { "red" }: the first group has both names and the earlier set gives 1; the
	// second group has no blue, so the later set decides and gives 1 too. The merge then keeps the
	// mesh of the first group, as shield.png's variant names none, but takes its texture. "Red"
	// matches nothing, because variant names are lower-cased and selections are not, so both
	// groups fall back to variant 0.
	const Case cases[] = {
		// The helmet actor's own single group adds its byte after the groups.
		{ "nothing chosen: first variants, with the helmet", {}, { 0, 0, 0 }, L"art/meshes/figure.kmd", L"art/textures/skins/red.png", 1 },
		{ "blue", Selections({ { "blue" } }), { 1, 0 }, L"art/meshes/box.kmd", L"art/textures/skins/blue.png", 0 },
		// "red" decides both groups; the second removes the helmet again.
		{ "red decides both groups", Selections({ { "red" } }), { 0, 1 }, L"art/meshes/figure.kmd", L"art/textures/skins/shield.png", 0 },
		{ "earlier sets win", Selections({ { "blue" }, { "red" } }), { 1, 1 }, L"art/meshes/box.kmd", L"art/textures/skins/shield.png", 0 },
		{ "case matters in selections", Selections({ { "Red" } }), { 0, 0, 0 }, L"art/meshes/figure.kmd", L"art/textures/skins/red.png", 1 },
	};
	for (const Case& c : cases)
	{
		const std::vector<u8> key = base->CalculateVariationKey(c.selections);
		EXPECT_EQ(c.key, key) << c.name;
		const CObjectBase::Variation variation = base->BuildVariation(key);
		EXPECT_EQ(Path(c.mesh), variation.model) << c.name;
		EXPECT_EQ(Path(c.texture), variation.texture) << c.name;
		EXPECT_EQ(c.props, variation.props.size()) << c.name;
	}
}

TEST_F(ActorsTest, RandomVariationsFollowTheFrequenciesAndTheSeed)
{
	Actor("weighted.xml", "<group><variant name='a' frequency='1'/><variant name='b' frequency='3'/></group>");
	Actor("even.xml", "<group><variant name='a'/><variant name='b'/></group>");
	Actor("single.xml", "<group><variant name='only'/></group>");
	struct Case
	{
		const wchar_t* actor;
		double expectedShareOfB;
	};
	// Frequencies 1 and 3 give b a share of 3 / (1 + 3) = 0.75; with no frequencies written, both
	// variants weigh the same.
	const Case cases[] = { { L"weighted.xml", 0.75 }, { L"even.xml", 0.5 } };
	for (const Case& c : cases)
	{
		CObjectBase* base = m_Objects->FindObjectBase(c.actor);
		ASSERT_TRUE(base);
		int b = 0;
		// For independent draws, 4000 seeds put the standard deviation of the share below 0.008,
		// so the tolerance of 0.03 is more than three deviations wide. The seeds are fixed, so a
		// result repeats from run to run.
		const int seeds = 4000;
		for (int seed = 0; seed < seeds; ++seed)
			b += base->CalculateRandomVariation((u32)seed, {}).count("b");
		EXPECT_NEAR(c.expectedShareOfB, b / double(seeds), 0.03) << utf8_from_wstring(c.actor);
	}
	EXPECT_TRUE(m_Objects->FindObjectBase(L"single.xml")->CalculateRandomVariation(1, {}).empty())
		<< "a single variant adds no name";

	// A seed always gives the same selections, also in a fresh manager.
	Actor("a.xml", SHIELDED);
	Actor("helmet.xml", HELMET);
	const std::set<CStr8> first = m_Objects->FindObjectBase(L"a.xml")->CalculateRandomVariation(42, {});
	CObjectManager other(*m_Meshes, *m_Anims, nullptr, nullptr, nullptr);
	EXPECT_EQ(first, other.FindObjectBase(L"a.xml")->CalculateRandomVariation(42, {}));
	std::unique_ptr<CUnit> unit(CUnit::Create(L"a.xml", 42, {}, *m_Objects));
	ASSERT_TRUE(unit);
	EXPECT_EQ(first, unit->GetActorSelections());
}

TEST_F(ActorsTest, AChosenNameDecidesLaterGroupsAndProps)
{
	// Whatever the draw, a "red" first variant makes the second group red
	// and its prop actor red too.
	Actor("rider.xml", "<group><variant name='red' frequency='1'/><variant name='blue' frequency='1'/></group>"
		"<group><variant name='green'/><variant name='red'><props><prop attachpoint='head' actor='cap.xml'/></props></variant></group>");
	// Grey stands first, as green does in the rider, so a 1 in the key shows that the name "red"
	// was carried over and not that the first variant was taken by default.
	Actor("cap.xml", "<group><variant name='grey'><mesh>box.kmd</mesh></variant><variant name='red'><mesh>box.kmd</mesh></variant></group>");
	CObjectBase* rider = m_Objects->FindObjectBase(L"rider.xml");
	int reds = 0;
	for (u32 seed = 0; seed < 50; ++seed)
	{
		const std::set<CStr8> selections = rider->CalculateRandomVariation(seed, {});
		// After blue the second group has no name to follow and draws freely between green and
		// red, so no single key can be expected.
		if (selections.count("blue"))
			continue;
		++reds;
		const std::vector<u8> key = rider->CalculateVariationKey({ selections });
		EXPECT_EQ(std::vector<u8>({ 0, 1, 1 }), key) << "seed " << seed;
	}
	// About 25 of the 50 seeds should draw red; the bound keeps the loop from passing with hardly
	// any key compared.
	EXPECT_GT(reds, 10);
	EXPECT_EQ(std::set<CStr8>({ "red" }), rider->CalculateRandomVariation(7, { "red" })) << "a given name is kept, nothing drawn";
}

TEST_F(ActorsTest, AnEmptyGroupTakesAByteInTheKeyAndTheMerge)
{
	Actor("gap.xml", "<group/><group><variant name='a'><mesh>box.kmd</mesh></variant>"
		"<variant name='b'><mesh>figure.kmd</mesh></variant></group>");
	CObjectBase* base = m_Objects->FindObjectBase(L"gap.xml");
	EXPECT_NE(std::string::npos, Log().find("Actor group has zero variants ('art/actors/gap.xml')"));
	const std::vector<u8> key = base->CalculateVariationKey({ { "b" } });
	// The empty group holds the leading 0. A merge that skipped the group without skipping its
	// byte would read that 0 for the second group and choose box.kmd, which is why the test
	// selects b.
	EXPECT_EQ(std::vector<u8>({ 0, 1 }), key);
	EXPECT_EQ(Path(L"art/meshes/figure.kmd"), base->BuildVariation(key).model);
}

// Covers a loop through a second actor and a direct one. The prop is what gets refused: the unit
// is still created, and drawing a variation must also come to an end. The drawn set is empty
// because each actor has a single variant.
TEST_F(ActorsTest, AnActorThatIsItsOwnPropIsRefused)
{
	Actor("loop.xml", "<group><variant name='x'><mesh>box.kmd</mesh><props><prop attachpoint='top' actor='loop2.xml'/></props></variant></group>");
	Actor("loop2.xml", "<group><variant name='y'><mesh>box.kmd</mesh><props><prop attachpoint='top' actor='loop.xml'/></props></variant></group>");
	Actor("self.xml", "<group><variant name='z'><mesh>box.kmd</mesh><props><prop attachpoint='top' actor='self.xml'/></props></variant></group>");
	for (const wchar_t* name : { L"loop.xml", L"self.xml" })
	{
		std::unique_ptr<CUnit> unit(CUnit::Create(name, 1, {}, *m_Objects));
		ASSERT_TRUE(unit) << utf8_from_wstring(name);
		EXPECT_TRUE(m_Objects->FindObjectBase(name)->CalculateRandomVariation(3, {}).empty());
	}
	EXPECT_NE(std::string::npos, Log().find("is a prop of itself"));
}

TEST_F(ActorsTest, VariationsBuildModelsDecalsAndParticles)
{
	Actor("unit.xml",
		"<group><variant name='v'><mesh>figure.kmd</mesh><colour>255 0 51</colour>"
			"<animations><animation name='Attack' file='second.kta' speed='50' event='0.6'/>"
			"<animation name='melee' file='second.kta' speed='-20' event='1.5' load='-0.2'/>"
			"<animation name='walk' file='missing.kta'/></animations>"
			"<props><prop attachpoint='loaded-head' actor='helmet.xml'/><prop attachpoint='projectile' actor='arrow.xml'/>"
			"<prop attachpoint='Loaded-head' actor='helmet.xml'/></props></variant></group>");
	Actor("helmet.xml", HELMET);
	Actor("shadowless.xml", "<group><variant name='v'><decal width='4' depth='4' angle='90'/><mesh>box.kmd</mesh></variant></group>");
	Actor("smoke.xml", "<group><variant name='v'><particles file='smoke.xml'/></variant></group>");
	Actor("badcolour.xml", "<group><variant name='v'><mesh>box.kmd</mesh><colour>10 20</colour></variant></group>");
	WriteRaw("art/particles/smoke.xml", "<particles/>");

	CObjectEntry* entry = m_Objects->FindObject(L"unit.xml");
	ASSERT_TRUE(entry);
	EXPECT_EQ(entry, m_Objects->FindObject(L"unit.xml")) << "cached";
	EXPECT_EQ(L"arrow.xml", entry->m_ProjectileModelName);
	// The blue component 51 becomes 51 / 255 = 0.2.
	EXPECT_FLOAT_EQ(0.2f, entry->m_Color.b);
	const std::vector<CSkeletonAnim*> melee = entry->GetAnimations("melee");
	ASSERT_EQ(2u, melee.size()) << "attack is stored as melee";
	EXPECT_FLOAT_EQ(0.5f, melee[0]->m_Speed);
	// The event is a fraction of the animation's length: 0.6 gives 600, and 1.5, cut to 1, gives
	// 1000.
	EXPECT_FLOAT_EQ(600.f, melee[0]->m_ActionPos);
	EXPECT_FLOAT_EQ(1.f, melee[1]->m_Speed) << "a speed of 0 or less is 1";
	EXPECT_FLOAT_EQ(1000.f, melee[1]->m_ActionPos) << "clamped to 1";
	EXPECT_FLOAT_EQ(0.f, melee[1]->m_ActionPos2) << "clamped to 0";
	EXPECT_TRUE(entry->GetAnimations("walk").empty()) << "an animation that does not load is dropped";
	ASSERT_EQ(1u, entry->GetAnimations("idle").size()) << "an idle without keyframes is added";

	CModel* model = entry->m_Model->ToCModel();
	ASSERT_TRUE(model);
	// Of the three props, the projectile only supplies a name to the entry and the capitalised
	// point matches nothing, which leaves the helmet on loaded-head.
	ASSERT_EQ(1u, model->GetProps().size()) << "Loaded-head names no prop point";
	EXPECT_TRUE(model->GetProps()[0].m_Hidden) << "loaded-head is the ammunition";
	EXPECT_NE(std::string::npos, Log().find("Failed to find matching prop point called \"Loaded-head\""));
	EXPECT_TRUE(model->GetFlags() & MODEL_CASTS_SHADOWS);

	EXPECT_TRUE(m_Objects->FindObject(L"shadowless.xml")->m_Model->ToCModelDecal()) << "a decal wins over a mesh";
	const CModelDecal* decal = m_Objects->FindObject(L"shadowless.xml")->m_Model->ToCModelDecal();
	// The angle is written in degrees and stored in radians: 90 becomes pi / 2.
	EXPECT_NEAR(1.5707963f, decal->m_Decal.m_Angle, 1e-5f);
	EXPECT_TRUE(m_Objects->FindObject(L"smoke.xml")->m_Model->ToCModelParticleEmitter());

	CObjectEntry* bad = m_Objects->FindObject(L"badcolour.xml");
	ASSERT_TRUE(bad);
	// Two numbers do not make a colour, so the entry keeps white and is still built.
	EXPECT_EQ(CColor(1, 1, 1, 1), bad->m_Color);
	EXPECT_NE(std::string::npos, Log().find("Actor 'badcolour' has invalid RGB colour '10 20'"));
}

// A run without a renderer has no particle manager: its particles are left
// out without an error, and everything else of the actor is still built.
TEST_F(ActorsTest, WithoutAParticleManagerParticlesAreLeftOutQuietly)
{
	Actor("house.xml",
		"<group><variant name='v'><mesh>box.kmd</mesh>"
			"<props><prop attachpoint='top' actor='smoke.xml'/><prop attachpoint='root' actor='helmet.xml'/></props></variant></group>");
	Actor("smoke.xml", "<group><variant name='v'><particles file='smoke.xml'/></variant></group>");
	Actor("helmet.xml", HELMET);
	Actor("mark.xml", "<group><variant name='v'><decal width='4' depth='4'/><particles file='smoke.xml'/></variant></group>");
	WriteRaw("art/particles/smoke.xml", "<particles/>");
	// The fourth argument is the particle manager, null here, so this manager is used in place of
	// the fixture's m_Objects.
	CObjectManager objects(*m_Meshes, *m_Anims, nullptr, nullptr, &m_Host);

	CObjectEntry* house = objects.FindObject(L"house.xml");
	ASSERT_TRUE(house) << Log();
	CModel* model = house->m_Model->ToCModel();
	ASSERT_TRUE(model);
	ASSERT_EQ(1u, model->GetProps().size()) << "only the smoke is left out";
	EXPECT_TRUE(model->GetProps()[0].m_Model->ToCModel());
	EXPECT_EQ(nullptr, objects.FindObject(L"smoke.xml")) << "particles alone have nothing to show";
	std::unique_ptr<CUnit> smoke(CUnit::Create(L"smoke.xml", 1, {}, objects));
	EXPECT_EQ(nullptr, smoke);
	ASSERT_TRUE(objects.FindObject(L"mark.xml")) << "a decal goes before the particles";
	EXPECT_TRUE(objects.FindObject(L"mark.xml")->m_Model->ToCModelDecal());
	// Covers all the lookups above, so neither the dropped prop nor the actor without a model may
	// log an error.
	EXPECT_EQ(std::string::npos, Log().find("ERROR")) << Log();
}

TEST_F(ActorsTest, AChangedFileRebuildsWithoutFreeingWhatUnitsHold)
{
	Actor("a.xml", "<group><variant name='v'><mesh>box.kmd</mesh></variant></group>");
	std::unique_ptr<CUnit> unit(CUnit::Create(L"a.xml", 1, {}, *m_Objects));
	ASSERT_TRUE(unit);
	CObjectEntry* old = &unit->GetObject();

	Actor("a.xml", "<group><variant name='v'><mesh>figure.kmd</mesh></variant></group>");
	EXPECT_EQ(INFO::OK, m_Objects->ReloadChangedFile(L"art/actors/a.xml"));
	EXPECT_EQ(std::vector<CStrW>({ L"a.xml" }), m_Host.m_Hotloaded);
	// The old entry is only marked, not freed, because the unit still points to it. That also
	// makes the comparison of addresses below meaningful, as a live entry's address cannot be
	// reused.
	EXPECT_TRUE(old->m_Outdated);
	CObjectEntry* rebuilt = m_Objects->FindObject(L"a.xml");
	ASSERT_TRUE(rebuilt);
	EXPECT_NE(old, rebuilt);
	EXPECT_EQ(Path(L"art/meshes/figure.kmd"), rebuilt->m_ModelName);
	// The unit's variation is still whole (a freed one would be caught by
	// the sanitizer here).
	EXPECT_EQ(Path(L"art/meshes/box.kmd"), unit->GetObject().m_ModelName);
	// No variant is called "walk", so the choice of variants stays the same; the call serves to
	// make the unit look up its entry again.
	unit->SetEntitySelection("walk");
	EXPECT_EQ(rebuilt, &unit->GetObject()) << "a reload of the unit takes the new variation";
}

}	// namespace

#include "graphics/tests/ActorTestSetup.h"

#include <cmath>

#include "graphics/Model.h"
#include "graphics/ObjectEntry.h"
#include "graphics/SkeletonAnim.h"
#include "graphics/Unit.h"
#include "graphics/UnitAnimation.h"
#include "graphics/UnitManager.h"

namespace
{

// The figure with a 1000 ms attack whose action point is at 600 ms and whose
// load point is at 200 ms, and a spear as its ammunition.
class UnitsTest : public ActorTest
{
protected:
	void SetUp() override
	{
		ActorTest::SetUp();
		Actor("figure.xml", "<group><variant name='v'><mesh>figure.kmd</mesh><animations>"
			"<animation name='attack' file='second.kta' speed='100' event='0.6' load='0.2'/>"
			"<animation name='walk' file='second.kta' speed='100'/></animations>"
			"<props><prop attachpoint='loaded-head' actor='spear.xml'/></props></variant></group>");
		Actor("spear.xml", "<group><variant name='v'><mesh>figure.kmd</mesh></variant></group>");
	}

	std::unique_ptr<CUnit> Figure()
	{
		std::unique_ptr<CUnit> unit(CUnit::Create(L"figure.xml", 1, {}, *m_Objects));
		EXPECT_TRUE(unit);
		if (unit)
			unit->SetID(7);
		return unit;
	}
};

TEST_F(UnitsTest, ActionPointsPlayTheSoundOncePerLoop)
{
	std::unique_ptr<CUnit> unit = Figure();
	CUnitAnimation* animation = unit->GetAnimation();
	ASSERT_TRUE(animation);
	animation->SetAnimationState("melee", false, 1.f, 0.f, L"attack/sword.xml");
	ASSERT_EQ(2u, animation->GetStates().size()) << "the prop has a state of its own";

	// 400 ms steps: 400 (past the load point: the spear shows), 800 (past
	// the action point: sound, the spear hides), 1200 wraps to 200 of the
	// second loop, 600 passes both points of that loop at once.
	const size_t expectedSounds[] = { 0, 1, 1, 2 };
	const bool expectedSpearShown[] = { true, false, false, false };
	for (int step = 0; step < 4; ++step)
	{
		unit->UpdateModel(0.4f);
		EXPECT_EQ(expectedSounds[step], m_Host.m_Sounds.size()) << "step " << step;
		EXPECT_EQ(expectedSpearShown[step], !unit->GetModel().ToCModel()->GetProps()[0].m_Hidden) << "step " << step;
	}
	EXPECT_EQ(std::make_pair(CStrW(L"attack/sword.xml"), 7u), m_Host.m_Sounds[0]);
	EXPECT_NEAR(600.f, animation->GetStates()[0].time, 1e-3f);

	// The same state again keeps the times; another restarts them.
	animation->SetAnimationState("melee", false, 1.f, 0.f, L"");
	EXPECT_NEAR(600.f, animation->GetStates()[0].time, 1e-3f);
	animation->SetAnimationState("walk", false, 1.f, 0.f, L"");
	EXPECT_EQ(0.f, animation->GetStates()[0].time);
}

TEST_F(UnitsTest, PlayingOnceRestsOnTheLastMillisecond)
{
	std::unique_ptr<CUnit> unit = Figure();
	CUnitAnimation* animation = unit->GetAnimation();
	animation->SetAnimationState("walk", true, 1.f, 0.f, L"");
	for (int step = 0; step < 4; ++step)
		unit->UpdateModel(0.4f);
	EXPECT_EQ(999.f, animation->GetStates()[0].time);
	EXPECT_EQ(999.f, unit->GetModel().ToCModel()->GetAnimTime());
	EXPECT_TRUE(unit->GetModel().ToCModel()->GetFlags() & MODEL_NOLOOPANIM);
}

TEST_F(UnitsTest, ASyncRepeatTimeSetsTheRate)
{
	std::unique_ptr<CUnit> unit = Figure();
	CUnitAnimation* animation = unit->GetAnimation();
	animation->SetAnimationState("melee", false, 3.f, 0.f, L"");

	// Without a repeat time an offset does nothing (and divides by nothing).
	animation->SetAnimationSyncOffset(100.f);
	EXPECT_EQ(0.f, animation->GetStates()[0].time);

	// 2000 ms per repeat: the 1000 ms animation runs at half speed, whatever
	// the speed setting.
	animation->SetAnimationSyncRepeat(2000.f);
	unit->UpdateModel(0.4f);
	EXPECT_NEAR(200.f, animation->GetStates()[0].time, 1e-3f);
	// 100 ms before the action point at the sync rate is 50 ms of animation.
	animation->SetAnimationSyncOffset(100.f);
	EXPECT_NEAR(550.f, animation->GetStates()[0].time, 1e-3f);

	// A desync of 0.1 keeps the speed within 10% of the base.
	for (int i = 0; i < 20; ++i)
	{
		animation->SetAnimationState("melee", false, 2.f, 0.1f, L"");
		EXPECT_GE(animation->GetSpeed(), 1.8f - 1e-5f);
		EXPECT_LE(animation->GetSpeed(), 2.2f + 1e-5f);
	}
}

TEST_F(UnitsTest, TheEntitySelectionIgnoresCase)
{
	Actor("shifty.xml", "<group><variant name='stand'><mesh>box.kmd</mesh></variant>"
		"<variant name='walk'><mesh>figure.kmd</mesh></variant></group>");
	std::unique_ptr<CUnit> unit(CUnit::Create(L"shifty.xml", 1, { "stand" }, *m_Objects));
	ASSERT_TRUE(unit);
	CMatrix3D placed;
	placed.SetTranslation(5, 0, 5);
	unit->GetModel().SetTransform(placed);
	unit->GetModel().SetPlayerID(3);
	unit->SetEntitySelection("walk");
	EXPECT_EQ(Path(L"art/meshes/figure.kmd"), unit->GetObject().m_ModelName);
	EXPECT_EQ(CVector3D(5, 0, 5), unit->GetModel().GetTransform().GetTranslation()) << "the new model keeps the place";
	EXPECT_EQ(3, unit->GetModel().GetPlayerID());
	EXPECT_TRUE(unit->GetAnimation()) << "a model gets an animation";
	CModelAbstract* model = &unit->GetModel();
	unit->SetEntitySelection("Walk");
	EXPECT_EQ(model, &unit->GetModel()) << "the same name in another case changes nothing";
}

TEST_F(UnitsTest, PickUnitChoosesTheBoxCentreNearestTheRay)
{
	CUnitManager units;
	EXPECT_EQ(nullptr, units.CreateUnit(L"figure.xml", 1, {})) << "no object manager yet";
	units.SetObjectManager(*m_Objects);
	Actor("crate.xml", "<group><variant name='v'><mesh>box.kmd</mesh></variant></group>");

	// The box reaches from (-1, 0, -1) to (1, 2, 1) around its position.
	auto place = [&](float x, float z) {
		CUnit* unit = units.CreateUnit(L"crate.xml", 1, {});
		CMatrix3D m;
		m.SetTranslation(x, 0, z);
		unit->GetModel().SetTransform(m);
		return unit;
	};
	CUnit* near = place(10, 0.8f);	// the ray grazes its edge, 0.8 from its centre
	CUnit* far = place(30, 0.1f);	// hit almost through the centre
	place(50, 5);	// missed
	const CVector3D origin(0, 1, 0), direction(1, 0, 0);
	EXPECT_EQ(far, units.PickUnit(origin, direction));
	units.DeleteUnit(far);
	EXPECT_EQ(near, units.PickUnit(origin, direction));
	EXPECT_EQ(nullptr, units.PickUnit(CVector3D(0, 10, 0), direction));

	CUnit* loose = CUnit::Create(L"crate.xml", 1, {}, *m_Objects);
	units.DeleteUnit(loose);	// not listed, still deleted
	EXPECT_EQ(2u, units.GetUnits().size());
}

}	// namespace

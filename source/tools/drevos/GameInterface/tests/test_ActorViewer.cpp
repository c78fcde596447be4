/*
 * Drives ActorViewer on the simulation test fixture and reads the results back from the simulation
 * that the viewer owns: position and visual through CmpPtr, script components through their JS
 * instances. The tests ask for the entity again after SetActor, which may keep it, replace it or
 * leave 0. The last test writes script components and a template into an overlay and mounts it
 * before the viewer is made.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "simulation2/Simulation2.h"
#include "maths/Bound.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpVisual.h"
#include "scriptinterface/ScriptInterface.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/Component.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"
#include "simulation2/tests/SimTestSetup.h"
#include "tools/drevos/GameInterface/ActorViewer.h"

namespace {

// A walker with the figure actor and its walk animation.
const wchar_t* const FIGURE = L"units/figure";

class ActorViewerTest : public SimTest
{
protected:
	// Looks the entity up on each call, since SetActor may have changed it; -1 when it has no
	// position component.
	float Z(ActorViewer& viewer)
	{
		CmpPtr<ICmpPosition> cmpPosition(*viewer.GetSimulation2(), viewer.GetEntity());
		return cmpPosition ? cmpPosition->GetPosition().Z.ToFloat() : -1.f;
	}
};

}	// namespace

TEST_F(ActorViewerTest, SameActorKeepsItsEntityAndAnEmptyNameRemovesItButKeepsTheNames)
{
	test_ClearDisplayedErrors();
	ActorViewer viewer;	// no texture manager here: the ground stays untextured
	viewer.SetActor(FIGURE, L"idle");
	const unsigned int first = viewer.GetEntity();
	ASSERT_NE(0u, first);
	EXPECT_EQ(ActorViewer::CENTRE, Z(viewer));
	EXPECT_EQ(0.f, viewer.GetCurrentSpeed());

	// Only the animation changes, so the entity must survive. The capital W has to come back
	// unchanged from GetCurrentUnitAnim below, while the speed shows that the name still counts as
	// a walk.
	viewer.SetActor(FIGURE, L"Walk");
	EXPECT_EQ(first, viewer.GetEntity());
	EXPECT_GT(viewer.GetCurrentSpeed(), 0.f);

	viewer.SetActor(L"", L"");
	EXPECT_EQ(0u, viewer.GetEntity());
	EXPECT_EQ(FIGURE, viewer.GetCurrentUnitID());
	EXPECT_EQ(L"Walk", viewer.GetCurrentUnitAnim());

	// The names that outlived the removal are enough to show the same actor again.
	viewer.SetActor(viewer.GetCurrentUnitID(), viewer.GetCurrentUnitAnim());
	EXPECT_NE(0u, viewer.GetEntity());

	// An unknown actor leaves no entity.
	viewer.SetActor(L"units/nothing_here", L"idle");
	EXPECT_EQ(0u, viewer.GetEntity());
}

TEST_F(ActorViewerTest, TheWalkWrapsAroundTheCentre)
{
	ActorViewer viewer;
	viewer.SetWalkEnabled(true);
	viewer.SetActor(FIGURE, L"walk");
	const float speed = viewer.GetCurrentSpeed();
	ASSERT_GT(speed, 0.f);

	// One step walks speed x dt towards -Z.
	viewer.Update(0.2f);
	// The step has to stay short of the wrap: at a speed of 10 it covers 2 units, and only above
	// 32 would 0.2 s pass the 6.4 limit.
	EXPECT_NEAR(ActorViewer::CENTRE - speed * 0.2f, Z(viewer), 0.01f);

	// Past 6.4 units before the centre the unit starts 6.4 beyond it.
	bool wrapped = false;
	// 200 steps of 0.05 s are 10 s of walking, enough for any speed above about 0.64 units a
	// second; the count also ends the test if the unit never wraps.
	for (int i = 0; i < 200 && !wrapped; ++i)
	{
		viewer.Update(0.05f);
		const float z = Z(viewer);
		// Checked after each Update, so the wrap has to happen within the very step that passes
		// the limit.
		EXPECT_GE(z, ActorViewer::CENTRE - 6.4f - 0.01f);
		wrapped = z > ActorViewer::CENTRE;
		if (wrapped)
		{
			// The overshoot is not carried over: a unit that would have reached CENTRE - 6.6
			// appears at CENTRE + 6.4, not at CENTRE + 6.2.
			EXPECT_NEAR(ActorViewer::CENTRE + 6.4f, z, 0.01f);
		}
	}
	EXPECT_TRUE(wrapped);
}

TEST_F(ActorViewerTest, ThePreviewedEntityIsAUnitOfTheViewersOwnWorld)
{
	ActorViewer viewer;
	viewer.SetActor(FIGURE, L"idle");
	ASSERT_NE(0u, viewer.GetEntity());
	{
		// The inner scope ends this pointer before the entity it refers to is removed below.
		CmpPtr<ICmpVisual> cmpVisual(*viewer.GetSimulation2(), viewer.GetEntity());
		ASSERT_TRUE(cmpVisual);
		EXPECT_FALSE(cmpVisual->GetBounds().IsEmpty()) << "the actor's model stands in the viewer's unit manager";
	}

	// Unloading the actor definitions keeps the entity; asking again builds
	// the unit from the files once more.
	viewer.UnloadObjects();
	// The empty name has to come between: asked for the same actor, SetActor would keep the entity
	// and build no new unit.
	viewer.SetActor(L"", L"");
	viewer.SetActor(FIGURE, L"idle");
	CmpPtr<ICmpVisual> cmpVisual(*viewer.GetSimulation2(), viewer.GetEntity());
	ASSERT_TRUE(cmpVisual);
	EXPECT_FALSE(cmpVisual->GetBounds().IsEmpty());
}

TEST_F(ActorViewerTest, AttackTimersAndSoundGroupsAreAskedWithTheNamesAsValues)
{
	// A probe of the figure with an attack whose timers and a sound
	// component whose groups record what they are asked.
	for (const char* folder : { "overlay/simulation/components/interfaces", "overlay/simulation/templates/units" })
		std::filesystem::create_directories(m_Temp / folder);
	test_WriteFile(m_Temp / "overlay/simulation/components/interfaces/Sound.js", "Engine.RegisterInterface(\"Sound\");\n");
	// The fixture's own Attack.js with two methods appended, so the rest of the component stays as
	// it was. GetTimers stores its argument on the instance, where the test reads it back.
	test_WriteFile(m_Temp / "overlay/simulation/components/Attack.js",
		test_ReadFile(FixtureModPath() + "/simulation/components/Attack.js") +
		"Attack.prototype.GetBestAttack = function() { return 'Melee'; };\n"
		"Attack.prototype.GetTimers = function(type) { this.askedTimers = type; return { 'prepare': 0, 'repeat': 1250 }; };\n");
	test_WriteFile(m_Temp / "overlay/simulation/components/Sound.js",
		"function Sound() {}\n"
		"Sound.prototype.Schema = '<empty/>';\n"
		"Sound.prototype.Init = function() { this.asked = []; };\n"
		"Sound.prototype.GetSoundGroup = function(name) { this.asked.push(name); return 'audio/' + name + '.xml'; };\n"
		"Engine.RegisterComponentType(IID_Sound, 'Sound', Sound);\n");
	// The probe inherits the figure's template and adds only the two components that record.
	test_WriteFile(m_Temp / "overlay/simulation/templates/units/probe.xml",
		"<?xml version='1.0' encoding='utf-8'?>\n<Entity parent='units/figure'><Sound/>"
		"<Attack><Melee><Damage>1</Damage><Range>2</Range><RepeatTime>1.25</RepeatTime></Melee></Attack></Entity>\n");
	MountOverlay();

	ActorViewer viewer;
	viewer.SetActor(L"units/probe", L"melee");
	ASSERT_NE(0u, viewer.GetEntity());
	EXPECT_EQ(0.f, viewer.GetCurrentSpeed()) << "a melee stands still";
	// A name with quotes reaches the component as it is: nothing of it runs.
	viewer.SetActor(L"units/probe", L"gather_x'); throw 1; ('");

	CSimulation2& sim = *viewer.GetSimulation2();
	const ScriptInterface& si = sim.GetScriptInterface();
	ScriptInterface::Request rq(si);
	// Script interfaces get their ids at run time, so the numbers are read from the script
	// globals.
	int iidAttack = -1, iidSound = -1;
	ASSERT_TRUE(si.GetProperty(si.GetGlobalObject(), "IID_Attack", iidAttack));
	ASSERT_TRUE(si.GetProperty(si.GetGlobalObject(), "IID_Sound", iidSound));
	JS::RootedValue attack(rq.cx, sim.QueryInterface(viewer.GetEntity(), iidAttack)->GetJSInstance());
	JS::RootedValue sound(rq.cx, sim.QueryInterface(viewer.GetEntity(), iidSound)->GetJSInstance());
	std::string timers;
	EXPECT_TRUE(si.GetProperty(attack, "askedTimers", timers));
	EXPECT_EQ("Melee", timers) << "the timers of the best attack";
	JS::RootedValue asked(rq.cx);
	ASSERT_TRUE(si.GetProperty(sound, "asked", &asked));
	// The entries stand in the order of the calls: the melee asked for the group "attack", the
	// second animation for a group under its own full name, quotes included. An extra request
	// would add an entry and fail.
	EXPECT_EQ("[\"attack\",\"gather_x'); throw 1; ('\"]", si.StringifyJSON(asked));
}

/*
 * Checks how entity visuals behave over a real simulation loaded from the sample mod. The fixture
 * first writes extra templates and a script component into an overlay. Each test then builds a
 * game that loads them, drives it with turn updates and interpolation, and reads the result back
 * through component interfaces, the unit manager, a recording scene collector or the captured log.
 * Turns change the simulation state, while interpolation places the models between two turns, so
 * tests that look at positions need both in that order.
 */
#include "simulation2/tests/SimTestSetup.h"

#include <filesystem>
#include <memory>

#include "graphics/ColladaManager.h"
#include "lib/tests/support/TestFiles.h"
#include "simulation2/system/CmpPtr.h"
#include "graphics/MeshManager.h"
#include "graphics/ModelAbstract.h"
#include "graphics/ObjectManager.h"
#include "graphics/ParticleManager.h"
#include "graphics/SkeletonAnimManager.h"
#include "graphics/UnitManager.h"
#include "maths/Frustum.h"
#include "simulation2/helpers/SceneCollector.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"
#include "graphics/Unit.h"
#include "graphics/UnitAnimation.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpProjectileManager.h"
#include "simulation2/components/ICmpSoundManager.h"
#include "simulation2/components/ICmpVisual.h"
#include "simulation2/helpers/SceneHost.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"

namespace
{

int DisplayedPlayer()
{
	return 1;
}

// The sample mod's game, with graphics (a unit manager over the mod's actors)
// or without, and two test templates over it: a figure that is always
// visible and one that player 1 cannot see.
class VisualActorTest : public SimTest
{
protected:
	// The overlay has to be mounted and filled before a test constructs a Game, because the Game
	// constructor loads the scripts and adds entities from these templates.
	void SetUp() override
	{
		SimTest::SetUp();
		MountOverlay();
		const std::string overlay = m_Temp.Get() + "/overlay/simulation/templates/test/";
		std::filesystem::create_directories(overlay);
		test_WriteFile(overlay + "seen.xml", "<Entity parent='units/figure'><Vision><Range>0</Range>"
			"<RetainInFog>false</RetainInFog><AlwaysVisible>true</AlwaysVisible></Vision><TestMover/></Entity>");
		test_WriteFile(overlay + "house.xml", "<Entity parent='flora/tree'><VisualActor><Actor>structures/house.xml</Actor>"
			"<FoundationActor>decals/foundation.xml</FoundationActor></VisualActor></Entity>");
		// Inherits both actors from test/house and adds only the Foundation element, so a
		// different actor on the two entities can come only from that element.
		test_WriteFile(overlay + "site.xml", "<Entity parent='test/house'><VisualActor><Foundation/></VisualActor></Entity>");
		// Moves its entity by its step along x during every turn.
		const std::string scripts = m_Temp.Get() + "/overlay/simulation/components/";
		// Creating the nested directory also creates components above it, which the second script
		// file needs.
		std::filesystem::create_directories(scripts + "interfaces");
		test_WriteFile(scripts + "interfaces/TestMover.js", "Engine.RegisterInterface('TestMover');\n");
		// The step starts at 0, so the figure stands still until a test sets it. Moving with
		// MoveTo leaves a previous position to interpolate from.
		test_WriteFile(scripts + "TestMover.js",
			"function TestMover() {}\n"
			"TestMover.prototype.Schema = '<empty/>';\n"
			"TestMover.prototype.Init = function() { this.step = 0; };\n"
			"TestMover.prototype.OnUpdate = function() {\n"
			"	var cmpPosition = Engine.QueryInterface(this.entity, IID_Position);\n"
			"	if (this.step && cmpPosition.IsInWorld()) {\n"
			"		var p = cmpPosition.GetPosition2D();\n"
			"		cmpPosition.MoveTo(p.x + this.step, p.y);\n"
			"	}\n"
			"};\n"
			"Engine.RegisterComponentType(IID_TestMover, 'TestMover', TestMover);\n");
		test_WriteFile(overlay + "unseen.xml", "<Entity parent='units/figure'><Vision><Range>0</Range>"
			"<RetainInFog>false</RetainInFog><AlwaysVisible>false</AlwaysVisible></Vision></Entity>");
		SetDisplayedPlayerHook(DisplayedPlayer);
	}
	void TearDown() override
	{
		// The hook is global to the process, so it is cleared here to keep player 1 from leaking
		// into later tests.
		SetDisplayedPlayerHook(nullptr);
		SimTest::TearDown();
	}

	struct Game
	{
		// Without graphics the simulation gets a null unit manager and the asset managers stay
		// null. With graphics the object manager must be attached before entities are added, since
		// their visuals create units through it.
		explicit Game(bool graphics)
			: sim(graphics ? &units : nullptr, nullptr), host(sim)
		{
			if (graphics)
			{
				meshes.reset(new CMeshManager(collada));
				anims.reset(new CSkeletonAnimManager(collada));
				particles.reset(new CParticleManager(nullptr));
				objects.reset(new CObjectManager(*meshes, *anims, nullptr, particles.get(), &host));
				units.SetObjectManager(*objects);
			}
			EXPECT_TRUE(sim.LoadDefaultScripts());
			sim.ResetState(false, true);
			// The tests rely on the IDs this order gives: 2 is the seen figure, 3 the unseen one
			// and 4 the tree.
			for (const wchar_t* name : { L"test/seen", L"test/unseen", L"flora/tree" })
				EXPECT_NE(INVALID_ENTITY, sim.AddEntity(name)) << utf8_from_wstring(name);
			CmpPtr<ICmpPosition>(sim.GetSimContext(), 2)->JumpTo(CFixed::FromInt(10), CFixed::FromInt(20));
		}
		// Members are destroyed in reverse order, so the object, animation and mesh managers would
		// go before the simulation. Resetting first lets the entities go while those managers
		// still exist.
		~Game()
		{
			sim.ResetState(true, true);
		}

		// Declared before the simulation because its constructor takes the address of this
		// manager, and so that it outlives the simulation on destruction.
		CUnitManager units;
		CSimulation2 sim;
		CSimulationSceneHost host;
		CColladaManager collada;
		std::unique_ptr<CMeshManager> meshes;
		std::unique_ptr<CSkeletonAnimManager> anims;
		std::unique_ptr<CParticleManager> particles;
		std::unique_ptr<CObjectManager> objects;
	};

	// How far the seen figure moves along x each turn.
	static void Step(Game& game, int step)
	{
		// The step is a plain property of the script object, so it is set by evaluating script.
		// Entity 2 is fixed here because only its template has the TestMover component.
		EXPECT_TRUE(game.sim.GetScriptInterface().Eval(("Engine.QueryInterface(2, IID_TestMover).step = " + std::to_string(step)).c_str()));
	}

	// The seen figure moves 2 units a turn; each turn interpolates half way
	// and gives the hash after each turn.
	std::vector<std::string> Run(Game& game, int turns)
	{
		std::vector<std::string> hashes;
		Step(game, 2);
		for (int turn = 0; turn < turns; ++turn)
		{
			EXPECT_TRUE(game.sim.Update(200));
			// Interpolating between the update and the hash means that any drawing work which
			// altered the simulation state would show up as a different hash.
			game.sim.Interpolate(0.1f, 0.5f);
			std::string hash;
			EXPECT_TRUE(game.sim.ComputeStateHash(hash, false));
			hashes.push_back(hash);
		}
		return hashes;
	}

	// Being a fixture member, it exists before SetUp runs, so it also captures what is logged
	// while a Game is being built.
	TestLogger m_Logger;
};

TEST_F(VisualActorTest, TheStateIsTheSameWithAndWithoutGraphics)
{
	Game headless(false);
	Game shown(true);
	EXPECT_EQ(0u, headless.units.GetUnits().size());
	EXPECT_EQ(3u, shown.units.GetUnits().size()) << LogText(m_Logger);
	// Comparing the hash of every turn, not just the last, shows the first turn at which the two
	// games part.
	EXPECT_EQ(Run(headless, 6), Run(shown, 6));

	CmpPtr<ICmpVisual> cmpHeadless(headless.sim.GetSimContext(), 2);
	ASSERT_TRUE(cmpHeadless);
	EXPECT_EQ(std::wstring(), cmpHeadless->GetActorShortName()) << "without graphics every query is empty";
	EXPECT_TRUE(cmpHeadless->GetBounds().IsEmpty());
}

TEST_F(VisualActorTest, AModelFollowsItsInterpolatedPositionAndOnlyTheSeenAreSubmitted)
{
	Game game(true);
	Run(game, 3);
	CmpPtr<ICmpPosition> cmpPosition(game.sim.GetSimContext(), 2);
	CmpPtr<ICmpVisual> cmpVisual(game.sim.GetSimContext(), 2);
	ASSERT_TRUE(cmpVisual);
	EXPECT_EQ(L"infantry_spearman", cmpVisual->GetActorShortName());
	EXPECT_EQ(L"props/arrow.xml", cmpVisual->GetProjectileActor());

	// Three turns of 2 units from (10, 20): between 14 and 16 now.
	for (const float offset : { 0.25f, 0.75f })
	{
		// The offset is the fraction of the way from the previous turn's position to the current
		// one: 0.25 gives x = 14.5 and 0.75 gives 15.5.
		game.sim.Interpolate(0.05f, offset);
		const CVector3D expected = cmpPosition->GetInterpolatedTransform(offset, false).GetTranslation();
		const CVector3D actual = cmpVisual->GetPosition();
		EXPECT_NEAR(expected.X, actual.X, 1e-4f) << offset;
		EXPECT_NEAR(expected.Z, actual.Z, 1e-4f) << offset;
		EXPECT_NEAR(14.f + 2.f * offset, actual.X, 1e-3f) << offset;
	}

	CRecordingSceneCollector collector;
	game.sim.RenderSubmit(collector, CFrustum(), false);
	// This must stop the test on failure, because the next line indexes the first model.
	ASSERT_EQ(1u, collector.m_Models.size()) << "the unseen figure and the tree are hidden from player 1";
	EXPECT_NEAR(cmpVisual->GetPosition().X, collector.m_Models[0]->GetTransform().GetTranslation().X, 1e-4f);
}

TEST_F(VisualActorTest, AnimationsFollowTheScriptsAndTheMovement)
{
	Game game(true);
	CmpPtr<ICmpVisual> cmpVisual(game.sim.GetSimContext(), 2);
	CUnitAnimation* animation = game.units.GetUnits()[0]->GetAnimation();
	ASSERT_TRUE(animation);
	EXPECT_EQ("idle", animation->GetState());

	cmpVisual->SelectAnimation("attack", false, -2.f, L"attack/spear.xml");
	EXPECT_EQ("attack", animation->GetState());
	// The tolerance covers a random variation of up to 0.05 around the speed of 1.
	EXPECT_NEAR(1.f, animation->GetSpeed(), 0.05f + 1e-5f) << "a negative speed plays at 1 (with the desync)";
	cmpVisual->SelectAnimation("attack", false, 0.f, L"");
	EXPECT_EQ(0.f, animation->GetSpeed()) << "0 stays 0";

	// A threshold of 10 with 0.2 s turns: 0, 1 and 2 units a turn are
	// idle, walk (at 5) and run (at 10).
	cmpVisual->SelectMovementAnimation(10.f);
	// No turn has run yet, so walk is the state set by the call itself. The first case below then
	// shows a standing figure falling back to idle.
	EXPECT_EQ("walk", animation->GetState());
	struct Case
	{
		int step;
		const char* state;
		float speed;
	};
	// Speed is the step divided by the turn length: 1 / 0.2 = 5 is below the threshold and walks,
	// while 2 / 0.2 = 10 equals it and already runs.
	const Case cases[] = { { 0, "idle", 1.f }, { 1, "walk", 5.f }, { 2, "run", 10.f } };
	for (const Case& c : cases)
	{
		Step(game, c.step);
		game.sim.Update(200);
		EXPECT_EQ(c.state, animation->GetState()) << c.state;
		EXPECT_NEAR(c.speed, animation->GetSpeed(), 1e-3f) << c.state;
	}
}

TEST_F(VisualActorTest, AHotloadRebuildsTheUnitInTheSameState)
{
	Game game(true);
	CmpPtr<ICmpVisual> cmpVisual(game.sim.GetSimContext(), 2);
	cmpVisual->SelectAnimation("walk", false, 1.f, L"");
	cmpVisual->SetAnimationSyncRepeat(2000.f);
	// The fourth value is 0 on purpose: the check after the hotload expects an alpha of 1 all the
	// same.
	cmpVisual->SetShadingColour(CFixed::FromInt(1) / 2, CFixed::FromInt(1) / 2, CFixed::FromInt(1) / 2, CFixed());
	game.sim.Interpolate(0.f, 1.f);
	CUnit* old = game.units.GetUnits()[0];
	// Set directly on the model and not through an owner, so the new unit can have 3 only if the
	// hotload carries it over from the old model.
	old->GetModel().SetPlayerID(3);

	cmpVisual->Hotload(Path(L"units/other.xml"));
	EXPECT_EQ(old, game.units.GetUnits()[0]) << "another actor changes nothing";
	// The path differs from the actor's own only in upper and lower case, so a match here shows
	// that the comparison ignores case.
	cmpVisual->Hotload(Path(L"UNITS/Infantry_Spearman.XML"));
	ASSERT_EQ(3u, game.units.GetUnits().size());
	CUnit* renewed = nullptr;
	// The rebuilt unit need not keep its place in the list, so it is looked up by entity ID. The
	// old pointer is only compared from here on, not followed.
	for (CUnit* unit : game.units.GetUnits())
		if (unit->GetID() == 2)
			renewed = unit;
	ASSERT_TRUE(renewed);
	EXPECT_NE(old, renewed);
	EXPECT_EQ(CColor(0.5f, 0.5f, 0.5f, 1.f), renewed->GetModel().GetShadingColor()) << "alpha is always 1";
	EXPECT_EQ(3, renewed->GetModel().GetPlayerID());
	EXPECT_EQ("walk", renewed->GetAnimation()->GetState());
}

TEST_F(VisualActorTest, AFoundationShowsItsFoundationActor)
{
	Game game(true);
	const entity_id_t house = game.sim.AddEntity(L"test/house");
	const entity_id_t site = game.sim.AddEntity(L"test/site");
	ASSERT_NE(INVALID_ENTITY, house) << LogText(m_Logger);
	ASSERT_NE(INVALID_ENTITY, site) << LogText(m_Logger);
	EXPECT_EQ(L"house", CmpPtr<ICmpVisual>(game.sim.GetSimContext(), house)->GetActorShortName());
	EXPECT_EQ(L"foundation", CmpPtr<ICmpVisual>(game.sim.GetSimContext(), site)->GetActorShortName());
}

TEST_F(VisualActorTest, ProjectilesFlyAndStayAsLongAsTheirTargetSays)
{
	Game game(true);
	CmpPtr<ICmpProjectileManager> cmpProjectiles(game.sim.GetSimContext(), SYSTEM_ENTITY);
	ASSERT_TRUE(cmpProjectiles);
	game.sim.Interpolate(0.f, 0.f);
	const size_t units = game.units.GetUnits().size();

	// From the ammunition prop of the figure at (10, 20): 5 s of flight to
	// a point, then 30 s stuck in the ground.
	CmpPtr<ICmpPosition>(game.sim.GetSimContext(), 2)->JumpTo(CFixed::FromInt(10), CFixed::FromInt(20));
	game.sim.Interpolate(0.f, 1.f);
	// The target is 30 away in x and 40 in z, so 50 units at speed 10 take about 5 s.
	cmpProjectiles->LaunchProjectileAtPoint(2, CFixedVector3D(CFixed::FromInt(40), CFixed::FromInt(0), CFixed::FromInt(60)),
		CFixed::FromInt(10), CFixed::FromInt(9));
	// At speed 1000 this one can cover 500 units in the first half-second step, so it arrives
	// while the other is still in flight.
	cmpProjectiles->LaunchProjectileAtEntity(2, 3, CFixed::FromInt(1000), CFixed::FromInt(9));
	EXPECT_EQ(units + 2, game.units.GetUnits().size());
	game.sim.Interpolate(0.5f, 1.f);
	EXPECT_EQ(units + 1, game.units.GetUnits().size()) << "the one at an entity goes when it arrives";
	// Sixty steps of 0.5 s bring the total to 30.5 s, which is about 25.5 s after landing and
	// still within the 30 s.
	for (int i = 0; i < 60; ++i)
		game.sim.Interpolate(0.5f, 1.f);
	EXPECT_EQ(units + 1, game.units.GetUnits().size()) << "stuck in the ground";
	// The total is now 35.5 s, just past the 5 s of flight plus 30 s in the ground.
	game.sim.Interpolate(5.f, 1.f);
	EXPECT_EQ(units, game.units.GetUnits().size()) << "gone 30 s after landing";

	// The tree has no projectile actor: logged, nothing launched.
	cmpProjectiles->LaunchProjectileAtPoint(4, CFixedVector3D(), CFixed::FromInt(10), CFixed::FromInt(9));
	EXPECT_EQ(units, game.units.GetUnits().size());
	EXPECT_NE(std::string::npos, LogText(m_Logger).find("Unit with actor 'tree' launched a projectile but has no actor on 'projectile' attachpoint"));
}

TEST_F(VisualActorTest, ASoundGroupThatFailsIsReportedOncePerName)
{
	Game game(true);
	CmpPtr<ICmpSoundManager> cmpSounds(game.sim.GetSimContext(), SYSTEM_ENTITY);
	ASSERT_TRUE(cmpSounds);
	// Two rounds over two spellings make four failing calls, yet each spelling may be logged only
	// once.
	for (int i = 0; i < 2; ++i)
	{
		cmpSounds->PlaySoundGroup(L"missing.xml", 2);
		cmpSounds->PlaySoundGroup(L"Missing.xml", 2);
	}
	EXPECT_EQ(1u, CountOf(LogText(m_Logger), "Failed to load sound group 'missing.xml'"));
	EXPECT_EQ(1u, CountOf(LogText(m_Logger), "Failed to load sound group 'Missing.xml'")) << "names are case-sensitive";
	// The sample mod's groups load (there is no sound device: nothing is heard).
	cmpSounds->PlaySoundGroup(L"attack/spear.xml", 2);
	cmpSounds->PlaySoundGroup(L"actor/walk.xml", 3);
	game.sim.Update(200);
	EXPECT_EQ(std::string::npos, LogText(m_Logger).find("Failed to load sound group 'attack/spear.xml'"));
}

}	// namespace

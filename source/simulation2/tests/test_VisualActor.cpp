#include "simulation2/tests/SimTestSetup.h"

#include <filesystem>
#include <memory>

#include "graphics/ColladaManager.h"
#include "lib/tests/support/TestFiles.h"
#include "simulation2/system/CmpPtr.h"
#include "graphics/MeshManager.h"
#include "graphics/ModelAbstract.h"
#include "graphics/ObjectManager.h"
#include "graphics/SkeletonAnimManager.h"
#include "graphics/UnitManager.h"
#include "maths/Frustum.h"
#include "renderer/Scene.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpVisual.h"
#include "simulation2/helpers/SceneHost.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"

namespace
{

int DisplayedPlayer()
{
	return 1;
}

// Records which models the simulation submits.
class RecordingCollector : public SceneCollector
{
public:
	void Submit(CPatch*) override {}
	void Submit(SOverlayLine*) override {}
	void Submit(SOverlayTexturedLine*) override {}
	void Submit(SOverlaySprite*) override {}
	void Submit(CModelDecal*) override {}
	void Submit(CParticleEmitter*) override {}
	void SubmitNonRecursive(CModel*) override {}
	void SubmitRecursive(CModelAbstract* object) override { m_Submitted.push_back(object); }

	std::vector<CModelAbstract*> m_Submitted;
};

// The sample mod's game, with graphics (a unit manager over the mod's actors)
// or without, and two test templates over it: a figure that is always
// visible and one that player 1 cannot see.
class VisualActorTest : public SimTest
{
protected:
	void SetUp() override
	{
		SimTest::SetUp();
		MountOverlay();
		const std::string overlay = m_Temp.Get() + "/overlay/simulation/templates/test/";
		std::filesystem::create_directories(overlay);
		test_WriteFile(overlay + "seen.xml", "<Entity parent='units/figure'><Vision><Range>0</Range>"
			"<RetainInFog>false</RetainInFog><AlwaysVisible>true</AlwaysVisible></Vision></Entity>");
		test_WriteFile(overlay + "unseen.xml", "<Entity parent='units/figure'><Vision><Range>0</Range>"
			"<RetainInFog>false</RetainInFog><AlwaysVisible>false</AlwaysVisible></Vision></Entity>");
		SetDisplayedPlayerHook(DisplayedPlayer);
	}
	void TearDown() override
	{
		SetDisplayedPlayerHook(nullptr);
		SimTest::TearDown();
	}

	struct Game
	{
		explicit Game(bool graphics)
			: sim(graphics ? &units : nullptr, nullptr), host(sim)
		{
			if (graphics)
			{
				meshes.reset(new CMeshManager(collada));
				anims.reset(new CSkeletonAnimManager(collada));
				objects.reset(new CObjectManager(*meshes, *anims, nullptr, nullptr, &host));
				units.SetObjectManager(*objects);
			}
			EXPECT_TRUE(sim.LoadDefaultScripts());
			sim.ResetState(false, true);
			for (const wchar_t* name : { L"test/seen", L"test/unseen", L"flora/tree" })
				EXPECT_NE(INVALID_ENTITY, sim.AddEntity(name)) << utf8_from_wstring(name);
		}
		~Game()
		{
			sim.ResetState(true, true);
		}

		CUnitManager units;
		CSimulation2 sim;
		CSimulationSceneHost host;
		CColladaManager collada;
		std::unique_ptr<CMeshManager> meshes;
		std::unique_ptr<CSkeletonAnimManager> anims;
		std::unique_ptr<CObjectManager> objects;
	};

	// Moves the seen figure a little every turn, interpolates half way and
	// gives the hash after each turn.
	std::vector<std::string> Run(Game& game, int turns)
	{
		std::vector<std::string> hashes;
		for (int turn = 0; turn < turns; ++turn)
		{
			CmpPtr<ICmpPosition> cmpPosition(game.sim.GetSimContext(), 2);
			cmpPosition->MoveTo(CFixed::FromInt(10 + 2 * turn), CFixed::FromInt(20));
			EXPECT_TRUE(game.sim.Update(200));
			game.sim.Interpolate(0.1f, 0.5f);
			std::string hash;
			EXPECT_TRUE(game.sim.ComputeStateHash(hash, false));
			hashes.push_back(hash);
		}
		return hashes;
	}

	TestLogger m_Logger;
};

TEST_F(VisualActorTest, TheStateIsTheSameWithAndWithoutGraphics)
{
	Game headless(false);
	Game shown(true);
	EXPECT_EQ(0u, headless.units.GetUnits().size());
	EXPECT_EQ(3u, shown.units.GetUnits().size()) << LogText(m_Logger);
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

	for (int turn = 0; turn < 2; ++turn)
	{
		for (const float offset : { 0.25f, 0.75f })
		{
			game.sim.Interpolate(0.05f, offset);
			const CVector3D expected = cmpPosition->GetInterpolatedTransform(offset, false).GetTranslation();
			const CVector3D actual = cmpVisual->GetPosition();
			EXPECT_NEAR(expected.X, actual.X, 1e-4f) << offset;
			EXPECT_NEAR(expected.Z, actual.Z, 1e-4f) << offset;
		}
		// Moved back to (10, 20) by the next turn.
		if (turn == 0)
			Run(game, 1);
	}
	EXPECT_NEAR(10.f, cmpVisual->GetPosition().X, 1e-4f);

	RecordingCollector collector;
	game.sim.RenderSubmit(collector, CFrustum(), false);
	ASSERT_EQ(1u, collector.m_Submitted.size()) << "the unseen figure and the tree are hidden from player 1";
	EXPECT_NEAR(cmpVisual->GetPosition().X, collector.m_Submitted[0]->GetTransform().GetTranslation().X, 1e-4f);
}

}	// namespace

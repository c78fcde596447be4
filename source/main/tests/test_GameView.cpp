/*
 * Checks how the camera of a started game answers to time, hotkeys, the mouse, a joystick and
 * scripts, and which patches and models the view submits for drawing. Start builds the
 * configuration, then the game, and loads the scenario. A test then changes an input, advances the
 * view with Frames and compares camera positions. Many tests run one frame before measuring, so
 * that the camera is in place. Window size, mouse and pressed hotkeys are globals, so the fixture
 * sets them before each test. For the drawing tests BeginFrame must come before EnumerateObjects,
 * because it brings the cull camera up to date.
 */
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <cmath>

#include "graphics/Camera.h"
#include "graphics/GameView.h"
#include "graphics/Terrain.h"
#include "kt/ConfigDB.h"
#include "kt/Game.h"
#include "kt/Globals.h"
#include "kt/Hotkey.h"
#include "kt/Joystick.h"
#include "kt/Replay.h"
#include "kt/World.h"
#include "main/tests/support/MapTestSetup.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"

namespace
{

// The game view of a started game of the sample scenario, without a renderer,
// in a 1024 x 768 window, camera control configured on the command line.
class GameViewTest : public MapTest
{
protected:
	void SetUp() override
	{
		MapTest::SetUp();
		g_xres = 1024;
		g_yres = 768;
		// Well away from the window's edges, so the mouse does not scroll the camera in tests
		// about something else.
		g_mouse_x = 500;
		g_mouse_y = 400;
		g_mouse_active = true;
		g_app_has_focus = true;
		HotkeyResetPressed();
	}

	void TearDown() override
	{
		// The game and its view go before the configuration they were set up with.
		m_Game.reset();
		m_Config.reset();
		HotkeyResetPressed();
		g_xres = g_yres = 0;
		MapTest::TearDown();
	}

	// The returned view belongs to m_Game and is valid until that is reset. Unlike the session
	// tests, the game is constructed with false, which gives it a view.
	CGameView& Start(std::vector<CStr> settings = {})
	{
		m_Config.reset(new CConfigDB);
		std::vector<CStr> all = { "view.scroll.speed:120", "view.rotate.x.default:35", "view.rotate.y.default:0",
			"view.rotate.x.min:20", "view.rotate.x.max:60", "view.zoom.default:100", "view.zoom.min:50", "view.zoom.max:200",
			"view.rotate.y.speed.wheel:0.5", "view.zoom.speed.wheel:10" };
		all.insert(all.end(), settings.begin(), settings.end());
		m_Config->SetCommandLineSettings(all);
		m_Game.reset(new CGame(false, nullptr));
		m_Game->SetPlayerID(1);
		m_Game->StartGame(m_Game->GetSimulation2()->GetScriptInterface().ParseJSON("{\"mapType\": \"scenario\", \"map\": \"twin_hills\", \"settings\": {}}"));
		EXPECT_EQ(0, LDR_NonprogressiveLoad());
		m_Game->ReallyStartGame();
		return *m_Game->GetView();
	}

	// This is where the camera itself stands, not the point on the ground it looks at.
	CVector3D Position() { return m_Game->GetView()->GetCamera()->m_Orientation.GetTranslation(); }

	// Only the view is advanced, not the simulation. With the default step, ten frames make one
	// second.
	void Frames(int n, float dt = 0.1f)
	{
		for (int i = 0; i < n; ++i)
			m_Game->GetView()->Update(dt);
	}

	std::unique_ptr<CConfigDB> m_Config;
	std::unique_ptr<CGame> m_Game;
};

TEST_F(GameViewTest, HoldingCameraRightForASecondMovesByTheScrollSpeed)
{
	CGameView& view = Start();
	Frames(1);
	const CVector3D before = Position();
	HotkeySetPressed("camera.right", true);
	Frames(10);
	HotkeySetPressed("camera.right", false);
	const CVector3D after = Position();
	// Ten frames of 0.1 s at 120 units a second are 120 units. No smoothness is configured, so the
	// camera does not lag behind.
	EXPECT_NEAR(120.f, after.X - before.X, 0.01f);
	EXPECT_NEAR(0.f, after.Z - before.Z, 0.01f);
	EXPECT_EQ(INVALID_ENTITY, view.GetFollowedEntity());
}

TEST_F(GameViewTest, EdgeScrollZones)
{
	struct Case
	{
		int x, y;
		float right, forward;	// per second, in units of the scroll speed
	};
	// The zones are not symmetric: 0 to 3 scrolls at the left and the top, but only the last two
	// pixels do at the right and the bottom. The pairs 3 and 4, 1021 and 1022, and 765 and 766 pin
	// the borders.
	const Case cases[] = {
		{ 1021, 400, 0, 0 },	// g_xres - 3
		{ 1022, 400, 1, 0 },	// g_xres - 2
		{ 1023, 400, 1, 0 },
		{ 1024, 400, 0, 0 },	// outside
		{ 3, 400, -1, 0 },
		{ 4, 400, 0, 0 },
		{ 0, 400, -1, 0 },
		{ 500, 766, 0, -1 },	// g_yres - 2
		{ 500, 765, 0, 0 },
		{ 500, 3, 0, 1 },
		{ 500, 4, 0, 0 },
	};
	Start();
	for (const Case& c : cases)
	{
		g_mouse_x = c.x;
		g_mouse_y = c.y;
		Frames(1);	// the mouse's move is no drag: camera.pan is not held
		const CVector3D before = Position();
		Frames(1);
		const CVector3D moved = Position() - before;
		// Yaw 0: right is +x, forward +z.
		EXPECT_NEAR(c.right * 12.f, moved.X, 0.01f) << c.x << "," << c.y;
		// One frame of 0.1 s at 120 units a second is 12 units.
		EXPECT_NEAR(c.forward * 12.f, moved.Z, 0.01f) << c.x << "," << c.y;
	}
}

TEST_F(GameViewTest, YawWrapsWithoutAJump)
{
	CGameView& view = Start();
	// Just above pi, so the target wraps to about -3.083.
	view.SetYawTarget(3.2);
	Frames(1);
	// The constant is pi rounded to a float. The exact value would shift the result by more than
	// the 1e-9 allowed here.
	EXPECT_NEAR(3.2 - 2 * 3.1415927410125732, view.GetYawTarget(), 1e-9);
	const CVector3D in = view.GetCamera()->m_Orientation.GetIn();
	// Dividing by the horizontal length removes the downward tilt and leaves the sine of the yaw,
	// about -0.058, which is the same before and after the wrap.
	EXPECT_NEAR(std::sin(3.2), in.X / std::sqrt(in.X * in.X + in.Z * in.Z), 1e-4) << "the camera turned the short way";

	// The wheel hotkeys step the yaw target; other hotkeys pass.
	SDL_Event ev = {};
	ev.type = SDL_HOTKEYDOWN;
	// A hotkey event carries its name in data1. The cast drops const because the SDL field is a
	// plain void pointer.
	ev.user.data1 = (void*)"camera.rotate.wheel.cw";
	const double yaw = view.GetYawTarget();
	EXPECT_EQ(INPUT_HANDLED, view.HandleEvent(&ev));
	// The step is the configured "view.rotate.y.speed.wheel" of 0.5.
	EXPECT_NEAR(yaw + 0.5, view.GetYawTarget(), 1e-6);
	ev.user.data1 = (void*)"console.toggle";
	EXPECT_EQ(INPUT_PASS, view.HandleEvent(&ev));
}

TEST_F(GameViewTest, DampingFollowsByTheSmoothnessAndStopsShortOfTheMinimumStep)
{
	CGameView& view = Start({ "view.pos.smoothness:0.5" });
	Frames(1);
	// Camera targets are points on the ground, so the 10 unit move is measured from the present
	// focus and not from the camera's position.
	const CVector3D focus = view.GetCamera()->GetFocus(*m_Game->GetWorld()->GetTerrain(), 0.f);
	const CVector3D start = Position();
	// After 0.1 s half the way is left.
	view.MoveCameraTarget(focus + CVector3D(10.f, 0.f, 0.f), true);
	Frames(1);
	EXPECT_NEAR(5.f, Position().X - start.X, 0.01f);
	// The gap halves with each frame: 10 / 1024, about 0.0098, is left after ten. By the thirtieth
	// it would be far smaller, but the camera has already stopped within 0.011 of the target.
	Frames(30);
	const CVector3D settled = Position();
	EXPECT_NEAR(10.f, settled.X - start.X, 0.011f);
	EXPECT_NE(10.f, settled.X - start.X) << "a distance below the minimum step is never covered";
	Frames(5);
	// An exact comparison on purpose: once settled, the camera must not creep at all.
	EXPECT_EQ(settled.X, Position().X);
}

TEST_F(GameViewTest, AFollowedEntityThatDiesStopsBeingFollowed)
{
	CGameView& view = Start();
	Frames(1);
	CSimulation2& sim = *m_Game->GetSimulation2();
	const entity_id_t villager = 16;	// the second gaia building, away from the camera's start
	view.CameraFollow(villager, false);
	Frames(2);
	const CVector3D following = Position();
	EXPECT_EQ(villager, view.GetFollowedEntity());
	// Destroying only queues the entity; the flush carries it out. The view drops it at its next
	// update and stays where it was.
	sim.DestroyEntity(villager);
	sim.FlushDestroyedEntities();
	Frames(2);
	EXPECT_EQ(INVALID_ENTITY, view.GetFollowedEntity());
	EXPECT_NEAR(following.X, Position().X, 1e-3);
	EXPECT_NEAR(following.Z, Position().Z, 1e-3);
}

// A device that is open with its axes held where the test puts them.
class HeldJoystick : public CJoystick
{
public:
	bool IsEnabled() const override { return m_Open; }
	// An axis number outside the array reads as centred, so an axis that is not configured moves
	// nothing.
	float GetAxisValue(int axis) override { return axis >= 0 && axis < 6 ? m_Axes[axis] : 0.f; }
	bool m_Open = true;
	// The last two axes start at -1, the position of a released trigger.
	float m_Axes[6] = { 0.f, 0.f, 0.f, 0.f, -1.f, -1.f };
};

// The configured axes pan and zoom by the configured speeds; the zoom
// triggers at rest (-1) zoom nothing, and a closed device moves nothing.
TEST_F(GameViewTest, TheJoysticksConfiguredAxesMoveTheCamera)
{
	CGameView& view = Start({ "view.zoom.speed:20", "joystick.camera.pan.x:2", "joystick.camera.pan.y:0",
		"joystick.camera.zoom.in:4", "joystick.camera.zoom.out:5" });
	HeldJoystick joystick;
	joystick.m_Axes[2] = 0.5f;	// pan x
	joystick.m_Axes[0] = -0.25f;	// pan y: pushed away, forward
	joystick.m_Axes[1] = 1.f;	// configured for nothing
	view.SetJoystick(&joystick);
	Frames(1);
	CVector3D before = Position();
	Frames(10);
	// Half deflection for one second at 120 units a second gives 60 units. The other axis is at
	// -0.25 and gives 30 units along +z, as pushing away is negative.
	EXPECT_NEAR(0.5f * 120.f, Position().X - before.X, 0.01f);
	EXPECT_NEAR(0.25f * 120.f, Position().Z - before.Z, 0.01f);
	EXPECT_NEAR(before.Y, Position().Y, 0.01f) << "the triggers at rest do not zoom";

	joystick.m_Axes[2] = joystick.m_Axes[0] = 0.f;
	joystick.m_Axes[4] = 1.f;	// zoom in pulled all the way
	before = Position();
	Frames(10);
	EXPECT_NEAR(20.f, (Position() - before).Length(), 0.01f);
	// Equal to the length checked above, so the whole movement runs along the viewing direction
	// with no sideways part.
	EXPECT_NEAR(20.f, view.GetCamera()->m_Orientation.GetIn().Dot(Position() - before), 0.01f) << "towards the focus";

	joystick.m_Open = false;
	// Full deflection would move the camera 120 units in these ten frames if the closed device
	// were still read.
	joystick.m_Axes[2] = 1.f;
	before = Position();
	Frames(10);
	EXPECT_NEAR(0.f, (Position() - before).Length(), 1e-4);
	// The view holds a pointer to the local joystick and outlives it, so the global device is put
	// back first.
	view.SetJoystick(&g_Joystick);
}

TEST_F(GameViewTest, ConstraintsPullTheCameraBackIn)
{
	CGameView& view = Start();
	Frames(1);
	// Far past the map's edge: the focus is held 8 units outside it.
	view.MoveCameraTarget(CVector3D(5000.f, 0.f, 100.f), true);
	Frames(1);
	// 64 tiles of 4 units make 256, so the focus is held at x 264. The target's z of 100 lies
	// inside the map and needs no correction.
	const float extent = 64 * 4;
	CVector3D focus = view.GetCamera()->GetFocus(*m_Game->GetWorld()->GetTerrain(), 0.f);
	EXPECT_NEAR(extent + 8.f, focus.X, 0.5f);
	EXPECT_LT(Position().X, extent + 8.f + 1.f) << "looking along +z: the camera stands above its focus's x";
	EXPECT_GT(Position().X, extent + 8.f - 1.f);

	// Camera.reset restores the angles and distance around the same focus.
	SDL_Event ev = {};
	ev.type = SDL_HOTKEYDOWN;
	ev.user.data1 = (void*)"camera.reset";
	EXPECT_EQ(INPUT_HANDLED, view.HandleEvent(&ev));
	Frames(1);
	const CVector3D after = view.GetCamera()->GetFocus(*m_Game->GetWorld()->GetTerrain(), 0.f);
	EXPECT_NEAR(focus.X, after.X, 0.5f);
	EXPECT_NEAR(focus.Z, after.Z, 0.5f);
}

}

#include "scripting/ScriptingHost.h"

namespace
{

TEST_F(GameViewTest, TheGUIReachesTheViewAsGameView)
{
	CGameView& view = Start();
	ScriptingHost host;
	CGameView::ScriptingInit();
	std::string result;
	ASSERT_TRUE(host.GetScriptInterface().Eval(
		"gameView.culling = false; gameView.lockCullCamera = true; [gameView.culling, gameView.constrainCamera, gameView !== null].join()", result));
	// In order: culling was switched off, the camera constraint still has its default, and the
	// script found a view.
	EXPECT_EQ("false,true,true", result);
	EXPECT_FALSE(view.GetCulling());
	EXPECT_TRUE(view.GetLockCullCamera());

	// Locked, the cull camera keeps its frustum while the view moves on.
	view.BeginFrame();
	// A copy, so that the second BeginFrame has an unchanged matrix to be compared with.
	const CMatrix3D culled = view.GetCullCamera()->m_Orientation;
	view.MoveCameraTarget(CVector3D(30.f, 0.f, 30.f), true);
	Frames(1);
	view.BeginFrame();
	EXPECT_EQ(culled, view.GetCullCamera()->m_Orientation);

	// Without a game there is no view.
	m_Game.reset();
	// The script engine is the same as before, so the name must be looked up at each use and not
	// stay bound to the old view.
	ASSERT_TRUE(host.GetScriptInterface().Eval("String(gameView)", result));
	EXPECT_EQ("null", result);
}

// Records the patches the view submits.
class PatchCollector : public CDroppingSceneCollector
{
public:
	using CDroppingSceneCollector::Submit;
	// The using declaration above keeps the base's other Submit overloads visible, which this
	// override alone would hide. The patches stay owned by the terrain.
	void Submit(CPatch* patch) override { m_Patches.push_back(patch); }
	std::vector<CPatch*> m_Patches;
};

TEST_F(GameViewTest, CullingDecidesWhichPatchesAreSubmitted)
{
	CGameView& view = Start();
	Frames(1);
	view.BeginFrame();
	PatchCollector culled;
	view.EnumerateObjects(view.GetCullCamera()->GetFrustum(), &culled);
	EXPECT_GT(culled.m_Patches.size(), 0u);
	EXPECT_LT(culled.m_Patches.size(), 16u) << "the camera sees part of the 4 x 4 patches";

	ScriptingHost host;
	CGameView::ScriptingInit();
	ASSERT_TRUE(host.GetScriptInterface().Eval("gameView.culling = false"));
	PatchCollector all;
	// The same kind of frustum is passed as before, but with culling off it no longer leaves any
	// patch out.
	view.EnumerateObjects(view.GetCullCamera()->GetFrustum(), &all);
	EXPECT_EQ(16u, all.m_Patches.size());
	EXPECT_EQ(m_Game->GetWorld()->GetTerrain()->GetPatch(0, 0), all.m_Patches[0]) << "rows then columns";
	// The first coordinate runs fastest in the order of submission.
	EXPECT_EQ(m_Game->GetWorld()->GetTerrain()->GetPatch(1, 0), all.m_Patches[1]);
}

}

#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/system/CmpPtr.h"

namespace
{

// Records the models the view's simulation submits.
class ModelCollector : public CDroppingSceneCollector
{
public:
	using CDroppingSceneCollector::Submit;
	void SubmitNonRecursive(CModel*) override { ++m_Models; }
	int m_Models = 0;
};

TEST_F(GameViewTest, AUnitInSightIsSubmitted)
{
	CGameView& view = Start();
	g_Game = m_Game.get();	// the displayed player is the current game's
	CSimulation2& sim = *m_Game->GetSimulation2();
	const entity_id_t unit = sim.AddEntity(L"units/figure");
	ASSERT_NE(INVALID_ENTITY, unit);
	// The middle of the 256 unit map, far from the limits on the camera's focus.
	CmpPtr<ICmpPosition>(sim, unit)->JumpTo(CFixed::FromInt(128), CFixed::FromInt(128));
	// Player 1 is the one set in Start; with the map revealed, the unit's visibility does not
	// depend on who stands near it.
	CmpPtr<ICmpRangeManager>(sim, SYSTEM_ENTITY)->SetLosRevealAll(1, true);
	// One turn runs before drawing, so the simulation has taken in the new position and the
	// revealed map.
	m_Game->Update(0.2);
	// The focus is put on the ground under the unit, with its height read from the terrain, so the
	// unit lies inside the frustum.
	view.ResetCameraTarget(CVector3D(128.f, m_Game->GetWorld()->GetTerrain()->GetExactGroundLevel(128.f, 128.f), 128.f));
	view.Update(0.01f);
	view.BeginFrame();
	ModelCollector collector;
	view.EnumerateObjects(view.GetCullCamera()->GetFrustum(), &collector);
	EXPECT_GE(collector.m_Models, 1);
}

}

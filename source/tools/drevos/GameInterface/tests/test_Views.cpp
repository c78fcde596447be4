/*
 * Drives the editor's message handlers, its views and its input processor against a fake session,
 * and checks what they do to the camera, the pending input, the simulation and the log. A test
 * builds a message and passes it to Handle(), which finds the handler by the message's name; the
 * handler then writes to g_GameLoop->input, calls the installed session or fills in the answer
 * within the message. Camera movement takes a second step: scroll and zoom messages leave values
 * in g_GameLoop->input, and InputProcessor::ProcessInput() applies them to the session's camera.
 * The session pointer and the loop state are globals, so the fixture sets them before a test and
 * clears them after it. Two helpers behind the camera and input messages, HexDump() and the
 * recording functions, are called directly.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "graphics/Camera.h"
#include "graphics/CinemaManager.h"
#include "graphics/Terrain.h"
#include "kt/CLogger.h"
#include "kt/Globals.h"
#include "lib/input.h"
#include "lib/utf8.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "maths/Quaternion.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpTest.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/GameLoop.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"
#include "tools/drevos/GameInterface/Handlers/MiscHandlers.h"
#include "tools/drevos/GameInterface/InputProcessor.h"
#include "tools/drevos/GameInterface/View.h"
#include "tools/drevos/GameInterface/tests/support/NullEditorSession.h"
#include "tools/drevos/GameInterface/tests/support/TestHeap.h"

using namespace DrevosMessage;

namespace {

// A game of one camera (and, where a test gives one, a simulation) with a
// fixed focus point; it records what the handlers ask of the session.
class FakeSession : public NullEditorSession
{
public:
	FakeSession()
	{
		// 4 patches: 65 vertices a side.
		terrain.Initialize(4, nullptr);
		// An empty path is enough: CameraInputHandlers queues it by this name to make a cinematic
		// count as playing.
		cinema.AddPath(CCinemaPath(), L"path");
	}

	CSimulation2* GetSimulation() override { return simulation; }
	CTerrain* GetTerrain() override { return &terrain; }
	// Null stands for "no game": clearing hasGame lets a test check that input is then left alone.
	CCamera* GetCamera() override { return hasGame ? &camera : nullptr; }
	CCinemaManager* GetCinema() override { return &cinema; }
	// The camera argument is ignored, so a test can choose a focus freely, even one off the map or
	// made of NaNs.
	CVector3D GetFocus(const CCamera&) override { return focus; }
	void ResetCameraTarget(const CVector3D& target) override { resets.push_back(target); }
	void UpdateGame(float dt) override { gameSteps.push_back(dt); }
	void InterpolatePaused(float frameLength) override { pausedFrames.push_back(frameLength); }

	bool hasGame = true;
	CCamera camera;
	CTerrain terrain;
	CCinemaManager cinema;
	// Borrowed, not owned: a test points it at a simulation on its own stack.
	CSimulation2* simulation = nullptr;
	CVector3D focus;
	// Targets in the order they were asked for; a test that sends several resets clears this
	// between them to count one at a time.
	std::vector<CVector3D> resets;
	// Time the game was advanced by, as against frames that were drawn while it stood still.
	std::vector<float> gameSteps, pausedFrames;
};

// Gives each test registered handlers, an installed session and a default loop state, so input
// left pending by one test cannot move the camera in the next.
class ViewsTest : public TestHeapTest
{
protected:
	void SetUp() override
	{
		// The base is set up first and torn down last, so that all the work of this fixture
		// happens inside it.
		TestHeapTest::SetUp();
		RegisterHandlers();
		SetEditorSession(&m_Session);
		*g_GameLoop = GameLoopState();
		// Several tests expect this list to be empty at their end, so errors shown earlier must
		// not linger in it.
		test_ClearDisplayedErrors();
	}

	void TearDown() override
	{
		// The views go while the session is still installed; the session is detached only
		// afterwards.
		View::DestroyViews();
		// m_Session dies with the fixture, so the global pointer to it must be dropped here.
		SetEditorSession(nullptr);
		*g_GameLoop = GameLoopState();
		TestHeapTest::TearDown();
	}

	// The message is taken by non-const reference because queries write their answers into it.
	// Looking it up with at() makes a name without a handler fail the test rather than call an
	// empty entry.
	void Handle(IMessage& msg) { GetMsgHandlers().at(msg.GetName())(&msg); }

	FakeSession m_Session;
};

}	// namespace

TEST_F(ViewsTest, ViewNumbersGiveTheirViewsAndAnUnknownOneReportsAndGivesNone)
{
	CSimulation2 sim(nullptr, nullptr);
	m_Session.simulation = &sim;
	EXPECT_EQ(View::GetView_None(), View::GetView(0));
	EXPECT_EQ(View::GetView_Game(), View::GetView(1));
	EXPECT_EQ(View::GetView_Actor(), View::GetView(2));

	// Created after the valid lookups, so the captured text comes from the unknown number alone.
	TestLogger logger;
	EXPECT_EQ(View::GetView_None(), View::GetView(3));
	EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"There is no view 3 (0 none, 1 game, 2 actor)")) << logger.GetOutput();
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "an error, not a failed check";
}

TEST_F(ViewsTest, GameViewAtSpeedZeroRunsNoTurnButInterpolates)
{
	CSimulation2 sim(nullptr, nullptr);
	m_Session.simulation = &sim;
	ViewGame* view = View::GetView_Game();
	EXPECT_FALSE(view->WantsHighFramerate());
	view->Update(0.05f);
	EXPECT_TRUE(m_Session.gameSteps.empty());
	EXPECT_EQ(std::vector<float>{ 0.05f }, m_Session.pausedFrames);

	mSimPlay play;
	play.speed = 2.f;
	Handle(play);
	// 0.05 s at speed 2 is a game step of 0.1 s. Doubling a float is exact, so the comparison
	// below needs no tolerance.
	view->Update(0.05f);
	EXPECT_EQ(std::vector<float>{ 0.1f }, m_Session.gameSteps);
	EXPECT_TRUE(view->WantsHighFramerate());
}

TEST_F(ViewsTest, HexDumpGivesTwoDigitsAndASpacePerByte)
{
	// The length is passed explicitly because the data begins with a zero byte, at which a plain C
	// string would end.
	EXPECT_EQ(L"00 7f ff ", HexDump(std::string("\x00\x7f\xff", 3)));
	EXPECT_EQ(L"", HexDump(std::string()));
}

TEST_F(ViewsTest, SavedStateRestoresTwiceInARow)
{
	CSimulation2 sim(nullptr, nullptr);
	sim.ResetState(true, true);
	CComponentManager& cm = sim.GetSimContext().GetComponentManager();
	const entity_id_t ent = cm.AllocateNewEntity();
	ASSERT_TRUE(cm.AddComponent(ent, CID_Test2A, CParamNode()));
	m_Session.simulation = &sim;

	std::string saved, hash;
	// The hash taken before saving is the reference that both restores must come back to.
	ASSERT_TRUE(sim.ComputeStateHash(saved, false));
	mSimStateSave save;
	save.label = std::wstring(L"before");
	Handle(save);

	// The second pass uses the same label again: a restore must not use up or alter the saved
	// state.
	for (int restore = 0; restore < 2; ++restore)
	{
		sim.Update(500);
		ASSERT_TRUE(sim.ComputeStateHash(hash, false));
		// Without a real change here, the comparison after the restore would pass even if the
		// handler did nothing.
		ASSERT_NE(saved, hash);

		mSimStateRestore back;
		back.label = std::wstring(L"before");
		Handle(back);
		ASSERT_TRUE(sim.ComputeStateHash(hash, false));
		EXPECT_EQ(saved, hash) << "restore " << restore;
		// Matching hashes are not enough: the component must also be reachable again under its old
		// entity id.
		ASSERT_TRUE(sim.QueryInterface(ent, IID_Test2)) << "restore " << restore;
	}

	// A label never saved, or saved before the map was replaced, is refused
	// and changes nothing.
	const struct
	{
		const wchar_t* label;
		bool replaceMap;
		const char* logged;
	} refused[] = {
		{ L"never", false, "Cannot restore the simulation state 'never': no state was saved under that name" },
		{ L"before", true, "Cannot restore the simulation state 'before': it was saved on a map that has since been replaced" },
	};
	// The order of the cases matters: the unknown label is tried first, then the map is replaced,
	// which makes the label that worked above stale.
	for (const auto& c : refused)
	{
		if (c.replaceMap)
			CommitEditorGame();
		// Moves the state on from the saved one, so that a restore carried out by mistake would
		// show as a changed hash.
		sim.Update(500);
		// From here "saved" holds the hash just before the refused message, no longer that of the
		// stored state.
		ASSERT_TRUE(sim.ComputeStateHash(saved, false));
		TestLogger logger;
		mSimStateRestore unknown;
		unknown.label = std::wstring(c.label);
		Handle(unknown);
		ASSERT_TRUE(sim.ComputeStateHash(hash, false));
		EXPECT_EQ(saved, hash) << c.logged;
		EXPECT_NE(std::string::npos, utf8_from_wstring(logger.GetOutput()).find(c.logged)) << utf8_from_wstring(logger.GetOutput());
	}

	qSimStateDebugDump dump;
	dump.binary = true;
	Handle(dump);
	const std::wstring text = dump.dump.Unwrap();
	// This has to stop the test, since back() on an empty string is undefined.
	ASSERT_FALSE(text.empty());
	// A binary dump has the form HexDump() gives: three characters a byte, the last of them a
	// space.
	EXPECT_EQ(0u, text.size() % 3);
	EXPECT_EQ(L' ', text.back());
}

TEST_F(ViewsTest, ZoomGlidesExponentiallyAndStopsBelowATenth)
{
	m_Session.camera.m_Orientation.SetIdentity();
	g_GameLoop->frameLength = 0.1f;
	g_GameLoop->input.zoomDelta = 10.f;

	ASSERT_TRUE(InputProcessor::ProcessInput(g_GameLoop));
	// The identity camera looks along +Z.
	EXPECT_NEAR(3.24f, m_Session.camera.m_Orientation.GetTranslation().Z, 0.01f);
	// A frame of 0.1 s keeps 0.02^0.1 = 0.676 of the pending zoom: of 10 units, 6.76 remain and
	// 3.24 have moved the camera.
	EXPECT_NEAR(6.76f, g_GameLoop->input.zoomDelta, 0.01f);

	int frames = 1;
	// The limit of 100 keeps a glide that never ends from hanging the test. Counting starts at 1
	// for the call made above.
	while (g_GameLoop->input.zoomDelta != 0.f && frames < 100)
	{
		ASSERT_TRUE(InputProcessor::ProcessInput(g_GameLoop));
		++frames;
	}
	// About 0.135 is left after 11 frames and 0.091 after 12; that remainder is set to exactly
	// zero.
	EXPECT_EQ(0.f, g_GameLoop->input.zoomDelta);
	// 10 x 0.02^(0.1 n) falls below 0.1 after 12 frames.
	EXPECT_EQ(12, frames);
	// The tolerance covers the dropped remainder of about 0.09, whether or not the last step adds
	// it.
	EXPECT_NEAR(10.f, m_Session.camera.m_Orientation.GetTranslation().Z, 0.1f);
	// With nothing pending the return value is false, so it tells the caller whether the camera
	// was moved.
	EXPECT_FALSE(InputProcessor::ProcessInput(g_GameLoop));
}

TEST_F(ViewsTest, ScrollSpeedsMoveTheCameraAndNeedAGame)
{
	struct Case
	{
		const char* what;
		int dir;
		CVector3D expected;	// after one second at speed 2
	};
	// The camera looks straight down: forwards falls back to +X.
	const Case cases[] = {
		{ "forwards", 0, CVector3D(2.f, 0.f, 0.f) },
		{ "backwards", 1, CVector3D(-2.f, 0.f, 0.f) },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		m_Session.camera.m_Orientation.SetIdentity();
		// A quarter turn about X points the view straight down, which leaves its direction no
		// horizontal part to scroll along.
		m_Session.camera.m_Orientation.RotateX((float)M_PI / 2.f);
		*g_GameLoop = GameLoopState();
		// With a frame of one second the speed of 2 becomes a distance of 2 units.
		g_GameLoop->frameLength = 1.f;
		mScrollConstant scroll;
		scroll.dir = c.dir;
		scroll.speed = 2.f;
		Handle(scroll);
		ASSERT_TRUE(InputProcessor::ProcessInput(g_GameLoop));
		const CVector3D p = m_Session.camera.m_Orientation.GetTranslation();
		EXPECT_NEAR(c.expected.X, p.X, 1e-5f);
		EXPECT_NEAR(c.expected.Y, p.Y, 1e-5f);
		EXPECT_NEAR(c.expected.Z, p.Z, 1e-5f);
	}

	// Opposite speeds cancel but still count as movement.
	g_GameLoop->input.scrollSpeed[0] = g_GameLoop->input.scrollSpeed[1] = 3.f;
	EXPECT_TRUE(InputProcessor::ProcessInput(g_GameLoop));

	// GetCamera() now gives null, and ProcessInput() must cope with that and report no movement.
	m_Session.hasGame = false;
	EXPECT_FALSE(InputProcessor::ProcessInput(g_GameLoop));
}

TEST_F(ViewsTest, RotationTurnsAboutTheFocus)
{
	CCamera& camera = m_Session.camera;
	camera.m_Orientation.SetIdentity();
	camera.m_Orientation.Translate(10.f, 5.f, 0.f);
	InputProcessor::Rotate(camera, CVector3D(0.f, 0.f, 0.f), (float)M_PI / 2.f);
	const CVector3D p = camera.m_Orientation.GetTranslation();
	// The distance to the vertical axis through the focus, and the height,
	// are kept.
	EXPECT_NEAR(10.f, std::sqrt(p.X * p.X + p.Z * p.Z), 1e-4f);
	EXPECT_NEAR(5.f, p.Y, 1e-4f);
	// A quarter turn carries the whole offset of 10 from X to Z. The sign of Z is not checked, so
	// the sense of the turn is left open.
	EXPECT_NEAR(0.f, p.X, 1e-4f);
}

TEST_F(ViewsTest, CameraInputHandlers)
{
	mScrollConstant bad;
	// The first number past the valid directions.
	bad.dir = 6;
	bad.speed = 5.f;
	{
		TestLogger logger;
		Handle(bad);
		EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"ScrollConstant: 6 is no direction (0 to 5)")) << logger.GetOutput();
	}
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "an error, not a failed check";
	for (float s : g_GameLoop->input.scrollSpeed)
		EXPECT_EQ(0.f, s);

	mSmoothZoom zoom;
	zoom.amount = 10.f;
	Handle(zoom);
	zoom.amount = -4.f;
	Handle(zoom);
	// Pending zoom adds up instead of being replaced: 10 - 4 = 6.
	EXPECT_EQ(6.f, g_GameLoop->input.zoomDelta);

	// While a cinematic path plays the camera is not the editor's.
	m_Session.cinema.QueuePath(L"path", false);
	// The message still holds -4, so accepting it would leave 2 instead of 6.
	Handle(zoom);
	mScrollConstant scroll;
	scroll.dir = 2;
	scroll.speed = 1.f;
	Handle(scroll);
	mCameraReset reset;
	Handle(reset);
	EXPECT_EQ(6.f, g_GameLoop->input.zoomDelta);
	EXPECT_EQ(0.f, g_GameLoop->input.scrollSpeed[2]);
	EXPECT_TRUE(m_Session.resets.empty());
}

TEST_F(ViewsTest, CameraResetKeepsAFocusOnTheMapAndCentresOneOffIt)
{
	// 65 vertices a side: the map spans 256 units.
	struct Case
	{
		CVector3D focus, target;
	};
	// A focus at (10, 20) is kept. X = -1 is off the map, and so is Z = 256, as the far edge
	// itself does not count as inside; both go to the centre at 128, with the focus's own height
	// kept.
	const Case cases[] = {
		{ CVector3D(10.f, 3.f, 20.f), CVector3D(10.f, 3.f, 20.f) },
		{ CVector3D(-1.f, 3.f, 20.f), CVector3D(128.f, 3.f, 128.f) },
		{ CVector3D(10.f, 7.f, 256.f), CVector3D(128.f, 7.f, 128.f) },
	};
	for (const Case& c : cases)
	{
		m_Session.resets.clear();
		m_Session.focus = c.focus;
		mCameraReset reset;
		Handle(reset);
		ASSERT_EQ(1u, m_Session.resets.size());
		EXPECT_EQ(c.target.X, m_Session.resets[0].X);
		EXPECT_EQ(c.target.Y, m_Session.resets[0].Y);
		EXPECT_EQ(c.target.Z, m_Session.resets[0].Z);
	}
}

// Every camera message refuses a value that is no number, infinite or too
// large, and a drag of an unknown type, with an error naming it: the camera
// and the pending input stay as they were.
TEST_F(ViewsTest, CameraValuesThatAreNotFiniteOrHugeAreRefused)
{
	const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
	struct Case
	{
		const char* what;
		std::function<void()> send;
		const wchar_t* error;
	};
	const auto scrollConstant = [this](float speed) {
		// The value is captured by copy, because the factory's parameter is gone when the loop
		// below runs the closure. Sending from there lets each case log into its own TestLogger.
		return [this, speed]() {
			mScrollConstant msg;
			msg.dir = 0;
			msg.speed = speed;
			Handle(msg);
		};
	};
	const auto zoom = [this](float amount) {
		return [this, amount]() {
			mSmoothZoom msg;
			msg.amount = amount;
			Handle(msg);
		};
	};
	const auto setView = [this](float x, float y, float z) {
		return [this, x, y, z]() {
			mSetView msg;
			msg.info.posX = x;
			msg.info.posY = y;
			msg.info.posZ = z;
			Handle(msg);
		};
	};
	const auto scroll = [this](int type, const Position& position) {
		return [this, type, position]() {
			mScroll msg;
			msg.type = type;
			msg.position = position;
			Handle(msg);
		};
	};
	const auto rotate = [this](int type, const Position& position) {
		return [this, type, position]() {
			mRotateAround msg;
			msg.type = type;
			msg.position = position;
			Handle(msg);
		};
	};
	const auto lookAt = [this](const Position& eye) {
		return [this, eye]() {
			mLookAt msg;
			msg.position = eye;
			// A valid target, so that only the eye can be the reason for a refusal.
			msg.target = Position(0.f, 0.f, 0.f);
			Handle(msg);
		};
	};
	// Each row has one fault. The rows with a bad type use an ordinary screen position, and their
	// types 2 and -1 lie just outside the range 0 to 1.
	const Case cases[] = {
		{ "a scroll speed of nan", scrollConstant(nan), L"ScrollConstant: the speed nan is refused" },
		{ "a scroll speed of 1e30", scrollConstant(1e30f), L"ScrollConstant: the speed 1e+30 is refused" },
		{ "a zoom of -inf", zoom(-inf), L"SmoothZoom: the amount -inf is refused" },
		{ "a zoom of 1e30", zoom(1e30f), L"SmoothZoom: the amount 1e+30 is refused" },
		{ "a view at nan", setView(nan, 0.f, 0.f), L"SetView: the point (nan, 0, 0) is refused" },
		{ "a view far under the ground", setView(10.f, -1e30f, 10.f), L"SetView: the point (10, -1e+30, 10) is refused" },
		{ "a drag from inf", scroll(0, Position(inf, 0.f, 0.f)), L"Scroll: the point (inf, 0, 0) is refused" },
		{ "a drag of type 2", scroll(2, Position::ScreenPixel(1, 1)), L"Scroll: 2 is no type of drag (0 from, 1 to)" },
		{ "a turn about nan", rotate(0, Position(0.f, nan, 0.f)), L"RotateAround: the point (0, nan, 0) is refused" },
		{ "a turn of type -1", rotate(-1, Position::ScreenPixel(1, 1)), L"RotateAround: -1 is no type of drag (0 from, 1 to)" },
		{ "a look from 1e30", lookAt(Position(1e30f, 0.f, 0.f)), L"LookAt: the eye (1e+30, 0, 0) is refused" },
	};
	m_Session.camera.m_Orientation.SetIdentity();
	// A position away from the origin and a pending zoom of 3 make both a reset to zero and an
	// overwrite visible.
	m_Session.camera.m_Orientation.Translate(10.f, 20.f, 30.f);
	g_GameLoop->input.zoomDelta = 3.f;
	CCamera* actorCamera = View::GetView_Actor()->GetCamera();
	actorCamera->m_Orientation.SetIdentity();
	for (const Case& c : cases)
	{
		TestLogger logger;
		c.send();
		EXPECT_NE(std::wstring::npos, logger.GetOutput().find(c.error)) << c.what << ": " << logger.GetOutput();
		// Nothing is put back between cases, so the state must survive the whole table of
		// messages.
		EXPECT_EQ(CVector3D(10.f, 20.f, 30.f), m_Session.camera.m_Orientation.GetTranslation()) << c.what;
		EXPECT_EQ(CVector3D(0.f, 0.f, 0.f), actorCamera->m_Orientation.GetTranslation()) << c.what;
		EXPECT_EQ(3.f, g_GameLoop->input.zoomDelta) << c.what;
		for (float s : g_GameLoop->input.scrollSpeed)
			EXPECT_EQ(0.f, s) << c.what;
		EXPECT_TRUE(m_Session.resets.empty()) << c.what;
	}
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "errors, not failed checks";

	// Notches of the largest amount add up to no more than it.
	mSmoothZoom notch;
	notch.amount = 100000.f;
	Handle(notch);
	Handle(notch);
	// The largest amount is itself accepted, but the sum is capped: 3 + 100000 + 100000 ends at
	// 100000.
	EXPECT_EQ(100000.f, g_GameLoop->input.zoomDelta);
}

// A reset gives a finite camera whatever the camera was: a focus that is no
// number centres it on the map at the ground's height, and no zoom stays
// pending.
TEST_F(ViewsTest, CameraResetOfALostCameraLooksAtTheMapsCentre)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// The height is NaN too, so it cannot be kept as for a focus that is merely off the map.
	m_Session.focus = CVector3D(nan, nan, nan);
	g_GameLoop->input.zoomDelta = 50.f;
	mCameraReset reset;
	Handle(reset);
	ASSERT_EQ(1u, m_Session.resets.size());
	EXPECT_EQ(128.f, m_Session.resets[0].X);
	EXPECT_EQ(m_Session.terrain.GetExactGroundLevel(128.f, 128.f), m_Session.resets[0].Y);
	EXPECT_EQ(128.f, m_Session.resets[0].Z);
	// Zoom left pending would move the fresh camera away again on the next frame.
	EXPECT_EQ(0.f, g_GameLoop->input.zoomDelta);
}

TEST_F(ViewsTest, GetViewAnswersTheFocusPoint)
{
	m_Session.camera.m_Orientation.SetIdentity();
	m_Session.focus = CVector3D(1.f, 2.f, 3.f);
	qGetView query;
	Handle(query);
	// The camera itself stands at the origin, so these values can come only from the focus.
	EXPECT_EQ(1.f, query.info.posX);
	EXPECT_EQ(2.f, query.info.posY);
	EXPECT_EQ(3.f, query.info.posZ);
	EXPECT_EQ(0.f, query.info.rotY);
}

namespace {

// Lives outside the test because the input handler is a plain function, which cannot capture
// anything.
std::vector<SDL_Event> s_Events;

InReaction RecordEvent(const SDL_Event* ev)
{
	s_Events.push_back(*ev);
	return INPUT_HANDLED;
}

}	// namespace

TEST_F(ViewsTest, GuiInputIsForwardedAsWindowEvents)
{
	// Removes handlers registered earlier, so that the recorder is the one that receives the
	// events; the reset at the end takes the recorder out again.
	in_reset_handlers();
	in_add_handler(RecordEvent);
	s_Events.clear();

	mGuiCharEvent ch;
	ch.sdlKey = 'a';
	ch.unichar = 0x10061;	// only the low 16 bits travel
	Handle(ch);
	// One character message produces both the press and the release.
	ASSERT_EQ(2u, s_Events.size());
	EXPECT_EQ(SDL_KEYDOWN, s_Events[0].type);
	EXPECT_EQ(SDL_KEYUP, s_Events[1].type);
	for (const SDL_Event& ev : s_Events)
	{
		EXPECT_EQ('a', ev.key.keysym.sym);
		// 0x10061 cut to 16 bits is 0x61.
		EXPECT_EQ(0x61, ev.key.keysym.unicode);
	}

	g_xres = 800;
	g_yres = 600;
	s_Events.clear();
	mGuiMouseButtonEvent button;
	button.button = 1;
	button.pressed = true;
	// Points outside the 800 x 600 window are clamped to it: (-5, 700) becomes (0, 600), and (900,
	// -1) below becomes (800, 0).
	button.position = Position::ScreenPixel(-5, 700);
	Handle(button);
	mGuiMouseMotionEvent motion;
	motion.position = Position::ScreenPixel(900, -1);
	Handle(motion);
	ASSERT_EQ(2u, s_Events.size());
	EXPECT_EQ(SDL_MOUSEBUTTONDOWN, s_Events[0].type);
	EXPECT_EQ(SDL_PRESSED, s_Events[0].button.state);
	EXPECT_EQ(0, s_Events[0].button.x);
	EXPECT_EQ(600, s_Events[0].button.y);
	EXPECT_EQ(SDL_MOUSEMOTION, s_Events[1].type);
	EXPECT_EQ(800, s_Events[1].motion.x);
	EXPECT_EQ(0, s_Events[1].motion.y);
	in_reset_handlers();
}

TEST_F(ViewsTest, RecordedFramesAreCountedAndFlippedTopFirst)
{
	// 25 frames a second for 2.5 s is 62.5; the half frame is not counted.
	EXPECT_EQ(62, RecordedFrameCount(25, 2.5f));
	EXPECT_EQ(0, RecordedFrameCount(25, 0.f));

	// One pixel a row: each row's bytes hold its number.
	std::vector<unsigned char> pixels;
	for (int r = 0; r < 5; ++r)
		pixels.insert(pixels.end(), 3, (unsigned char)r);
	// Rows are three bytes a pixel wide. With an odd count of five the middle row, 2, stays where
	// it is.
	FlipRows(pixels.data(), 1, 5);
	const std::vector<unsigned char> expected = { 4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0 };
	EXPECT_EQ(expected, pixels);
}

/*
 * Tests the editor's views and message handlers by drawing into a real window, then reading back
 * pixels, camera rays and simulation state. The fixture lays an editor session over the game view
 * fixture. Tests call a view directly or send a message, whose answer the handler writes into the
 * message itself. Commands that change the map go through the command processor, which can undo
 * them and is emptied while the game still exists. Much of the state is shared through globals and
 * the texture manager, so the order of set-up and release matters.
 */
#include "main/tests/support/GameViewFrame.h"

#include "graphics/CinemaManager.h"
#include "graphics/ParticleManager.h"
#include "renderer/SkyManager.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "tools/drevos/GameInterface/EditingMessages.h"
#include "kt/GameSetup/DrevosSession.h"
#include "main/tests/support/EditorHandlers.h"
#include "maths/NUSpline.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpVisual.h"
#include "tools/drevos/GameInterface/ActorViewer.h"
#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/GameLoop.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"
#include "tools/drevos/GameInterface/View.h"

using namespace DrevosMessage;

namespace
{

// The editor's views and handlers on the real shell session, drawn with the
// renderer on the test program's shared window.
// Terrain textures of 64 x 64 pixels with their mipmaps: pixel (x, y) of the
// base level is (4x, 4y, 77); the base colour, where the folders give none,
// is 0x123456.
class GradientTerrainTextures : public ITerrainTextureLoader
{
public:
	CTexturePtr CreateTexture(const Path& pathname) override
	{
		const int size = 64;
		// The buffer is an array, so the shared pointer needs the array deleter; its default one
		// would call plain delete.
		std::shared_ptr<u8> pixels(new u8[size * size * 3], std::default_delete<u8[]>());
		for (int y = 0; y < size; ++y)
			for (int x = 0; x < size; ++x)
			{
				u8* p = pixels.get() + 3 * (y * size + x);
				// The largest value is 4 * 63 = 252, which fits a byte, so the gradient never
				// wraps round.
				p[0] = u8(4 * x);
				p[1] = u8(4 * y);
				p[2] = 77;
			}
		// The mipmap filter matters here: the preview test expects the averaged pixels of level 1.
		return SolidTerrainTextures::WrapPixels(pathname, size, size, pixels, GL_LINEAR_MIPMAP_LINEAR);
	}

	bool TryGetBaseColor(const CTexturePtr&, u32& color) override
	{
		color = 0x123456;
		return true;
	}
};

// The fixture owns the session and the editor gets just a pointer to it, which is why
// ReleaseResources clears that pointer before the base class releases its own resources.
class EditorFrameTest : public GameViewFrameTest
{
protected:
	void SetUp() override
	{
		GameViewFrameTest::SetUp();
		// A skip or a fatal failure in the base class only returns from the base's SetUp, so it
		// has to be looked for here before anything is built on a renderer that may not be there.
		if (IsSkipped() || HasFatalFailure())
			return;
		test_SetUpEditorHandlers();
		*g_GameLoop = GameLoopState();
		SetEditorSession(&m_Session);
		// The engine's frame without a GUI page over it (no GUI here).
		RenderGui(false);
	}

	void ReleaseResources() override
	{
		RenderGui(true);
		// The views go while the session and the base's resources still exist, since the actor
		// view's private world comes from the session.
		View::DestroyViews();
		SetEditorSession(nullptr);
		*g_GameLoop = GameLoopState();
		GameViewFrameTest::ReleaseResources();
	}

	// Queries answer by writing into msg, so a test reads its fields after this call.
	void Send(const char* name, IMessage& msg) { test_SendEditorMessage(name, msg); }

	// A drag message's "from" at one pixel, then its "to" at another.
	template<typename M>
	void Drag(const char* name, int x0, int y0, int x1, int y1)
	{
		// Type 0 starts the drag and type 1 continues it. The second message carries only the new
		// pixel, so the handler must keep what was grabbed by the first.
		M msg;
		msg.type = 0;
		msg.position = Position::ScreenPixel(x0, y0);
		Send(name, msg);
		msg.type = 1;
		msg.position = Position::ScreenPixel(x1, y1);
		Send(name, msg);
	}

	// The map camera's ray through pixel (x, y) from the top left, against
	// the scenario's ground.
	CVector3D GroundUnder(int x, int y)
	{
		// The camera is used as it stands at the call, so a test takes a point before a drag and
		// asks again after it to see what moved.
		return m_Game->GetView()->GetCamera()->GetWorldCoordinates(x, y, false, *m_Game->GetWorld()->GetTerrain(), 0.f);
	}

	// The order of the ids matters to the caller that takes the last one as the entity just
	// created.
	static std::vector<entity_id_t> PositionedEntities(CSimulation2& sim)
	{
		std::vector<entity_id_t> ids;
		for (const auto& entry : sim.GetEntitiesWithInterface(IID_Position))
			ids.push_back(entry.first);
		return ids;
	}

	// White is judged loosely, above 150 in each channel, because light darkens the ground.
	// Magenta is judged tightly, as it is the plain background colour.
	static bool IsWhite(u32 p) { return (p & 0xFF) > 150 && ((p >> 8) & 0xFF) > 150 && ((p >> 16) & 0xFF) > 150; }
	static bool IsMagenta(u32 p) { return (p & 0xFF) > 240 && ((p >> 8) & 0xFF) < 15 && ((p >> 16) & 0xFF) > 240; }

	DrevosSession m_Session;
};

TEST_F(EditorFrameTest, TheActorViewDrawsTheActorOnItsWhiteGround)
{
	ASSERT_TRUE(m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE));
	// The editor's game before any map, as after its first NewGame: its
	// player's line of sight is what the private world shows.
	m_Game.reset(new CGame(true));
	// m_Game keeps the ownership; the global is a second pointer to the same game.
	g_Game = m_Game.get();
	m_Game->SetPlayerID(1);
	SolidTerrainTextures white{ { { L"whiteness", { 255, 255, 255 } } }, { 0, 200, 0 } };
	m_Textures->SetTextureLoader(&white);
	m_Textures->LoadTerrainTextures();
	ASSERT_NE(nullptr, m_Textures->FindTexture("whiteness"));

	ViewActor* view = View::GetView_Actor();
	ASSERT_NE(nullptr, view->GetActorViewer()) << "the shell gives the actor view its private world";
	view->SetParam(L"background", Colour(255, 0, 255));
	view->SetParam(L"shadows", false);
	view->SetActor(L"units/figure", L"walk", false);
	ASSERT_NE(0u, view->GetEntityId(0));
	// As the editor's loop does before each frame: the model takes its place.
	view->Update(0.04f);

	CSimulation2& sim = *view->GetSimulation2();
	const CBound bounds = CmpPtr<ICmpVisual>(sim, view->GetEntityId(0))->GetBounds();
	ASSERT_FALSE(bounds.IsEmpty()) << "the actor's model stands in the viewer's own world";

	// From 12 units off the actor's middle and 1 above, looking at it (the
	// editor's eye and target, about the viewer's centre): the ground below,
	// the background above the horizon.
	mLookAt look;
	look.position = Position(0.f, 1.f, -12.f);
	look.target = Position(0.f, 0.f, 0.f);
	Send("LookAt", look);
	view->Render();

	const u32 centre = test_ReadPixel(GL_TEST_WINDOW_SIZE / 2, GL_TEST_WINDOW_SIZE / 2);
	// Rows are counted from the bottom of the window here, so row 3 shows the ground and the row
	// two below the window's height shows the sky.
	const u32 ground = test_ReadPixel(GL_TEST_WINDOW_SIZE / 2, 3);
	const u32 sky = test_ReadPixel(GL_TEST_WINDOW_SIZE / 2, GL_TEST_WINDOW_SIZE - 2);
	// The fixture's loader goes back once the pixels are read; otherwise the manager would go on
	// pointing at the local one.
	m_Textures->SetTextureLoader(&m_Loader);
	EXPECT_TRUE(IsWhite(ground)) << "the ground below the actor: " << test_PixelString(ground);
	EXPECT_TRUE(IsMagenta(sky)) << "the background above the horizon: " << test_PixelString(sky);
	// The model's own colour is left open: the centre only has to be neither ground nor
	// background.
	EXPECT_FALSE(IsWhite(centre) || IsMagenta(centre)) << "the actor at the centre: " << test_PixelString(centre);

	// Without the ground only the actor is left on the background.
	view->SetParam(L"ground", false);
	view->Render();
	const u32 noGround = test_ReadPixel(GL_TEST_WINDOW_SIZE / 2, 3);
	EXPECT_TRUE(IsMagenta(noGround)) << test_PixelString(noGround);

	// The renderer's statistics drawn over the preview leave the GL state
	// as they found it.
	{
		// The profile viewer lives for this block alone, so the statistics are switched off before
		// it ends.
		CProfileViewer profileViewer;
		view->SetParam(L"stats", true);
		view->Render();
		GLint matrixMode = 0;
		glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
		EXPECT_EQ(GL_MODELVIEW, matrixMode);
		EXPECT_FALSE(glIsEnabled(GL_BLEND));
		view->SetParam(L"stats", false);
	}

	// A game's end drops the terrain textures and the next game loads them
	// again as new entries: the ground takes the new "whiteness", here grey.
	m_Textures->UnloadTerrainTextures();
	SolidTerrainTextures grey{ { { L"whiteness", { 100, 100, 100 } } }, { 0, 200, 0 } };
	m_Textures->SetTextureLoader(&grey);
	m_Textures->LoadTerrainTextures();
	view->SetParam(L"ground", true);
	view->Render();
	const u32 greyGround = test_ReadPixel(GL_TEST_WINDOW_SIZE / 2, 3);
	m_Textures->SetTextureLoader(&m_Loader);
	const auto brightness = [](u32 p) { return (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF); };
	// A white ground has more than 3 * 150 = 450 in sum. The same light on a grey of 100 out of
	// 255 gives about 177, so the margin of 150 leaves room for shading.
	EXPECT_LT(brightness(greyGround) + 150, brightness(ground)) << test_PixelString(ground) << " -> " << test_PixelString(greyGround);
	// A ground that was not drawn at all would show the magenta background here.
	EXPECT_FALSE(IsMagenta(greyGround)) << test_PixelString(greyGround);
	EXPECT_EQ(std::wstring::npos, m_Logger->GetOutput().find(L"GL errors occurred")) << CStrW(m_Logger->GetOutput()).ToUTF8();
}

TEST_F(EditorFrameTest, AGameViewAtSpeedZeroRunsNoTurnButItsParticlesMove)
{
	ASSERT_NO_FATAL_FAILURE(StartScenario());
	ViewGame* view = View::GetView_Game();
	CParticleManager& particles = m_Renderer->GetParticleManager();
	const std::wstring before = view->DumpState(true);
	const float clock = particles.GetCurrentTime();

	view->Update(0.5f);
	EXPECT_EQ(before, view->DumpState(true)) << "the simulation stood still";
	EXPECT_FLOAT_EQ(clock + 0.5f, particles.GetCurrentTime()) << "the particles moved by the frame";

	view->SetSpeedMultiplier(2.f);
	// A quarter of a second at speed 2 is half a second of game time. With the 0.5 from the first
	// update the particle clock stands 1.0 past its start.
	view->Update(0.25f);
	EXPECT_NE(before, view->DumpState(true)) << "at speed 2 turns run";
	EXPECT_FLOAT_EQ(clock + 1.f, particles.GetCurrentTime()) << "and particles move at the game's time";
}

TEST_F(EditorFrameTest, DraggingKeepsTheGroundPointUnderTheCursorAndOrbitingKeepsTheHorizonLevel)
{
	ASSERT_NO_FATAL_FAILURE(StartScenario());
	AimAt(CVector3D(128.f, m_Game->GetWorld()->GetTerrain()->GetExactGroundLevel(128.f, 128.f), 128.f));

	const CVector3D grabbed = GroundUnder(20, 30);
	// The drag goes 24 pixels right and 6 down, so the ground point first seen at (20, 30) should
	// now be seen at (44, 36).
	Drag<mScroll>("Scroll", 20, 30, 44, 36);
	const CVector3D now = GroundUnder(44, 36);
	EXPECT_NEAR(grabbed.X, now.X, 0.5f);
	EXPECT_NEAR(grabbed.Z, now.Z, 0.5f);

	CCamera& camera = *m_Game->GetView()->GetCamera();
	const CVector3D focus = GroundUnder(32, 32);
	const CVector3D from = camera.m_Orientation.GetTranslation();
	const float distance = (from - focus).Length();
	Drag<mRotateAround>("RotateAround", 32, 32, 40, 28);
	EXPECT_NEAR(distance, (camera.m_Orientation.GetTranslation() - focus).Length(), 0.01f * distance) << "an orbit around the point";
	// Element 1 is the height part of the camera's side axis. Zero means that the orbit added no
	// roll.
	EXPECT_EQ(0.f, camera.m_Orientation[1]) << "the side axis stays level";
	// Without this check a camera that never moved would pass all the others, since its distance
	// and its focus would be unchanged.
	EXPECT_GT((camera.m_Orientation.GetTranslation() - from).Length(), 1.f) << "the camera moved round";
	const CVector3D centre = GroundUnder(32, 32);
	EXPECT_NEAR(focus.X, centre.X, 0.5f) << "still looking at the point";
	EXPECT_NEAR(focus.Z, centre.Z, 0.5f);
}

TEST_F(EditorFrameTest, SetViewLooksAtItsPointAndGetViewAnswersIt)
{
	ASSERT_NO_FATAL_FAILURE(StartScenario());
	CTerrain& terrain = *m_Game->GetWorld()->GetTerrain();
	const struct { float x, z; } points[] = { { 100.f, 150.f }, { 40.f, 200.f } };
	// With two points the second SetView starts from the camera the first one left, so an answer
	// that stays at one place fails.
	for (const auto& point : points)
	{
		mSetView set;
		set.info.posX = point.x;
		set.info.posY = terrain.GetExactGroundLevel(point.x, point.z);
		set.info.posZ = point.z;
		Send("SetView", set);
		qGetView get;
		Send("GetView", get);
		EXPECT_NEAR(point.x, get.info.posX, 0.5f);
		EXPECT_NEAR(point.z, get.info.posZ, 0.5f);
		EXPECT_NEAR(set.info.posY, get.info.posY, 0.5f) << "the ground there";
		const CVector3D centre = GroundUnder(GL_TEST_WINDOW_SIZE / 2, GL_TEST_WINDOW_SIZE / 2);
		EXPECT_NEAR(point.x, centre.X, 1.f) << "the window's centre shows it";
		EXPECT_NEAR(point.z, centre.Z, 1.f);
	}
}

TEST_F(EditorFrameTest, PickingFindsTheUnitUnderTheCursorAndItsGroundPointsOffset)
{
	ASSERT_NO_FATAL_FAILURE(StartScenario());
	CSimulation2& sim = *m_Game->GetSimulation2();
	const entity_id_t spearman = 17;
	const CVector3D feet = CmpPtr<ICmpPosition>(sim, spearman)->GetInterpolatedTransform(0.f, false).GetTranslation();
	// A close, slanted view makes the single figure cover enough pixels to be aimed at.
	m_Config.SetCommandLineSettings({ "view.rotate.x.default:45", "view.rotate.y.default:0", "view.zoom.default:12",
		"view.zoom.min:5", "view.zoom.max:400", "view.rotate.x.min:10", "view.rotate.x.max:89" });
	AimAt(feet);
	// The models are placed for the same moment, offset 0, at which the feet were read above, so
	// the pixel computed from the feet meets the drawn figure.
	m_Game->Interpolate(0.f);

	// The cursor on the figure, a metre above its feet (top-left pixels).
	CCamera& camera = *m_Game->GetView()->GetCamera();
	float bx, by, fx, fy;
	camera.GetScreenCoordinates(feet + CVector3D(0.f, 1.f, 0.f), bx, by);
	camera.GetScreenCoordinates(CVector3D(feet.X, m_Game->GetWorld()->GetTerrain()->GetExactGroundLevel(feet.X, feet.Z), feet.Z), fx, fy);
	qPickObject pick;
	pick.position = Position::ScreenPixel((int)bx, (int)by);
	Send("PickObject", pick);
	EXPECT_EQ(ObjectID(spearman), pick.id);
	// The cursor is cut to a whole pixel before the subtraction, the ground point only after it.
	// With fx = 31.7 and bx = 32.4 the offset is int(31.7 - 32) = 0, while cutting both first
	// would give -1.
	EXPECT_EQ(int(fx - (int)bx), pick.offsetX) << "to the ground point under the object";
	EXPECT_EQ(int(fy - (int)by), pick.offsetY);

	// A corner of the window, away from every unit, holds nothing.
	qPickObject none;
	none.position = Position::ScreenPixel(1, 1);
	// The id starts as 99, so the 0 expected below must have been written by the handler.
	none.id = 99;
	Send("PickObject", none);
	EXPECT_EQ(ObjectID(0), none.id);
}

TEST_F(EditorFrameTest, AnObjectPlacedAtAScreenPointStandsOnTheGroundThereOrAtTheMapsEdge)
{
	ASSERT_NO_FATAL_FAILURE(StartScenario());
	CSimulation2& sim = *m_Game->GetSimulation2();
	CTerrain& terrain = *m_Game->GetWorld()->GetTerrain();
	// Finds the new entity by comparing the lists before and after the command: exactly one more
	// must be there, and it is taken from the end of the list. Any other change in number gives
	// INVALID_ENTITY, which the callers assert against.
	const auto create = [&](const Position& where) -> entity_id_t {
		dCreateObject* data = test_NewEditorRecord<dCreateObject>();
		data->id = std::wstring(L"units/figure");
		data->settings.player = 2;
		data->position = where;
		data->useTarget = false;
		data->angle = 0.5f;
		const std::vector<entity_id_t> before = PositionedEntities(sim);
		test_SubmitEditorCommand("cCreateObject", data);
		const std::vector<entity_id_t> after = PositionedEntities(sim);
		return after.size() == before.size() + 1 ? after.back() : INVALID_ENTITY;
	};

	AimAt(CVector3D(128.f, terrain.GetExactGroundLevel(128.f, 128.f), 128.f));
	const CVector3D ground = GroundUnder(40, 24);
	const entity_id_t placed = create(Position::ScreenPixel(40, 24));
	ASSERT_NE(INVALID_ENTITY, placed);
	// The simulation holds positions in fixed point and the camera's ray is in floats, so the two
	// are compared with a small tolerance.
	const CFixedVector3D at = CmpPtr<ICmpPosition>(sim, placed)->GetPosition();
	EXPECT_NEAR(ground.X, at.X.ToFloat(), 0.01f);
	EXPECT_NEAR(ground.Z, at.Z.ToFloat(), 0.01f);
	EXPECT_EQ(2, CmpPtr<ICmpOwnership>(sim, placed)->GetOwner());

	// Looking at the map's corner, the window's corner is beyond the edge:
	// the object stands on the edge, on the ground there.
	AimAt(CVector3D(3.f, terrain.GetExactGroundLevel(3.f, 3.f), 3.f));
	const CVector3D beyond = GroundUnder(0, GL_TEST_WINDOW_SIZE - 1);
	// The ray must really leave the map, or the check of the edge below would prove nothing.
	ASSERT_TRUE(beyond.X < 0.f || beyond.Z < 0.f) << beyond.X << ", " << beyond.Z;
	const entity_id_t edge = create(Position::ScreenPixel(0, GL_TEST_WINDOW_SIZE - 1));
	ASSERT_NE(INVALID_ENTITY, edge);
	const CFixedVector3D clamped = CmpPtr<ICmpPosition>(sim, edge)->GetPosition();
	// Each axis is limited by itself: a point at x = -2.5, z = 4 is expected at x = 0, z = 4.
	EXPECT_NEAR(std::max(beyond.X, 0.f), clamped.X.ToFloat(), 0.01f);
	EXPECT_NEAR(std::max(beyond.Z, 0.f), clamped.Z.ToFloat(), 0.01f);
	// The commands kept for undo concern this game's entities, so they are dropped while the game
	// is still there.
	GetCommandProc().Destroy();
}

TEST_F(EditorFrameTest, TerrainPreviewsAreTheCentresOfTheHalfSizeLevelOrTheBaseColour)
{
	ASSERT_TRUE(m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE));
	GradientTerrainTextures gradient;
	m_Textures->SetTextureLoader(&gradient);
	m_Textures->LoadTerrainTextures();
	// The textures loaded above must keep their gradient after this change of loader; the checks
	// below depend on it.
	m_Textures->SetTextureLoader(&m_Loader);

	qGetTerrainGroups groups;
	Send("GetTerrainGroups", groups);
	EXPECT_EQ((std::vector<std::wstring>{ L"grass", L"ground" }), groups.groupNames.Unwrap());

	// Level 1 is 32 x 32: a 16 x 16 preview is its centre, from (8, 8).
	qGetTerrainGroupPreviews small;
	small.groupName = std::wstring(L"grass");
	small.imageWidth = small.imageHeight = 16;
	Send("GetTerrainGroupPreviews", small);
	const std::vector<sTerrainGroupPreview> previews = small.previews.Unwrap();
	std::vector<std::wstring> names;
	for (const sTerrainGroupPreview& preview : previews)
		names.push_back(preview.name.Unwrap());
	EXPECT_EQ((std::vector<std::wstring>{ L"grass", L"grass.1", L"meadow" }), names) << "sorted by name";
	ASSERT_FALSE(previews.empty());
	const std::vector<unsigned char> image = previews[0].imageData.Unwrap();
	ASSERT_EQ(16u * 16u * 3u, image.size());
	EXPECT_EQ(16, previews[0].imageWidth);
	// Level 1's pixel (i, j) averages base pixels 2i and 2i + 1: 8i + 2.
	const struct { int x, y; } pixels[] = { { 0, 0 }, { 15, 0 }, { 3, 12 } };
	for (const auto& px : pixels)
	{
		// Pixel (3, 12) of the preview is pixel (11, 20) of level 1. Its red averages columns 22
		// and 23 of the base, 88 and 92, to 90 = 8 * 11 + 2, and its green is 8 * 20 + 2 = 162.
		// The tolerance of 2 allows for rounding when the level is made.
		const unsigned char* p = &image[3 * (px.y * 16 + px.x)];
		EXPECT_NEAR(8 * (px.x + 8) + 2, p[0], 2) << px.x << ", " << px.y;
		EXPECT_NEAR(8 * (px.y + 8) + 2, p[1], 2) << px.x << ", " << px.y;
		EXPECT_NEAR(77, p[2], 1);
	}

	// Wider than level 1: the base colour everywhere.
	qGetTerrainGroupPreviews large;
	large.groupName = std::wstring(L"ground");
	large.imageWidth = 64;
	large.imageHeight = 40;
	Send("GetTerrainGroupPreviews", large);
	ASSERT_FALSE(large.previews.Unwrap().empty());
	const sTerrainGroupPreview first = large.previews.Unwrap()[0];
	const std::vector<unsigned char> plain = first.imageData.Unwrap();
	ASSERT_EQ(64u * 40u * 3u, plain.size());
	// The folder's "mmap" colour where it has one, else the loader's.
	const u32 base = m_Textures->FindTexture(CStrW(first.name.Unwrap()).ToUTF8())->GetBaseColor();
	// The colour is packed with red in the third byte and blue in the lowest: 0x123456 becomes 18,
	// 52, 86. The casts cut off whatever lies above each byte.
	const std::vector<unsigned char> rgb = { u8(base >> 16), u8(base >> 8), u8(base) };
	EXPECT_EQ(rgb, std::vector<unsigned char>(plain.begin(), plain.begin() + 3));
	// The first and the last pixel together show that the fill reaches the end of the image.
	EXPECT_EQ(rgb, std::vector<unsigned char>(plain.end() - 3, plain.end()));

	// An unknown group: no previews, and now an empty group of that name.
	qGetTerrainGroupPreviews unknown;
	unknown.groupName = std::wstring(L"rock");
	Send("GetTerrainGroupPreviews", unknown);
	EXPECT_TRUE(unknown.previews.Unwrap().empty());
	// The same message is used again, so its answer must replace the old list of names and not add
	// to it.
	Send("GetTerrainGroups", groups);
	EXPECT_EQ((std::vector<std::wstring>{ L"grass", L"ground", L"rock" }), groups.groupNames.Unwrap());
}

TEST_F(EditorFrameTest, PassabilityClassesAndTheSkyOfTheEnvironment)
{
	ASSERT_NO_FATAL_FAILURE(StartScenario());
	CSimulation2& sim = *m_Game->GetSimulation2();

	qGetTerrainPassabilityClasses classes;
	Send("GetTerrainPassabilityClasses", classes);
	std::vector<std::wstring> expected;
	for (const auto& cls : CmpPtr<ICmpPathfinder>(sim, SYSTEM_ENTITY)->GetPassabilityClasses())
		expected.push_back(CStr8(cls.first).FromUTF8());
	// Two empty lists would be equal too, so the comparison below needs at least one class.
	EXPECT_FALSE(expected.empty());
	EXPECT_EQ(expected, classes.classNames.Unwrap()) << "the pathfinder's classes in name order";

	qGetSkySets sets;
	Send("GetSkySets", sets);
	const std::vector<std::wstring> skies = sets.skySets.Unwrap();
	// An empty list also counts as sorted; the search for the map's own sky rules that out.
	EXPECT_TRUE(std::is_sorted(skies.begin(), skies.end()));
	const std::wstring mapSky = m_Renderer->m_SkyManager->GetSkySet();
	EXPECT_NE(skies.end(), std::find(skies.begin(), skies.end(), mapSky)) << "the map's sky is among the sets";

	// An empty sky set is the set "default"; undo gives the map's back.
	qGetEnvironmentSettings before;
	Send("GetEnvironmentSettings", before);
	EXPECT_EQ(mapSky, before.settings.skySet.Unwrap());
	dSetEnvironmentSettings* data = test_NewEditorRecord<dSetEnvironmentSettings>();
	// All the settings are copied from the answer, so the sky set is the one thing the command
	// changes.
	data->settings = before.settings;
	data->settings.skySet = std::wstring();
	test_SubmitEditorCommand("cSetEnvironmentSettings", data);
	qGetEnvironmentSettings after;
	Send("GetEnvironmentSettings", after);
	EXPECT_EQ(L"default", after.settings.skySet.Unwrap());
	// The renderer is asked as well as the handler, so an answer that merely repeats the request
	// is not enough.
	EXPECT_EQ(L"default", std::wstring(m_Renderer->m_SkyManager->GetSkySet()));
	GetCommandProc().Undo();
	EXPECT_EQ(mapSky, std::wstring(m_Renderer->m_SkyManager->GetSkySet()));
	GetCommandProc().Destroy();
}

TEST_F(EditorFrameTest, CinemaRecordHandsOverEveryFrameTopRowFirstAndPutsTheGameBack)
{
	// What the engine's frame draws over the world.
	CConsole console;
	CConsole* const oldConsole = g_Console;
	// The frame draws the console through this global. It points to a local object, so the old
	// pointer is put back as soon as the recording is over.
	g_Console = &console;
	CProfileViewer profileViewer;
	ASSERT_NO_FATAL_FAILURE(StartScenario());
	CCinemaManager& cinema = *m_Game->GetView()->GetCinema();
	{
		CCinemaData data;
		data.m_Timescale = 1.f;
		TNSpline spline;
		spline.AddNode(CVector3D(60.f, 80.f, 60.f), CVector3D(), 0.f);
		// The nodes stand at times 0 and 3, so the 2.5 seconds recorded end while the flight is
		// still under way.
		spline.AddNode(CVector3D(200.f, 80.f, 200.f), CVector3D(), 3.f);
		spline.BuildSpline();
		cinema.AddPath(CCinemaPath(data, spline), L"flight");
	}
	ViewGame* view = View::GetView_Game();
	const std::wstring before = view->DumpState(true);

	struct Record
	{
		int frames = 0;
		// This starts true and a single wrong pixel clears it for good. It would also stay true if
		// no frame came, which the count of frames catches.
		bool flipped = true;
	} record;
	qCinemaRecord query;
	query.path = std::wstring(L"flight");
	query.framerate = 25;
	query.duration = 2.5f;
	query.width = GL_TEST_WINDOW_SIZE;
	query.height = GL_TEST_WINDOW_SIZE;
	query.callbackData = &record;
	// The callback captures nothing; the record reaches it through callbackData, which comes back
	// as its second argument.
	query.callback = [](const sRecordedFrame& frame, void* data) {
		Record& r = *static_cast<Record*>(data);
		++r.frames;
		// The frame's first row is the window's top one.
		const unsigned char* rows = static_cast<const unsigned char*>(frame.buffer);
		for (int x = 0; x < GL_TEST_WINDOW_SIZE; x += 7)
		{
			const u32 top = test_ReadPixel(x, GL_TEST_WINDOW_SIZE - 1), bottom = test_ReadPixel(x, 0);
			const unsigned char* first = rows + 3 * x;
			// Rows are packed at three bytes a pixel without padding, so the last row starts
			// (height - 1) * width pixels into the buffer.
			const unsigned char* last = rows + 3 * ((GL_TEST_WINDOW_SIZE - 1) * GL_TEST_WINDOW_SIZE + x);
			// The tolerance is 0 because both sides come from the same picture. This needs the
			// frame to be still readable from the window while the callback runs.
			r.flipped = r.flipped && test_PixelNear(top, test_RGBA(first[0], first[1], first[2]), 0)
				&& test_PixelNear(bottom, test_RGBA(last[0], last[1], last[2]), 0);
		}
	};
	Send("CinemaRecord", query);
	g_Console = oldConsole;

	// 25 frames a second for 2.5 seconds make 62.5, and the half frame is not recorded.
	EXPECT_EQ(62, record.frames);
	EXPECT_TRUE(record.flipped);
	EXPECT_EQ(0.f, view->GetSpeedMultiplier()) << "paused again";
	EXPECT_EQ(before, view->DumpState(true)) << "the game's state as before the recording";
	EXPECT_EQ(std::wstring::npos, m_Logger->GetOutput().find(L"GL errors occurred")) << CStrW(m_Logger->GetOutput()).ToUTF8();
}

}	// namespace

#include "renderer/WaterManager.h"

namespace
{

// A map the editor loads has its water drawn: the load turns it on.
TEST_F(EditorFrameTest, AMapLoadedInTheEditorHasItsWaterDrawn)
{
	ASSERT_TRUE(m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE));
	// The water must be off beforehand, or the check after the load would pass without the load
	// doing anything.
	ASSERT_FALSE(m_Renderer->m_WaterManager->m_RenderWater);
	mLoadMap load;
	load.filename = std::wstring(L"twin_hills.kmp");
	Send("LoadMap", load);
	ASSERT_TRUE(g_Game && g_Game->GetView()) << CStrW(m_Logger->GetOutput()).ToUTF8();
	EXPECT_TRUE(m_Renderer->m_WaterManager->m_RenderWater);
	EXPECT_TRUE(m_Renderer->m_WaterManager->m_WaterTexture[0]);
	// The handler made this game itself and the fixture's m_Game does not hold it, so the test
	// deletes it and clears the global before the fixture releases the rest.
	delete g_Game;
	g_Game = nullptr;
}

}

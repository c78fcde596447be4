// Whole editor runs: the executable in its editor role with the stand-in user
// interface library, which plays a message script of tests/drevos/ on a
// canvas of its own under the test command's X server. The scripts check
// what the interface sees (answers of queries, read-back frames); these tests
// check what the run leaves behind (files, the log).

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "graphics/TerrainTextureManager.h"
#include "kt/GameSetup/Autostart.h"
#include "kt/GameSetup/CmdLineArgs.h"
#include "lib/tests/support/GLWindow.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"
#include "main/tests/support/GuiSessionSetup.h"
#include "main/tests/support/RunExecutable.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpTemplateManager.h"

namespace fs = std::filesystem;

namespace {

// The X display for the editor's canvas, or empty with why in reason.
std::string CanvasDisplay(std::string& reason)
{
	const char* display = getenv("DISPLAY");
	if (display && *display)
		return display;
	reason = test_WindowsExpected() ? "the editor's canvas needs the X server that the test command starts"
		: "no X display for the editor's canvas";
	return std::string();
}

// Runs the script of tests/drevos/ to its end with HOME in temp: true when
// the process and the script succeeded. The run logs that many errors and
// warnings.
bool RunScript(const TempDir& temp, const std::string& display, const std::string& script, std::string& output, int errors = 0,
	int warnings = 0)
{
	const std::string path = std::string(VELMORA_SOURCE_DIR) + "/source/main/tests/drevos/" + script;
	const pid_t pid = StartExecutable(temp, { "-editor", "-nosound" },
		{ "DISPLAY=" + display, "DREVOS_SCRIPT=" + path, "SDL_AUDIODRIVER=dummy" });
	if (!pid)
	{
		ADD_FAILURE() << VELMORA_EXECUTABLE " is not built";
		return false;
	}
	int status = 0;
	WaitForExecutable(temp, pid, status, output);
	const std::string log = test_ReadFile(temp / ".local/state/orvane/logs/interestinglog.html");
	EXPECT_NE(std::string::npos, log.find("Engine exited successfully")) << log;
	EXPECT_NE(std::string::npos, log.find(" " + std::to_string(errors) + " error(s) and " + std::to_string(warnings) + " warning(s)"))
		<< "the errors of an editor run: " << log;
	return ExitedWith(status, 0) && output.find("DrevosUI: the script passed") != std::string::npos;
}

#define SKIP_WITHOUT_CANVAS(display) \
	do \
	{ \
		std::string reason; \
		display = CanvasDisplay(reason); \
		if (display.empty()) \
		{ \
			if (test_WindowsExpected()) \
				FAIL() << reason; \
			GTEST_SKIP() << reason; \
		} \
	} while (false)

class DrevosScripts : public testing::Test
{
protected:
	void SetUp() override
	{
		SKIP_WITHOUT_CANVAS(m_Display);
	}

	bool Run(const std::string& script, std::string& output, int errors = 0, int warnings = 0)
	{
		return RunScript(m_Temp, m_Display, script, output, errors, warnings);
	}

	// The log folder of the runs, below HOME.
	fs::path Logs() const { return fs::path(m_Temp.Get()) / ".local/state/orvane/logs"; }

	std::string m_Display;
	TempDir m_Temp;
};

uint32_t LE32(const std::string& bytes, size_t at)
{
	uint32_t value = 0;
	for (size_t i = 0; i < 4; ++i)
		value |= (uint32_t)(unsigned char)bytes[at + i] << (8 * i);
	return value;
}

// The scenario's XML without its camera: where the user looked from is no part
// of the map (a load puts the camera at the player's start, and it glides on
// between frames).
std::string WithoutCamera(std::string xml)
{
	const size_t from = xml.find("<Camera>"), to = xml.find("</Camera>");
	return from < to && to != std::string::npos ? xml.erase(from, to - from) : xml;
}

// The folder where the editor saves scenarios, below the run's HOME.
fs::path SavedScenarios(const TempDir& temp)
{
	return fs::path(temp.Get()) / ".local/share/orvane/data/mods/internal/maps/scenarios";
}

// The editor's run and, in this process, the game that the command line's
// autostart starts from what it saved.
class DrevosScriptsAndTheGame : public GuiSessionTest
{
protected:
	void SetUp() override
	{
		GuiSessionTest::SetUp();
		SKIP_WITHOUT_CANVAS(m_Display);
	}

	void TearDown() override
	{
		m_Textures.reset();
		GuiSessionTest::TearDown();
	}

	bool Run(const std::string& script, std::string& output)
	{
		return RunScript(m_Temp, m_Display, script, output);
	}

	// The user's folder of the top mod.
	fs::path UserMod() const { return SavedScenarios(m_Temp).parent_path().parent_path(); }

	// The game of a scenario the editor saved, started in this process as
	// "-autostart=<name>" starts it over the same folders; null (with the
	// failure recorded) when it does not load and start.
	std::unique_ptr<CGame> StartSavedScenario(const std::string& name)
	{
		EXPECT_EQ(INFO::OK, g_VFS->Mount(L"", Path(UserMod().string() + "/"), 0, 10));
		m_Textures.reset(new CTerrainTextureManager);
		m_Textures->LoadTerrainTextures();
		const std::string option = "-autostart=" + name;
		const char* argv[] = { "velmora", option.c_str() };
		std::unique_ptr<CGame> game(new CGame(true));
		const CScriptValRooted attrs = AutostartAttributes(CmdLineArgs(2, argv), game->GetSimulation2()->GetScriptInterface());
		game->SetPlayerID(1);
		game->StartGame(attrs);
		const int loaded = LDR_NonprogressiveLoad();
		EXPECT_EQ(0, loaded) << name;
		if (loaded != 0)
			return nullptr;
		const int started = game->ReallyStartGame();
		EXPECT_EQ(0, started) << name;
		if (started != 0)
			return nullptr;
		return game;
	}

	std::string m_Display;
	std::unique_ptr<CTerrainTextureManager> m_Textures;
};

}	// namespace

// The number of turns of a replay, and the last full state hash it holds.
static int ReplayTurns(const fs::path& replay, std::string& lastHash)
{
	std::ifstream file(replay);
	int turns = 0;
	for (std::string line; std::getline(file, line);)
	{
		turns += line.compare(0, 5, "turn ") == 0;
		if (line.compare(0, 5, "hash ") == 0)
			lastHash = line.substr(5);
	}
	return turns;
}

// Init, the canvas and graphics; the editor's page; the actor view on white
// ground; a tiled screenshot; saved states restored twice; the view's focus;
// Shutdown and Exit.
TEST_F(DrevosScripts, ViewsScreenshotAndSavedStates)
{
	std::string output;
	EXPECT_TRUE(Run("views_and_states.txt", output)) << output;
	EXPECT_NE(std::string::npos, output.find("drevos page: page_drevos.xml")) << output;
	EXPECT_EQ(std::string::npos, output.find("Assertion failed")) << output;

	const fs::path shot = m_Temp / ".local/share/orvane/data/screenshots/screenshot0001.bmp";
	ASSERT_TRUE(fs::exists(shot)) << output;
	const std::string bmp = test_ReadFile(shot);
	ASSERT_GE(bmp.size(), 54u);
	EXPECT_EQ("BM", bmp.substr(0, 2));
	EXPECT_EQ(1280u, LE32(bmp, 18)) << "two tiles of 640 pixels across";
	EXPECT_EQ(960u, LE32(bmp, 22)) << "two tiles of 480 pixels down";
	EXPECT_EQ(54u + 1280u * 960u * 3u, bmp.size());
}

// The brush and its preview, elevation, painting and filling, the
// environment and the cinematic paths, each undone: the maps saved after
// each undo hold the map's heights and tiles byte for byte.
TEST_F(DrevosScripts, TerrainToolsEnvironmentAndPathsUndone)
{
	std::string output;
	ASSERT_TRUE(Run("shape_terrain.txt", output)) << output;
	const fs::path saved = SavedScenarios(m_Temp);
	const std::string base = test_ReadFile(saved / "base.kmp");
	ASSERT_FALSE(base.empty()) << output;
	for (const char* step : { "altered", "painted", "filled" })
	{
		EXPECT_NE(base, test_ReadFile(saved / (std::string(step) + ".kmp"))) << step << " changes the map";
		EXPECT_EQ(base, test_ReadFile(saved / ("un" + std::string(step) + ".kmp"))) << step << " is undone";
	}
	EXPECT_NE(test_ReadFile(saved / "painted.kmp"), test_ReadFile(saved / "filled.kmp")) << "a fill reaches beyond the brush";
	const std::string xml = test_ReadFile(saved / "base.xml");
	ASSERT_NE(std::string::npos, xml.find("<Environment")) << xml;
	EXPECT_EQ(WithoutCamera(xml), WithoutCamera(test_ReadFile(saved / "unenvironment.xml")))
		<< "the environment's changes undone give back the map's values exactly";
}

// An object created at a pixel, moved three times in one merged step, undone
// and redone, and the map saved as "edited": the files go to the user's own
// folder, and the game started from them has the object where it was moved.
TEST_F(DrevosScriptsAndTheGame, ObjectsEditedAndTheMapSavedForTheGame)
{
	std::string output;
	ASSERT_TRUE(Run("edit_objects.txt", output)) << output;
	const fs::path saved = SavedScenarios(m_Temp);
	EXPECT_TRUE(fs::exists(saved / "edited.kmp")) << output;
	ASSERT_TRUE(fs::exists(saved / "edited.xml")) << output;
	EXPECT_FALSE(fs::exists(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/maps/scenarios/edited.xml"))
		<< "nothing is written into the shipped mod";
	EXPECT_NE(std::string::npos, test_ReadFile(saved / "edited.xml").find("<Position x=\"80\" z=\"200\"/>"))
		<< "the last move is saved";

	// "-autostart=edited" as the executable's start does it, over the same
	// folders.
	std::unique_ptr<CGame> game = StartSavedScenario("edited");
	ASSERT_TRUE(game);
	CSimulation2& sim = *game->GetSimulation2();

	int moved = 0;
	for (entity_id_t ent = 2; ent < 100; ++ent)
	{
		CmpPtr<ICmpPosition> cmpPosition(sim, ent);
		if (cmpPosition && cmpPosition->IsInWorld())
		{
			const CFixedVector3D pos = cmpPosition->GetPosition();
			moved += pos.X == CFixed::FromInt(80) && pos.Z == CFixed::FromInt(200);
		}
	}
	EXPECT_EQ(1, moved) << "one object stands where the editor moved it";
	game.reset();

	// And the executable itself starts the game from the user's folder.
	const pid_t pid = StartExecutable(m_Temp, { "-autostart=edited", "-nosound" }, { "DISPLAY=" + m_Display, "SDL_AUDIODRIVER=dummy" });
	ASSERT_NE(0, pid);
	for (int i = 0; i < 6000 && test_ReadFile(m_Temp / "run.txt").find("GAME STARTED") == std::string::npos; ++i)
		usleep(10000);
	// Stopped once the game runs its turns: a stop within the session page's
	// start-up would cut its script, which says so as an error.
	const fs::path replay = fs::path(m_Temp.Get()) / ".local/state/orvane/logs/sim_log" / std::to_string(pid) / "commands.txt";
	std::string lastHash;
	for (int i = 0; i < 600 && ReplayTurns(replay, lastHash) < 1; ++i)
		usleep(100000);
	kill(pid, SIGTERM);
	int status = 0;
	WaitForExecutable(m_Temp, pid, status, output);
	EXPECT_TRUE(ExitedWith(status, 0)) << output;
	EXPECT_NE(std::string::npos, output.find("GAME STARTED")) << output;
	const std::string log = test_ReadFile(m_Temp / ".local/state/orvane/logs/interestinglog.html");
	EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;
}

// A whole editing session with every tool, undone and redone, saved under a
// new name: loaded again it saves the same files; a game played on it from
// the command line replays to the state it ended in.
TEST_F(DrevosScripts, AWholeSessionIsSavedLoadedAgainPlayedAndReplayed)
{
	std::string output;
	ASSERT_TRUE(Run("whole_session.txt", output)) << output;
	const fs::path saved = SavedScenarios(m_Temp);
	// Where the user looked from is no part of the map: a load puts the
	// camera at the player's start, and it glides on between frames.
	const auto withoutCamera = [](std::string xml) {
		const size_t from = xml.find("<Camera>"), to = xml.find("</Camera>");
		return from < to && to != std::string::npos ? xml.erase(from, to - from) : xml;
	};
	for (const char* extension : { ".kmp", ".xml" })
	{
		const std::string first = test_ReadFile(saved / (std::string("whole_session") + extension));
		ASSERT_FALSE(first.empty()) << extension << output;
		EXPECT_EQ(withoutCamera(first), withoutCamera(test_ReadFile(saved / (std::string("whole_session_again") + extension))))
			<< extension << ": the map loaded again is the map saved";
	}
	const std::string xml = test_ReadFile(saved / "whole_session.xml");
	for (const char* part : { "Bertram", "Oda", "structures/house", "overview", "dusk" })
		EXPECT_NE(std::string::npos, xml.find(part)) << part << " is saved:\n" << xml;

	for (const char* extension : { ".kmp", ".xml" })
		EXPECT_EQ(withoutCamera(test_ReadFile(saved / (std::string("before_resize") + extension))),
			withoutCamera(test_ReadFile(saved / (std::string("after_resize") + extension))))
			<< extension << ": a resize undone gives back the map";

	// The game on it, as the command line starts it, for some turns.
	const pid_t pid = StartExecutable(m_Temp, { "-autostart=whole_session", "-nosound" }, { "DISPLAY=" + m_Display, "SDL_AUDIODRIVER=dummy" });
	ASSERT_NE(0, pid);
	const fs::path replay = Logs() / "sim_log" / std::to_string(pid) / "commands.txt";
	std::string hash;
	for (int i = 0; i < 1200 && ReplayTurns(replay, hash) < 30; ++i)
		usleep(100000);
	kill(pid, SIGTERM);
	int status = 0;
	WaitForExecutable(m_Temp, pid, status, output);
	EXPECT_TRUE(ExitedWith(status, 0)) << output;
	ASSERT_LE(30, ReplayTurns(replay, hash)) << output;
	ASSERT_EQ(32u, hash.size()) << "the game's end is recorded in " << replay;
	std::ifstream start(replay);
	std::string first;
	std::getline(start, first);
	EXPECT_NE(std::string::npos, first.find("\"map\":\"whole_session\"")) << first;

	const pid_t replaying = StartExecutable(m_Temp, { "-replay=" + replay.string() }, {});
	ASSERT_NE(0, replaying);
	WaitForExecutable(m_Temp, replaying, status, output);
	EXPECT_TRUE(ExitedWith(status, 0)) << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
	EXPECT_NE(std::string::npos, output.find("# Final state: " + hash + "\n")) << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
}

// The editor goes on with the map it had when the one asked for does not
// exist; what it saves then is that map with its edits.
TEST_F(DrevosScripts, AMissingScenarioIsNotLoadedAndTheSessionGoesOn)
{
	std::string output;
	// The missing map, the missing template with its file, the brush.
	ASSERT_TRUE(Run("load_missing.txt", output, 4)) << output;
	const std::string log = test_ReadFile(Logs() / "interestinglog.html");
	EXPECT_NE(std::string::npos, log.find("Failed to load scenario maps/scenarios/no_such_scenario.kmp: the file does not exist")) << log;
	const std::string xml = test_ReadFile(SavedScenarios(m_Temp) / "after_missing.xml");
	EXPECT_NE(std::string::npos, xml.find("Aldric")) << "the map it had: " << xml;
	EXPECT_EQ(std::string::npos, output.find("terminate")) << output;
}

// The stand-in sends no record of a catalogue name but its own: a record
// without fields under the name of one with fields is refused before it
// reaches the engine. Sent all the same (the raw verbs), the engine refuses
// it, and the interface is told.
TEST_F(DrevosScripts, GenericSendsOfRecordsWithFieldsAreRefused)
{
	const std::string script = m_Temp.Get() + "/generic.txt";
	test_WriteFile(script, "message Init\nquery GetCivData\nmessage RenderStyle\ndo CreateObject\n"
		"raw-query GetCivData\nerror Refused a record of the wrong type for the message GetCivData\n"
		"raw-message RenderStyle\nerror Refused a record of the wrong type for the message RenderStyle\n"
		"raw-message LoadMap\nerror Refused a record of the wrong type for the message LoadMap\n"
		"raw-query GetObjectSettings\nerror Refused a record of the wrong type for the message GetObjectSettings\n"
		"no-error\nmessage Shutdown\nexit\n");
	const pid_t pid = StartExecutable(m_Temp, { "-editor", "-nosound" },
		{ "DISPLAY=" + m_Display, "DREVOS_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy" });
	ASSERT_NE(0, pid);
	int status = 0;
	std::string output;
	WaitForExecutable(m_Temp, pid, status, output);
	EXPECT_TRUE(ExitedWith(status, 1)) << output;
	for (const char* refused : { "generic.txt:2: the record of GetCivData has fields", "generic.txt:3: the record of RenderStyle has fields",
			"generic.txt:4: the command CreateObject has a data record of its own" })
		EXPECT_NE(std::string::npos, output.find(refused)) << refused << "\n" << output;
	size_t failures = 0;
	for (size_t at = output.find("generic.txt:"); at != std::string::npos; at = output.find("generic.txt:", at + 1))
		++failures;
	EXPECT_EQ(3u, failures) << "the stand-in's three refusals, and every check of the engine's refusals passed:\n" << output;
	const std::string log = test_ReadFile(Logs() / "interestinglog.html");
	size_t refusals = 0;
	for (size_t at = log.find("Refused"); at != std::string::npos; at = log.find("Refused", at + 1))
		++refusals;
	EXPECT_EQ(4u, refusals) << "the engine refused the raw records, and no other reached it:\n" << log;
	EXPECT_EQ(std::string::npos, output.find("Assertion failed")) << output;
}

namespace {

// Whether the saved scenario holds a number that is not finite, as a stream
// writes one.
bool HoldsNonFinite(const std::string& xml)
{
	for (const char* word : { "\"nan\"", "\"-nan\"", "\"inf\"", "\"-inf\"", ">nan<", ">inf<", ">-inf<" })
		if (xml.find(word) != std::string::npos)
			return true;
	return false;
}

}	// namespace

// SetView, ScrollConstant, Scroll, RotateAround, SmoothZoom and LookAt refuse
// values that are no number, infinite or huge, each with an error; the camera
// stays, a reset and a load give a finite one, and the map saved holds no
// such number.
TEST_F(DrevosScripts, CameraValuesThatAreNotFiniteAreRefused)
{
	std::string output;
	ASSERT_TRUE(Run("camera_non_finite.txt", output, 14)) << output;
	EXPECT_EQ(std::string::npos, output.find("Assertion failed")) << output;
	const std::string xml = test_ReadFile(SavedScenarios(m_Temp) / "camera_refused.xml");
	ASSERT_NE(std::string::npos, xml.find("<Camera>")) << xml;
	EXPECT_FALSE(HoldsNonFinite(xml)) << xml;
}

// Environment values of nan, inf and 1e30 are refused, each with an error,
// and are no step of the history; the map saved holds none of them.
TEST_F(DrevosScripts, EnvironmentValuesThatAreNotFiniteAreRefused)
{
	std::string output;
	ASSERT_TRUE(Run("env_non_finite.txt", output, 6)) << output;
	const std::string xml = test_ReadFile(SavedScenarios(m_Temp) / "env_refused.xml");
	ASSERT_NE(std::string::npos, xml.find("<SunElevation angle=\"0.35")) << xml;
	EXPECT_FALSE(HoldsNonFinite(xml)) << xml;
	EXPECT_EQ(std::string::npos, xml.find("e+30")) << xml;
}

// Two errors then 70 warnings, 25 errors, an error then 30 messages, each
// from one handler: the interface is shown every error.
TEST_F(DrevosScripts, EveryErrorReachesTheInterfacePastTwentyLines)
{
	std::string output;
	EXPECT_TRUE(Run("errors_past_20_lines.txt", output, 28, 70)) << output;
}

// The game view and the environment without a map, a view that does not
// exist, painting with a texture that does not exist and a second Shutdown:
// each is an error that names what was wrong, none a failed assertion, and
// the editor goes on to save and exit.
TEST_F(DrevosScripts, WrongRequestsAreRefusedWithErrorsNotAssertions)
{
	std::string output;
	// The texture manager warns once for each search of the missing texture;
	// the second Shutdown's error comes after the log has closed.
	ASSERT_TRUE(Run("errors_refused_not_asserted.txt", output, 6, 3)) << output;
	EXPECT_EQ(std::string::npos, output.find("Assertion failed")) << output;
	EXPECT_EQ(std::string::npos, output.find("ms_singleton")) << output;
	const fs::path saved = SavedScenarios(m_Temp);
	const std::string before = test_ReadFile(saved / "before_paint.kmp");
	ASSERT_FALSE(before.empty()) << output;
	EXPECT_EQ(before, test_ReadFile(saved / "unpainted.kmp")) << "the one undo takes back the paint, not a refused step";
}

// CinemaEvent refuses paths and modes that do not exist and a seek of a time
// that is no number; a path of 10,000 nodes keeps 40, and the interface is
// told so.
TEST_F(DrevosScripts, CinematicEventsAreCheckedAndACutPathIsSaid)
{
	std::string output;
	ASSERT_TRUE(Run("cinema_events_and_long_paths.txt", output, 6)) << output;
	EXPECT_EQ(std::string::npos, output.find("Assertion failed")) << output;
}

// A brush sent before any map, larger than the map then loaded, is dropped
// with an error: the tools change nothing until a brush that fits is sent.
TEST_F(DrevosScripts, ABrushSentBeforeAMapIsCheckedWhenOneLoads)
{
	std::string output;
	ASSERT_TRUE(Run("brush_before_map.txt", output, 2)) << output;
	const fs::path saved = SavedScenarios(m_Temp);
	const std::string before = test_ReadFile(saved / "before_tools.kmp");
	ASSERT_FALSE(before.empty()) << output;
	EXPECT_EQ(before, test_ReadFile(saved / "after_dropped_brush.kmp")) << "the dropped brush changes nothing";
	EXPECT_NE(before, test_ReadFile(saved / "after_new_brush.kmp")) << "a brush that fits works";
}

namespace {

// A map file's header and body as the map reader reads them.
std::string MapFile(const std::string& body)
{
	std::string file = "KTMP";
	for (uint32_t value : { 5u, (uint32_t)body.size() })
		for (int i = 0; i < 4; ++i)
			file += (char)((value >> (8 * i)) & 0xff);
	return file + body;
}

std::string LE32Bytes(uint32_t value)
{
	std::string bytes;
	for (int i = 0; i < 4; ++i)
		bytes += (char)((value >> (8 * i)) & 0xff);
	return bytes;
}

// The names of the files of the folder that hold text.
std::vector<std::string> FilesWith(const fs::path& folder, const std::string& text)
{
	std::vector<std::string> found;
	if (fs::exists(folder))
		for (const auto& entry : fs::directory_iterator(folder))
			if (entry.path().filename().string().find(text) != std::string::npos)
				found.push_back(entry.path().filename().string());
	return found;
}

}	// namespace

// Scenarios broken inside and random maps that cannot be made, loaded over
// an edited map: the edited map, its objects, history and view stay, and
// what is saved then loads again.
TEST_F(DrevosScripts, BrokenScenariosAndFailedGenerationsLeaveTheEditedMap)
{
	const fs::path saved = SavedScenarios(m_Temp);
	fs::create_directories(saved);
	const std::string shipped = std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/maps/scenarios/";
	const std::string scenario = test_ReadFile(shipped + "twin_hills.xml");
	std::string random(4096, '\0');
	uint32_t seed = 12345;
	for (char& c : random)
		c = (char)((seed = seed * 1103515245u + 12345u) >> 24);
	test_WriteFile((saved / "random_body.kmp").string(), random);
	test_WriteFile((saved / "random_body.xml").string(), scenario);
	test_WriteFile((saved / "no_patches.kmp").string(), MapFile(LE32Bytes(0) + std::string(64, '\0')));
	test_WriteFile((saved / "no_patches.xml").string(), scenario);
	test_WriteFile((saved / "huge_patches.kmp").string(), MapFile(LE32Bytes(0x80000000u) + std::string(64, '\0')));
	test_WriteFile((saved / "huge_patches.xml").string(), scenario);
	test_WriteFile((saved / "wrong_root.kmp").string(), test_ReadFile(shipped + "twin_hills.kmp"));
	test_WriteFile((saved / "wrong_root.xml").string(), "<Map version=\"5\"><Entities/></Map>");
	test_WriteFile((saved / "huge_terrain.xml").string(),
		"<Scenario version=\"5\"><ScriptSettings>{}</ScriptSettings>"
		"<Environment><SkySet>dusk</SkySet><Water><WaterBody><Colour r=\"1\" g=\"0\" b=\"0\"/><Tint r=\"1\" g=\"0\" b=\"0\"/>"
		"</WaterBody></Water></Environment>"
		"<Terrain patches=\"100000\" texture=\"grass\" priority=\"0\" height=\"16384\"/></Scenario>");
	test_WriteFile((saved / "no_terrain.xml").string(), "<Scenario version=\"5\"><ScriptSettings>{}</ScriptSettings></Scenario>");

	std::string output;
	EXPECT_TRUE(Run("map_broken_loads.txt", output, 38)) << output;
	EXPECT_EQ(std::string::npos, output.find("Assertion failed")) << output;
	EXPECT_EQ(std::string::npos, output.find("terminate")) << output;
	EXPECT_FALSE(fs::exists(saved / "nothing_loaded.kmp")) << "nothing is saved without a map";
	EXPECT_TRUE(FilesWith(saved, ".tmp").empty());
}

// Create, move, turn and give away, undone and redone: the same object comes
// back with every step; a state saved on one map is refused on the next; the
// old map's history changes nothing of the new one.
TEST_F(DrevosScripts, RedoFollowsTheObjectAndStatesAndHistoryBelongToTheirMap)
{
	std::string output;
	EXPECT_TRUE(Run("history_redo_and_states.txt", output, 2)) << output;
	const std::string xml = test_ReadFile(SavedScenarios(m_Temp) / "flat_after_undo.xml");
	const std::string shipped = test_ReadFile(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/maps/scenarios/flat_fields.xml");
	const auto entities = [](const std::string& text) {
		const size_t from = text.find("<Entities>"), to = text.find("</Entities>");
		return from < to && to != std::string::npos ? text.substr(from, to - from) : std::string();
	};
	EXPECT_FALSE(entities(xml).empty()) << xml;
	EXPECT_EQ(entities(shipped), entities(xml)) << "the loaded map's objects, as they were";
}

// A resize beyond the largest map is refused, and the map saved after it is
// the map saved before.
TEST_F(DrevosScripts, AHugeResizeIsRefusedAndTheMapStays)
{
	std::string output;
	ASSERT_TRUE(Run("map_resize_huge.txt", output, 2)) << output;
	const fs::path saved = SavedScenarios(m_Temp);
	const auto withoutCamera = [](std::string xml) {
		const size_t from = xml.find("<Camera>"), to = xml.find("</Camera>");
		return from < to && to != std::string::npos ? xml.erase(from, to - from) : xml;
	};
	ASSERT_FALSE(test_ReadFile(saved / "resize_before.kmp").empty());
	EXPECT_EQ(test_ReadFile(saved / "resize_before.kmp"), test_ReadFile(saved / "resize_after.kmp"));
	EXPECT_EQ(withoutCamera(test_ReadFile(saved / "resize_before.xml")), withoutCamera(test_ReadFile(saved / "resize_after.xml")));
}

// Names that would not load again are refused and leave nothing; the longest
// name allowed is saved and loaded.
TEST_F(DrevosScripts, NamesThatWouldNotLoadAgainAreRefusedAndLeaveNothing)
{
	std::string output;
	ASSERT_TRUE(Run("save_names.txt", output, 8)) << output;
	const fs::path saved = SavedScenarios(m_Temp);
	std::vector<std::string> files;
	for (const auto& entry : fs::recursive_directory_iterator(saved))
		files.push_back(entry.path().lexically_relative(saved).string());
	std::sort(files.begin(), files.end());
	const std::vector<std::string> expected = { std::string(230, 'n') + ".kmp", std::string(230, 'n') + ".xml" };
	EXPECT_EQ(expected, files) << "only the map saved under the longest name";
}

// The map file cannot replace the old one: the old pair stays whole, and no
// temporary is left.
TEST_F(DrevosScripts, ASaveThatCannotReplaceTheMapFileLeavesTheOldPair)
{
	const fs::path saved = SavedScenarios(m_Temp);
	fs::create_directories(saved / "blocked.kmp" / "in_the_way");
	test_WriteFile((saved / "blocked.xml").string(), "<Scenario version=\"5\"/>");
	std::string output;
	ASSERT_TRUE(Run("save_blocked.txt", output, 2)) << output;
	EXPECT_EQ("<Scenario version=\"5\"/>", test_ReadFile(saved / "blocked.xml")) << "the old XML is kept";
	EXPECT_TRUE(fs::is_directory(saved / "blocked.kmp"));
	EXPECT_TRUE(FilesWith(saved, ".tmp").empty());
	EXPECT_TRUE(FilesWith(saved, ".old").empty());
	EXPECT_FALSE(test_ReadFile(saved / "unblocked.kmp").empty());
	EXPECT_FALSE(test_ReadFile(saved / "unblocked.xml").empty());
}

// Two editors on one user folder save the same map again and again at the
// same time: every save of both succeeds, and the pair they leave is whole.
TEST_F(DrevosScripts, TwoEditorsSaveOneMapAtOnce)
{
	const std::string path = std::string(VELMORA_SOURCE_DIR) + "/source/main/tests/drevos/save_shared.txt";
	TempDir runs[2];
	pid_t pids[2];
	for (int i = 0; i < 2; ++i)
	{
		pids[i] = StartExecutable(runs[i], { "-editor", "-nosound" },
			{ "HOME=" + m_Temp.Get(), "DISPLAY=" + m_Display, "DREVOS_SCRIPT=" + path, "SDL_AUDIODRIVER=dummy" });
		ASSERT_NE(0, pids[i]);
	}
	for (int i = 0; i < 2; ++i)
	{
		int status = 0;
		std::string output;
		WaitForExecutable(runs[i], pids[i], status, output);
		EXPECT_TRUE(ExitedWith(status, 0)) << output;
		EXPECT_NE(std::string::npos, output.find("DrevosUI: the script passed")) << output;
	}
	const fs::path saved = SavedScenarios(m_Temp);
	EXPECT_TRUE(FilesWith(saved, ".tmp").empty());
	EXPECT_NE(std::string::npos, test_ReadFile(saved / "shared.xml").find("</Scenario>"));
	EXPECT_FALSE(test_ReadFile(saved / "shared.kmp").empty());
}

// A semaphore left by an editor that ended without removing it is removed
// by the next one, which runs as usual.
TEST_F(DrevosScripts, AStaleSemaphoreIsRemovedAndTheEditorRuns)
{
	const std::string stale = "/qnm-drevos-msgpass-" + std::to_string(getpid()) + "-99";
	sem_t* semaphore = sem_open(stale.c_str(), O_CREAT | O_EXCL, 0600, 0);
	ASSERT_NE(SEM_FAILED, semaphore);
	sem_close(semaphore);
	ASSERT_TRUE(fs::exists("/dev/shm/sem." + stale.substr(1)));
	const std::string script = m_Temp.Get() + "/start.txt";
	test_WriteFile(script, "message Init\nping\nno-error\nmessage Shutdown\nexit\n");
	const pid_t pid = StartExecutable(m_Temp, { "-editor", "-nosound" },
		{ "DISPLAY=" + m_Display, "DREVOS_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy" });
	ASSERT_NE(0, pid);
	int status = 0;
	std::string output;
	WaitForExecutable(m_Temp, pid, status, output);
	const bool left = fs::exists("/dev/shm/sem." + stale.substr(1));
	sem_unlink(stale.c_str());
	EXPECT_TRUE(ExitedWith(status, 0)) << output;
	EXPECT_NE(std::string::npos, output.find("DrevosUI: the script passed")) << output;
	EXPECT_FALSE(left) << "the stale semaphore is removed";
}

// Players added to a map: every object comes back on reload, and in the
// game started from the file.
TEST_F(DrevosScriptsAndTheGame, PlayersAddedKeepEveryObject)
{
	std::string output;
	ASSERT_TRUE(Run("players_added.txt", output)) << output;

	std::unique_ptr<CGame> game = StartSavedScenario("players_twenty");
	ASSERT_TRUE(game);
	CSimulation2& sim = *game->GetSimulation2();
	int owned[3] = {};
	bool civilCentre = false;
	CmpPtr<ICmpTemplateManager> cmpTemplateManager(sim, SYSTEM_ENTITY);
	ASSERT_TRUE(cmpTemplateManager);
	for (const auto& entity : sim.GetEntitiesWithInterface(ICmpOwnership::GetInterfaceId()))
	{
		const int owner = CmpPtr<ICmpOwnership>(sim, entity.first)->GetOwner();
		if (owner >= 0 && owner < 3)
			++owned[owner];
		civilCentre |= owner == 1 && cmpTemplateManager->GetCurrentTemplateName(entity.first).find("civil_centre") != std::string::npos;
	}
	EXPECT_EQ(2, owned[0]);
	EXPECT_EQ(12, owned[1]);
	EXPECT_EQ(12, owned[2]);
	EXPECT_TRUE(civilCentre) << "player 1 has its civil centre";
	game.reset();
}

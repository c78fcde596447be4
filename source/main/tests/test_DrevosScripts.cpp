// Whole editor runs: the executable in its editor role with the stand-in user
// interface library, which plays a message script of tests/drevos/ on a
// canvas of its own under the test command's X server. The scripts check
// what the interface sees (answers of queries, read-back frames); these tests
// check what the run leaves behind (files, the log).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tests/support/GLWindow.h"
#include "lib/tests/support/TempDir.h"
#include "main/tests/support/RunExecutable.h"

namespace fs = std::filesystem;

namespace {

class DrevosScripts : public testing::Test
{
protected:
	void SetUp() override
	{
		const char* display = getenv("DISPLAY");
		if (!display || !*display)
		{
			if (test_WindowsExpected())
				FAIL() << "the editor's canvas needs the X server that the test command starts";
			GTEST_SKIP() << "no X display for the editor's canvas";
		}
		m_Display = display;
	}

	// Runs the script of tests/drevos/ to its end: true when the process and
	// the script succeeded.
	bool Run(const std::string& script, std::string& output)
	{
		const std::string path = std::string(VELMORA_SOURCE_DIR) + "/source/main/tests/drevos/" + script;
		const pid_t pid = StartExecutable(m_Temp, { "-editor", "-nosound" },
			{ "DISPLAY=" + m_Display, "DREVOS_SCRIPT=" + path, "SDL_AUDIODRIVER=dummy" });
		if (!pid)
		{
			ADD_FAILURE() << VELMORA_EXECUTABLE " is not built";
			return false;
		}
		int status = 0;
		WaitForExecutable(m_Temp, pid, status, output);
		return ExitedWith(status, 0) && output.find("DrevosUI: the script passed") != std::string::npos;
	}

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

std::string ReadFile(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}	// namespace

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
	const std::string bmp = ReadFile(shot);
	ASSERT_GE(bmp.size(), 54u);
	EXPECT_EQ("BM", bmp.substr(0, 2));
	EXPECT_EQ(1280u, LE32(bmp, 18)) << "two tiles of 640 pixels across";
	EXPECT_EQ(960u, LE32(bmp, 22)) << "two tiles of 480 pixels down";
	EXPECT_EQ(54u + 1280u * 960u * 3u, bmp.size());
}

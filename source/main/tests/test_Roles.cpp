#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"
#include "main/tests/support/RunExecutable.h"

namespace fs = std::filesystem;

class Roles : public TempDirTest
{
};

TEST_F(Roles, DumpSchemaWritesTheEntitySchemaAndEnds)
{
	int status;
	std::string output;
	if (!RunExecutable(m_Temp, { "-writableRoot", "-dumpSchema" }, status, output))
		GTEST_SKIP() << VELMORA_EXECUTABLE " is not built";
	EXPECT_TRUE(ExitedWith(status, 0)) << output;
	EXPECT_NE(std::string::npos, output.find("Generated entity.rng\n")) << output;
	const std::string schema = test_ReadFile(m_Temp / "entity.rng");
	EXPECT_NE(std::string::npos, schema.find("<grammar")) << schema.substr(0, 200);
	// The sample mod's scripted components are in it.
	EXPECT_NE(std::string::npos, schema.find("Counter")) << "the default scripts were loaded";
	EXPECT_EQ(std::string::npos, output.find("TIMER| InitScripting")) << "it ends before scripting starts";
}

TEST_F(Roles, DumpSchemaIntoAnUnwritableFolderFails)
{
	fs::create_directories(m_Temp / "entity.rng");
	int status;
	std::string output;
	if (!RunExecutable(m_Temp, { "-dumpSchema" }, status, output))
		GTEST_SKIP() << VELMORA_EXECUTABLE " is not built";
	EXPECT_TRUE(ExitedWith(status, 1)) << output;
	EXPECT_NE(std::string::npos, output.find("Could not write entity.rng")) << output;
}

TEST_F(Roles, AnEditorThatCannotStartFailsTheRun)
{
	int status;
	std::string output;
	if (!RunExecutable(m_Temp, { "-editor" }, status, output))
		GTEST_SKIP() << VELMORA_EXECUTABLE " is not built";
	EXPECT_TRUE(ExitedWith(status, 1)) << output;
	EXPECT_NE(std::string::npos, output.find("The scenario editor cannot start")) << output;
}

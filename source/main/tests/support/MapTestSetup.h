#ifndef INCLUDED_MAPTESTSETUP
#define INCLUDED_MAPTESTSETUP

// The maps' tests: the sample mod mounted with a writable folder of the
// test's own at "maps/scenarios/test/", the texture codecs and the terrain
// textures, and a logger whose output the tests read.

#include <fstream>
#include <string>

#include "graphics/LightEnv.h"
#include "graphics/TerrainTextureManager.h"
#include "kt/CLogger.h"
#include "kt/Velmora.h"
#include "kt/Loader.h"
#include "kt/ThreadUtil.h"
#include "lib/tex/tex_codec.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/timer.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"
#include "simulation2/tests/SimTestSetup.h"

class MapTest : public SimTest
{
protected:
	void SetUp() override
	{
		static bool timerLatched = false;
		if (!timerLatched)
			timer_LatchStartTime();
		timerLatched = true;
		// The maps and games of these tests load and run where the game's main
		// thread would, and their profiling belongs to that thread.
		ThreadUtil::SetMainThread();

		SimTest::SetUp();
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"maps/scenarios/test/", Path(m_Temp.Get() + "/maps/")));
		tex_codec_register_all();
		m_TextureManager.reset(new CTerrainTextureManager);
		m_TextureManager->LoadTerrainTextures();
		g_LightEnv = CLightEnv();
		test_ClearDisplayedErrors();
	}

	void TearDown() override
	{
		LDR_Cancel();
		m_TextureManager.reset();
		SimTest::TearDown();
	}

	std::wstring Log() { return m_Logger.GetOutput(); }
	bool Logged(const wchar_t* text) { return Log().find(text) != std::wstring::npos; }

	// A file of the test's map folder, as the VFS sees it "maps/scenarios/test/<name>".
	void WriteMapFile(const std::string& name, const std::string& contents)
	{
		std::ofstream(m_Temp / ("maps/" + name), std::ios::binary) << contents;
		g_VFS->Invalidate(Path(L"maps/scenarios/test/") / Path(name));
	}

	std::string ReadMapFile(const std::string& name)
	{
		std::ifstream file(m_Temp / ("maps/" + name), std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
	}

	std::unique_ptr<CTerrainTextureManager> m_TextureManager;
	TestLogger m_Logger;
};

// The same for whole games: the log folder, where games write their
// replays, is the test's own.
class GameLogTest : public MapTest
{
protected:
	void SetUp() override
	{
		MapTest::SetUp();
		m_OldLogDir = ktLogDir();
		ktSetLogDir(Path(m_Temp.Get() + "/logs/"));
	}

	void TearDown() override
	{
		ktSetLogDir(m_OldLogDir);
		MapTest::TearDown();
	}

	Path m_OldLogDir;
};

#endif

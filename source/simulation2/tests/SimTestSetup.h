#ifndef INCLUDED_SIMTESTSETUP
#define INCLUDED_SIMTESTSETUP

// Shared set-up of the simulation tests: the fixture mod mounted as the VFS
// (with a cache folder of the test's own), and component managers with the
// native types and a template manager.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/file/vfs/vfs.h"
#include "lib/file/vfs/vfs_util.h"
#include "lib/tests/support/TempDir.h"
#include "lib/utf8.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

// The simulation data of the mod beside the sources.
inline std::string FixtureModPath()
{
	return std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/";
}

class SimTest : public TempDirTest
{
protected:
	void SetUp() override
	{
		CZezodoziz::Startup();
		g_VFS = CreateVfs(16 * 1024 * 1024);
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(FixtureModPath())));
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"cache/", Path(m_Temp.Get() + "/cache/")));
	}

	void TearDown() override
	{
		g_VFS.reset();
		CZezodoziz::Terminate();
	}

	// A folder of the test's own mounted over the mod (higher priority).
	void MountOverlay()
	{
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(m_Temp.Get() + "/overlay/"), 0, 1));
	}
};

// One simulation: a context and its manager with the native types, and
// (unless told otherwise) a template manager on the system entity.
struct TestSim
{
	explicit TestSim(bool withTemplateManager = true) : man(context)
	{
		man.LoadComponentTypes();
		if (withTemplateManager)
		{
			CParamNode noParam;
			man.AddComponent(SYSTEM_ENTITY, CID_TemplateManager, noParam);
		}
	}

	// Loads every "*.js" of a VFS folder in name order.
	bool LoadScripts(const wchar_t* dir)
	{
		std::vector<Path> paths;
		if (vfs::GetPathnames(g_VFS, dir, L"*.js", paths) != INFO::OK)
			return false;
		bool ok = true;
		for (const Path& path : paths)
			ok = man.LoadScript(path) && ok;
		return ok;
	}

	// The fixture's interfaces, then its components.
	bool LoadFixtureScripts()
	{
		return LoadScripts(L"simulation/components/interfaces/") && LoadScripts(L"simulation/components/");
	}

	// Evaluates code in the simulation's context and converts the result.
	template<typename T>
	T Eval(const char* code)
	{
		T ret = T();
		EXPECT_TRUE(man.GetScriptInterface().Eval(code, ret)) << code;
		return ret;
	}

	// The JSON text of a script value.
	std::string Json(JS::HandleValue value)
	{
		return man.GetScriptInterface().StringifyJSON(value);
	}

	// The JSON text of what code evaluates to.
	std::string EvalJson(const char* code)
	{
		ScriptInterface::Request rq(man.GetScriptInterface());
		JS::RootedValue v(rq.cx);
		EXPECT_TRUE(man.GetScriptInterface().Eval(code, &v)) << code;
		return Json(v);
	}

	CSimContext context;
	CComponentManager man;
};

// The log lines so far, as UTF-8.
inline std::string LogText(TestLogger& logger)
{
	return utf8_from_wstring(logger.GetOutput());
}

// How often what occurs in text.
inline size_t CountOf(const std::string& text, const std::string& what)
{
	size_t n = 0;
	for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
		++n;
	return n;
}

#endif

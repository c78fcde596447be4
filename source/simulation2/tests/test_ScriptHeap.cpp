// The simulation's script heap at its limit: a failure there on one machine
// and not on another is a desync, so what fits must never fail because
// garbage was left.

#include <thread>

#include <gtest/gtest.h>

#include "jsapi.h"
#include "kt/CLogger.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"

// A turn's large structure fills the heap up to near its limit and then
// goes; the names that the next script makes (atoms, which the engine makes
// without collecting) must not fail where as many plain strings succeed.
TEST(ScriptHeap, ASimulationScriptsNewNamesAreMadeInAHeapFullOfGarbage)
{
	for (const char* make : { "o['name' + i] = i", "o.push('name' + i)" })
	{
		std::string result, log;
		std::thread([&] {
			TestLogger logger;
			CSimContext context;
			CComponentManager man(context, true);
			const ScriptInterface& si = man.GetScriptInterface();
			JSContext* cx = si.GetContext();
			const uint32_t limit = JS_GetGCParameter(cx, JSGC_MAX_BYTES);
			EXPECT_EQ(16u * 1024 * 1024, limit);
			EXPECT_TRUE(si.Eval("var g_Big = [];"));
			while (JS_GetGCParameter(cx, JSGC_BYTES) < limit - limit / 8)
				if (!si.Eval("for (var i = 0; i < 500; ++i) g_Big.push({ i: i, s: [i] });"))
					break;
			EXPECT_TRUE(si.Eval("g_Big = null;"));
			const std::string code = std::string("(function() { var o = ") + (make[1] == '[' ? "{}" : "[]") +
				"; for (var i = 0; i < 100000; ++i) " + make + "; return String(Object.keys(o).length); })()";
			if (!si.Eval(code.c_str(), result))
				result = "failed";
			for (wchar_t c : logger.GetOutput())
				log += (char)(c < 128 ? c : '?');
		}).join();
		EXPECT_EQ("100000", result) << make << "\n" << log;
		EXPECT_EQ(std::string::npos, log.find("out of memory")) << make << "\n" << log;
	}
}

#ifndef INCLUDED_SCRIPTTESTSETUP
#define INCLUDED_SCRIPTTESTSETUP

// Shared by the script interface tests: a logger that captures what the
// interface reports, and one context on a runtime of its own.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "scriptinterface/ScriptEngine.h"

// The captured main log as plain text (HTML escapes undone).
std::wstring DecodedLog(TestLogger& logger);

// A forced shrinking (compacting) collection: every object that can move moves.
void ForceShrinkingGC(JSContext* cx);

// The same as a native for scripts (register it as "GC"), so that a
// collection runs in the middle of whatever native code is reading the
// script's values.
bool ShrinkingGCNative(JSContext* cx, unsigned argc, JS::Value* vp);

class ScriptTest : public testing::Test
{
protected:
	ScriptTest();
	~ScriptTest() override;

	std::wstring Log() { return DecodedLog(m_Logger); }
	// The number of times text occurs in the log.
	size_t LogCount(const std::wstring& text);

	// Evaluates code that must succeed.
	JS::Value Evaluate(const char* code);

	TestLogger m_Logger;
	std::shared_ptr<ScriptRuntime> m_Runtime;
	std::unique_ptr<ScriptInterface> m_Script;
};

#endif

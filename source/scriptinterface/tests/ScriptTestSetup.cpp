/*
 * Builds the fixture that gives each test a fresh runtime and interface on the already started
 * engine, evaluates code in it, forces collections and reads the captured log as plain text.
 */
#include "scriptinterface/tests/ScriptTestSetup.h"

#include <boost/algorithm/string/replace.hpp>

namespace
{
	// The engine is started once for the test program and shut down after
	// every test, once every runtime is gone.
	class ScriptEngineEnvironment : public testing::Environment
	{
	public:
		void SetUp() override { ScriptInterface::StartUp(); }
		void TearDown() override { ScriptInterface::ShutDown(); }
	};

	// Registered during static initialisation, before the tests run; gtest owns and deletes the
	// object.
	testing::Environment* const g_ScriptEnvironment = testing::AddGlobalTestEnvironment(new ScriptEngineEnvironment);
}

std::wstring DecodedLog(TestLogger& logger)
{
	std::wstring text = logger.GetOutput();
	// "&amp;" is undone last, so that a logged "&lt;", escaped as "&amp;lt;", does not turn into
	// "<".
	boost::algorithm::replace_all(text, L"&lt;", L"<");
	boost::algorithm::replace_all(text, L"&amp;", L"&");
	return text;
}

void ForceShrinkingGC(JSContext* cx)
{
	JS::PrepareForFullGC(cx);
	JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API);
}

bool ShrinkingGCNative(JSContext* cx, unsigned argc, JS::Value* vp)
{
	JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
	ForceShrinkingGC(cx);
	args.rval().setUndefined();
	return true;
}

ScriptTest::ScriptTest()
	: m_Runtime(ScriptInterface::CreateRuntime()),
	  m_Script(std::make_unique<ScriptInterface>("Engine", "Test", m_Runtime))
{
}

ScriptTest::~ScriptTest()
{
	m_Script.reset();
	m_Runtime.reset();
}

size_t ScriptTest::LogCount(const std::wstring& text)
{
	const std::wstring log = Log();
	size_t count = 0;
	for (size_t pos = log.find(text); pos != std::wstring::npos; pos = log.find(text, pos + text.size()))
		++count;
	return count;
}

JS::Value ScriptTest::Evaluate(const char* code)
{
	// The root ends on return, so callers must root the value before anything can collect.
	JS::RootedValue out(m_Script->GetContext());
	EXPECT_TRUE(m_Script->Eval(code, &out)) << code << "\n" << Log();
	return out;
}

/*
 * Starts the script engine once for the test program and gives each test a fresh VFS and scripting
 * host. Run executes code in that host; RunString and Thrown build on it to turn a result or an
 * error into text that a test can compare. The host is made after g_VFS and destroyed before it.
 */
#include "scripting/tests/ScriptingTestSetup.h"

#include <fstream>
#include <sstream>

#include <boost/algorithm/string/replace.hpp>

#include "kt/Filesystem.h"
#include "kt/ThreadUtil.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace
{
	// The engine is started once for the test program and shut down once
	// every runtime is gone.
	class ScriptEngineEnvironment : public testing::Environment
	{
	public:
		void SetUp() override
		{
			ThreadUtil::SetMainThread();
			ScriptInterface::StartUp();
		}
		void TearDown() override { ScriptingHost::FinalShutdown(); }
	};

	// GoogleTest takes ownership of the environment; the variable makes the registration happen
	// before main runs the tests.
	testing::Environment* const g_ScriptEnvironment = testing::AddGlobalTestEnvironment(new ScriptEngineEnvironment);
}

std::wstring DecodedLog(TestLogger& logger)
{
	std::wstring text = logger.GetOutput();
	boost::algorithm::replace_all(text, L"&lt;", L"<");
	boost::algorithm::replace_all(text, L"&gt;", L">");
	boost::algorithm::replace_all(text, L"&quot;", L"\"");
	// The ampersand comes last: a logged "&lt;" is escaped to "&amp;lt;", and undoing "&amp;"
	// first would end in "<".
	boost::algorithm::replace_all(text, L"&amp;", L"&");
	return text;
}

void WriteRealFile(const std::string& path, const std::string& contents)
{
	std::ofstream file(path, std::ios::binary | std::ios::trunc);
	file << contents;
}

std::string ReadRealFile(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	std::stringstream contents;
	contents << file.rdbuf();
	return contents.str();
}

ScriptingTest::ScriptingTest()
{
	g_VFS = CreateVfs(1024 * 1024);
	EXPECT_EQ(INFO::OK, g_VFS->Mount(L"", Path(m_Temp.Get() + "/")));
	m_Host = std::make_unique<ScriptingHost>();
	test_ClearDisplayedErrors();
}

ScriptingTest::~ScriptingTest()
{
	m_Host.reset();
	g_VFS.reset();
	test_ClearDisplayedErrors();
}

size_t ScriptingTest::LogCount(const std::wstring& text)
{
	const std::wstring log = Log();
	size_t count = 0;
	// Matches do not overlap: "aa" is found twice in "aaaa".
	for (size_t pos = log.find(text); pos != std::wstring::npos; pos = log.find(text, pos + text.size()))
		++count;
	return count;
}

bool ScriptingTest::Run(const char* code, JS::MutableHandleValue out)
{
	return m_Host->ExecuteScript(CStr8(code).FromUTF8(), L"test", out);
}

bool ScriptingTest::Run(const char* code)
{
	JS::RootedValue out(Cx());
	return Run(code, &out);
}

std::string ScriptingTest::RunString(const char* code)
{
	ScriptInterface::Request rq(Script());
	JS::RootedValue out(rq.cx);
	if (!Run(code, &out))
		return "(failed)";
	std::string text;
	JS::RootedString str(rq.cx, JS::ToString(rq.cx, out));
	if (!str)
	{
		// A toString that throws leaves its exception pending, which would disturb the next script
		// call.
		JS_ClearPendingException(rq.cx);
		return "(unconvertible)";
	}
	JS::UniqueChars chars = JS_EncodeStringToUTF8(rq.cx, str);
	return chars ? std::string(chars.get()) : "(unconvertible)";
}

std::string ScriptingTest::Thrown(const std::string& code)
{
	// The script's value is that of the last expression it ran, so the marker comes back only if
	// code did not throw.
	return RunString(("try { " + code + "; '(no error)' } catch (e) { e.message }").c_str());
}

/*
 * Runs EarlyInit under a valid and an invalid locale, then checks the log, thread name, debug
 * filter and environment it leaves. Each test changes the environment and creates its TestLogger
 * before the call, so both are in place when it runs.
 */
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>

#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/ThreadUtil.h"
#include "lib/debug.h"
#include "lib/timer.h"

namespace
{

// Sets or clears an environment variable for one test.
class ScopedEnv
{
public:
	ScopedEnv(const char* name, const char* value) : m_Name(name)
	{
		const char* old = getenv(name);
		// Kept apart from the text, since a variable set to "" must come back as empty, not unset.
		m_Had = old != nullptr;
		// Copied now because setenv or unsetenv may invalidate the pointer from getenv.
		if (old)
			m_Old = old;
		if (value)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}
	~ScopedEnv()
	{
		if (m_Had)
			setenv(m_Name.c_str(), m_Old.c_str(), 1);
		else
			unsetenv(m_Name.c_str());
	}
private:
	std::string m_Name;
	bool m_Had;
	std::string m_Old;
};

TEST(EarlyInit, ValidLocaleIsQuiet)
{
	const ScopedEnv all("LC_ALL", "C.UTF-8");
	TestLogger logger;
	debug_filter_clear();
	EarlyInit();
	EXPECT_TRUE(ThreadUtil::IsMainThread());
	// Linux limits thread names to 16 bytes including the terminator; a smaller buffer makes the
	// call fail with ERANGE.
	char name[16] = {};
	ASSERT_EQ(0, pthread_getname_np(pthread_self(), name, sizeof(name)));
	EXPECT_STREQ("main", name);
	EXPECT_TRUE(debug_filter_allows(L"TIMER| InitVfs: 1 ms\n")) << "start-up timings reach the debug output";
	EXPECT_NE(nullptr, strstr(setlocale(LC_CTYPE, nullptr), "UTF-8"));
	EXPECT_EQ(std::wstring::npos, logger.GetOutput().find(L"WARNING")) << logger.GetOutput();
}

TEST(EarlyInit, InvalidLocaleIsReplacedByTheClassicOne)
{
	const ScopedEnv all("LC_ALL", "xx_NOWHERE.UTF-8");
	const ScopedEnv numeric("LC_NUMERIC", nullptr);
	TestLogger logger;
	EarlyInit();
	const std::wstring log = logger.GetOutput();
	EXPECT_NE(std::wstring::npos, log.find(L"Invalid locale settings")) << log;
	EXPECT_NE(std::wstring::npos, log.find(L"  LC_ALL=\"xx_NOWHERE.UTF-8\"")) << log;
	EXPECT_NE(std::wstring::npos, log.find(L"  LC_NUMERIC=\"(unset)\"")) << log;
	EXPECT_NE(std::wstring::npos, log.find(L"Setting LC_ALL env variable to: C")) << log;
	// EarlyInit overwrites the variable itself; the destructor of "all" then restores the value
	// from before the test.
	EXPECT_STREQ("C", getenv("LC_ALL"));
}

}

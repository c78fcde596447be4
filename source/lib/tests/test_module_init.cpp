/*
 * Checks that a module's init and shutdown callbacks run once for each change of state, however
 * often or from however many threads they are asked for. The callbacks count their calls in
 * file-level variables that the fixture resets before every test, so a test can tell a callback
 * that ran from an answer given out of the ModuleInitState alone. The concurrent test uses its own
 * atomic counters, because eight threads call ModuleInit on one state.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/module_init.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

int s_inits;
int s_shutdowns;
// Result CountingInit hands back; a test sets it before ModuleInit to play a failing or
// informational init.
Status s_initResult;

Status CountingInit()
{
	s_inits++;
	return s_initResult;
}

void CountingShutdown()
{
	s_shutdowns++;
}

class ModuleInitTest : public testing::Test
{
protected:
	void SetUp() override
	{
		s_inits = s_shutdowns = 0;
		s_initResult = INFO::OK;
	}

	// Zero means not initialised; a skipped shutdown must leave it at 0.
	ModuleInitState m_state = 0;
};

TEST_F(ModuleInitTest, SuccessfulInitRunsOnceAndShutdownAllowsItAgain)
{
	EXPECT_EQ(INFO::OK, ModuleInit(&m_state, CountingInit));
	EXPECT_EQ(INFO::SKIPPED, ModuleInit(&m_state, CountingInit));
	EXPECT_EQ(1, s_inits);

	EXPECT_EQ(INFO::OK, ModuleShutdown(&m_state, CountingShutdown));
	EXPECT_EQ(1, s_shutdowns);
	EXPECT_EQ(INFO::SKIPPED, ModuleShutdown(&m_state, CountingShutdown));
	EXPECT_EQ(1, s_shutdowns);

	EXPECT_EQ(INFO::OK, ModuleInit(&m_state, CountingInit));
	EXPECT_EQ(2, s_inits);
}

TEST_F(ModuleInitTest, ShutdownWithoutInitIsSkipped)
{
	EXPECT_EQ(INFO::SKIPPED, ModuleShutdown(&m_state, CountingShutdown));
	EXPECT_EQ(0, s_shutdowns);
	EXPECT_EQ(0, m_state);
}

TEST_F(ModuleInitTest, FailedInitIsLatchedAndNeverRetried)
{
	s_initResult = ERR::NOT_SUPPORTED;
	EXPECT_EQ(ERR::NOT_SUPPORTED, ModuleInit(&m_state, CountingInit));
	// The callback would succeed from here on, so seeing the old error again proves that it comes
	// from the state.
	s_initResult = INFO::OK;
	EXPECT_EQ(ERR::NOT_SUPPORTED, ModuleInit(&m_state, CountingInit));
	EXPECT_EQ(1, s_inits);

	// Shut-down leaves a failed module alone.
	EXPECT_EQ(ERR::NOT_SUPPORTED, ModuleShutdown(&m_state, CountingShutdown));
	EXPECT_EQ(0, s_shutdowns);
	EXPECT_EQ(ERR::NOT_SUPPORTED, ModuleInit(&m_state, CountingInit));
	EXPECT_EQ(1, s_inits);
}

TEST_F(ModuleInitTest, InformationalInitResultIsReturnedOnceThenSkipped)
{
	s_initResult = INFO::CANNOT_HANDLE;
	EXPECT_EQ(INFO::CANNOT_HANDLE, ModuleInit(&m_state, CountingInit));
	// Stored as the result itself, which is neither "initialised" nor an error.
	test_ClearDisplayedErrors();
	EXPECT_EQ(INFO::CANNOT_HANDLE, ModuleInit(&m_state, CountingInit));
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"latchedInitState == INITIALIZED || latchedInitState < 0"));
	test_ClearDisplayedErrors();
	EXPECT_EQ(1, s_inits);
}

std::atomic<int> s_concurrentInits;
std::atomic<bool> s_initFinished;

Status SlowInit()
{
	s_concurrentInits++;
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	// Set only after the sleep, so a thread whose ModuleInit returns before the first init is done
	// still reads false and counts as an early return.
	s_initFinished = true;
	return INFO::OK;
}

TEST_F(ModuleInitTest, ConcurrentCallersWaitForTheFirst)
{
	s_concurrentInits = 0;
	s_initFinished = false;
	std::atomic<int> okResults(0), skippedResults(0), earlyReturns(0);
	std::vector<std::thread> threads;
	for (int i = 0; i < 8; ++i)
	{
		threads.emplace_back([&] {
			const Status ret = ModuleInit(&m_state, SlowInit);
			if (!s_initFinished)
				earlyReturns++;
			(ret == INFO::OK ? okResults : skippedResults)++;
		});
	}
	for (std::thread& thread : threads)
		thread.join();

	EXPECT_EQ(1, s_concurrentInits);
	EXPECT_EQ(1, okResults);
	EXPECT_EQ(7, skippedResults);
	EXPECT_EQ(0, earlyReturns);
}

}	// namespace

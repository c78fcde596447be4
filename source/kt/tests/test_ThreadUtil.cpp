/*
 * Tests a singleton base that records the live instance of a class, a mutex with its scope lock,
 * and the record of which thread is the main one. Misuse of the singleton is read back from the
 * displayed error reports, which outlive a single test, so the tests that look at them clear them
 * first. The mutex and thread tests use real threads and join them before the locals they capture
 * go out of scope.
 */
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kt/Singleton.h"
#include "kt/ThreadUtil.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

// Callers pass the reported expression with its quotes, so a search for "ms_singleton" does not
// also count "!ms_singleton".
size_t CountReports(const wchar_t* text)
{
	size_t n = 0;
	for (const std::wstring& error : test_DisplayedErrors())
		if (error.find(text) != std::wstring::npos)
			n++;
	return n;
}

class CManager : public Singleton<CManager>
{
public:
	int m_Value = 0;
};

TEST(Singleton, RecordsTheLiveInstance)
{
	test_ClearDisplayedErrors();
	EXPECT_FALSE(CManager::IsInitialised());
	{
		CManager manager;
		manager.m_Value = 7;
		EXPECT_TRUE(CManager::IsInitialised());
		EXPECT_EQ(&manager, CManager::GetSingletonPtr());
		EXPECT_EQ(7, CManager::GetSingleton().m_Value);
	}
	EXPECT_FALSE(CManager::IsInitialised());
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST(Singleton, SecondInstanceIsReportedAndTakesTheRecord)
{
	test_ClearDisplayedErrors();
	{
		CManager first;
		{
			CManager second;
			EXPECT_EQ(1u, CountReports(L"\"!ms_singleton\""));
			EXPECT_EQ(&second, CManager::GetSingletonPtr());
		}
		// The inner destructor cleared the record, so the outer one finds none.
		EXPECT_FALSE(CManager::IsInitialised());
		// Drops the report made by the second construction, so the count after the scope covers
		// the outer destructor alone.
		test_ClearDisplayedErrors();
	}
	EXPECT_EQ(1u, CountReports(L"\"ms_singleton\""));
	test_ClearDisplayedErrors();
}

TEST(Singleton, AbsentInstanceIsReported)
{
	test_ClearDisplayedErrors();
	EXPECT_EQ(nullptr, CManager::GetSingletonPtr());
	EXPECT_EQ(1u, CountReports(L"\"ms_singleton\""));

	{
		CManager manager;
	}
	// The report of the first lookup is still listed; without this the count below would be 2.
	test_ClearDisplayedErrors();
	EXPECT_EQ(nullptr, CManager::GetSingletonPtr());
	EXPECT_EQ(1u, CountReports(L"\"ms_singleton\""));
	test_ClearDisplayedErrors();
}

TEST(CMutex, ScopeLockExcludesOtherThreadsAndUnlocksOnExceptions)
{
	CMutex mutex;
	int counter = 0;
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
	{
		threads.emplace_back([&] {
			for (int i = 0; i < 20000; ++i)
			{
				CScopeLock lock(mutex);
				// Read and write are separate steps: without the lock, increments could be lost
				// and 4 * 20000 = 80000 missed.
				counter = counter + 1;
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(80000, counter);

	try
	{
		CScopeLock lock(mutex);
		throw std::runtime_error("inside");
	}
	catch (const std::runtime_error&)
	{
	}
	// Lock and Unlock are usable directly; this would deadlock had the scope
	// lock not released the mutex.
	mutex.Lock();
	mutex.Unlock();

	std::atomic<bool> acquired(false);
	mutex.Lock();
	std::thread other([&] {
		CScopeLock lock(mutex);
		acquired = true;
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_FALSE(acquired);
	mutex.Unlock();
	other.join();
	EXPECT_TRUE(acquired);
}

TEST(ThreadUtil, OnlyTheRecordedThreadIsMain)
{
	ThreadUtil::SetMainThread();
	EXPECT_TRUE(ThreadUtil::IsMainThread());

	// Starts as true, so the false expected below can come from the worker alone.
	bool workerIsMain = true;
	std::thread worker([&] { workerIsMain = ThreadUtil::IsMainThread(); });
	worker.join();
	EXPECT_FALSE(workerIsMain);

	// Recorded from a worker, the test thread is no longer the main one.
	std::thread recorder([] { ThreadUtil::SetMainThread(); });
	recorder.join();
	EXPECT_FALSE(ThreadUtil::IsMainThread());
	ThreadUtil::SetMainThread();
	EXPECT_TRUE(ThreadUtil::IsMainThread());
}

}	// namespace

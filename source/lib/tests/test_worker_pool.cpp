#include <atomic>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "lib/worker_pool.h"

namespace {

// Each index's count of calls; true when every one was called exactly once.
bool RunsEachJobOnce(size_t count)
{
	std::vector<std::atomic<int>> calls(count);
	WorkerPool::ParallelFor(count, [&](size_t n) { calls[n]++; });
	for(const std::atomic<int>& c : calls)
	{
		if(c != 1)
			return false;
	}
	return true;
}

}	// namespace

TEST(WorkerPool, EveryJobRunsOnceWhateverTheThreads)
{
	for(size_t threads : { 1, 2, 8 })
	{
		SCOPED_TRACE(threads);
		WorkerPool::SetThreads(threads);
		for(size_t count : { 0, 1, 7, 1000 })
			EXPECT_TRUE(RunsEachJobOnce(count)) << count;
	}
	WorkerPool::SetThreads(0);

	// A call from within a job runs its own jobs itself.
	std::atomic<int> inner(0);
	WorkerPool::ParallelFor(4, [&](size_t) { WorkerPool::ParallelFor(3, [&](size_t) { inner++; }); });
	EXPECT_EQ(12, inner);
}

// A child forked after the workers started has none of them: it runs its
// jobs itself, and neither a call nor its exit waits for them.
//
// The fork is made in a process of its own that runs this test alone: a test
// process that has opened the shared GL window also holds the GL driver's
// threads, whose exit handlers can hang a forked child inside the driver.
TEST(WorkerPool, ForkedChildRunsJobsItselfAndExits)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			WorkerPool::SetThreads(4);
			if(!RunsEachJobOnce(100))
				std::_Exit(2);	// the workers do not run
			const pid_t child = fork();
			if(child < 0)
				std::_Exit(3);
			if(child == 0)
				std::exit(RunsEachJobOnce(100) ? 0 : 1);
			int status = 0;
			if(waitpid(child, &status, 0) != child || !WIFEXITED(status))
				std::_Exit(4);	// the child did not end by itself
			if(WEXITSTATUS(status) != 0)
				std::_Exit(5);	// the child's jobs did not all run once
			if(!RunsEachJobOnce(100))
				std::_Exit(6);	// the parent's workers stopped
			WorkerPool::SetThreads(0);
			std::exit(0);
		},
		testing::ExitedWithCode(0), "");
}

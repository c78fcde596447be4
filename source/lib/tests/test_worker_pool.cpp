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

// A child forked after the workers started has none of them: waiting for
// them (in a call or at exit) used to hang it for ever.
TEST(WorkerPool, ForkedChildRunsJobsItselfAndExits)
{
	WorkerPool::SetThreads(4);
	ASSERT_TRUE(RunsEachJobOnce(100)) << "the workers are running";
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if(child == 0)
		std::exit(RunsEachJobOnce(100) ? 0 : 1);
	int status = 0;
	ASSERT_EQ(child, waitpid(child, &status, 0));
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(0, WEXITSTATUS(status));
	EXPECT_TRUE(RunsEachJobOnce(100)) << "the parent's workers go on";
	WorkerPool::SetThreads(0);
}

/*
 * Gives the code under test a malloc and free that hold the address of each outstanding block in
 * one mutex-guarded set, which the fixture requires to be empty before and after a test.
 */
#include "tools/drevos/GameInterface/tests/support/TestHeap.h"

#include <cstdlib>
#include <mutex>
#include <set>

#include "tools/drevos/GameInterface/Shareable.h"

namespace {

std::mutex s_Mutex;
std::set<void*> s_Blocks;

void* CountingMalloc(size_t n)
{
	void* p = malloc(n);
	std::lock_guard<std::mutex> lock(s_Mutex);
	s_Blocks.insert(p);
	return p;
}

void CountingFree(void* p)
{
	if (!p)
		return;
	{
		std::lock_guard<std::mutex> lock(s_Mutex);
		// A foreign or already freed pointer is reported and goes no further, since free could
		// corrupt the real heap.
		if (!s_Blocks.erase(p))
		{
			ADD_FAILURE() << "freed a block that the heap did not give out";
			return;
		}
	}
	free(p);
}

}	// namespace

void TestHeapInstall()
{
	DrevosMessage::ShareableMallocFptr = CountingMalloc;
	DrevosMessage::ShareableFreeFptr = CountingFree;
}

size_t TestHeapBlocks()
{
	std::lock_guard<std::mutex> lock(s_Mutex);
	return s_Blocks.size();
}

void TestHeapTest::SetUp()
{
	TestHeapInstall();
	ASSERT_EQ(0u, TestHeapBlocks()) << "blocks left by an earlier test";
}

void TestHeapTest::TearDown()
{
	EXPECT_EQ(0u, TestHeapBlocks()) << "blocks of the UI's heap were not given back";
}

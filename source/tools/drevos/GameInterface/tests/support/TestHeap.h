#ifndef INCLUDED_DREVOS_TESTHEAP
#define INCLUDED_DREVOS_TESTHEAP

#include <cstddef>

#include <gtest/gtest.h>

// The UI's heap for tests: ShareableMallocFptr and ShareableFreeFptr count the
// blocks that are out, and a block freed that was never given out is a test
// failure.
void TestHeapInstall();
size_t TestHeapBlocks();

// Installs the counting heap for one test and expects every block back.
class TestHeapTest : public testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;
};

#endif

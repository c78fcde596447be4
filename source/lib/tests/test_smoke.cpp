/*
 * Checks that a TempDir's directory exists during the object's lifetime and is gone afterwards.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/tests/support/TempDir.h"

TEST(TempDir, IsCreatedAndRemoved)
{
	std::string path;
	{
		TempDir dir;
		path = dir.Get();
		ASSERT_EQ(0, access(path.c_str(), F_OK));
	}
	EXPECT_NE(0, access(path.c_str(), F_OK));
}

#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>

#include "lib/tests/support/TestDisplayHook.h"

int main(int argc, char** argv)
{
	// Wide printf of "%hs" with bytes >= 0x80 and case mapping both depend on LC_CTYPE.
	setenv("LC_CTYPE", "C.UTF-8", 1);
	setlocale(LC_CTYPE, "C.UTF-8");
	// Must precede every test: a failed check must never wait on standard input.
	test_InstallDisplayHook();
	testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}

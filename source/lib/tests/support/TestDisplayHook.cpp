#include "lib/tests/support/TestDisplayHook.h"

// Filled in with the error display of the debug module.
static std::vector<std::wstring> s_Errors;

void test_InstallDisplayHook()
{
}

const std::vector<std::wstring>& test_DisplayedErrors()
{
	return s_Errors;
}

void test_ClearDisplayedErrors()
{
	s_Errors.clear();
}

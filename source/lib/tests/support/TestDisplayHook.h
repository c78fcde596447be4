#ifndef INCLUDED_TESTDISPLAYHOOK
#define INCLUDED_TESTDISPLAYHOOK

#include <string>
#include <vector>

// Installs an error display that records each error, prints it to stderr and
// answers Continue, so that tests never block on the console prompt.
void test_InstallDisplayHook();

// Errors shown since the last call to test_ClearDisplayedErrors.
const std::vector<std::wstring>& test_DisplayedErrors();
void test_ClearDisplayedErrors();

#endif

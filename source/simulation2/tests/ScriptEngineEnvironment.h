#ifndef INCLUDED_SCRIPTENGINEENVIRONMENT
#define INCLUDED_SCRIPTENGINEENVIRONMENT

// Starts the script engine once for a test program and shuts it down after
// every test, once every runtime is gone. Include it from any number of the
// program's sources: the registration is made once.

#include <gtest/gtest.h>

#include "scriptinterface/ScriptInterface.h"

class ScriptEngineEnvironment : public testing::Environment
{
public:
	void SetUp() override { ScriptInterface::StartUp(); }
	void TearDown() override { ScriptInterface::ShutDown(); }
};

inline testing::Environment* const g_ScriptEngineEnvironment = testing::AddGlobalTestEnvironment(new ScriptEngineEnvironment);

#endif

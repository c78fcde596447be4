/*
 * Registers the shared network environment during static initialisation.
 */
#include "network/tests/support/NetTestSetup.h"

namespace
{
	// GoogleTest takes ownership and deletes it.
	testing::Environment* const g_NetEnv = testing::AddGlobalTestEnvironment(new NetTestEnvironment);
}

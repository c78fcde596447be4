/*
 * Runs a module's init and shutdown under a state word that doubles as a spin lock: the caller
 * that swaps it to BUSY runs the callback, while the others loop until the word holds a settled
 * value.
 */
#include "lib/module_init.h"

#include "lib/debug.h"
#include "lib/sysdep/cpu.h"

static const ModuleInitState UNINITIALIZED = 0;
static const ModuleInitState BUSY = ERR::TRY_AGAIN;
static const ModuleInitState INITIALIZED = INFO::SKIPPED;

Status ModuleInit(volatile ModuleInitState* state, Status (*init)())
{
	for (;;)
	{
		if (cpu_CAS(state, UNINITIALIZED, BUSY))
		{
			const Status ret = init();
			// Only this caller can leave the busy state, so the exchange
			// always succeeds; it publishes the result with a full barrier.
			cpu_CAS(state, BUSY, (ret == INFO::OK) ? INITIALIZED : (ModuleInitState)ret);
			return ret;
		}

		// One snapshot serves the tests below, as another thread may change the word between two
		// reads.
		const ModuleInitState latchedInitState = *state;
		// UNINITIALIZED here means that a shutdown finished after the failed swap, so the swap is
		// worth another try.
		if (latchedInitState == UNINITIALIZED || latchedInitState == BUSY)
		{
			cpu_Pause();
			continue;
		}

		ENSURE(latchedInitState == INITIALIZED || latchedInitState < 0);
		return (Status)latchedInitState;
	}
}

Status ModuleShutdown(volatile ModuleInitState* state, void (*shutdown)())
{
	for (;;)
	{
		if (cpu_CAS(state, INITIALIZED, BUSY))
		{
			shutdown();
			cpu_CAS(state, BUSY, UNINITIALIZED);
			return INFO::OK;
		}

		const ModuleInitState latchedInitState = *state;
		if (latchedInitState == INITIALIZED || latchedInitState == BUSY)
		{
			cpu_Pause();
			continue;
		}
		if (latchedInitState == UNINITIALIZED)
			return INFO::SKIPPED;

		ENSURE(latchedInitState < 0);
		return (Status)latchedInitState;
	}
}

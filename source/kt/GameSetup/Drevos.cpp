#include "kt/GameSetup/Drevos.h"

#include "kt/DllLoader.h"
#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/DrevosSession.h"
#include "lib/debug.h"
#include "tools/drevos/GameInterface/GameLoop.h"

// Loaded on first demand and kept until the process exits.
static DllLoader drevos_dll("DrevosUI");

int g_DrevosExitStatus = 0;

bool DREVOS_IsAvailable()
{
	return drevos_dll.LoadDLL();
}

bool DREVOS_Run(const CmdLineArgs& args, int /*flags*/)
{
	if (!drevos_dll.LoadDLL())
	{
		DEBUG_DISPLAY_ERROR(L"The Drevos UI was not successfully loaded and therefore cannot be started as requested.");
		return false;
	}
	// The handlers reach the game session through it for the whole run.
	DrevosSession session;
	DrevosMessage::SetEditorSession(&session);
	const bool ok = BeginDrevos(args, drevos_dll);
	DrevosMessage::SetEditorSession(nullptr);
	if (!ok)
	{
		debug_warn(L"Drevos loading failed");
		return false;
	}
	return true;
}

bool DREVOS_RunIfOnCmdLine(const CmdLineArgs& args, bool force)
{
	if (!force && !args.Has("editor"))
		return false;
	g_DrevosExitStatus = DREVOS_Run(args, 1) ? 0 : 1;
	return true;
}

/*
 * Passes the editor's command requests to the command processor: DoCommand finds the handler by
 * name, builds the command from the message's data and submits it, and the others step through or
 * merge what was submitted.
 */
#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

namespace DrevosMessage {

MESSAGEHANDLER(DoCommand)
{
	const cmdHandlers& handlers = GetCmdHandlers();
	// Handlers are keyed by class name: AlterElevation is looked up as cAlterElevation.
	const cmdHandlers::const_iterator it = handlers.find("c" + msg->name.Unwrap());
	if (it == handlers.end())
	{
		debug_warn(L"Unrecognised command");
		// The record would have been the command's; nobody else frees it.
		ShareableFreeFptr(msg->data);
		return;
	}
	GetCommandProc().Submit(it->second(msg->data));
}

MESSAGEHANDLER(UndoCommand)
{
	(void)msg;
	GetCommandProc().Undo();
}

MESSAGEHANDLER(RedoCommand)
{
	(void)msg;
	GetCommandProc().Redo();
}

MESSAGEHANDLER(MergeCommand)
{
	(void)msg;
	GetCommandProc().Merge();
}

}	// namespace DrevosMessage

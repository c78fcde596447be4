/*
 * Holds the two tables that map a message's name to its wrapper or command handler, and fills them
 * from the catalogue. Including the catalogue twice, under different macros, first declares the
 * functions and then inserts their entries.
 */
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

#include "kt/CLogger.h"

namespace DrevosMessage {

msgHandlers& GetMsgHandlers()
{
	// Constructed on the first call, so a use during static initialisation finds it ready.
	static msgHandlers handlers;
	return handlers;
}

cmdHandlers& GetCmdHandlers()
{
	static cmdHandlers handlers;
	return handlers;
}

void ReportWrongRecord(const IMessage* msg)
{
	LOGERROR(L"Refused a record of the wrong type for the message %hs", msg->GetName());
}

#define MESSAGE(N) void f##N##_wrapper(IMessage*);
#define QUERY(N) void f##N##_wrapper(IMessage*);
#define COMMAND(N) cmdHandler c##N##_create();
#include "tools/drevos/GameInterface/Handlers/Catalogue.h"
#undef COMMAND
#undef QUERY
#undef MESSAGE

void RegisterHandlers()
{
#define MESSAGE(N) GetMsgHandlers().insert(std::make_pair(#N, &f##N##_wrapper));
#define QUERY(N) GetMsgHandlers().insert(std::make_pair(#N, &f##N##_wrapper));
#define COMMAND(N) GetCmdHandlers().insert(std::make_pair("c" #N, c##N##_create()));
#include "tools/drevos/GameInterface/Handlers/Catalogue.h"
#undef COMMAND
#undef QUERY
#undef MESSAGE
}

}	// namespace DrevosMessage

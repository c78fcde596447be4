#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

namespace DrevosMessage {

// The answer is the sender's release.
QUERYHANDLER(Ping)
{
	(void)msg;
}

}	// namespace DrevosMessage

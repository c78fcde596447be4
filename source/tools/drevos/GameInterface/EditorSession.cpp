#include "tools/drevos/GameInterface/EditorSession.h"

namespace DrevosMessage {

static IEditorSession* s_Session;

void SetEditorSession(IEditorSession* session)
{
	s_Session = session;
}

IEditorSession* GetEditorSession()
{
	return s_Session;
}

}	// namespace DrevosMessage

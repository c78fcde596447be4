/*
 * Keeps a counter that an undoable command changes and a query reads. RegisterTestHandlers adds
 * both to the tables by hand.
 */
#include "tools/drevos/GameInterface/Handlers/TestHandlers.h"

#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

int DrevosMessage::g_TestValue = 0;

BEGIN_COMMAND(TestAdd)
{
public:
	void Do() override
	{
		m_Delta = msg->delta;
		Redo();
	}
	void Undo() override { g_TestValue -= m_Delta; }
	void Redo() override { g_TestValue += m_Delta; }
	// Both deltas are already in the counter, so only the record changes: 2 merged with 3 undoes
	// as 5.
	void MergeIntoPrevious(cTestAdd* previous) { previous->m_Delta += m_Delta; }

private:
	int m_Delta = 0;
};
END_COMMAND(TestAdd)

namespace DrevosMessage {

QUERYHANDLER(GetTestValue)
{
	msg->value = g_TestValue;
}

void RegisterTestHandlers()
{
	GetMsgHandlers().insert(std::make_pair("GetTestValue", &fGetTestValue_wrapper));
	GetCmdHandlers().insert(std::make_pair("cTestAdd", cTestAdd_create()));
}

}	// namespace DrevosMessage

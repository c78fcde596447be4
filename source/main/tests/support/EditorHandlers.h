#ifndef INCLUDED_EDITORHANDLERS
#define INCLUDED_EDITORHANDLERS

// The editor's handlers reached as the user interface's library reaches them,
// for tests on the real shell: records in the process's own heap, messages
// sent and commands submitted by name.

#include <cstdlib>

#include <gtest/gtest.h>

#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

// The records' heap is malloc's, and the handlers are registered.
inline void test_SetUpEditorHandlers()
{
	DrevosMessage::ShareableMallocFptr = [](size_t n) { return malloc(n); };
	DrevosMessage::ShareableFreeFptr = [](void* p) { free(p); };
	DrevosMessage::RegisterHandlers();
}

inline void test_SendEditorMessage(const char* name, DrevosMessage::IMessage& msg)
{
	const DrevosMessage::msgHandlers::const_iterator it = DrevosMessage::GetMsgHandlers().find(name);
	ASSERT_NE(DrevosMessage::GetMsgHandlers().end(), it) << name;
	it->second(&msg);
}

// A command's data record in the records' heap, as the UI makes it.
template<typename T>
T* test_NewEditorRecord()
{
	return new (DrevosMessage::ShareableMallocFptr(sizeof(T))) T();
}

// The history takes the command made from data (which it then owns).
inline void test_SubmitEditorCommand(const char* name, void* data)
{
	const DrevosMessage::cmdHandlers::const_iterator it = DrevosMessage::GetCmdHandlers().find(name);
	ASSERT_NE(DrevosMessage::GetCmdHandlers().end(), it) << name;
	DrevosMessage::GetCommandProc().Submit(it->second(data));
}

#endif

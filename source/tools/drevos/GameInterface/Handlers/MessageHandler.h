#ifndef INCLUDED_DREVOS_MESSAGEHANDLER
#define INCLUDED_DREVOS_MESSAGEHANDLER

// The two name tables of the editor: message and query handlers by name, and
// command factories by "c" + name. Both are filled once, by RegisterHandlers,
// on the loop thread before the UI thread exists, and only read afterwards.
//
// A handler is declared as MESSAGEHANDLER(N) { ... } or QUERYHANDLER(N)
// { ... }, with the record in msg; it runs on the loop thread, writes a
// query's answer before returning, and never frees the record.

#include <map>
#include <string>
#include <typeinfo>

#include "lib/debug.h"
#include "tools/drevos/GameInterface/Messages.h"

namespace DrevosMessage {

class Command;

typedef void (*msgHandler)(IMessage*);
typedef Command* (*cmdHandler)(const void*);
typedef std::map<std::string, msgHandler> msgHandlers;
typedef std::map<std::string, cmdHandler> cmdHandlers;

msgHandlers& GetMsgHandlers();
cmdHandlers& GetCmdHandlers();

// Fills both tables (a name already present keeps its first entry).
void RegisterHandlers();

}	// namespace DrevosMessage

namespace DrevosMessage {

// Logs that a record reached the handler of its name without being of that
// name's record class.
void ReportWrongRecord(const IMessage* msg);

// Whether msg is a record of the class T. The name alone does not tell: a
// record of another class (one without T's fields, say) would be read as
// fields it does not have. Reported when not.
template<typename T>
bool IsRecordOf(const IMessage* msg)
{
	if (typeid(*msg) == typeid(T))
		return true;
	ReportWrongRecord(msg);
	return false;
}

}	// namespace DrevosMessage

#define MESSAGEHANDLER(N) \
	void f##N(m##N*); \
	void f##N##_wrapper(IMessage* msg) \
	{ \
		ENSURE(msg->GetType() == IMessage::Message); \
		if (IsRecordOf<m##N>(msg)) \
			f##N(static_cast<m##N*>(msg)); \
	} \
	void f##N(m##N* msg)

#define QUERYHANDLER(N) \
	void f##N(q##N*); \
	void f##N##_wrapper(IMessage* msg) \
	{ \
		ENSURE(msg->GetType() == IMessage::Query); \
		if (IsRecordOf<q##N>(msg)) \
			f##N(static_cast<q##N*>(msg)); \
	} \
	void f##N(q##N* msg)

#endif

#ifndef INCLUDED_DREVOS_MESSAGEPASSERIMPL
#define INCLUDED_DREVOS_MESSAGEPASSERIMPL

// The engine's message passer: one queue of messages and queries in arrival
// order, filled from the UI thread and drained by the editor loop.
//
// Queries wait on one POSIX named semaphore ("/qnm-drevos-msgpass-%d-%d"),
// whose name is removed again when the passer goes, so that none is left in
// the system. Where no named semaphore can be made, an unnamed one takes its
// place; only when neither exists does the passer refuse queries (Valid()
// false) rather than return from one that is still queued. Every access to
// the queue holds the one mutex; no lock is held while a query waits.

#include <deque>
#include <semaphore.h>
#include <string>

#include "kt/ThreadUtil.h"
#include "tools/drevos/GameInterface/Messages.h"

class MessagePasserImpl : public DrevosMessage::MessagePasser
{
public:
	MessagePasserImpl();
	// Closes the semaphore and removes its name; records still queued are not
	// freed (they are the UI's).
	~MessagePasserImpl() override;

	void Add(DrevosMessage::IMessage* msg) override;
	DrevosMessage::IMessage* Retrieve() override;
	void Query(DrevosMessage::QueryMessage* qry, void (*timeoutCallback)()) override;

	bool IsEmpty();
	// The number of queued records.
	size_t NumQueued();
	void SetTrace(bool trace);

	// Whether queries can be answered (a semaphore exists).
	bool Valid() const { return m_Semaphore != nullptr; }
	// The named semaphore's name; empty when the unnamed one serves.
	const std::string& SemaphoreName() const { return m_SemaphoreName; }

private:
	CMutex m_Mutex;
	std::string m_SemaphoreName;
	sem_t* m_Semaphore;
	sem_t m_UnnamedSemaphore;
	std::deque<DrevosMessage::IMessage*> m_Queue;
	bool m_Trace;
};

namespace DrevosMessage {
extern MessagePasserImpl* g_MessagePasser;
}

// Removes the named semaphores of this user's editors that ended without
// removing them (a crash): those that no process maps any more. Every new
// passer does this first.
void RemoveStaleEditorSemaphores();

#endif

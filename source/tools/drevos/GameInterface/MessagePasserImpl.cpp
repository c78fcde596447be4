#include "tools/drevos/GameInterface/MessagePasserImpl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>

#include "lib/debug.h"
#include "lib/rand.h"
#include "lib/timer.h"

MessagePasserImpl* DrevosMessage::g_MessagePasser = nullptr;

using namespace DrevosMessage;

MessagePasserImpl::MessagePasserImpl()
	: m_Semaphore(nullptr), m_Trace(false)
{
	static char name[64];
	for (int attempt = 0; attempt < 16; attempt++)
	{
		snprintf(name, sizeof(name), "/qnm-drevos-msgpass-%d-%d", (int)rand(1, 1000), (int)(time(nullptr) % 1000));
		sem_t* sem = sem_open(name, O_CREAT | O_EXCL, 0700, 0);
		if (sem != SEM_FAILED)
		{
			m_Semaphore = sem;
			m_SemaphoreName = name;
			break;
		}
		if (errno != EEXIST)
		{
			debug_warn(L"sem_open failed");
			break;
		}
	}

	if (!m_Semaphore)
	{
		// A system without named semaphores (or with /dev/shm full) can still
		// serve one process: the UI runs on a thread of ours.
		if (sem_init(&m_UnnamedSemaphore, 0, 0) == 0)
			m_Semaphore = &m_UnnamedSemaphore;
		else
			debug_warn(L"Failed to create semaphore for Drevos - giving up");
	}
}

MessagePasserImpl::~MessagePasserImpl()
{
	if (!m_Semaphore)
		return;
	if (m_SemaphoreName.empty())
		sem_destroy(m_Semaphore);
	else
	{
		sem_close(m_Semaphore);
		sem_unlink(m_SemaphoreName.c_str());
	}
}

void MessagePasserImpl::Add(IMessage* msg)
{
	ENSURE(msg);
	if (!msg)
		return;
	ENSURE(msg->GetType() == IMessage::Message);
	if (m_Trace)
		debug_printf(L"%8.3f add message: %hs\n", timer_Time(), msg->GetName());
	CScopeLock lock(m_Mutex);
	m_Queue.push_back(msg);
}

IMessage* MessagePasserImpl::Retrieve()
{
	IMessage* msg = nullptr;
	{
		CScopeLock lock(m_Mutex);
		if (!m_Queue.empty())
		{
			msg = m_Queue.front();
			m_Queue.pop_front();
		}
	}
	if (m_Trace && msg)
		debug_printf(L"%8.3f retrieved message: %hs\n", timer_Time(), msg->GetName());
	return msg;
}

void MessagePasserImpl::Query(QueryMessage* qry, void (* /*timeoutCallback*/)())
{
	ENSURE(qry);
	if (!qry)
		return;
	ENSURE(qry->GetType() == IMessage::Query);
	if (!m_Semaphore)
	{
		// Nobody could wake the caller, and returning while the query is queued
		// would let the engine write into a record the UI has freed.
		debug_warn(L"Query refused: no semaphore for Drevos");
		return;
	}
	if (m_Trace)
		debug_printf(L"%8.3f add query: %hs\n", timer_Time(), qry->GetName());

	qry->m_Semaphore = m_Semaphore;
	{
		CScopeLock lock(m_Mutex);
		m_Queue.push_back(qry);
	}

	bool reported = false;
	for (;;)
	{
		if (sem_wait(m_Semaphore) == 0)
			break;
		if (errno == EINTR)
			continue;
		if (!reported)
			debug_warn(L"Semaphore wait failed");
		reported = true;
		// Returning while the query is still queued would let the engine write
		// into a record that the caller frees: take it back if it is still
		// waiting, else the engine has it and will post.
		CScopeLock lock(m_Mutex);
		const auto it = std::find(m_Queue.begin(), m_Queue.end(), qry);
		if (it != m_Queue.end())
		{
			m_Queue.erase(it);
			break;
		}
	}
	qry->m_Semaphore = nullptr;
}

bool MessagePasserImpl::IsEmpty()
{
	CScopeLock lock(m_Mutex);
	return m_Queue.empty();
}

size_t MessagePasserImpl::NumQueued()
{
	CScopeLock lock(m_Mutex);
	return m_Queue.size();
}

void MessagePasserImpl::SetTrace(bool trace)
{
	m_Trace = trace;
}

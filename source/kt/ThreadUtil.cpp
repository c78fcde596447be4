/*
 * Wraps a POSIX mutex with checked calls and remembers which thread is the main one.
 */
#include "kt/ThreadUtil.h"

#include <atomic>

#include "lib/debug.h"

CMutex::CMutex()
{
	const int ret = pthread_mutex_init(&m_Mutex, nullptr);
	ENSURE(ret == 0);
}

CMutex::~CMutex()
{
	const int ret = pthread_mutex_destroy(&m_Mutex);
	ENSURE(ret == 0);
}

void CMutex::Lock()
{
	const int ret = pthread_mutex_lock(&m_Mutex);
	ENSURE(ret == 0);
}

void CMutex::Unlock()
{
	const int ret = pthread_mutex_unlock(&m_Mutex);
	ENSURE(ret == 0);
}

// Written once during early initialisation, read from any thread.
static std::atomic<bool> s_mainThreadSet;
// Means something only once s_mainThreadSet is true: SetMainThread writes it first and the flag
// second, so a reader that sees the flag also sees the id.
static pthread_t s_mainThread;

void ThreadUtil::SetMainThread()
{
	s_mainThread = pthread_self();
	s_mainThreadSet.store(true);
}

bool ThreadUtil::IsMainThread()
{
	if (!s_mainThreadSet.load())
		return false;
	return pthread_equal(pthread_self(), s_mainThread) != 0;
}

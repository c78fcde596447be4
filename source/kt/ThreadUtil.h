#ifndef INCLUDED_THREADUTIL
#define INCLUDED_THREADUTIL

// Mutual exclusion and the identity of the main thread.

#include <pthread.h>

// A plain operating-system mutex (default attributes: not recursive, so a
// thread must not lock one it already holds). Created unlocked; not copyable.
// A failure of the system calls is a failed check "ret == 0".
class CMutex
{
public:
	CMutex();
	~CMutex();

	CMutex(const CMutex&) = delete;
	CMutex& operator=(const CMutex&) = delete;

	void Lock();
	void Unlock();

private:
	pthread_mutex_t m_Mutex;
};

// Holds a mutex locked for its scope, on every way out including exceptions.
//   CScopeLock lock(m_Mutex);
class CScopeLock
{
public:
	explicit CScopeLock(CMutex& mutex)
		: m_Mutex(mutex)
	{
		m_Mutex.Lock();
	}

	~CScopeLock()
	{
		m_Mutex.Unlock();
	}

	CScopeLock(const CScopeLock&) = delete;
	CScopeLock& operator=(const CScopeLock&) = delete;

private:
	CMutex& m_Mutex;
};

namespace ThreadUtil
{
	// Records the calling thread as the main thread. Called once by early
	// initialisation, before other threads exist.
	void SetMainThread();

	// Whether the calling thread is the recorded main thread (false on every
	// thread while none has been recorded).
	bool IsMainThread();
}

#endif

#include "tools/drevos/GameInterface/MessagePasserImpl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "lib/debug.h"
#include "lib/rand.h"
#include "lib/timer.h"

MessagePasserImpl* DrevosMessage::g_MessagePasser = nullptr;

using namespace DrevosMessage;

// The inodes of every semaphore file that a process of this user maps now
// (the others' maps cannot be read, and their semaphores are not ours).
// glibc maps the file under the temporary name it made it with, removed
// since, so only the inode tells which file it is.
static std::set<ino_t> MappedSemaphores()
{
	std::set<ino_t> mapped;
	DIR* proc = opendir("/proc");
	if (!proc)
		return mapped;
	while (dirent* entry = readdir(proc))
	{
		if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
			continue;
		std::ifstream maps(std::string("/proc/") + entry->d_name + "/maps");
		std::string line;
		while (std::getline(maps, line))
		{
			if (line.find(" /dev/shm/sem.") == std::string::npos)
				continue;
			// address perms offset device inode path
			std::istringstream fields(line);
			std::string address, perms, offset, device;
			ino_t inode = 0;
			if (fields >> address >> perms >> offset >> device >> inode)
				mapped.insert(inode);
		}
	}
	closedir(proc);
	return mapped;
}

void RemoveStaleEditorSemaphores()
{
	static const char prefix[] = "sem.qnm-drevos-msgpass-";
	DIR* shm = opendir("/dev/shm");
	if (!shm)
		return;
	std::vector<std::string> ours;	// the semaphores' names
	while (dirent* entry = readdir(shm))
	{
		struct stat info;
		const std::string path = std::string("/dev/shm/") + entry->d_name;
		if (strncmp(entry->d_name, prefix, sizeof(prefix) - 1) == 0 && lstat(path.c_str(), &info) == 0
			&& S_ISREG(info.st_mode) && info.st_uid == getuid())
			ours.push_back(std::string("/") + (entry->d_name + 4));
	}
	closedir(shm);
	if (ours.empty())
		return;
	// A live editor maps its semaphore from before its name exists until it
	// removes the name, so one that nobody maps belongs to an editor that
	// ended without removing it.
	const std::set<ino_t> mapped = MappedSemaphores();
	for (const std::string& name : ours)
	{
		struct stat info;
		if (stat(("/dev/shm/sem." + name.substr(1)).c_str(), &info) == 0 && !mapped.count(info.st_ino))
			sem_unlink(name.c_str());
	}
}

MessagePasserImpl::MessagePasserImpl()
	: m_Semaphore(nullptr), m_Trace(false)
{
	RemoveStaleEditorSemaphores();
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

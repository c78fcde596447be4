#ifndef INCLUDED_DREVOS_SEMAPHOREFILES
#define INCLUDED_DREVOS_SEMAPHOREFILES

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

// A named semaphore is a file under /dev/shm that its process maps. The name
// alone says nothing of whose it is (another process may make the same name
// in the same second), so these look at the file's inode and at what this
// process maps. glibc maps the file under the temporary name it was made
// with, so the two meet by inode only.

// The inode of the named semaphore's file, or 0 when there is none.
inline ino_t test_SemaphoreInode(const std::string& semaphoreName)
{
	struct stat info;
	if (semaphoreName.empty() || stat(("/dev/shm/sem." + semaphoreName.substr(1)).c_str(), &info) != 0)
		return 0;
	return info.st_ino;
}

// The inodes of the semaphore files a process ("self", or a process id) maps
// now.
inline std::set<ino_t> test_MappedSemaphoreInodes(const std::string& process = "self")
{
	std::set<ino_t> inodes;
	std::ifstream maps("/proc/" + process + "/maps");
	std::string line;
	while (std::getline(maps, line))
	{
		if (line.find("/dev/shm/sem.") == std::string::npos)
			continue;
		// address perms offset device inode path
		std::istringstream fields(line);
		std::string address, perms, offset, device;
		ino_t inode = 0;
		if (fields >> address >> perms >> offset >> device >> inode)
			inodes.insert(inode);
	}
	return inodes;
}

#endif

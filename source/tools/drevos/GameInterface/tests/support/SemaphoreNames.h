#ifndef INCLUDED_DREVOS_SEMAPHORENAMES
#define INCLUDED_DREVOS_SEMAPHORENAMES

#include <dirent.h>

#include <set>
#include <string>

// The message passers' named semaphores that exist in the system now (as
// their files under /dev/shm).
inline std::set<std::string> test_DrevosSemaphoreNames()
{
	std::set<std::string> names;
	if (DIR* dir = opendir("/dev/shm"))
	{
		while (dirent* entry = readdir(dir))
			if (std::string(entry->d_name).find("qnm-drevos-msgpass-") != std::string::npos)
				names.insert(entry->d_name);
		closedir(dir);
	}
	return names;
}

#endif

#ifndef INCLUDED_PATHS
#define INCLUDED_PATHS

/*
Paths: the real folders of the system, computed from the executable's
location, the command line and the user's home folder. Nothing here creates
folders.

	root            the folder that holds the executable
	read-only data  root/data/
	writable data   $HOME/Library/Application Support/Orvane/data/    (writableRoot: read-only data)
	configuration   $HOME/Library/Application Support/Orvane/config/  (writableRoot: read-only data/config/)
	cache           $HOME/Library/Application Support/Orvane/cache/   (writableRoot: read-only data/cache/)
	logs            $HOME/Library/Application Support/Orvane/logs/    (writableRoot: root/logs/)

Every folder except the root ends with a separator.
*/

#include "lib/path.h"

class CmdLineArgs;

class Paths
{
public:
	explicit Paths(const CmdLineArgs& args);

	const Path& RootFolder() const { return m_root; }
	const Path& ReadOnlyDataFolder() const { return m_rdata; }
	const Path& DataFolder() const { return m_data; }
	const Path& ConfigFolder() const { return m_config; }
	const Path& CacheFolder() const { return m_cache; }
	const Path& LogFolder() const { return m_logs; }

	// The folder that holds the running executable (found from argv0 when the
	// system cannot say). A root that cannot be found or does not exist is
	// reported; the result is returned either way.
	static Path Root(const Path& argv0);

private:
	Path m_root;
	Path m_rdata;
	Path m_data;
	Path m_config;
	Path m_cache;
	Path m_logs;
};

#endif

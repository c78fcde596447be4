#ifndef INCLUDED_PATHS
#define INCLUDED_PATHS

/*
Paths: the real folders of the system, computed from the executable's
location, the command line and the user's environment. Nothing here creates
folders.

	root            the folder that holds the executable
	read-only data  root/data/
	writable data   $XDG_DATA_HOME/orvane/data/   (default ~/.local/share/orvane/data/)
	configuration   $XDG_CONFIG_HOME/orvane/      (default ~/.config/orvane/)
	cache           $XDG_CACHE_HOME/orvane/       (default ~/.cache/orvane/)
	logs            $XDG_STATE_HOME/orvane/logs/  (default ~/.local/state/orvane/logs/)

These are the per-user folders where Linux users, backup tools and packagers
look for a program's files. An XDG variable that is unset, empty or not an
absolute path is ignored, as the XDG base directory rules say; "~" is $HOME,
which must be an absolute path too. A folder that would have to be built from
a missing or unusable HOME is reported ("envHome") and falls back to its
place in the writableRoot layout, never to a path relative to the working
directory.

With the option "writableRoot" everything stays beside the executable:
writable data is the read-only data folder, configuration data/config/,
cache data/cache/ and logs root/logs/.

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

#include "kt/GameSetup/Paths.h"

#include <cerrno>
#include <cstdlib>

#include "kt/GameSetup/CmdLineArgs.h"
#include "lib/debug.h"
#include "lib/status.h"
#include "lib/file/common/wfilesystem.h"
#include "lib/file/file_system.h"
#include "lib/sysdep/sysdep.h"

Paths::Paths(const CmdLineArgs& args)
{
	m_root = Root(args.GetArg0());
	m_rdata = m_root / L"data" / L"";

	bool writableRoot = args.Has("writableRoot");
	const char* envHome = getenv("HOME");
	if (!writableRoot && !envHome)
	{
		debug_warn(L"envHome");
		// Per-user folders must not be built from a missing value: keep
		// everything beside the executable instead.
		writableRoot = true;
	}

	if (writableRoot)
	{
		m_data = m_rdata;
		m_config = m_data / L"config" / L"";
		m_cache = m_data / L"cache" / L"";
		m_logs = m_root / L"logs" / L"";
	}
	else
	{
		const Path home(envHome);
		const Path appData = home / L"Library/Application Support/Orvane/";
		m_data = appData / L"data/";
		m_cache = appData / L"cache/";
		m_config = appData / L"config/";
		m_logs = appData / L"logs/";
	}
}

Path Paths::Root(const Path& argv0)
{
	Path pathname = sys_ExecutablePathname();
	if (pathname.empty())
	{
		errno = 0;
		pathname = wrealpath(argv0);
		if (pathname.empty())
			WARN_IF_ERR(StatusFromErrno());
	}

	if (!FileExists(pathname))
		WARN_IF_ERR(StatusFromErrno());

	// The executable is a file; its data lies beside it, in the folder that
	// holds it, never inside it.
	return pathname.Parent();
}

#include "kt/GameSetup/Paths.h"

#include <cerrno>
#include <cstdlib>

#include "kt/GameSetup/CmdLineArgs.h"
#include "lib/debug.h"
#include "lib/status.h"
#include "lib/file/common/wfilesystem.h"
#include "lib/file/file_system.h"
#include "lib/sysdep/sysdep.h"

namespace
{

// The value of an environment variable when it is an absolute path, else
// empty: the XDG rules ignore relative values, and an empty or relative HOME
// would put the user's files wherever the process happens to be started.
Path AbsoluteFromEnvironment(const char* name)
{
	const char* value = getenv(name);
	if (!value || value[0] != '/')
		return Path();
	return Path(value);
}

// The base of one per-user folder: the XDG variable when usable, else the
// home folder joined with the variable's default; empty when neither is.
Path XdgBase(const char* variable, const Path& home, const wchar_t* homeDefault)
{
	const Path base = AbsoluteFromEnvironment(variable);
	if (!base.empty())
		return base;
	if (home.empty())
		return Path();
	return home / homeDefault;
}

}

Paths::Paths(const CmdLineArgs& args)
{
	m_root = Root(args.GetArg0());
	m_rdata = m_root / L"data" / L"";

	// The writableRoot layout, also the fallback of any folder that has no
	// usable per-user base.
	const Path rootData = m_rdata;
	const Path rootConfig = m_rdata / L"config" / L"";
	const Path rootCache = m_rdata / L"cache" / L"";
	const Path rootLogs = m_root / L"logs" / L"";

	if (args.Has("writableRoot"))
	{
		m_data = rootData;
		m_config = rootConfig;
		m_cache = rootCache;
		m_logs = rootLogs;
		return;
	}

	const Path home = AbsoluteFromEnvironment("HOME");
	bool homeMissing = false;
	auto perUser = [&](const char* variable, const wchar_t* homeDefault, const wchar_t* inside, const Path& fallback) {
		const Path base = XdgBase(variable, home, homeDefault);
		if (base.empty())
		{
			homeMissing = true;
			return fallback;
		}
		return base / L"orvane" / inside;
	};
	m_data = perUser("XDG_DATA_HOME", L".local/share", L"data/", rootData);
	m_config = perUser("XDG_CONFIG_HOME", L".config", L"", rootConfig);
	m_cache = perUser("XDG_CACHE_HOME", L".cache", L"", rootCache);
	m_logs = perUser("XDG_STATE_HOME", L".local/state", L"logs/", rootLogs);
	if (homeMissing)
		debug_warn(L"envHome");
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

// Operating-system glue on Linux.

#include "lib/sysdep/sysdep.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/debug.h"
#include "lib/path.h"
#include "lib/utf8.h"

int sys_vswprintf(wchar_t* buf, size_t maxChars, const wchar_t* fmt, va_list args)
{
	const int ret = vswprintf(buf, maxChars, fmt, args);
	if (ret < 0 && maxChars != 0)
		buf[maxChars - 1] = L'\0';
	return ret;
}

std::wstring sys_WideFromArgv(const char* arg)
{
	return wstring_from_utf8(arg);
}

static Path ComputeExecutablePathname()
{
	char linkTarget[1024];
	const ssize_t length = readlink("/proc/self/exe", linkTarget, sizeof(linkTarget) - 1);
	if (length <= 0)
		return Path();
	linkTarget[length] = '\0';

	char resolved[PATH_MAX];
	if (!realpath(linkTarget, resolved))
		return Path();
	return Path(resolved);
}

const Path& sys_ExecutablePathname()
{
	static const Path pathname = ComputeExecutablePathname();
	return pathname;
}

Status sys_generate_random_bytes(unsigned char* buf, size_t count)
{
	if (count == 0)
		return INFO::OK;

	FILE* f = fopen("/dev/urandom", "rb");
	if (!f)
		WARN_RETURN(ERR::FUNCTION_FAILED);

	while (count)
	{
		const size_t numRead = fread(buf, 1, count, f);
		if (numRead == 0)
		{
			fclose(f);
			WARN_RETURN(ERR::FUNCTION_FAILED);
		}
		buf += numRead;
		count -= numRead;
	}

	fclose(f);
	return INFO::OK;
}

Status sys_open_url(const std::string& url)
{
	// Everything the children need is prepared here: after fork in a threaded
	// process only async-signal-safe calls are allowed.
	static const char failedText[] = "Failed to run 'open' command\n";
	const char* const argv[] = { "xdg-open", url.c_str(), nullptr };

	// The URL goes to the opener as one argument, never through a shell, so
	// that no character in it can change what runs. The intermediate child
	// exits at once and is reaped, so the opener never lingers as a zombie of
	// ours and we do not wait for it.
	const pid_t child = fork();
	if (child == 0)
	{
		const pid_t grandchild = fork();
		if (grandchild == 0)
		{
			execvp(argv[0], const_cast<char* const*>(argv));
			if (write(STDERR_FILENO, failedText, sizeof(failedText) - 1) < 0)
			{
				// nothing more we can do in this child
			}
			_exit(127);
		}
		_exit(grandchild < 0 ? 1 : 0);
	}
	if (child < 0)
	{
		debug_warn(L"Fork failed");
		return ERR::FUNCTION_FAILED;
	}

	int status;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR)
	{
	}
	return INFO::OK;
}

std::wstring sys_get_user_name()
{
	std::string name;
	const char* logname = getenv("LOGNAME");
	if (logname && logname[0] != '\0')
		name = logname;
	else
	{
		char buf[256];
		if (getlogin_r(buf, sizeof(buf)) == 0)
			name = buf;
	}

	std::wstring result;
	for (char c : name)
		result.push_back((wchar_t)(unsigned char)c);
	return result;
}

size_t sys_max_sector_size()
{
	static const size_t pageSize = (size_t)sysconf(_SC_PAGESIZE);
	return pageSize;
}

Status sys_get_proxy_config(const std::wstring& /*url*/, std::wstring& /*proxy*/)
{
	return INFO::SKIPPED;
}

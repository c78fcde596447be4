// Error display, debugger and stack-dump entry points on Linux.

#include "lib/debug.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include "lib/secure_crt.h"
#include "lib/sysdep/sysdep.h"
#include "lib/utf8.h"

// Written as UTF-8 whatever the locale, replacing what cannot be encoded, so
// that an error text is never lost to an encoding failure.
static void PutWide(FILE* stream, const wchar_t* text)
{
	Status err;
	fputs(utf8_from_wstring(text, &err).c_str(), stream);
}

bool sys_StdinIsInteractive()
{
	return isatty(STDIN_FILENO) == 1;
}

bool sys_IsDebuggerPresent()
{
	FILE* f = fopen("/proc/self/status", "r");
	if (!f)
		return false;
	bool traced = false;
	char line[256];
	while (fgets(line, sizeof(line), f))
	{
		if (strncmp(line, "TracerPid:", 10) == 0)
		{
			traced = atoi(line + 10) != 0;
			break;
		}
	}
	fclose(f);
	return traced;
}

void debug_break()
{
	// Without a terminal nobody can have asked for the break, and without a
	// debugger SIGTRAP would only kill an unattended run.
	if (sys_StdinIsInteractive() || sys_IsDebuggerPresent())
		raise(SIGTRAP);
	else
	{
		fputs("debug_break: no terminal and no debugger attached; not raising SIGTRAP\n", stderr);
		fflush(stderr);
	}
}

void udbg_launch_debugger()
{
	const pid_t parent = getpid();
	char pidArg[16];
	snprintf(pidArg, sizeof(pidArg), "--pid=%d", (int)parent);

	const pid_t child = fork();
	if (child == 0)
	{
		execlp("gdb", "gdb", pidArg, (char*)nullptr);
		perror("Debugger launch failed");
		_exit(EXIT_FAILURE);
	}
	else if (child > 0)
	{
		debug_printf(L"Sleeping until debugger attaches.\nPlease wait.\n");
		sleep(3);
	}
	else
		perror("Debugger launch: fork failed");
}

void sys_display_msg(const wchar_t* caption, const wchar_t* msg)
{
	PutWide(stderr, caption);
	fputs(": ", stderr);
	PutWide(stderr, msg);
	fputs("\n", stderr);
	fflush(stderr);
}

// What an unattended run answers: nobody can be asked, a debugger would wait
// for a user, and a trap would end the run.
static ErrorReactionInternal UnattendedReaction(size_t flags, const char* why)
{
	const bool noContinue = (flags & DISPLAY_NO_CONTINUE) != 0;
	printf("(%s: %s)\n", why, noContinue ? "exiting" : "continuing");
	fflush(stdout);
	return noContinue ? REACTION_EXIT : REACTION_CONTINUE;
}

ErrorReactionInternal sys_display_error(const wchar_t* text, size_t flags)
{
	PutWide(stdout, text);
	fputs("\n\n", stdout);
	fflush(stdout);

	const bool manualBreak = (flags & DISPLAY_MANUAL_BREAK) != 0;
	const bool allowSuppress = (flags & DISPLAY_ALLOW_SUPPRESS) != 0;
	const bool noContinue = (flags & DISPLAY_NO_CONTINUE) != 0;

	if (!sys_StdinIsInteractive())
		return UnattendedReaction(flags, "standard input is not a terminal");

	for (;;)
	{
		if (!noContinue)
			printf("(C)ontinue, ");
		if (allowSuppress)
			printf("(S)uppress, ");
		printf("(B)reak, Launch (D)ebugger, or (E)xit?\n");
		fflush(stdout);

		const int c = getchar();
		if (c == EOF)
			return UnattendedReaction(flags, "end of standard input");

		switch (c)
		{
		case 'c':
		case 'C':
			if (!noContinue)
				return REACTION_CONTINUE;
			break;

		case 's':
		case 'S':
			if (allowSuppress)
				return REACTION_SUPPRESS;
			break;

		case 'd':
		case 'D':
			udbg_launch_debugger();
			// then act as for Break
			[[fallthrough]];
		case 'b':
		case 'B':
			if (manualBreak)
				return REACTION_BREAK;
			debug_break();
			return REACTION_CONTINUE;

		case 'e':
		case 'E':
			abort();

		default:
			break;
		}
	}
}

Status sys_StatusDescription(int /*osError*/, wchar_t* /*buf*/, size_t /*maxChars*/)
{
	return -1;
}

Status debug_CaptureContext(void* /*context*/)
{
	return INFO::SKIPPED;
}

Status debug_DumpStack(wchar_t* /*buf*/, size_t /*maxChars*/, void* /*context*/, const wchar_t* /*lastFuncToSkip*/)
{
	return ERR::NOT_SUPPORTED;
}

void* debug_GetCaller(void* /*context*/, const wchar_t* /*lastFuncToSkip*/)
{
	return nullptr;
}

Status debug_ResolveSymbol(void* /*ptr_of_interest*/, wchar_t* /*sym_name*/, wchar_t* /*file*/, int* /*line*/)
{
	return ERR::NOT_SUPPORTED;
}

bool debug_IsPointerBogus(const void* /*p*/)
{
	return false;
}

void debug_SetThreadName(const char* name)
{
	// Linux allows 15 characters plus the terminator.
	char shortName[16];
	strncpy(shortName, name, sizeof(shortName) - 1);
	shortName[sizeof(shortName) - 1] = '\0';
	pthread_setname_np(pthread_self(), shortName);
}

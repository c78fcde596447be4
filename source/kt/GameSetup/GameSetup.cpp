#include "kt/GameSetup/GameSetup.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <stdexcept>

#include "kt/CLogger.h"
#include "kt/CStr.h"
#include "kt/ThreadUtil.h"
#include "lib/debug.h"
#include "lib/timer.h"

namespace
{

// The locale environment variables, in the order they are shown.
const char* const LocaleEnvVars[] = {
	"LC_ALL", "LC_COLLATE", "LC_CTYPE", "LC_MONETARY",
	"LC_NUMERIC", "LC_TIME", "LC_MESSAGES", "LANG"
};

void FixLocales()
{
	// Wide formatting of narrow text and character classification both read
	// LC_CTYPE; "C.UTF-8" is this platform's name for a plain UTF-8 locale.
	setlocale(LC_CTYPE, "C.UTF-8");

	try
	{
		// The C++ library throws here on a locale it does not know, and so
		// would every later stream that asks for the user's locale.
		std::locale userLocale("");
		(void)userLocale;
	}
	catch (std::runtime_error&)
	{
		LOGWARNING(L"Invalid locale settings");

		for (const char* var : LocaleEnvVars)
		{
			// A value need not be UTF-8, and one bad byte would drop the line.
			if (const char* value = getenv(var))
				LOGWARNING(L"  %hs=\"%ls\"", var, CStr8(value).FromUTF8().c_str());
			else
				LOGWARNING(L"  %hs=\"(unset)\"", var);
		}

		if (setenv("LC_ALL", std::locale::classic().name().c_str(), 1))
			debug_warn(L"Invalid locale settings, and unable to set LC_ALL env variable.");
		else
			LOGWARNING(L"Setting LC_ALL env variable to: %hs", getenv("LC_ALL"));
	}
}

}

void EarlyInit()
{
	ThreadUtil::SetMainThread();
	debug_SetThreadName("main");

	debug_filter_add(L"TIMER");

	timer_LatchStartTime();

	FixLocales();

	srand((unsigned)time(NULL));
}

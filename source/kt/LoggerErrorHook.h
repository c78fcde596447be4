#ifndef INCLUDED_KT_LOGGERERRORHOOK
#define INCLUDED_KT_LOGGERERRORHOOK

// Receives the text of each error that g_Logger's CLogger writes (without the
// "ERROR: " prefix), from whichever thread logged it, with the logger's mutex
// held, so it must not log. The editor installs it so that its window is
// shown every error, however many lines follow it (null removes it).
typedef void (*LoggerErrorHook)(const wchar_t* message);
void SetLoggerErrorHook(LoggerErrorHook hook);

#endif // INCLUDED_KT_LOGGERERRORHOOK

#ifndef INCLUDED_GAMESETUP
#define INCLUDED_GAMESETUP

// The first step of the process, before anything else runs on the main
// thread: records it as the main thread (named "main"), lets the "TIMER" debug
// output through, latches the timer, makes the locale usable (character type
// UTF-8; a locale environment the C++ library rejects is replaced by the
// classic locale, with warnings) and seeds rand() with the time.
void EarlyInit();

#endif

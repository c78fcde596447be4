#ifndef INCLUDED_PRINTABLE_PATH
#define INCLUDED_PRINTABLE_PATH

// A form of a path that the wide printf functions can always print ("%ls"):
// characters that are no valid code point (such as the negative characters
// that bytes 0x80..0xFF of an OS name become) and control characters are
// written as \xNN, so a debug message about such a name cannot fail as a whole.

#include "lib/path.h"

#include <string>

std::wstring PrintablePath(const Path& path);

#endif

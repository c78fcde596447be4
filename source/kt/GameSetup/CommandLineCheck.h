#ifndef INCLUDED_COMMANDLINECHECK
#define INCLUDED_COMMANDLINECHECK

// What the executable checks of its command line before any role starts: an
// option that no role reads is named to the user (a typo would otherwise be
// passed over in silence), a value that cannot be taken is named with what
// is done instead, and a mod asked for with "-mod" must exist.

#include <string>
#include <vector>

#include "kt/CStr.h"
#include "lib/path.h"

class CmdLineArgs;

// Whether some role, or the start-up shell ("d"), reads the option of that
// name (without its leading "-").
bool IsKnownOption(const CStr& name);

// The names of the options given that no role reads, in argument order, each
// once.
std::vector<CStr> UnknownOptions(const CmdLineArgs& args);

// The first "-mod" value whose folder exists below none of the given folders
// (each one that holds mods, such as "data/mods/"); false when every mod is
// found. An empty name is never found.
bool FindMissingMod(const CmdLineArgs& args, const std::vector<Path>& modsFolders, CStr& missing);

// The options whose values the roles cannot take, one line each in argument
// order (without the program's name), each saying what is done instead: a
// window size, gamma, seed or map size that is no number, a "-conf" that is no key:value or
// gives a switch of the configuration a value that is neither on nor off.
// The roles ignore each such value (IsUsableConfSetting, IsWholeNumber).
std::vector<std::string> OptionValueProblems(const CmdLineArgs& args);

// Whether the "-conf" value is key:value with a value its key can hold (a
// switch such as "shadows" takes true, false, on, off, yes, no, 1 or 0).
bool IsUsableConfSetting(const CStr& setting);

// Whether the text is a whole number of decimal digits that fits 32 bits.
bool IsWholeNumber(const CStr& text);

#endif // INCLUDED_COMMANDLINECHECK

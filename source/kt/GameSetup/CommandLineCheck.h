#ifndef INCLUDED_COMMANDLINECHECK
#define INCLUDED_COMMANDLINECHECK

// What the executable checks of its command line before any role starts: an
// option that no role reads is named to the user (a typo would otherwise be
// passed over in silence), and a mod asked for with "-mod" must exist.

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

#endif // INCLUDED_COMMANDLINECHECK

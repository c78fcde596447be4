#ifndef INCLUDED_CMDLINEARGS
#define INCLUDED_CMDLINEARGS

/*
CmdLineArgs: the argument vector as an ordered list of options, each a name
with an optional value, plus the program path (argv[0]).

"-name" gives the option name with an empty value, "-name=value" splits at the
first "=" (later ones belong to the value). Arguments that do not start with
"-" are ignored; nothing else is interpreted ("--x" is the option "-x", a lone
"-" the option with an empty name). Duplicates are kept in argument order.
Names compare exactly (case-sensitive). Nothing fails: absent options read as
false, the empty string or an empty list.
*/

#include <utility>
#include <vector>

#include "kt/CStr.h"
#include "lib/path.h"

class CmdLineArgs
{
public:
	CmdLineArgs() {}
	CmdLineArgs(int argc, const char* const* argv);

	// Whether any option has exactly this name.
	bool Has(const char* name) const;
	// The value of the first option with this name; empty when there is none
	// or when it was given without "=".
	CStr Get(const char* name) const;
	// The values of every option with this name, in argument order.
	std::vector<CStr> GetMultiple(const char* name) const;
	// The names of every option, in argument order (duplicates kept).
	std::vector<CStr> GetNames() const;
	// argv[0] as a path; empty when there were no arguments.
	Path GetArg0() const;

private:
	typedef std::vector<std::pair<CStr, CStr> > ArgsT;
	ArgsT m_Args;
	Path m_Arg0;
};

#endif

/*
 * Splits the argument vector once, in the constructor, into the program path and an ordered list
 * of name and value pairs that the lookups then scan from the front.
 */
#include "kt/GameSetup/CmdLineArgs.h"

#include <cstring>

CmdLineArgs::CmdLineArgs(int argc, const char* const* argv)
{
	if (argc >= 1)
		m_Arg0 = Path(argv[0]);

	for (int i = 1; i < argc; ++i)
	{
		const char* arg = argv[i];
		if (arg[0] != '-')
			continue;

		const char* name = arg + 1;
		const char* eq = strchr(name, '=');
		// For "-conf=a=b" eq points at the first "=", so the name is "conf" and the value "a=b".
		// Without any "=" the value is stored empty, so Has tells a bare option from an absent one
		// where Get cannot.
		if (eq)
			m_Args.emplace_back(CStr(std::string(name, eq)), CStr(eq + 1));
		else
			m_Args.emplace_back(CStr(name), CStr());
	}
}

bool CmdLineArgs::Has(const char* name) const
{
	for (const auto& arg : m_Args)
		if (arg.first == name)
			return true;
	return false;
}

CStr CmdLineArgs::Get(const char* name) const
{
	for (const auto& arg : m_Args)
		if (arg.first == name)
			return arg.second;
	return CStr();
}

std::vector<CStr> CmdLineArgs::GetMultiple(const char* name) const
{
	std::vector<CStr> values;
	for (const auto& arg : m_Args)
		if (arg.first == name)
			values.push_back(arg.second);
	return values;
}

std::vector<CStr> CmdLineArgs::GetNames() const
{
	std::vector<CStr> names;
	for (const auto& arg : m_Args)
		names.push_back(arg.first);
	return names;
}

Path CmdLineArgs::GetArg0() const
{
	return m_Arg0;
}

#include "kt/GameSetup/CommandLineCheck.h"

#include <algorithm>

#include "kt/GameSetup/CmdLineArgs.h"
#include "lib/file/file_system.h"

namespace
{

// Every option a role reads; the README describes each of them.
const char* const KNOWN_OPTIONS[] = {
	// The roles.
	"editor", "replay", "archivebuild", "archivebuild-output", "dumpSchema",
	// Folders and mods.
	"mod", "onlyPublicFiles", "writableRoot",
	// Configuration.
	"conf", "g", "profile", "quickstart", "nosound", "shadows", "vsync", "xres", "yres",
	// Starting a game straight away.
	"autostart", "autostart-random", "autostart-size", "autostart-players", "autostart-ai",
	"autostart-playername", "autostart-host", "autostart-client", "autostart-ip", "autostart-port",
	// The start-up shell's "stay in the background", passed through.
	"d",
};

}

bool IsKnownOption(const CStr& name)
{
	for (const char* known : KNOWN_OPTIONS)
		if (name == known)
			return true;
	return false;
}

std::vector<CStr> UnknownOptions(const CmdLineArgs& args)
{
	std::vector<CStr> unknown;
	for (const CStr& name : args.GetNames())
		if (!IsKnownOption(name) && std::find(unknown.begin(), unknown.end(), name) == unknown.end())
			unknown.push_back(name);
	return unknown;
}

bool FindMissingMod(const CmdLineArgs& args, const std::vector<Path>& modsFolders, CStr& missing)
{
	for (const CStr& mod : args.GetMultiple("mod"))
	{
		bool found = false;
		if (!mod.empty())
			for (const Path& folder : modsFolders)
				found = found || DirectoryExists(folder / Path(mod.FromUTF8()) / L"");
		if (!found)
		{
			missing = mod;
			return true;
		}
	}
	return false;
}

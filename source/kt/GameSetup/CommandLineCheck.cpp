/*
 * Compares the parsed options with fixed tables and text rules and hands the findings back as
 * return values; nothing is printed or changed here. Names are checked by UnknownOptions, mod
 * folders by FindMissingMod and values by OptionValueProblems. IsUsableConfSetting and
 * IsWholeNumber are also what CONFIG_Init uses to decide which values it takes, so a change to
 * either alters both the message and the effect.
 */
#include "kt/GameSetup/CommandLineCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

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
	// The search through the names already collected keeps the first occurrence only: "-foo -bar
	// -foo" gives "foo", "bar".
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
		// An empty name is left as not found without a lookup, since it would leave only the mods
		// folder itself to look for. Once a folder has matched, the || skips the remaining
		// lookups.
		if (!mod.empty())
			for (const Path& folder : modsFolders)
				found = found || DirectoryExists(folder / Path(mod.FromUTF8()) / L"");
		if (!found)
		{
			// The output is written only when true is returned; otherwise the caller's string
			// keeps its old content.
			missing = mod;
			return true;
		}
	}
	return false;
}

namespace
{

// The configuration's switches: a value other than these leaves the switch
// as it was, so the option that gives one is refused.
const char* const SWITCH_KEYS[] = {
	"vsync", "nos3tc", "noautomipmap", "novbo", "shadows", "shadowpcf", "fancywater", "windowed", "joystick.enable",
};

bool IsSwitchKey(const CStr& key)
{
	for (const char* name : SWITCH_KEYS)
		if (key == name)
			return true;
	return false;
}

bool IsSwitchValue(const CStr& value)
{
	for (const char* text : { "true", "false", "on", "off", "yes", "no", "1", "0" })
		if (value == text)
			return true;
	return false;
}

// The whole text must be consumed, so "1.5" passes and "1.5x" does not. errno is cleared first
// because strtod leaves it alone on success, and an old error would then refuse a good number;
// "1e999" is refused as out of range.
bool IsNumber(const CStr& text)
{
	if (text.empty())
		return false;
	const char* begin = text.c_str();
	char* end = nullptr;
	errno = 0;
	(void)strtod(begin, &end);
	return errno == 0 && end == begin + text.length();
}

}

bool IsWholeNumber(const CStr& text)
{
	// The largest 32-bit value, 4294967295, has ten digits, so the length limit also keeps
	// strtoull far from overflowing. "4294967296" passes the limit and fails the comparison below;
	// eleven digits are refused even when they are leading zeros.
	if (text.empty() || text.length() > 10)
		return false;
	for (char c : text)
		if (c < '0' || c > '9')
			return false;
	return strtoull(text.c_str(), nullptr, 10) <= 0xFFFFFFFFull;
}

bool IsUsableConfSetting(const CStr& setting)
{
	const size_t colon = setting.find(':');
	if (colon == CStr::npos || colon == 0)
		return false;
	// Only the first colon splits. "shadows:on" passes, "shadows:2" fails, and a key that is no
	// switch takes any value, even an empty one.
	return !IsSwitchKey(setting.substr(0, colon)) || IsSwitchValue(setting.substr(colon + 1));
}

std::vector<std::string> OptionValueProblems(const CmdLineArgs& args)
{
	std::vector<std::string> problems;
	const auto option = [&](const char* name) { return "-" + std::string(name) + "=" + std::string(args.Get(name)); };

	for (const CStr& setting : args.GetMultiple("conf"))
	{
		const std::string given = "-conf=" + std::string(setting);
		const size_t colon = setting.find(':');
		if (colon == CStr::npos || colon == 0)
			problems.push_back(given + " is ignored: the option is -conf=<key>:<value>");
		else if (!IsUsableConfSetting(setting))
			problems.push_back(given + " is ignored: \"" + std::string(setting.substr(0, colon)) +
				"\" is a switch, true or false");
	}

	for (const char* name : { "xres", "yres" })
		if (args.Has(name) && !IsWholeNumber(args.Get(name)))
			problems.push_back(option(name) + " is ignored: a size is a number of pixels");

	if (args.Has("g") && !IsNumber(args.Get("g")))
		problems.push_back(option("g") + " is ignored: the gamma is a number (1 leaves the display as it is)");

	if (args.Has("autostart-random"))
	{
		const CStr seed = args.Get("autostart-random");
		// A bare "-autostart-random" reads as an empty value and is accepted, unlike a bare
		// "-xres" or "-autostart-size", which is reported.
		if (!seed.empty() && seed != "-1" && !IsWholeNumber(seed))
			problems.push_back(option("autostart-random") + " is no seed (a number, or -1 for a seed of chance): the map is made with seed 0");
	}
	if (args.Has("autostart-size") && !IsWholeNumber(args.Get("autostart-size")))
		problems.push_back(option("autostart-size") + " is ignored: a map's size is a number of tiles");
	return problems;
}

/*
 * Builds the configuration database from the files and the command line, then copies settings into
 * the start-up globals. The order carries the meaning: the files are loaded first, the "-conf"
 * settings are entered next, the options with a key of their own after them, and LoadGlobals runs
 * last, once everything is in place. The gamma, quickstart and audio globals bypass the database
 * and are set straight from the options.
 */
#include "kt/GameSetup/Config.h"

#include <cstdio>
#include <cstdlib>

#include "kt/CLogger.h"
#include "kt/ConfigDB.h"
#include "kt/Filesystem.h"
#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/CommandLineCheck.h"
#include "kt/GameSetup/GameSetup.h"
#include "lib/debug.h"
#include "lib/res/sound/snd_mgr.h"
#include "lib/timer.h"
#include "scripting/Console.h"

bool g_VSync = false;
bool g_NoGLS3TC = false;
bool g_NoGLAutoMipmap = false;
bool g_NoGLVBO = false;
bool g_Shadows = false;
bool g_ShadowPCF = false;
bool g_FancyWater = false;
CStr g_RenderPath = "default";
float g_LodBias = 0.0f;
float g_Gamma = 1.0f;
bool g_Quickstart = false;
bool g_DisableAudio = false;

namespace
{

CConfigValue* UserValue(const char* key)
{
	return CConfigDB::GetSingleton().GetValue(CFG_USER, key);
}

void SetCommandLineValue(const CStr& key, const CStr& value)
{
	if (CConfigValue* configValue = CConfigDB::GetSingleton().CreateValue(CFG_COMMANDLINE, key))
		configValue->m_String = value;
}

// A key without a value leaves its global at the initial value above, so those initialisers are
// the defaults of last resort.
void LoadGlobals()
{
	const struct
	{
		const char* key;
		bool* global;
	} flags[] = {
		{ "vsync", &g_VSync },
		{ "nos3tc", &g_NoGLS3TC },
		{ "noautomipmap", &g_NoGLAutoMipmap },
		{ "novbo", &g_NoGLVBO },
		{ "shadows", &g_Shadows },
		{ "shadowpcf", &g_ShadowPCF },
		{ "fancywater", &g_FancyWater },
	};
	for (const auto& flag : flags)
		if (const CConfigValue* value = UserValue(flag.key))
			value->GetBool(*flag.global);

	if (const CConfigValue* value = UserValue("renderpath"))
		value->GetString(g_RenderPath);
	if (const CConfigValue* value = UserValue("lodbias"))
		value->GetFloat(g_LodBias);

	// The negative start value marks "not configured": a missing, unreadable or negative gain
	// leaves the sound manager's own master gain alone, while 0 is passed on.
	float gain = -1.0f;
	if (const CConfigValue* value = UserValue("sound.mastergain"))
		value->GetFloat(gain);
	if (gain >= 0.0f)
	{
		const Status ret = snd_set_master_gain(gain);
		if (ret < 0)
			DEBUG_WARN_ERR(ret);
	}
}

}

void CONFIG_Init(const CmdLineArgs& args)
{
	ScopeTimer timer(L"CONFIG_Init");

	// Not deleted here. The helpers above reach the database through CConfigDB::GetSingleton, so
	// it has to exist before any of them runs.
	CConfigDB* const db = new CConfigDB;

	const struct
	{
		EConfigNamespace ns;
		const wchar_t* file;
	} files[] = {
		{ CFG_DEFAULT, L"config/default.cfg" },
		{ CFG_SYSTEM, L"config/local.cfg" },
		{ CFG_USER, L"config/user.cfg" },
	};
	// Only the configuration folders may fill these namespaces: a file that
	// the VFS finds in a mod instead (none of the configuration folders has
	// it) would let any downloaded mod set any key.
	const size_t configPriority = ConfigMountPriority(args);
	for (const auto& file : files)
	{
		// The path is registered even when the file is then skipped, so the namespace still knows
		// its file. A failed priority lookup does not skip the file, and a priority equal to that
		// of the configuration folders counts as theirs.
		db->SetConfigFile(file.ns, file.file);
		size_t priority = 0;
		if (g_VFS && g_VFS->GetFilePriority(file.file, &priority) == INFO::OK && priority < configPriority)
		{
			LOGWARNING(L"Ignoring %ls of a mod: configuration files are read only from the configuration folders", file.file);
			continue;
		}
		db->Reload(file.ns);
	}
	db->SetConfigFile(CFG_MOD, L"config/mod.cfg");

	// What the command line cannot give is left out (the start said so).
	for (const CStr& setting : args.GetMultiple("conf"))
	{
		const size_t colon = setting.find(':');
		// The check has to come before colon is used: without a colon, npos + 1 wraps to 0 and the
		// whole text would become the value. "xres:800" is entered as key "xres" with value "800".
		if (IsUsableConfSetting(setting))
			SetCommandLineValue(setting.substr(0, colon), setting.substr(colon + 1));
	}

	if (args.Has("g"))
	{
		g_Gamma = (float)atof(args.Get("g").c_str());
		// atof gives 0 for text that does not begin with a number, so "-g=abc" and "-g=0" both end
		// at 1.0.
		if (g_Gamma == 0.0f)
			g_Gamma = 1.0f;
	}

	if (args.Has("profile"))
		SetCommandLineValue("profile", args.Get("profile"));

	if (args.Has("quickstart"))
	{
		g_Quickstart = true;
		g_DisableAudio = true;
	}

	if (args.Has("nosound"))
		g_DisableAudio = true;

	if (args.Has("shadows"))
		SetCommandLineValue("shadows", "true");

	for (const char* size : { "xres", "yres" })
		if (args.Has(size) && IsWholeNumber(args.Get(size)))
			SetCommandLineValue(size, args.Get(size));
	// One size alone is taken only with the other one configured: a window
	// without a height (or width) gets the default size.
	const bool xres = args.Has("xres"), yres = args.Has("yres");
	// With "-xres=1024" alone, other stays 0 unless "yres" is configured as an integer, and
	// anything not above 0 brings the message. This step only reports; the value entered above
	// stays in the database.
	if (xres != yres && IsWholeNumber(args.Get(xres ? "xres" : "yres")))
	{
		int other = 0;
		if (const CConfigValue* value = UserValue(xres ? "yres" : "xres"))
			value->GetInt(other);
		if (other <= 0)
			fprintf(stderr, "velmora: -%s=%s is ignored without -%s=: the window's size takes both\n", xres ? "xres" : "yres",
				args.Get(xres ? "xres" : "yres").c_str(), xres ? "yres" : "xres");
	}

	if (args.Has("vsync"))
		SetCommandLineValue("vsync", "true");

	int historySize = 200;
	if (const CConfigValue* value = UserValue("console.history.size"))
		value->GetInt(historySize);
	if (g_Console)
		g_Console->UseHistoryFile(L"config/console.txt", historySize);

	LoadGlobals();
}

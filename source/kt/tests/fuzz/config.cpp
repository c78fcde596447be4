// Configuration files as a start reads them, then every value through the
// typed getters and a write back.

#include "kt/ConfigDB.h"
#include "kt/Filesystem.h"
#include "kt/CLogger.h"
#include "lib/tests/fuzz/FuzzSupport.h"

namespace
{
std::string g_Folder;


// Files written by the configuration writer, and a hand-made one with the
// forms the reader accepts (comments, lists, negative values).
void WriteSeeds()
{
	g_VFS = CreateVfs(1024 * 1024);
	if (g_VFS->Mount(L"config/", Path(g_Folder)) != INFO::OK)
		abort();
	{
		CConfigDB db;
		db.CreateValue(CFG_USER, "xres")->m_String = "1024";
		db.CreateValue(CFG_USER, "sound.mastergain")->m_String = "0.5";
		db.CreateValue(CFG_USER, "windowed")->m_String = "true";
		db.CreateValue(CFG_USER, "playername")->m_String = "a name, with spaces";
		db.WriteFile(CFG_USER, L"config/written.cfg");
	}
	g_VFS.reset();
	std::ifstream in(g_Folder + "written.cfg", std::ios::binary);
	fuzz_WriteSeed("written.cfg", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
	fuzz_WriteSeed("forms.cfg", "; a comment\nxres = 1024\nlist = \"a\", \"b\", -3\nneg = -12.5 ; trailing\n\nempty = \"\"\r\n");
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	g_Folder = fuzz_TempFolder() + "/";
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// The main loop trims the on-screen log each frame; here each input does.
	g_Logger->CleanupRenderQueue();
	fuzz_WriteFile(g_Folder + "user.cfg", data, size);
	g_VFS = CreateVfs(4 * 1024 * 1024);
	if (g_VFS->Mount(L"config/", Path(g_Folder)) != INFO::OK)
		abort();
	{
		CConfigDB db;
		db.SetConfigFile(CFG_USER, L"config/user.cfg");
		db.Reload(CFG_USER);
		for (const auto& entry : db.GetValuesWithPrefix(CFG_USER, ""))
		{
			for (const CConfigValue& value : entry.second)
			{
				int i;
				unsigned int u;
				float f;
				double d;
				bool b;
				(void)value.GetInt(i);
				(void)value.GetUnsignedInt(u);
				(void)value.GetFloat(f);
				(void)value.GetDouble(d);
				(void)value.GetBool(b);
			}
		}
		db.WriteFile(CFG_USER, L"config/out.cfg");
	}
	g_VFS.reset();
	return 0;
}

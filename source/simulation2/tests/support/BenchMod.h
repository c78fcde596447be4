#ifndef INCLUDED_BENCHMOD
#define INCLUDED_BENCHMOD

// The set-up of the simulation benchmarks that build worlds from the sample
// mod: the script engine and XML parser started, the mod beside the sources
// mounted as the VFS with a cache folder of the run's own (never the mod's),
// and all of it undone when the object goes. Ok() says whether it worked
// (the reason is printed when it did not).

#include <cstdio>
#include <stdlib.h>
#include <string>

#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/file/file_system.h"
#include "lib/file/vfs/vfs.h"
#include "lib/path.h"
#include "scriptinterface/ScriptEngine.h"

class BenchMod
{
public:
	BenchMod()
	{
		ScriptInterface::StartUp();
		CZezodoziz::Startup();
		m_CacheMade = mkdtemp(m_CacheDir) != nullptr;
		if (!m_CacheMade)
		{
			fprintf(stderr, "cannot make a cache folder\n");
			return;
		}
		g_VFS = CreateVfs(64 * 1024 * 1024);
		m_Ok = g_VFS->Mount(L"", Path(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/")) == INFO::OK &&
			g_VFS->Mount(L"cache/", Path(std::string(m_CacheDir) + "/"), 0, 1) == INFO::OK;
		if (!m_Ok)
			fprintf(stderr, "cannot mount the sample mod\n");
	}

	~BenchMod()
	{
		g_VFS.reset();
		CZezodoziz::Terminate();
		if (m_CacheMade)
			DeleteDirectory(Path(std::string(m_CacheDir)));
		ScriptInterface::ShutDown();
	}

	BenchMod(const BenchMod&) = delete;
	BenchMod& operator=(const BenchMod&) = delete;

	bool Ok() const { return m_Ok; }

private:
	char m_CacheDir[32] = "/tmp/bench_simulation2_XXXXXX";
	bool m_CacheMade = false;
	bool m_Ok = false;
};

#endif // INCLUDED_BENCHMOD

#include "graphics/MapGenerator.h"

#include <boost/random/linear_congruential.hpp>
#include <pthread.h>
#include <set>
#include <vector>

#include "graphics/MapReader.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/ThreadUtil.h"
#include "lib/debug.h"
#include "lib/file/vfs/vfs_util.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
// The map scripts build whole maps in memory: six times the other runtimes.
const int RMS_RUNTIME_SIZE = 0x6000000;

// The files of the folder matching the filter; false with the error logged
// (errorFormat takes the folder and the error's description).
bool ListFiles(const Path& folder, const wchar_t* filter, const wchar_t* errorFormat, std::vector<Path>& pathnames)
{
	const Status ret = vfs::GetPathnames(g_VFS, folder, filter, pathnames);
	if (ret == INFO::OK)
		return true;
	wchar_t description[200];
	LOGERROR(errorFormat, folder.string().c_str(), StatusDescription(ret, description, ARRAY_SIZE(description)));
	return false;
}
}

class CMapGeneratorWorker
{
public:
	CMapGeneratorWorker() : m_Progress(-1), m_ScriptInterface(nullptr), m_Started(false) {}

	~CMapGeneratorWorker()
	{
		if (m_Started)
			pthread_join(m_Thread, nullptr);
	}

	CMapGeneratorWorker(const CMapGeneratorWorker&) = delete;
	CMapGeneratorWorker& operator=(const CMapGeneratorWorker&) = delete;

	void Initialize(const Path& scriptFile, const std::string& settings)
	{
		CScopeLock lock(m_Mutex);
		m_Progress = 1;
		m_ScriptPath = scriptFile;
		m_Settings = settings;
		const int ret = pthread_create(&m_Thread, nullptr, &RunThread, this);
		ENSURE(ret == 0);
		m_Started = ret == 0;
		if (!m_Started)
			m_Progress = -1;
	}

	int GetProgress()
	{
		CScopeLock lock(m_Mutex);
		return m_Progress;
	}

	std::shared_ptr<ScriptInterface::StructuredClone> GetResults()
	{
		CScopeLock lock(m_Mutex);
		return m_MapData;
	}

private:
	static void* RunThread(void* data)
	{
		debug_SetThreadName("MapGenerator");
		CMapGeneratorWorker* self = static_cast<CMapGeneratorWorker*>(data);

		std::shared_ptr<ScriptRuntime> runtime = ScriptInterface::CreateRuntime(RMS_RUNTIME_SIZE);
		self->m_ScriptInterface = new ScriptInterface("RMS", "MapGenerator", runtime);

		const bool ok = self->Run();
		{
			CScopeLock lock(self->m_Mutex);
			if (!ok || self->m_Progress > 0)
				self->m_Progress = -1;
		}

		// Every value of the worker's context goes on this thread.
		delete self->m_ScriptInterface;
		self->m_ScriptInterface = nullptr;
		runtime.reset();
		return nullptr;
	}

	bool Run()
	{
		ScriptInterface& scriptInterface = *m_ScriptInterface;
		scriptInterface.SetCallbackData(this);
		scriptInterface.ReplaceNondeterministicFunctions(m_MapGenRNG);

		scriptInterface.RegisterNative<&CMapGeneratorWorker::LoadLibrary>("LoadLibrary");
		scriptInterface.RegisterNative<&CMapGeneratorWorker::ExportMap>("ExportMap");
		scriptInterface.RegisterNative<&CMapGeneratorWorker::SetProgress>("SetProgress");
		scriptInterface.RegisterNative<&CMapGeneratorWorker::MaybeGC>("MaybeGC");
		scriptInterface.RegisterNative<&CMapGeneratorWorker::GetCivData>("GetCivData");

		ScriptInterface::Request rq(scriptInterface);
		CScriptValRooted settings = scriptInterface.ParseJSON(m_Settings);
		if (settings.uninitialised() || settings.undefined())
		{
			LOGERROR(L"CMapGeneratorWorker::Run: Failed to parse settings");
			return false;
		}

		u32 seed;
		if (!scriptInterface.HasProperty(settings.get(), "Seed") || !scriptInterface.GetProperty(settings.get(), "Seed", seed))
		{
			LOGWARNING(L"CMapGeneratorWorker::Run: No seed value specified - using 0");
			seed = 0;
		}
		// rand48 takes the seed into the high 32 bits of its state, below them 0x330E.
		m_MapGenRNG.seed((boost::int32_t)seed);

		if (!scriptInterface.SetGlobal("g_MapSettings", settings))
		{
			LOGERROR(L"CMapGeneratorWorker::Run: Failed to define g_MapSettings");
			return false;
		}

		LOGMESSAGE(L"Loading RMS '%ls'", m_ScriptPath.string().c_str());
		if (!scriptInterface.LoadGlobalScriptFile(m_ScriptPath))
		{
			LOGERROR(L"CMapGeneratorWorker::Run: Failed to load RMS '%ls'", m_ScriptPath.string().c_str());
			return false;
		}
		return true;
	}

public:
	// The "RMS" functions; cbdata is the worker.
	static CMapGeneratorWorker& Self(void* cbdata)
	{
		return *static_cast<CMapGeneratorWorker*>(cbdata);
	}

	static bool LoadLibrary(void* cbdata, std::wstring name)
	{
		CMapGeneratorWorker& self = Self(cbdata);
		if (self.m_LoadedLibraries.count(name))
			return true;
		self.m_LoadedLibraries.insert(name);

		// The name comes from the map script, which comes from the game's
		// settings (in network games from the host): it must stay below the
		// random maps' folder.
		if (name.empty() || !IsSafeMapName(name))
		{
			LOGERROR(L"CMapGeneratorWorker::LoadScripts: the library name '%ls' reaches outside maps/random/", name.c_str());
			return false;
		}
		const Path folder = Path(L"maps/random/") / Path(name) / Path(L"");
		std::vector<Path> pathnames;
		if (!ListFiles(folder, L"*.js", L"CMapGeneratorWorker::LoadScripts: Error reading scripts in directory '%ls': %ls", pathnames))
			return false;
		for (const Path& path : pathnames)
		{
			LOGMESSAGE(L"Loading map generator script '%ls'", path.string().c_str());
			if (!self.m_ScriptInterface->LoadGlobalScriptFile(path))
			{
				LOGERROR(L"CMapGeneratorWorker::LoadScripts: Failed to load script '%ls'", path.string().c_str());
				return false;
			}
		}
		return true;
	}

	static void ExportMap(void* cbdata, CScriptValRooted data)
	{
		CMapGeneratorWorker& self = Self(cbdata);
		// Written inside the lock: the main thread never sees progress 0
		// without the data.
		CScopeLock lock(self.m_Mutex);
		self.m_MapData = self.m_ScriptInterface->WriteStructuredClone(data.get());
		self.m_Progress = 0;
	}

	static void SetProgress(void* cbdata, int progress)
	{
		CMapGeneratorWorker& self = Self(cbdata);
		// 0 means "the data is there" and only the export may say it; a
		// negative value would read as a failure. Above 100 the loader would
		// take the task as finished before the data exists.
		if (progress < 1)
			progress = 1;
		else if (progress > 100)
			progress = 100;
		CScopeLock lock(self.m_Mutex);
		if (self.m_Progress != 0)
			self.m_Progress = progress;
	}

	static void MaybeGC(void* cbdata)
	{
		Self(cbdata).m_ScriptInterface->MaybeGC();
	}

	static std::vector<std::string> GetCivData(void* /*cbdata*/)
	{
		std::vector<std::string> data;
		const Path folder(L"civs/");
		std::vector<Path> pathnames;
		if (!ListFiles(folder, L"*.json", L"CMapGeneratorWorker::GetCivData: Error reading directory '%ls': %ls", pathnames))
			return data;
		for (const Path& path : pathnames)
		{
			CVFSFile file;
			const KTRETURN loaded = file.Load(g_VFS, path);
			if (loaded != KTRETURN_OK)
			{
				LOGERROR(L"CMapGeneratorWorker::GetCivData: Failed to load file '%ls': %hs", path.string().c_str(), GetErrorString(loaded));
				continue;
			}
			data.push_back(file.GetAsString());
		}
		return data;
	}

private:
	std::set<std::wstring> m_LoadedLibraries;
	std::shared_ptr<ScriptInterface::StructuredClone> m_MapData;
	int m_Progress;
	ScriptInterface* m_ScriptInterface;
	Path m_ScriptPath;
	std::string m_Settings;
	pthread_t m_Thread;
	bool m_Started;
	boost::random::rand48 m_MapGenRNG;
	CMutex m_Mutex;
};

CMapGenerator::CMapGenerator() : m_Worker(new CMapGeneratorWorker())
{
}

CMapGenerator::~CMapGenerator() = default;

void CMapGenerator::GenerateMap(const Path& scriptFile, const std::string& settings)
{
	m_Worker->Initialize(scriptFile, settings);
}

int CMapGenerator::GetProgress()
{
	return m_Worker->GetProgress();
}

std::shared_ptr<ScriptInterface::StructuredClone> CMapGenerator::GetResults()
{
	return m_Worker->GetResults();
}

/*
 * Supplies model and animation files in the engine's own formats, converting COLLADA sources when
 * needed. GetLoadableFilename derives a cache name from the source's size and time and returns an
 * existing cache file at once; otherwise the implementation class loads the conversion library,
 * collects its output in a buffer and writes the cache file. The library is loaded at the first
 * conversion and kept until the manager is destroyed. It reports back through C callbacks whose
 * cookies point to members of the implementation.
 */
#include "graphics/ColladaManager.h"

#include <string>

#include "kt/CLogger.h"
#include "kt/CStr.h"
#include "kt/DllLoader.h"
#include "kt/Filesystem.h"
#include "lib/byte_order.h"
#include "lib/debug.h"
#include "lib/file/common/wfilesystem.h"
#include "lib/file/io/write_buffer.h"
#include "lib/fnv_hash.h"
#include "lib/utf8.h"

namespace Collada
{
	// These signatures cross the library boundary and must match the library's own declarations.
	typedef void (*LogFn)(void* cookie, int severity, const char* text);
	typedef void (*OutputFn)(void* cookie, const char* data, unsigned int length);
}

namespace
{

const wchar_t SKELETONS[] = L"art/skeletons/skeletons.xml";

// The cookie is the path of the file being processed, or null for no name. Severity 0 is a
// message, 1 a warning and everything else an error.
void ColladaLog(void* cookie, int severity, const char* text)
{
	const Path* path = static_cast<const Path*>(cookie);
	const std::wstring name = path ? path->string() : std::wstring();
	if (severity == 0)
		LOGMESSAGE(L"%ls: %hs", name.c_str(), text);
	else if (severity == 1)
		LOGWARNING(L"%ls: %hs", name.c_str(), text);
	else
		LOGERROR(L"%ls: %hs", name.c_str(), text);
}

void ColladaOutput(void* cookie, const char* data, unsigned int length)
{
	// Appending lets the library deliver its output in one piece or several.
	static_cast<WriteBuffer*>(cookie)->Append(data, length);
}

}	// namespace

class CColladaManagerImpl
{
public:
	CColladaManagerImpl()
		: m_Dll("Collada"), m_SetLogger(nullptr), m_SetSkeletonDefinitions(nullptr),
		m_ConvertToKmd(nullptr), m_ConvertToKta(nullptr), m_SkeletonsPath(SKELETONS)
	{
	}

	~CColladaManagerImpl()
	{
		if (m_Dll.IsLoaded())
		{
			// The logger is detached before unloading, since its cookie points into this object.
			if (m_SetLogger)
				m_SetLogger(nullptr, nullptr);
			m_Dll.Unload();
		}
	}

	bool Convert(const Path& source, const Path& cachePath, CColladaManager::FileType type)
	{
		if (!m_Dll.IsLoaded() && !LoadLibrary())
			return false;

		// Kept in a member because the library still holds the pointer after this call returns.
		// Setting the logger again also replaces the skeleton file's path left by LoadLibrary.
		m_LogCookie = source;
		m_SetLogger(ColladaLog, &m_LogCookie);

		CVFSFile input;
		if (input.Load(g_VFS, source) != KTRETURN_OK)
			return false;
		// The convert functions receive no length, so they need the terminated text that c_str
		// gives.
		const CStr8 text = input.GetAsString();

		WriteBuffer output;
		const int result = (type == CColladaManager::MESH ? m_ConvertToKmd : m_ConvertToKta)(text.c_str(), ColladaOutput, &output);
		if (result < 0)
		{
			LOGERROR(L"Failed to convert COLLADA file '%ls'", source.string().c_str());
			return false;
		}
		// An empty file must not reach the cache: later calls would find it by name and return it
		// without converting again.
		if (output.Size() == 0)
		{
			LOGERROR(L"COLLADA conversion of '%ls' produced no output", source.string().c_str());
			return false;
		}
		return WriteCacheFile(cachePath, output);
	}

private:
	typedef void (*SetLoggerFn)(Collada::LogFn logger, void* cookie);
	typedef int (*SetSkeletonDefinitionsFn)(const char* text, int length);
	typedef int (*ConvertFn)(const char* text, Collada::OutputFn output, void* cookie);

	// If the lookup throws, fn keeps its old value, so Unload can still tell whether m_SetLogger
	// was found.
	template<typename T>
	void Resolve(const char* name, T& fn)
	{
		void* address = nullptr;
		m_Dll.LoadSymbolInternal(name, &address);
		fn = reinterpret_cast<T>(address);
	}

	// Succeeds only when the library, its four functions and the skeleton definitions are all in
	// place. Every failure unloads it again, so a loaded library is one that is ready to convert.
	bool LoadLibrary()
	{
		if (!m_Dll.LoadDLL())
		{
			LOGERROR(L"Failed to load COLLADA conversion DLL");
			// Forget the failed attempt so that the next conversion tries again.
			m_Dll.Unload();
			return false;
		}
		try
		{
			Resolve("set_logger", m_SetLogger);
			Resolve("set_skeleton_definitions", m_SetSkeletonDefinitions);
			Resolve("convert_dae_to_kmd", m_ConvertToKmd);
			Resolve("convert_dae_to_kta", m_ConvertToKta);
		}
		catch (const KTERROR_DllLoader&)
		{
			LOGERROR(L"Failed to load symbols from COLLADA conversion DLL");
			Unload();
			return false;
		}

		// Set before the definitions are read, so that messages about them carry their file's
		// path.
		m_SetLogger(ColladaLog, &m_SkeletonsPath);
		CVFSFile skeletons;
		if (skeletons.Load(g_VFS, m_SkeletonsPath) != KTRETURN_OK)
		{
			LOGERROR(L"Failed to read skeleton definitions");
			Unload();
			return false;
		}
		if (m_SetSkeletonDefinitions(reinterpret_cast<const char*>(skeletons.GetBuffer()), (int)skeletons.GetBufferSize()) < 0)
		{
			LOGERROR(L"Failed to load skeleton definitions");
			Unload();
			return false;
		}
		return true;
	}

	// Clears the function pointers as well, since they would point into unloaded code.
	void Unload()
	{
		if (m_SetLogger)
			m_SetLogger(nullptr, nullptr);
		m_SetLogger = nullptr;
		m_SetSkeletonDefinitions = nullptr;
		m_ConvertToKmd = m_ConvertToKta = nullptr;
		m_Dll.Unload();
	}

	// Written under a temporary name and renamed when complete, so that an
	// interrupted write never leaves a cache file that looks valid.
	static bool WriteCacheFile(const Path& cachePath, const WriteBuffer& output)
	{
		const Path temporary(cachePath.string() + L".tmp");
		if (g_VFS->CreateFile(temporary, output.Data(), output.Size()) != INFO::OK)
		{
			LOGERROR(L"Failed to write the converted file '%ls'", cachePath.string().c_str());
			return false;
		}
		Path realTemporary;
		const bool located = g_VFS->GetRealPath(temporary, realTemporary) == INFO::OK;
		// Cuts off the four characters of ".tmp", so both names lie in the same real folder.
		const Path realFinal(realTemporary.string().substr(0, realTemporary.string().size() - 4));
		// The rename bypasses the virtual file system, so both names are invalidated afterwards,
		// whether it worked or not.
		const bool renamed = located && wrename(realTemporary, realFinal) == 0;
		(void)g_VFS->Invalidate(temporary);
		(void)g_VFS->Invalidate(cachePath);
		if (!renamed)
		{
			if (located)
				(void)wunlink(realTemporary);
			LOGERROR(L"Failed to write the converted file '%ls'", cachePath.string().c_str());
			return false;
		}
		return true;
	}

	DllLoader m_Dll;
	SetLoggerFn m_SetLogger;
	SetSkeletonDefinitionsFn m_SetSkeletonDefinitions;
	ConvertFn m_ConvertToKmd;
	ConvertFn m_ConvertToKta;
	// The log callback's cookies: they must outlive every call of the library.
	Path m_SkeletonsPath;
	Path m_LogCookie;
};

CColladaManager::CColladaManager()
	: m(new CColladaManagerImpl())
{
}

CColladaManager::~CColladaManager() = default;

// Returns an empty path when the source cannot be examined or converted.
Path CColladaManager::GetLoadableFilename(const Path& sourceName, FileType type)
{
	const wchar_t* extension = type == MESH ? L".kmd" : L".kta";
	const Path source = sourceName.ChangeExtension(L".dae");
	// Without a COLLADA source the name in the engine's format is returned without checking that
	// it exists.
	if (!VfsFileExists(source))
		return sourceName.ChangeExtension(extension);

	FileInfo info;
	if (g_VFS->GetFileInfo(source, &info) != INFO::OK)
	{
		LOGERROR(L"Failed to stat DAE file '%ls'", source.string().c_str());
		return Path();
	}

	// The key changes with the source's size and time, so a changed source
	// gets a cache file of a new name. The constant is the converter's format
	// generation; bit 0 of the time is dropped because some file systems store
	// times in units of two seconds.
	u8 keyData[12];
	// Fixed little-endian fields make the key independent of the machine's byte order.
	write_le32(keyData, 2);
	// Times 1000 and 1001 both count as 1000.
	write_le32(keyData + 4, (u32)info.MTime() & ~1u);
	write_le32(keyData + 8, (u32)info.Size());
	// Eight hexadecimal digits and the terminator.
	wchar_t key[9];
	swprintf(key, 9, L"%08x", fnv_hash(keyData, sizeof(keyData)));

	Path realPath;
	const Status ret = g_VFS->GetRealPath(source, realPath);
	ENSURE(ret == INFO::OK);
	std::wstring real = realPath.string();
	// The search below expects forward slashes, so backslashes are replaced first.
	for (wchar_t& c : real)
		if (c == L'\\')
			c = L'/';
	// A source outside any "mods/" folder keeps its virtual path below the
	// cache, which names it as uniquely.
	const size_t mods = real.find(L"mods/");
	const std::wstring below = (mods == std::wstring::npos) ? source.string() : real.substr(mods);
	// With key 0000002a, a mesh source at /data/mods/public/art/a.dae becomes
	// cache/mods/public/art/a_0000002a.kmd. The extension keeps the mesh and animation made from
	// one source apart.
	const Path cachePath = (Path(L"cache") / Path(below)).ChangeExtension(L"").string() + L"_" + key + extension;

	// The key is part of the name, so existence alone shows that the file matches the source's
	// size and time.
	if (VfsFileExists(cachePath))
		return cachePath;
	if (!m->Convert(source, cachePath, type))
		return Path();
	return cachePath;
}

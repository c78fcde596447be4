/*
 * Finds a shared library by trying file names in a fixed order and keeps the outcome in a single
 * handle: null for untried, the marker's address for failed, otherwise the open library. LoadDLL
 * moves the handle out of null, Unload puts it back, and symbol lookup accepts only an open
 * library.
 */
#include "kt/DllLoader.h"

#include <string>

#include "kt/CLogger.h"
#include "kt/CStr.h"
#include "kt/Errors.h"
#include "lib/debug.h"
#include "lib/path.h"
#include "lib/sysdep/dynlib.h"
#include "lib/sysdep/sysdep.h"
#include "lib/timer.h"

static std::string g_Libdir;

static const char* const prefix = "lib";
static const char* const suffixes[] = { "", "_dbg" };
static const char* const extensions[] = { ".so", ".dylib" };

// The handle of a loader whose every candidate failed; never retried.
static char s_UnavailableMarker;
static void* const HANDLE_UNAVAILABLE = &s_UnavailableMarker;

DllLoader::DllLoader(const char* name)
	: m_Name(name), m_Handle(nullptr)
{
}

DllLoader::~DllLoader()
{
	// The marker is not null either, so a plain null test would hand it to sys_dll_close after a
	// failed load.
	if (IsLoaded())
		sys_dll_close(m_Handle);
}

bool DllLoader::LoadDLL()
{
	if (!m_Handle)
	{
		ScopeTimer timer(L"LoadDLL");

		std::string folder = OsString(sys_ExecutablePathname().Parent()) + "/";
		if (!g_Libdir.empty())
			folder += g_Libdir + "/";

		std::string errors;
		for (const char* suffix : suffixes)
		{
			for (const char* extension : extensions)
			{
				const std::string candidate = folder + prefix + m_Name + suffix + extension;
				std::string error;
				m_Handle = sys_dll_open(Path(candidate), error);
				if (m_Handle)
					break;
				// Logged only when nothing opens; a later success discards it.
				errors += "dlopen(" + candidate + ") failed: " + error + "; ";
			}
			// The inner break leaves only the extension loop; without this test the next suffix
			// would overwrite the open handle.
			if (m_Handle)
				break;
		}

		if (!m_Handle)
		{
			// Written whole: the formatting macros would cut the message of
			// four candidates with long paths, and a path need not be UTF-8.
			if (g_Logger)
				g_Logger->WriteError((L"DllLoader: " + CStr8(errors).FromUTF8()).c_str());
			m_Handle = HANDLE_UNAVAILABLE;
		}
	}

	return IsLoaded();
}

bool DllLoader::IsLoaded() const
{
	return m_Handle && m_Handle != HANDLE_UNAVAILABLE;
}

void DllLoader::Unload()
{
	if (IsLoaded())
		sys_dll_close(m_Handle);
	m_Handle = nullptr;
}

void DllLoader::LoadSymbolInternal(const char* name, void** fptr) const
{
	if (!IsLoaded())
	{
		debug_warn(L"Loading symbol from invalid DLL");
		*fptr = nullptr;
		throw KTERROR_DllLoader_DllNotLoaded();
	}

	*fptr = sys_dll_symbol(m_Handle, name);
	if (!*fptr)
		throw KTERROR_DllLoader_SymbolNotFound();
}

void DllLoader::OverrideLibdir(const char* libdir)
{
	// Read only during a load attempt, so loaders already loaded or marked failed are unaffected
	// until Unload.
	g_Libdir = libdir;
}

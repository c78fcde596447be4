/*
 * Loads shared libraries and looks up their symbols through dlopen's family.
 */
#include "lib/sysdep/dynlib.h"

#include <dlfcn.h>

#include "lib/path.h"

void* sys_dll_open(const Path& pathname, std::string& error)
{
	// RTLD_NOW makes unresolved functions fail here instead of at their first call.
	void* handle = dlopen(OsString(pathname).c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!handle)
	{
		const char* text = dlerror();
		error = text ? text : "unknown error";
	}
	return handle;
}

void* sys_dll_symbol(void* handle, const char* name)
{
	return dlsym(handle, name);
}

void sys_dll_close(void* handle)
{
	dlclose(handle);
}

#ifndef INCLUDED_SYSDEP_DYNLIB
#define INCLUDED_SYSDEP_DYNLIB

// Opening shared libraries at run time and looking up their entry points.

#include <string>

class Path;

// Opens the shared library file with every symbol bound at once and its
// symbols kept local to it. Returns its handle, or null with the system's
// explanation in error.
void* sys_dll_open(const Path& pathname, std::string& error);

// The address of the named symbol of an open library, or null when it has
// none.
void* sys_dll_symbol(void* handle, const char* name);

// Closes a handle of sys_dll_open.
void sys_dll_close(void* handle);

#endif // INCLUDED_SYSDEP_DYNLIB

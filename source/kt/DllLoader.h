/*
 * DllLoader: one optional engine-side shared library, loaded on demand by its
 * base name, and the entry points looked up in it (the model converter
 * "Collada", the editor's user interface "DrevosUI"). A failed load is not
 * fatal: callers ask LoadDLL() and carry on without the feature.
 *
 * Candidates are tried in the folder of the running executable (below the
 * folder set by OverrideLibdir, when one is set), in this order for the name N:
 * libN.so, libN.dylib, libN_dbg.so, libN_dbg.dylib. The first that opens wins.
 *
 * Main thread only.
 */

#ifndef INCLUDED_KT_DLLLOADER
#define INCLUDED_KT_DLLLOADER

class DllLoader
{
public:
	// Remembers the name (not copied: it must outlive the loader); nothing is
	// loaded yet.
	explicit DllLoader(const char* name);

	// Closes a loaded library.
	~DllLoader();

	DllLoader(const DllLoader&) = delete;
	DllLoader& operator=(const DllLoader&) = delete;

	// Whether the library is loaded, loading it on the first call. When no
	// candidate opens, "DllLoader: " followed by every candidate's loader error
	// is logged as an error, and later calls return false at once (no retry,
	// no log) until Unload.
	bool LoadDLL();

	// Whether a library is loaded (a failed attempt is not).
	bool IsLoaded() const;

	// Closes a loaded library and forgets a failed attempt, so that the next
	// LoadDLL() tries again.
	void Unload();

	// Stores the address of the named entry point in *fptr; callers convert it
	// to the function pointer type they expect. With no library loaded this is
	// the failed check "Loading symbol from invalid DLL", *fptr is set to null
	// and KTERROR_DllLoader_DllNotLoaded is thrown; a name the library lacks
	// throws KTERROR_DllLoader_SymbolNotFound.
	void LoadSymbolInternal(const char* name, void** fptr) const;

	// Sets the folder, relative to the executable's, that holds the libraries
	// of every loader (empty: the executable's folder itself). Set at start-up.
	static void OverrideLibdir(const char* libdir);

private:
	const char* m_Name;
	void* m_Handle;	// null (not tried), the "unavailable" marker, or the library
};

#endif // INCLUDED_KT_DLLLOADER

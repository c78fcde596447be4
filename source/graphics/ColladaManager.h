#ifndef INCLUDED_COLLADAMANAGER
#define INCLUDED_COLLADAMANAGER

/*
CColladaManager: which file to load for an art name (a mesh or an animation,
named without extension). A ready .kmd or .kta file is used as it is; when a
COLLADA source (.dae) of that name exists, a converted copy in the cache is
used instead, made on demand by the converter library "Collada".

The cache file's name carries a key of the source's size and time, so a
changed source is converted again and a stale copy is never read. A cache
file is only ever written whole: the converter's output goes to a temporary
file that is renamed once it is complete, and only when the converter reports
success, so a failed or partial conversion never becomes a permanent cache
entry.

The library is loaded on the first conversion (a failed attempt is retried on
the next) and stays loaded until the manager is destroyed. Main thread only.
*/

#include <memory>

#include "lib/path.h"

class CColladaManagerImpl;

class CColladaManager
{
	NONCOPYABLE(CColladaManager);
public:
	enum FileType { MESH = 0, ANIMATION = 1 };

	CColladaManager();
	// Detaches the logger from a loaded library and unloads it.
	~CColladaManager();

	// The VFS path of the file to load for sourceName (its extension is
	// ignored), or an empty path when nothing can be loaded (logged).
	Path GetLoadableFilename(const Path& sourceName, FileType type);

private:
	std::unique_ptr<CColladaManagerImpl> m;
};

#endif

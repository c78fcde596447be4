#ifndef INCLUDED_CACHELOADER
#define INCLUDED_CACHELOADER

/*
CCacheLoader decides which converted copy of a source file to use: the XMB
cache of XML files (".xmb") and the compressed-texture cache (".dds") share it.

For a source P with extension X (dot included, possibly empty) and a cache
extension C:
- archive cache path: P with X replaced by X + ".cached" + C
  (simulation/templates/unit.xml -> simulation/templates/unit.xml.cached.xmb),
  the copy a mod archive carries beside its source;
- loose cache path: "cache/" + P with X replaced by X + "." + H + C, where H is
  16 lower-case hex digits: the first 8 bytes of an MD5 digest of the caller's
  key state, the source's modification time with its lowest bit cleared (so t
  and t + 1 for even t share a name), its size and the version.

A stale loose copy is never deleted; it simply stops matching.
*/

#include "lib/file/vfs/vfs.h"
#include "lib/path.h"
#include "lib/status.h"
#include "lib/types.h"

class MD5;

class CCacheLoader
{
public:
	// cacheExtension includes its dot (".xmb").
	CCacheLoader(const PIVFS& vfs, const std::wstring& cacheExtension);

	// INFO::OK: a usable cached file exists at loadPath (an archived copy, or
	// the loose copy). INFO::SKIPPED: nothing usable; the conversion should be
	// written to loadPath (the loose path). Negative: the source itself cannot
	// be found (logged).
	Status TryLoadingCached(const Path& sourcePath, const MD5& initialHash, u32 version, Path& loadPath);

	// Whether the archived copy may stand in for the source: it exists, and
	// either no source exists, or the source is not overridden by a mount of
	// higher priority and is not more than 2 s newer than the copy.
	bool CanUseArchiveCache(const Path& sourcePath, const Path& archiveCachePath);

	Path ArchiveCachePath(const Path& sourcePath) const;

	// Empty, with the logged error "Failed to find file: ..." naming the
	// source, when the source's information cannot be read.
	Path LooseCachePath(const Path& sourcePath, const MD5& initialHash, u32 version);

private:
	PIVFS m_VFS;
	std::wstring m_FileExtension;
};

#endif

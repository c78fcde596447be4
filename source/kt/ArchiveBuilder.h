#ifndef INCLUDED_ARCHIVEBUILDER
#define INCLUDED_ARCHIVEBUILDER

/*
CArchiveBuilder packs a mod folder into one zip archive that the engine can
mount directly, with the slow conversions already done: every XML file is
accompanied by its XMB conversion and every convertible texture is replaced by
its compressed conversion, both under their archive cache names
("<path>.cached.xmb", "<path>.cached.dds"), so a game started from the archive
converts nothing.

Textures are the files under "art/textures/" (exact spelling) whose extension
a texture codec handles (see TextureConversion.h), except those under
"art/textures/cursors/" and "art/textures/terrain/alphamaps/", which are
stored as they are. Entries are stored uncompressed, in the order of the
folder walk (breadth first, names in case-insensitive order). Archives in
the mod are packed as files; links are not followed.

One builder makes one archive: construct (the file list is fixed here),
optionally AddBaseMod, Build, destroy. Conversions are written under
tempFolder/"_archivecache", which is emptied at construction and removed at
destruction; CZezodoziz must be started.
*/

#include <vector>

#include "lib/file/vfs/vfs.h"
#include "lib/path.h"
#include "lib/status.h"

class CArchiveBuilder
{
public:
	CArchiveBuilder(const Path& modFolder, const Path& tempFolder);
	~CArchiveBuilder();
	CArchiveBuilder(const CArchiveBuilder&) = delete;
	CArchiveBuilder& operator=(const CArchiveBuilder&) = delete;

	// Mounts another mod folder at the root, so its files are visible to the
	// conversions; they are not added to the archive.
	void AddBaseMod(const Path& folder);

		// Writes the archive. A file that cannot be listed, converted or added is
	// logged and left out; the build goes on with the next file and the
	// first such error is returned (INFO::OK when every file went in). An
	// archive file that cannot be created, or that lies inside the mod folder
	// (opening it would truncate a file to pack), is returned at once as an
	// error.
	Status Build(const Path& archivePath);

	// Whether path, once made absolute and its links resolved, lies inside
	// folder (or is it).
	static bool IsInsideFolder(const Path& path, const Path& folder);

private:
	PIVFS m_VFS;
	Path m_ModFolder;
	std::vector<Path> m_Files;
	// False when some entry of the mod folder could not be listed.
	bool m_Complete;
	Path m_TempFolder;
};

#endif

#ifndef INCLUDED_ARCHIVE
#define INCLUDED_ARCHIVE

// Archives: readers that list the entries of an archive file and writers that
// build one. Each entry is an IFileLoader, so the virtual file system treats
// it like any other source of a file's bytes.
//
// Status codes (lib/status.h): ERR::ARCHIVE_UNKNOWN_FORMAT for a file that is
// not an archive of the reader's kind, ERR::ARCHIVE_UNKNOWN_METHOD for an
// entry compressed in a way the reader cannot undo.

#include <cstdint>
#include <memory>

#include "lib/file/common/file_info.h"
#include "lib/file/common/file_loader.h"
#include "lib/path.h"
#include "lib/status.h"

// The source of one entry's bytes. An entry keeps its archive file open for
// as long as it lives. Loading one entry from two threads at once is not
// allowed (its first load adjusts where it reads from).
class IArchiveFile : public IFileLoader
{
};

typedef std::shared_ptr<IArchiveFile> PIArchiveFile;

// Called once per file entry: pathname is the entry's full name inside the
// archive, fileInfo its last component, uncompressed size and modification
// time; cbData is passed through from ReadEntries.
typedef void (*ArchiveEntryCallback)(const Path& pathname, const FileInfo& fileInfo, PIArchiveFile archiveFile, uintptr_t cbData);

struct IArchiveReader
{
	virtual ~IArchiveReader();

	// Calls cb for every file entry, in the archive's own order (entries for
	// directories are skipped). Returns the first error met; an archive that
	// could not be opened fails here with that error.
	virtual Status ReadEntries(ArchiveEntryCallback cb, uintptr_t cbData) = 0;
};

typedef std::shared_ptr<IArchiveReader> PIArchiveReader;

struct IArchiveWriter
{
	// Completes the archive (its directory is written here).
	virtual ~IArchiveWriter();

	// Adds the real file pathname under the name pathnameInArchive. Returns 0,
	// INFO::SKIPPED for an empty file (which is not added), or an error.
	virtual Status AddFile(const Path& pathname, const Path& pathnameInArchive) = 0;
};

typedef std::shared_ptr<IArchiveWriter> PIArchiveWriter;

#endif

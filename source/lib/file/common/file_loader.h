#ifndef INCLUDED_FILE_LOADER
#define INCLUDED_FILE_LOADER

// IFileLoader: a place from which the bytes of a file can be read: a real
// folder (RealDirectory) or an entry of an archive. The virtual file system
// keeps one per file and, when two sources provide the same file, prefers the
// one of higher Precedence at equal priority and time.

#include "lib/path.h"
#include "lib/status.h"
#include "lib/types.h"

#include <cstddef>
#include <memory>

class IFileLoader
{
public:
	virtual ~IFileLoader();

	// 1 for a real folder, 2 for an archive entry.
	virtual size_t Precedence() const = 0;

	// Shown in listings: 'F' for a real folder, 'A' for an archive entry.
	virtual wchar_t LocationCode() const = 0;

	// The real folder's path (with its trailing separator), or the archive file's path.
	virtual ::Path Path() const = 0;

	// Fills buf, exactly size bytes (the size the caller knows the file to
	// have), with the contents of the file called name.
	virtual Status Load(const ::Path& name, const std::shared_ptr<u8>& buf, size_t size) = 0;
};

typedef std::shared_ptr<IFileLoader> PIFileLoader;

#endif

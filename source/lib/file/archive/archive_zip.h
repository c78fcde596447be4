#ifndef INCLUDED_ARCHIVE_ZIP
#define INCLUDED_ARCHIVE_ZIP

// Zip archives: the published format restricted to one disk, no encryption,
// no data descriptors, 32-bit sizes and offsets, and the methods stored (0)
// and deflated (8, raw deflate).
//
// Reading finds the end record in the last 22 bytes (an archive without
// comment) or, failing that, in the last 66000 bytes (one with a comment),
// then reads the central directory in one go; entries are not touched until
// they are loaded. An entry is skipped (logged, the others are read) when its
// data lies outside the archive or overlaps another's, its size exceeds what
// its compressed data can inflate to, or it exceeds 64 MiB, the most one file
// of an archive may take. A file with no end record gives ERR::CORRUPTED (not
// reported) when it starts with a local header, else ERR::ARCHIVE_UNKNOWN_FORMAT
// (reported).
//
// Loading an entry decompresses straight into the caller's buffer and checks
// the result: an entry whose CRC-32 or uncompressed size does not match what
// the central directory says fails with ERR::CORRUPTED, so corrupt data is
// never handed out as good. Names are read one byte per character.
//
// Writing appends entries in the order added; names are written as UTF-8,
// times as DOS local times (2-second resolution, years 1980 to 2037). The
// archive is complete only once the writer is destroyed.

#include "lib/file/archive/archive.h"

// A reader of the zip archive archivePathname. An archive that cannot be
// opened or examined makes ReadEntries fail with that error.
PIArchiveReader CreateArchiveReader_Zip(const Path& archivePathname);

// A writer that creates (or truncates) archivePathname. Entries are deflated
// unless noDeflate is set or their name's extension is one of ".zip", ".rar",
// ".jpg", ".jpeg", ".png", ".ogg", ".mp3" (any case), which are stored.
// Throws an exception carrying the Status when the writer cannot be set up.
PIArchiveWriter CreateArchiveWriter_Zip(const Path& archivePathname, bool noDeflate);

#endif

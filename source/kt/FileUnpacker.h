/*
 * Reader of the engine's packed binary container (see FilePacker.h for the
 * layout). The whole file is loaded through g_VFS and its header checked;
 * the body is then handed out piece by piece, never past its end.
 *
 * Failures are thrown as KTERROR_File_* exceptions without a message:
 *   OpenFailed     the file is missing or cannot be loaded
 *   ReadFailed     the file is shorter than the 12-byte header
 *   InvalidType    wrong magic, or a data size other than file size - 12
 *   UnexpectedEOF  a read past the end of the data
 * After a failed Read the unpacker holds no data.
 */

#ifndef INCLUDED_KT_FILEUNPACKER
#define INCLUDED_KT_FILEUNPACKER

#include <cstddef>
#include <memory>

#include "lib/types.h"

class CStr8;
class Path;

class CFileUnpacker
{
	NONCOPYABLE(CFileUnpacker);
public:
	CFileUnpacker();
	~CFileUnpacker();

	// Loads and checks the file; magic is compared as text of at most four
	// characters. Leaves the read position at the start of the body.
	void Read(const Path& filename, const char* magic);

	// The header's version; the format's reader decides whether it can read
	// it (and throws KTERROR_File_InvalidVersion itself when not).
	u32 GetVersion() const
	{
		return m_version;
	}

	// Copies the next rawDataSize bytes and advances; throws UnexpectedEOF
	// (copying nothing) when fewer remain.
	void UnpackRaw(void* rawData, size_t rawDataSize);

	// Reads a u32.
	size_t UnpackSize();
	// Bytes of the body not read yet: what a format checks sizes read from
	// the file against before it allocates for them.
	size_t GetUnreadSize() const
	{
		return m_bufSize - m_unpackPos;
	}

	// Reads a string written by CFilePacker::PackString. When its bytes run
	// past the end, throws UnexpectedEOF with result unchanged (the position
	// then stays after the length field).
	void UnpackString(CStr8& result);

private:
	std::shared_ptr<u8> m_buf;
	size_t m_bufSize;
	size_t m_unpackPos;
	u32 m_version;
};

#endif // INCLUDED_KT_FILEUNPACKER

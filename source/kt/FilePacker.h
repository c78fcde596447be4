/*
 * Writer of the engine's packed binary container (model, animation and map
 * files):
 *
 *   offset 0   4 bytes   magic, chosen by the format
 *   offset 4   u32       version, chosen by the format
 *   offset 8   u32       data size: the number of bytes after the header
 *   offset 12  ...       body
 *
 * All multi-byte values are little-endian. The body holds raw bytes, sizes
 * (u32) and strings (a size holding the byte length, then the bytes, no
 * terminator). The whole file is built in memory and written through g_VFS.
 */

#ifndef INCLUDED_KT_FILEPACKER
#define INCLUDED_KT_FILEPACKER

#include <cstddef>

#include "lib/file/io/write_buffer.h"
#include "lib/types.h"

class CStr8;
class Path;

class CFilePacker
{
	NONCOPYABLE(CFilePacker);
public:
	// Starts the header: the first four characters of magic (a shorter magic
	// is padded with zero bytes), the version and a data size of 0.
	CFilePacker(u32 version, const char* magic);
	~CFilePacker();

	// Fills in the data size and writes the whole file through g_VFS. Throws
	// KTERROR_File_WriteFailed when the write fails (or there is no VFS), and
	// std::out_of_range("u32_from_larger") when the body exceeds 32 bits.
	// Packing may go on afterwards and the file be written again.
	void Write(const Path& filename);

	// Appends the bytes as they are.
	void PackRaw(const void* rawData, size_t rawDataSize);

	// Appends the value as u32; throws std::out_of_range("u32_from_larger")
	// when it does not fit.
	void PackSize(size_t value);

	// The byte length (as PackSize), then the bytes.
	void PackString(const CStr8& str);

private:
	WriteBuffer m_writeBuffer;
};

#endif // INCLUDED_KT_FILEPACKER

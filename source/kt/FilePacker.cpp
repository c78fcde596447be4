/*
 * Builds a container in memory behind a 12-byte header, with the pack methods appending to the
 * body. The size field stays zero until Write patches it, just before the buffer goes to the VFS.
 */
#include "kt/FilePacker.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "kt/CStr.h"
#include "kt/Errors.h"
#include "kt/Filesystem.h"
#include "lib/byte_order.h"

namespace
{

const size_t HEADER_SIZE = 12;

u32 u32_from_larger(size_t value)
{
	if (value > std::numeric_limits<u32>::max())
		throw std::out_of_range("u32_from_larger");
	return (u32)value;
}

} // namespace

CFilePacker::CFilePacker(u32 version, const char* magic)
{
	char header[HEADER_SIZE] = { 0 };
	strncpy(header, magic, 4);
	write_le32(header + 4, version);
	write_le32(header + 8, 0);	// data size, filled in by Write
	m_writeBuffer.Append(header, HEADER_SIZE);
}

CFilePacker::~CFilePacker()
{
}

void CFilePacker::Write(const Path& filename)
{
	u8 dataSize[4];
	// Recomputed on each call, so packing more and writing again stays correct; a 15-byte buffer
	// stores 3.
	write_le32(dataSize, u32_from_larger(m_writeBuffer.Size() - HEADER_SIZE));
	m_writeBuffer.Overwrite(dataSize, sizeof(dataSize), 8);

	if (!g_VFS || g_VFS->CreateFile(filename, m_writeBuffer.Data(), m_writeBuffer.Size()) != INFO::OK)
		throw KTERROR_File_WriteFailed();
}

void CFilePacker::PackRaw(const void* rawData, size_t rawDataSize)
{
	m_writeBuffer.Append(rawData, rawDataSize);
}

void CFilePacker::PackSize(size_t value)
{
	u8 buffer[4];
	write_le32(buffer, u32_from_larger(value));
	PackRaw(buffer, sizeof(buffer));
}

void CFilePacker::PackString(const CStr8& str)
{
	// The length goes first, so an oversized string throws before anything is appended.
	PackSize(str.length());
	PackRaw(str.data(), str.length());
}

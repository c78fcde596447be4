/*
 * Loads a container whole, checks its header, then hands out the body through a read position.
 * That position never exceeds m_bufSize, which keeps the subtraction for the remaining bytes from
 * wrapping.
 */
#include "kt/FileUnpacker.h"

#include <cstring>

#include "kt/CStr.h"
#include "kt/Errors.h"
#include "kt/Filesystem.h"
#include "lib/byte_order.h"

namespace
{

const size_t HEADER_SIZE = 12;

} // namespace

CFileUnpacker::CFileUnpacker()
	: m_bufSize(0), m_unpackPos(0), m_version(0)
{
}

CFileUnpacker::~CFileUnpacker()
{
}

void CFileUnpacker::Read(const Path& filename, const char* magic)
{
	// Whatever was held before is gone, also when this read fails.
	m_buf.reset();
	m_bufSize = 0;
	m_unpackPos = 0;
	m_version = 0;

	// Also false when g_VFS is null, which protects the LoadFile call below.
	if (!VfsFileExists(filename))
		throw KTERROR_File_OpenFailed();

	std::shared_ptr<u8> buf;
	size_t bufSize = 0;
	if (g_VFS->LoadFile(filename, buf, bufSize) != INFO::OK)
		throw KTERROR_File_OpenFailed();

	// Must precede the header reads and the subtraction of HEADER_SIZE, which would wrap for a
	// shorter file.
	if (bufSize < HEADER_SIZE)
		throw KTERROR_File_ReadFailed();

	const u32 version = read_le32(buf.get() + 4);
	const u32 dataSize = read_le32(buf.get() + 8);

	if (strncmp(reinterpret_cast<const char*>(buf.get()), magic, 4) != 0 || dataSize != bufSize - HEADER_SIZE)
		throw KTERROR_File_InvalidType();

	m_buf = buf;
	m_bufSize = bufSize;
	m_unpackPos = HEADER_SIZE;
	m_version = version;
}

void CFileUnpacker::UnpackRaw(void* rawData, size_t rawDataSize)
{
	// (Written so that a huge size cannot wrap around.)
	if (rawDataSize > m_bufSize - m_unpackPos)
		throw KTERROR_File_UnexpectedEOF();

	// With no file loaded m_buf is null, and memcpy must not get a null pointer even for zero
	// bytes.
	if (rawDataSize)
		memcpy(rawData, m_buf.get() + m_unpackPos, rawDataSize);
	m_unpackPos += rawDataSize;
}

size_t CFileUnpacker::UnpackSize()
{
	u8 buffer[4];
	UnpackRaw(buffer, sizeof(buffer));
	return (size_t)read_le32(buffer);
}

void CFileUnpacker::UnpackString(CStr8& result)
{
	const size_t length = UnpackSize();

	// Checked before assign, so a corrupt length neither allocates nor reads past the buffer.
	if (length > m_bufSize - m_unpackPos)
		throw KTERROR_File_UnexpectedEOF();

	result.assign(reinterpret_cast<const char*>(m_buf.get()) + m_unpackPos, length);
	m_unpackPos += length;
}

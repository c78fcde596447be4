#include "lib/file/archive/archive_zip.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>
#include <fcntl.h>
#include <zlib.h>

#include "lib/allocators/pool.h"
#include "lib/byte_order.h"
#include "lib/debug.h"
#include "lib/file/archive/codec_zlib.h"
#include "lib/file/archive/stream.h"
#include "lib/file/common/printable_path.h"
#include "lib/file/file.h"
#include "lib/file/file_system.h"
#include "lib/file/io/io.h"
#include "lib/utf8.h"

IArchiveReader::~IArchiveReader()
{
}

IArchiveWriter::~IArchiveWriter()
{
}

//-----------------------------------------------------------------------------
// Record layouts (little-endian, unaligned)

namespace {

const u32 lfhMagic = 0x04034B50;
const u32 cdfhMagic = 0x02014B50;
const u32 ecdrMagic = 0x06054B50;

const size_t lfhSize = 30;
const size_t cdfhSize = 46;
const size_t ecdrSize = 22;

// The end record plus the largest possible archive comment, rounded up.
const size_t maxEcdrScanSize = 66000;

enum ZipMethod
{
	ZIP_METHOD_STORED = 0,
	ZIP_METHOD_DEFLATED = 8
};

// Offsets of the fields the code uses.
namespace LFH
{
	const size_t magic = 0, method = 8, fatTime = 10, crc = 14, csize = 18, usize = 22, nameLength = 26, extraLength = 28;
}
namespace CDFH
{
	const size_t magic = 0, method = 10, fatTime = 12, crc = 16, csize = 20, usize = 24, nameLength = 28,
		extraLength = 30, commentLength = 32, lfhOffset = 42;
}
namespace ECDR
{
	const size_t magic = 0, entriesOnDisk = 8, totalEntries = 10, cdSize = 12, cdOffset = 16;
}

//-----------------------------------------------------------------------------
// DOS times (local time, 2-second resolution)

u32 FAT_from_time_t(time_t time)
{
	struct tm t;
	if(!localtime_r(&time, &t))
		memset(&t, 0, sizeof(t));

	// The DOS year field counts from 1980 in 7 bits; times outside it would
	// wrap into nonsense dates, so they are held at the nearest end.
	if(t.tm_year < 80)
	{
		t.tm_year = 80; t.tm_mon = 0; t.tm_mday = 1;
		t.tm_hour = 0; t.tm_min = 0; t.tm_sec = 0;
	}
	else if(t.tm_year > 80 + 127)
	{
		t.tm_year = 80 + 127; t.tm_mon = 11; t.tm_mday = 31;
		t.tm_hour = 23; t.tm_min = 59; t.tm_sec = 58;
	}

	const u16 fatTime = u16((t.tm_sec / 2) + (t.tm_min * 32) + (t.tm_hour * 2048));
	const u16 fatDate = u16(t.tm_mday + ((t.tm_mon + 1) * 32) + ((t.tm_year - 80) * 512));
	return (u32(fatDate) << 16) | fatTime;
}

time_t time_t_from_FAT(u32 fatTimedate)
{
	struct tm t;
	memset(&t, 0, sizeof(t));
	t.tm_sec = int(fatTimedate & 0x1F) * 2;
	t.tm_min = int((fatTimedate >> 5) & 0x3F);
	t.tm_hour = int((fatTimedate >> 11) & 0x1F);
	t.tm_mday = int((fatTimedate >> 16) & 0x1F);
	t.tm_mon = int((fatTimedate >> 21) & 0xF) - 1;
	t.tm_year = int((fatTimedate >> 25) & 0x7F) + 80;
	t.tm_isdst = -1;

	// Every DOS date up to 2107 is valid (our own writer stores those from
	// 2038 on); a field out of range is the archive's problem, not ours, and
	// only costs the entry its modification time.
	const time_t ret = mktime(&t);
	return ret == (time_t)-1 ? 0 : ret;
}

//-----------------------------------------------------------------------------
// Reading

// Reads size bytes at offset into buf with one synchronous read; bytesRead
// receives what the file actually held.
Status ReadAt(const File& file, off_t offset, u8* buf, size_t size, size_t& bytesRead)
{
	bytesRead = 0;
	const io::Operation op(file, buf, (off_t)size, offset);
	return io::Run(op, io::Parameters(), [&bytesRead](const u8*, size_t blockSize)
	{
		bytesRead += blockSize;
		return INFO::OK;
	});
}

// The first position from start at which a whole record of recordSize bytes
// fits and begins with magic, or null.
const u8* FindRecord(const u8* buf, size_t size, const u8* start, u32 magic, size_t recordSize)
{
	if(size < recordSize)
		return nullptr;
	const u8* last = buf + size - recordSize;
	for(const u8* p = start; p <= last; p++)
	{
		if(read_le32(p) == magic)
			return p;
	}
	return nullptr;
}

struct CentralDirectoryLocation
{
	off_t offset;
	size_t size;
	size_t numEntries;
};

// Looks for the end record in the last scanSize bytes of the file: the last
// one whose central directory lies before it. An earlier match can belong to
// an archive stored inside this one (or to a comment), so the search runs
// backwards from the end.
bool ScanForEcdr(const File& file, off_t fileSize, u8* buf, size_t scanSize, CentralDirectoryLocation& location)
{
	const size_t readSize = (size_t)std::min((off_t)scanSize, fileSize);
	const off_t offset = fileSize - (off_t)readSize;
	size_t bytesRead;
	if(readSize < ecdrSize || ReadAt(file, offset, buf, readSize, bytesRead) < 0 || bytesRead != readSize)
		return false;

	for(const u8* ecdr = buf + readSize - ecdrSize; ; ecdr--)
	{
		if(read_le32(ecdr) == ecdrMagic)
		{
			const off_t ecdrOffset = offset + (off_t)(ecdr - buf);
			const off_t cdOffset = (off_t)read_le32(ecdr + ECDR::cdOffset);
			const off_t cdSize = (off_t)read_le32(ecdr + ECDR::cdSize);
			if(cdOffset + cdSize <= ecdrOffset)
			{
				location.numEntries = read_le16(ecdr + ECDR::totalEntries);
				location.size = (size_t)cdSize;
				location.offset = cdOffset;
				return true;
			}
		}
		if(ecdr == buf)
			return false;
	}
}

Status LocateCentralDirectory(const File& file, off_t fileSize, CentralDirectoryLocation& location)
{
	UniqueRange buf = io::Allocate(maxEcdrScanSize, 4096);
	if(!buf.get())
		WARN_RETURN(ERR::NO_MEMORY);
	u8* p = (u8*)buf.get();

	// An archive without comment has its end record in the last 22 bytes.
	if(ScanForEcdr(file, fileSize, p, ecdrSize, location))
		return INFO::OK;
	if(ScanForEcdr(file, fileSize, p, maxEcdrScanSize, location))
		return INFO::OK;

	// No end record: tell a damaged archive from a file that is none at all.
	size_t bytesRead;
	RETURN_STATUS_IF_ERR(ReadAt(file, 0, p, lfhSize, bytesRead));
	if(bytesRead >= 4 && read_le32(p) == lfhMagic)
		return ERR::CORRUPTED;
	WARN_RETURN(ERR::ARCHIVE_UNKNOWN_FORMAT);
}


std::vector<u8>& ThreadInput()
{
	thread_local std::vector<u8> input;
	return input;
}

// Recent bytes of one archive, shared by its entries: entries loaded in the
// order they lie in the archive (files of one folder, packed together) come
// from one read per window instead of a system call each, as a plain reader
// of the whole archive would have them; an entry out of that order is read
// on its own, so scattered loads read no more than they need.
class ArchiveReadAhead
{
public:
	explicit ArchiveReadAhead(off_t fileSize)
		: m_fileSize(fileSize), m_start(0), m_size(0), m_next(-1)
	{
	}

	ArchiveReadAhead(const ArchiveReadAhead&) = delete;
	ArchiveReadAhead& operator=(const ArchiveReadAhead&) = delete;

	// Held for the whole load of an entry: the bytes Read gives stay valid
	// until the next Read.
	std::mutex& Mutex()
	{
		return m_mutex;
	}

	// The span bytes at offset (fewer at the end of the file): data points
	// at them and bytesRead says how many there are.
	Status Read(const File& file, off_t offset, size_t span, const u8*& data, size_t& bytesRead)
	{
		const off_t end = std::min(offset + (off_t)span, m_fileSize);
		if(m_start <= offset && offset < end && end <= m_start + (off_t)m_size)
		{
			data = m_window.data() + (offset - m_start);
			bytesRead = size_t(end - offset);
			return INFO::OK;
		}

		const bool inOrder = m_next >= 0 && m_next <= offset && offset - m_next <= maxGap;
		std::vector<u8>& buffer = inOrder ? m_window : ThreadInput();
		const size_t length = inOrder ? std::max(span, windowSize) : span;
		buffer.resize(length);
		if(inOrder)
			m_size = 0;
		RETURN_STATUS_IF_ERR(ReadAt(file, offset, buffer.data(), length, bytesRead));
		if(inOrder)
		{
			m_start = offset;
			m_size = bytesRead;
		}
		data = buffer.data();
		bytesRead = std::min(bytesRead, span);
		return INFO::OK;
	}

	// Where the entry just loaded ends: the next in order starts about there.
	void Loaded(off_t dataEnd)
	{
		m_next = dataEnd;
	}

private:
	static constexpr size_t windowSize = 256*1024;
	// Between one entry's data and the next entry's data lies its local
	// header: name and extra field.
	static const off_t maxGap = 64*1024;

	std::mutex m_mutex;
	off_t m_fileSize;
	std::vector<u8> m_window;
	off_t m_start;
	size_t m_size;
	off_t m_next;
};

typedef std::shared_ptr<ArchiveReadAhead> PArchiveReadAhead;


class ArchiveFile_Zip : public IArchiveFile
{
public:
	ArchiveFile_Zip(const PFile& file, const PArchiveReadAhead& readAhead, off_t lfhOffset, off_t csize, u32 checksum, u16 method)
		: m_file(file), m_readAhead(readAhead), m_offset(lfhOffset), m_csize(csize), m_checksum(checksum), m_method(method), m_flags(NeedsFixup)
	{
	}

	size_t Precedence() const override
	{
		return 2;
	}

	wchar_t LocationCode() const override
	{
		return 'A';
	}

	::Path Path() const override
	{
		return m_file->Pathname();
	}

	// One read brings the entry's data (with its local header, the first
	// time), which zlib inflates straight into buf with a decompressor kept
	// per thread: no stream, codec or second read per entry.
	Status Load(const ::Path& name, const std::shared_ptr<u8>& buf, size_t size) override
	{
		if(m_csize == 0 || (m_method != ZIP_METHOD_STORED && m_method != ZIP_METHOD_DEFLATED))
			return LoadStreamed(name, buf, size);

		// Room for the local header's name and extra field; a longer one is
		// read the long way.
		const size_t headerRoom = 256;
		const bool withHeader = (m_flags & NeedsFixup) != 0;
		std::lock_guard<std::mutex> lock(m_readAhead->Mutex());
		const u8* data;
		size_t bytesRead;
		RETURN_STATUS_IF_ERR(m_readAhead->Read(*m_file, m_offset, (withHeader ? lfhSize + headerRoom : 0) + (size_t)m_csize, data, bytesRead));
		if(withHeader)
		{
			if(bytesRead < lfhSize)
				WARN_RETURN(ERR::CORRUPTED);
			if(read_le32(data + LFH::magic) != lfhMagic)
				return ERR::CORRUPTED;
			const size_t skip = lfhSize + read_le16(data + LFH::nameLength) + read_le16(data + LFH::extraLength);
			if(skip > lfhSize + headerRoom)
				return LoadStreamed(name, buf, size);
			m_offset += (off_t)skip;
			m_flags &= ~NeedsFixup;
			data += skip;
			bytesRead -= std::min(bytesRead, skip);
		}
		if(bytesRead < (size_t)m_csize)
			WARN_RETURN(ERR::CORRUPTED);

		if(m_method == ZIP_METHOD_STORED)
		{
			if((size_t)m_csize != size)
				WARN_RETURN(ERR::CORRUPTED);
			memcpy(buf.get(), data, size);
		}
		else
		{
			z_stream& zs = ThreadInflater();
			zs.next_in = const_cast<Bytef*>(data);
			zs.avail_in = (uInt)m_csize;
			zs.next_out = buf.get();
			zs.avail_out = (uInt)size;
			const int ret = inflate(&zs, Z_FINISH);
			const size_t produced = (size_t)zs.total_out;
			const bool trailing = zs.avail_in != 0;
			inflateReset(&zs);
			// A short or overlong result, or data beyond the stream's end, is
			// never taken as the file.
			if(ret != Z_STREAM_END || produced != size || trailing)
				WARN_RETURN(ERR::CORRUPTED);
		}
		m_readAhead->Loaded(m_offset + m_csize);
		if(Crc32(0, buf.get(), size) != m_checksum)
			WARN_RETURN(ERR::CORRUPTED);
		return INFO::OK;
	}

private:
	struct Inflater
	{
		Inflater() { inflateInit2(&zs, -MAX_WBITS); }
		~Inflater() { inflateEnd(&zs); }
		z_stream zs = {};
	};

	static z_stream& ThreadInflater()
	{
		thread_local Inflater inflater;
		return inflater.zs;
	}

	// Entries without data, or too large a local header, through the codec
	// and stream.
	Status LoadStreamed(const ::Path& /*name*/, const std::shared_ptr<u8>& buf, size_t size)
	{
		RETURN_STATUS_IF_ERR(AdjustOffset());

		PICodec codec;
		switch(m_method)
		{
		case ZIP_METHOD_STORED:
			codec = CreateCodec_ZLibNone();
			break;
		case ZIP_METHOD_DEFLATED:
			codec = CreateDecompressor_ZLibDeflate();
			break;
		default:
			WARN_RETURN(ERR::ARCHIVE_UNKNOWN_METHOD);
		}

		Stream stream(codec);
		stream.SetOutputBuffer(buf.get(), size);
		if(m_csize != 0)
		{
			const io::Operation op(*m_file, nullptr, m_csize, m_offset);
			RETURN_STATUS_IF_ERR(io::Run(op, io::Parameters(), StreamFeeder(stream)));
		}
		RETURN_STATUS_IF_ERR(stream.Finish());

		// A short or overlong result, or one that does not match its checksum,
		// must never be taken (or cached) as the file.
		if(stream.OutSize() != size || stream.Checksum() != m_checksum)
			WARN_RETURN(ERR::CORRUPTED);
		return INFO::OK;
	}

	enum Flags
	{
		// m_offset still points at the local header, not the data.
		NeedsFixup = 1
	};

	// Moves the offset from the local header to the entry's data, once.
	// A header that cannot be read leaves the entry as it was, so that a
	// later load tries again instead of decompressing from the header.
	Status AdjustOffset()
	{
		if(!(m_flags & NeedsFixup))
			return INFO::OK;

		u8 lfh[lfhSize];
		size_t lfhBytesRemaining = lfhSize;
		const io::Operation op(*m_file, nullptr, (off_t)lfhSize, m_offset);
		RETURN_STATUS_IF_ERR(io::Run(op, io::Parameters(), [&lfh, &lfhBytesRemaining](const u8* block, size_t blockSize)
		{
			ENSURE(blockSize <= lfhBytesRemaining);
			const size_t n = std::min(blockSize, lfhBytesRemaining);
			memcpy(lfh + lfhSize - lfhBytesRemaining, block, n);
			lfhBytesRemaining -= n;
			return INFO::OK;
		}));
		if(lfhBytesRemaining != 0)
			WARN_RETURN(ERR::CORRUPTED);
		// The directory record points elsewhere than at a local header: a
		// damaged archive, reported to the caller rather than asserted.
		if(read_le32(lfh + LFH::magic) != lfhMagic)
			return ERR::CORRUPTED;

		m_offset += off_t(lfhSize + read_le16(lfh + LFH::nameLength) + read_le16(lfh + LFH::extraLength));
		m_flags &= ~NeedsFixup;
		return INFO::OK;
	}

	// Shared by all entries of the archive, which stays open while any of
	// them is in use.
	PFile m_file;
	PArchiveReadAhead m_readAhead;
	// Of the local header until the first load, then of the data.
	off_t m_offset;
	off_t m_csize;
	u32 m_checksum;
	u16 m_method;
	u16 m_flags;
};


class ArchiveReader_Zip : public IArchiveReader
{
public:
	ArchiveReader_Zip(const Path& pathname)
		: m_file(new File), m_fileSize(0), m_openStatus(INFO::OK)
	{
		m_openStatus = m_file->Open(pathname, O_RDONLY);
		if(m_openStatus < 0)
			return;
		FileInfo fileInfo;
		m_openStatus = GetFileInfo(pathname, &fileInfo);
		if(m_openStatus < 0)
			return;
		m_fileSize = fileInfo.Size();
	}

	Status ReadEntries(ArchiveEntryCallback cb, uintptr_t cbData) override
	{
		RETURN_STATUS_IF_ERR(m_openStatus);

		CentralDirectoryLocation location;
		RETURN_STATUS_IF_ERR(LocateCentralDirectory(*m_file, m_fileSize, location));
		if(location.offset + (off_t)location.size > m_fileSize)
			WARN_RETURN(ERR::CORRUPTED);

		UniqueRange buf = io::Allocate(std::max(location.size, (size_t)1), 4096);
		if(!buf.get())
			WARN_RETURN(ERR::NO_MEMORY);
		const u8* cd = (const u8*)buf.get();
		size_t bytesRead;
		RETURN_STATUS_IF_ERR(ReadAt(*m_file, location.offset, (u8*)buf.get(), location.size, bytesRead));
		if(bytesRead != location.size)
			WARN_RETURN(ERR::CORRUPTED);

		const u8* end = cd + location.size;
		const u8* start = cd;
		std::vector<Entry> entries;
		for(size_t i = 0; i < location.numEntries; i++)
		{
			// Records lie back to back; one found further on is still used.
			const u8* cdfh = FindRecord(cd, location.size, start, cdfhMagic, cdfhSize);
			if(!cdfh)
				WARN_RETURN(ERR::CORRUPTED);

			const size_t nameLength = read_le16(cdfh + CDFH::nameLength);
			const size_t recordSize = cdfhSize + nameLength + read_le16(cdfh + CDFH::extraLength) + read_le16(cdfh + CDFH::commentLength);
			if(recordSize > size_t(end - cdfh))
				WARN_RETURN(ERR::CORRUPTED);
			start = cdfh + recordSize;

			Entry entry;
			entry.name.assign((const char*)cdfh + cdfhSize, nameLength);
			entry.lfhOffset = (off_t)read_le32(cdfh + CDFH::lfhOffset);
			entry.csize = (off_t)read_le32(cdfh + CDFH::csize);
			entry.usize = (off_t)read_le32(cdfh + CDFH::usize);
			entry.checksum = read_le32(cdfh + CDFH::crc);
			entry.method = read_le16(cdfh + CDFH::method);
			entry.fatTime = read_le32(cdfh + CDFH::fatTime);
			if(entry.name.empty() || entry.name.back() == '/')
				continue;
			// Names are split on '/' only; a '\' would make the path switch
			// separators and be split (or listed) as something else.
			if(entry.name.find('\\') != std::string::npos)
			{
				Skip(entry, "its name holds a backslash");
				continue;
			}
			entries.push_back(entry);
		}

		// The sizes come from the archive: each entry's data must lie in
		// the file, before the central directory and apart from the others
		// (records sharing one stream would multiply what a load inflates),
		// and cannot expand beyond what deflate can.
		std::vector<size_t> byOffset(entries.size());
		for(size_t i = 0; i < byOffset.size(); i++)
			byOffset[i] = i;
		std::stable_sort(byOffset.begin(), byOffset.end(), [&entries](size_t a, size_t b) { return entries[a].lfhOffset < entries[b].lfhOffset; });
		std::vector<bool> usable(entries.size(), true);
		off_t taken = 0;
		for(size_t i : byOffset)
		{
			Entry& entry = entries[i];
			const off_t dataEnd = entry.lfhOffset + (off_t)lfhSize + entry.csize;
			const char* problem = nullptr;
			if(entry.lfhOffset < taken || dataEnd > location.offset)
				problem = "its data overlaps another entry or lies outside the archive";
			else if(entry.method == ZIP_METHOD_STORED && entry.usize != entry.csize)
				problem = "its stored size differs from its size";
			else if(entry.usize > entry.csize * maxDeflateRatio + maxDeflateOverhead)
				problem = "its size is beyond what its compressed data can hold";
			else if(entry.usize > maxEntrySize)
				problem = "its size is beyond what one file of an archive may take";
			if(problem)
			{
				Skip(entry, problem);
				usable[i] = false;
				continue;
			}
			taken = dataEnd;
		}

		// mktime reads the time zone again on every call (a stat of the zone
		// file each time), which made converting the times most of the cost
		// of listing an archive. Entries mostly share a few times, and a
		// listing does not outlive a change of zone, so each distinct time is
		// converted once.
		std::unordered_map<u32, time_t> convertedTimes;
		const PArchiveReadAhead readAhead = std::make_shared<ArchiveReadAhead>(m_fileSize);
		for(size_t i = 0; i < entries.size(); i++)
		{
			if(!usable[i])
				continue;
			const Entry& entry = entries[i];
			const Path pathname(entry.name);
			std::unordered_map<u32, time_t>::iterator converted = convertedTimes.find(entry.fatTime);
			if(converted == convertedTimes.end())
				converted = convertedTimes.insert(std::make_pair(entry.fatTime, time_t_from_FAT(entry.fatTime))).first;
			const FileInfo fileInfo(pathname.Filename(), entry.usize, converted->second);
			const PIArchiveFile archiveFile(new ArchiveFile_Zip(m_file, readAhead, entry.lfhOffset, entry.csize, entry.checksum, entry.method));
			cb(pathname, fileInfo, archiveFile, cbData);
		}
		return INFO::OK;
	}

private:
	struct Entry
	{
		std::string name;
		off_t lfhOffset;
		off_t csize;
		off_t usize;
		u32 checksum;
		u16 method;
		u32 fatTime;
	};

	// Deflate expands at most 1032 times, plus the few bytes of an empty
	// stream's end.
	static const off_t maxDeflateRatio = 1032;
	static const off_t maxDeflateOverhead = 64;
	// A loaded file takes its size several times over (the read buffer, the
	// cache, what is made of it), and deflate lets a megabyte of archive
	// declare a gigabyte: no file of the game's data comes near this.
	static const off_t maxEntrySize = (off_t)64 << 20;

	// The name is shown byte by byte: made into a Path, a name with both
	// separators would itself be reported.
	void Skip(const Entry& entry, const char* problem) const
	{
		std::wstring name;
		for(const char c : entry.name)
			name += (c >= 32 && c < 127) ? (wchar_t)c : L'?';
		debug_printf(L"Archive \"%ls\": skipping the entry \"%ls\": %hs\n", PrintablePath(m_file->Pathname()).c_str(),
			name.c_str(), problem);
	}

	PFile m_file;
	off_t m_fileSize;
	// Why the archive could not be examined, if it could not.
	Status m_openStatus;
};

//-----------------------------------------------------------------------------
// Writing

bool IsIncompressible(const Path& pathnameInArchive)
{
	static const wchar_t* const incompressibleExtensions[] = { L".zip", L".rar", L".jpg", L".jpeg", L".png", L".ogg", L".mp3" };
	const Path extension = pathnameInArchive.Extension();
	for(size_t i = 0; i < ARRAY_SIZE(incompressibleExtensions); i++)
	{
		if(extension == Path(incompressibleExtensions[i]))
			return true;
	}
	return false;
}

class ArchiveWriter_Zip : public IArchiveWriter
{
public:
	ArchiveWriter_Zip(const Path& archivePathname, bool noDeflate)
		: m_file(new File), m_fileSize(0), m_numEntries(0), m_noDeflate(noDeflate)
	{
		const Status ret = pool_create(&m_cdfhPool, 10*1024*1024, 0);
		if(ret < 0)
		{
			DEBUG_WARN_ERR(ret);
			throw ret;
		}
		m_openStatus = m_file->Open(archivePathname, O_WRONLY);
		if(m_openStatus < 0)
			DEBUG_WARN_ERR(m_openStatus);
	}

	~ArchiveWriter_Zip() override
	{
		if(m_openStatus >= 0)
			WriteCentralDirectory();
		(void)pool_destroy(&m_cdfhPool);
	}

	ArchiveWriter_Zip(const ArchiveWriter_Zip&) = delete;
	ArchiveWriter_Zip& operator=(const ArchiveWriter_Zip&) = delete;

	Status AddFile(const Path& pathname, const Path& pathnameInArchive) override
	{
		RETURN_STATUS_IF_ERR(m_openStatus);

		FileInfo fileInfo;
		RETURN_STATUS_IF_ERR(GetFileInfo(pathname, &fileInfo));
		const off_t usize = fileInfo.Size();
		if(usize == 0)
			return INFO::SKIPPED;

		const std::string name = utf8_from_wstring(pathnameInArchive.string());
		const size_t nameLength = name.length();
		// The format's fields are 32 bits for sizes and offsets and 16 bits for
		// name lengths and the entry count; anything beyond is refused here, so
		// that no field is ever written truncated.
		if(usize > (off_t)0xFFFFFFFFu || nameLength > 0xFFFF || m_numEntries >= 0xFFFF)
			WARN_RETURN(ERR::LIMIT_EXCEEDED);

		File inFile;
		RETURN_STATUS_IF_ERR(inFile.Open(pathname, O_RDONLY));

		const bool store = m_noDeflate || IsIncompressible(pathnameInArchive);
		const ZipMethod method = store ? ZIP_METHOD_STORED : ZIP_METHOD_DEFLATED;
		const PICodec codec = store ? CreateCodec_ZLibNone() : CreateCompressor_ZLibDeflate();

		const size_t headerSize = lfhSize + nameLength;
		const size_t maxOutputSize = codec->MaxOutputSize((size_t)usize);
		UniqueRange buf = io::Allocate(headerSize + maxOutputSize, 4096);
		if(!buf.get())
			WARN_RETURN(ERR::NO_MEMORY);
		u8* lfh = (u8*)buf.get();

		Stream stream(codec);
		stream.SetOutputBuffer(lfh + headerSize, maxOutputSize);
		size_t bytesRead = 0;
		const io::Operation op(inFile, nullptr, usize);
		RETURN_STATUS_IF_ERR(io::Run(op, io::Parameters(), [&stream, &bytesRead](const u8* block, size_t blockSize)
		{
			bytesRead += blockSize;
			return stream.Feed(block, blockSize);
		}));
		RETURN_STATUS_IF_ERR(stream.Finish());
		// A file that changed size since it was examined would be recorded
		// with a size its data does not have.
		if(bytesRead != (size_t)usize)
			WARN_RETURN(ERR::IO_FAILED);
		const size_t csize = stream.OutSize();
		const u32 checksum = stream.Checksum();
		const size_t entrySize = headerSize + csize;
		if(csize > 0xFFFFFFFFu || (u64)m_fileSize + entrySize > 0xFFFFFFFFu)
			WARN_RETURN(ERR::LIMIT_EXCEEDED);

		const u32 fatTime = FAT_from_time_t(fileInfo.MTime());
		memset(lfh, 0, lfhSize);
		write_le32(lfh + LFH::magic, lfhMagic);
		write_le16(lfh + LFH::method, (u16)method);
		write_le32(lfh + LFH::fatTime, fatTime);
		write_le32(lfh + LFH::crc, checksum);
		write_le32(lfh + LFH::csize, (u32)csize);
		write_le32(lfh + LFH::usize, (u32)usize);
		write_le16(lfh + LFH::nameLength, (u16)nameLength);
		memcpy(lfh + lfhSize, name.data(), nameLength);

		// The entry goes into the central directory only once its data is in
		// the file, so a failed write leaves no record pointing at nothing
		// (the next entry is written over the failed one).
		size_t bytesWritten = 0;
		const io::Operation writeOp(*m_file, lfh, (off_t)entrySize, m_fileSize);
		const Status ret = io::Run(writeOp, io::Parameters(), [&bytesWritten](const u8*, size_t blockSize)
		{
			bytesWritten += blockSize;
			return INFO::OK;
		});
		if(ret < 0 || bytesWritten != entrySize)
			WARN_RETURN(ERR::IO_FAILED);
		const off_t lfhOffset = m_fileSize;
		m_fileSize += (off_t)entrySize;

		// The pool rounds every allocation up to 16 bytes; the difference is
		// recorded as the record's comment so that the records stay back to back.
		const size_t cdfhBytes = cdfhSize + nameLength;
		u8* cdfh = (u8*)pool_alloc(&m_cdfhPool, cdfhBytes);
		if(!cdfh)
			WARN_RETURN(ERR::NO_MEMORY);
		const size_t paddingLength = Align16(cdfhBytes) - cdfhBytes;
		memset(cdfh, 0, cdfhBytes + paddingLength);
		write_le32(cdfh + CDFH::magic, cdfhMagic);
		write_le16(cdfh + CDFH::method, (u16)method);
		write_le32(cdfh + CDFH::fatTime, fatTime);
		write_le32(cdfh + CDFH::crc, checksum);
		write_le32(cdfh + CDFH::csize, (u32)csize);
		write_le32(cdfh + CDFH::usize, (u32)usize);
		write_le16(cdfh + CDFH::nameLength, (u16)nameLength);
		write_le16(cdfh + CDFH::commentLength, (u16)paddingLength);
		write_le32(cdfh + CDFH::lfhOffset, (u32)lfhOffset);
		memcpy(cdfh + cdfhSize, name.data(), nameLength);
		m_numEntries++;
		return INFO::OK;
	}

private:
	static size_t Align16(size_t n)
	{
		return (n + 15) & ~size_t(15);
	}

	// Appends the central directory and the end record in one write.
	void WriteCentralDirectory()
	{
		const size_t cdSize = m_cdfhPool.da.pos;
		u8 ecdrLocal[ecdrSize];
		u8* ecdr = (u8*)pool_alloc(&m_cdfhPool, ecdrSize);
		const bool contiguous = ecdr != nullptr && ecdr == m_cdfhPool.da.base + cdSize;
		if(!contiguous)
			ecdr = ecdrLocal;
		memset(ecdr, 0, ecdrSize);
		write_le32(ecdr + ECDR::magic, ecdrMagic);
		write_le16(ecdr + ECDR::entriesOnDisk, (u16)m_numEntries);
		write_le16(ecdr + ECDR::totalEntries, (u16)m_numEntries);
		write_le32(ecdr + ECDR::cdSize, (u32)cdSize);
		write_le32(ecdr + ECDR::cdOffset, (u32)m_fileSize);

		bool ok;
		if(contiguous)
			ok = Write(m_cdfhPool.da.base, cdSize + ecdrSize, m_fileSize);
		else
			ok = (cdSize == 0 || Write(m_cdfhPool.da.base, cdSize, m_fileSize)) && Write(ecdr, ecdrSize, m_fileSize + (off_t)cdSize);
		if(!ok)
			DEBUG_WARN_ERR(ERR::IO_FAILED);
	}

	bool Write(const u8* data, size_t size, off_t offset)
	{
		size_t bytesWritten = 0;
		const io::Operation op(*m_file, (void*)data, (off_t)size, offset);
		const Status ret = io::Run(op, io::Parameters(), [&bytesWritten](const u8*, size_t blockSize)
		{
			bytesWritten += blockSize;
			return INFO::OK;
		});
		return ret >= 0 && bytesWritten == size;
	}

	PFile m_file;
	// Also the offset of the next local header.
	off_t m_fileSize;
	// The central directory's records, back to back.
	Pool m_cdfhPool;
	size_t m_numEntries;
	bool m_noDeflate;
	Status m_openStatus;
};

}	// namespace


PIArchiveReader CreateArchiveReader_Zip(const Path& archivePathname)
{
	return PIArchiveReader(new ArchiveReader_Zip(archivePathname));
}

PIArchiveWriter CreateArchiveWriter_Zip(const Path& archivePathname, bool noDeflate)
{
	return PIArchiveWriter(new ArchiveWriter_Zip(archivePathname, noDeflate));
}

#include "lib/res/sound/ogg.h"

#include <AL/al.h>
#include <aio.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include "lib/debug.h"
#include "lib/file/file.h"
#include "lib/file/io/io.h"

Status OggStatusFromDecoderCode(int code)
{
	switch(code)
	{
	case OV_HOLE:
		return ERR::TRY_AGAIN;
	case OV_EREAD:
		return ERR::FILE_NOT_FOUND;
	case OV_EFAULT:
		return ERR::LOGIC_ERROR;
	case OV_EIMPL:
		return ERR::NOT_SUPPORTED;
	case OV_EINVAL:
		return ERR::INVALID_PARAMETER;
	case OV_ENOTVORBIS:
		return ERR::NOT_SUPPORTED;
	case OV_EBADHEADER:
		return ERR::CORRUPTED;
	case OV_EVERSION:
		return ERR::INVALID_VERSION;
	case OV_ENOTAUDIO:
		return ERR::CASE_1;
	case OV_EBADPACKET:
		return ERR::CASE_2;
	case OV_EBADLINK:
		return ERR::CASE_3;
	case OV_ENOSEEK:
		return ERR::CASE_4;
	default:
		return ERR::FUNCTION_FAILED;
	}
}

Status OggSeekPosition(i64 offset, int whence, size_t size, size_t& position)
{
	i64 base;
	switch(whence)
	{
	case SEEK_SET:
		base = 0;
		break;
	case SEEK_CUR:
		base = (i64)position;
		break;
	case SEEK_END:
		base = (i64)size;
		break;
	default:
		WARN_RETURN(ERR::LOGIC_ERROR);
	}
	// Offsets near the ends of the range must not wrap around.
	i64 target;
	if(__builtin_add_overflow(base, offset, &target))
		target = (offset < 0) ? 0 : (i64)size;
	position = (size_t)std::min<i64>(std::max<i64>(target, 0), (i64)size);
	return INFO::OK;
}

namespace {

// The decoder's data source: the semantics of fread, fseek, fclose and
// ftell over size bytes, with the position shared by both kinds of source.
class SourcePosition
{
public:
	explicit SourcePosition(size_t size) : m_Size(size), m_Offset(0) {}

	int Seek(ogg_int64_t offset, int whence)
	{
		return OggSeekPosition(offset, whence, m_Size, m_Offset) < 0 ? -1 : 0;
	}

	long Tell() const
	{
		return (long)m_Offset;
	}

protected:
	// Bytes that a read of size x count bytes may take from the position.
	size_t Available(size_t size, size_t count) const
	{
		// size x count can overflow for absurd requests; the bytes left are
		// the bound anyway.
		const size_t left = m_Size - m_Offset;
		return (count && size > left / count) ? left : std::min(size * count, left);
	}

	size_t m_Size;
	size_t m_Offset;
};

class VorbisBufferAdapter : public SourcePosition
{
public:
	VorbisBufferAdapter(const std::shared_ptr<u8>& buffer, size_t size)
		: SourcePosition(size), m_Buffer(buffer)
	{
	}

	size_t Read(void* dst, size_t size, size_t count)
	{
		const size_t n = Available(size, count);
		if(n)
			memcpy(dst, m_Buffer.get() + m_Offset, n);
		m_Offset += n;
		return n;
	}

	int Close()
	{
		m_Buffer.reset();
		m_Size = m_Offset = 0;
		return 0;
	}

private:
	std::shared_ptr<u8> m_Buffer;
};

class VorbisFileAdapter : public SourcePosition
{
public:
	explicit VorbisFileAdapter(const std::shared_ptr<File>& file)
		: SourcePosition(FileSizeOf(*file)), m_File(file)
	{
	}

	size_t Read(void* dst, size_t size, size_t count)
	{
		const size_t n = Available(size, count);
		if(n == 0 || !m_File)
			return 0;
		aiocb cb;
		memset(&cb, 0, sizeof(cb));
		cb.aio_fildes = m_File->Descriptor();
		cb.aio_offset = (off_t)m_Offset;
		cb.aio_buf = dst;
		cb.aio_nbytes = n;
		cb.aio_lio_opcode = LIO_READ;
		const size_t queueDepth = 1;
		if(io::Issue(cb, queueDepth) < 0 || io::WaitUntilComplete(cb, queueDepth) < 0)
		{
			errno = EIO;
			return 0;
		}
		// The file may have shrunk since its size was taken: only what was
		// really read counts.
		const size_t got = std::min(cb.aio_nbytes, n);
		m_Offset += got;
		return got;
	}

	int Close()
	{
		m_File.reset();
		m_Size = m_Offset = 0;
		return 0;
	}

private:
	static size_t FileSizeOf(const File& file)
	{
		const off_t end = lseek(file.Descriptor(), 0, SEEK_END);
		return end < 0 ? 0 : (size_t)end;
	}

	std::shared_ptr<File> m_File;
};

template<class Adapter>
class OggStreamImpl : public OggStream
{
public:
	explicit OggStreamImpl(const Adapter& adapter)
		: m_Adapter(adapter), m_Open(false), m_Info(nullptr)
	{
		memset(&m_File, 0, sizeof(m_File));
	}

	~OggStreamImpl() override
	{
		if(m_Open)
			ov_clear(&m_File);
	}

	OggStreamImpl(const OggStreamImpl&) = delete;
	OggStreamImpl& operator=(const OggStreamImpl&) = delete;

	Status Open()
	{
		ov_callbacks callbacks;
		callbacks.read_func = [](void* dst, size_t size, size_t count, void* source) { return static_cast<Adapter*>(source)->Read(dst, size, count); };
		callbacks.seek_func = [](void* source, ogg_int64_t offset, int whence) { return static_cast<Adapter*>(source)->Seek(offset, whence); };
		callbacks.close_func = [](void* source) { return static_cast<Adapter*>(source)->Close(); };
		callbacks.tell_func = [](void* source) { return static_cast<Adapter*>(source)->Tell(); };
		// On failure the decoder has already cleared itself without closing
		// the source; the adapter goes with this object.
		const int ret = ov_open_callbacks(&m_Adapter, &m_File, nullptr, 0, callbacks);
		if(ret != 0)
			WARN_RETURN(OggStatusFromDecoderCode(ret));
		m_Open = true;

		const int currentLogicalStream = -1;
		m_Info = ov_info(&m_File, currentLogicalStream);
		if(!m_Info)
			WARN_RETURN(ERR::INVALID_HANDLE);
		return INFO::OK;
	}

	int Format() override
	{
		return (m_Info->channels == 1) ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
	}

	long SamplingRate() override
	{
		return m_Info->rate;
	}

	Status GetNextChunk(unsigned char* buffer, size_t size) override
	{
		const int isBigEndian = 0;
		const int wordSize = 2;
		const int isSigned = 1;
		// The decoder refuses a request smaller than one sample frame, so a
		// buffer whose size is not a whole number of frames ends one short.
		const size_t frameSize = (size_t)wordSize * (size_t)std::max(m_Info->channels, 1);
		size_t bytesWritten = 0;
		while(size - bytesWritten >= frameSize)
		{
			int bitstream;	// unused
			// ov_read takes an int length; larger buffers fill in several calls.
			const int request = (int)std::min<size_t>(size - bytesWritten, 1u << 30);
			const long ret = ov_read(&m_File, (char*)buffer + bytesWritten, request, isBigEndian, wordSize, isSigned, &bitstream);
			if(ret == 0)
				break;
			if(ret < 0)
				WARN_RETURN(OggStatusFromDecoderCode((int)ret));
			bytesWritten += (size_t)ret;
		}
		return (Status)bytesWritten;
	}

private:
	Adapter m_Adapter;
	OggVorbis_File m_File;
	bool m_Open;
	vorbis_info* m_Info;
};

}	// namespace

Status OpenOggNonstream(const PIVFS& vfs, const Path& pathname, OggStreamPtr& out)
{
	std::shared_ptr<u8> contents;
	size_t size;
	RETURN_STATUS_IF_ERR(vfs->LoadFile(pathname, contents, size));
	return OpenOggBuffer(contents, size, out);
}

Status OpenOggBuffer(const std::shared_ptr<u8>& buffer, size_t size, OggStreamPtr& out)
{
	std::shared_ptr<OggStreamImpl<VorbisBufferAdapter>> stream =
		std::make_shared<OggStreamImpl<VorbisBufferAdapter>>(VorbisBufferAdapter(buffer, size));
	RETURN_STATUS_IF_ERR(stream->Open());
	out = stream;
	return INFO::OK;
}

Status OpenOggStream(const Path& pathname, OggStreamPtr& out)
{
	std::shared_ptr<File> file = std::make_shared<File>();
	RETURN_STATUS_IF_ERR(file->Open(pathname, O_RDONLY));

	std::shared_ptr<OggStreamImpl<VorbisFileAdapter>> stream =
		std::make_shared<OggStreamImpl<VorbisFileAdapter>>(VorbisFileAdapter(file));
	RETURN_STATUS_IF_ERR(stream->Open());
	out = stream;
	return INFO::OK;
}

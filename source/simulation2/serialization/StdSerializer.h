#ifndef INCLUDED_STDSERIALIZER
#define INCLUDED_STDSERIALIZER

// The binary state writer onto a std::ostream (saved states, out-of-sync
// dumps, the editor's freeze). Bytes as BinarySerializer.h specifies; read
// back with CStdDeserializer. Stream errors are not checked here: the caller
// checks the stream.

#include <cstring>
#include <memory>
#include <ostream>

#include "simulation2/serialization/BinarySerializer.h"

class CStdSerializerImpl
{
public:
	explicit CStdSerializerImpl(std::ostream& stream) : m_Stream(&stream)
	{
	}

	// Straight to the stream buffer: the values are a few bytes each, and
	// the sentry of ostream::write cost more than the copy. The error state
	// is set as write would set it.
	void Put(const char* /*name*/, const u8* data, size_t len)
	{
		if (!m_Stream->good())
		{
			m_Stream->setstate(std::ios_base::failbit);
			return;
		}
		std::streambuf* buf = m_Stream->rdbuf();
		if (!buf || buf->sputn((const char*)data, (std::streamsize)len) != (std::streamsize)len)
			m_Stream->setstate(std::ios_base::badbit);
	}

	std::ostream* m_Stream;
};

class CStdSerializer : public CBinarySerializer<CStdSerializerImpl>
{
public:
	CStdSerializer(ScriptInterface& scriptInterface, std::ostream& stream)
		: CBinarySerializer<CStdSerializerImpl>(scriptInterface, stream)
	{
	}

	// The output stream itself, so free-form writes go straight to it.
	std::ostream& GetStream() override
	{
		return *m_Impl.m_Stream;
	}
};

// The same bytes onto the stream in blocks of 64 KiB: for a whole state,
// whose many small values would each cost a call into the stream buffer.
// The bytes reach the stream when a block fills, when GetStream is asked
// for (so that free-form writes keep their place) and when the writer goes,
// also when it goes by an exception; until then the stream lags behind.
class CBlockStdSerializerImpl
{
public:
	explicit CBlockStdSerializerImpl(std::ostream& stream) : m_Out(stream), m_Block(new u8[BLOCK_SIZE])
	{
	}

	~CBlockStdSerializerImpl()
	{
		Flush();
	}

	void Put(const char* name, const u8* data, size_t len)
	{
		if (len > BLOCK_SIZE - m_Length)
		{
			Flush();
			if (len >= BLOCK_SIZE)
			{
				m_Out.Put(name, data, len);
				return;
			}
		}
		memcpy(m_Block.get() + m_Length, data, len);
		m_Length += len;
	}

	// The script encoder writes into the block itself.
	u8* Window(size_t min, size_t& available)
	{
		if (min > BLOCK_SIZE - m_Length)
			Flush();
		available = BLOCK_SIZE - m_Length;
		return m_Block.get() + m_Length;
	}

	void WindowUsed(size_t len)
	{
		m_Length += len;
	}

	void Flush()
	{
		if (m_Length)
			m_Out.Put("block", m_Block.get(), m_Length);
		m_Length = 0;
	}

	std::ostream& GetStream()
	{
		Flush();
		return *m_Out.m_Stream;
	}

private:
	static const size_t BLOCK_SIZE = 64 * 1024;
	CStdSerializerImpl m_Out;
	std::unique_ptr<u8[]> m_Block;
	size_t m_Length = 0;
};

class CBlockStdSerializer : public CBinarySerializer<CBlockStdSerializerImpl>
{
public:
	CBlockStdSerializer(ScriptInterface& scriptInterface, std::ostream& stream)
		: CBinarySerializer<CBlockStdSerializerImpl>(scriptInterface, stream)
	{
	}

	std::ostream& GetStream() override
	{
		return m_Impl.GetStream();
	}
};

#endif

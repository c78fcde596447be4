#ifndef INCLUDED_STDSERIALIZER
#define INCLUDED_STDSERIALIZER

// The binary state writer onto a std::ostream (saved states, out-of-sync
// dumps, the editor's freeze). Bytes as BinarySerializer.h specifies; read
// back with CStdDeserializer. Stream errors are not checked here: the caller
// checks the stream.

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

#endif

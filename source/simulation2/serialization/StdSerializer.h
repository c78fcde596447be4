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

	void Put(const char* /*name*/, const u8* data, size_t len)
	{
		m_Stream->write((const char*)data, (std::streamsize)len);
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

#ifndef INCLUDED_NETWORK_NETSERIALIZER
#define INCLUDED_NETWORK_NETSERIALIZER

// The two outputs of the binary serializer that the script-carrying messages
// use: one counts the bytes that would be written, the other writes them
// straight into the packet buffer. A message is sized with the first and then
// written with the second, so both must see exactly the same calls.

#include <cstring>

#include "simulation2/serialization/BinarySerializer.h"

class CLengthBinarySerializerImpl
{
public:
	void Put(const char*, const u8*, size_t len) { m_Length += len; }
	size_t m_Length = 0;
};

class CBufferBinarySerializerImpl
{
public:
	// No bound of its own: the buffer was sized by the counting pass.
	explicit CBufferBinarySerializerImpl(u8* buffer) : m_Buffer(buffer) {}

	void Put(const char*, const u8* data, size_t len)
	{
		// An empty string comes with no data pointer at all.
		if (len)
			memcpy(m_Buffer, data, len);
		m_Buffer += len;
	}

	u8* m_Buffer;
};

class CLengthBinarySerializer : public CBinarySerializer<CLengthBinarySerializerImpl>
{
public:
	explicit CLengthBinarySerializer(ScriptInterface& scriptInterface) : CBinarySerializer(scriptInterface) {}
	size_t GetLength() const { return m_Impl.m_Length; }
};

class CBufferBinarySerializer : public CBinarySerializer<CBufferBinarySerializerImpl>
{
public:
	CBufferBinarySerializer(ScriptInterface& scriptInterface, u8* buffer) : CBinarySerializer(scriptInterface, buffer) {}
	u8* GetBuffer() const { return m_Impl.m_Buffer; }
};

#endif

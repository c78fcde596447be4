#ifndef INCLUDED_HASHSERIALIZER
#define INCLUDED_HASHSERIALIZER

// A binary writer that feeds an MD5 digest instead of storing bytes (the
// per-turn state hash). The digest is exactly the MD5 of the bytes a
// CStdSerializer would write for the same calls; no stream is built in
// memory. One writer serves one state: ComputeHash finishes the digest.

#include "maths/MD5.h"
#include "simulation2/serialization/BinarySerializer.h"

class CHashSerializerImpl
{
public:
	void Put(const char* /*name*/, const u8* data, size_t len)
	{
		m_Hash.Update(data, len);
	}

	size_t GetHashLength() const
	{
		return MD5::DIGESTSIZE;
	}

	// The 16 digest bytes, valid while this object lives.
	const u8* ComputeHash()
	{
		m_Hash.Final(m_HashResult);
		return m_HashResult;
	}

private:
	MD5 m_Hash;
	u8 m_HashResult[MD5::DIGESTSIZE];
};

class CHashSerializer : public CBinarySerializer<CHashSerializerImpl>
{
public:
	explicit CHashSerializer(ScriptInterface& scriptInterface)
		: CBinarySerializer<CHashSerializerImpl>(scriptInterface)
	{
	}

	size_t GetHashLength() const
	{
		return m_Impl.GetHashLength();
	}

	const u8* ComputeHash()
	{
		return m_Impl.ComputeHash();
	}
};

#endif

#ifndef INCLUDED_HASHSERIALIZER
#define INCLUDED_HASHSERIALIZER

// A binary writer that feeds an MD5 digest instead of storing bytes (the
// per-turn state hash). The digest is exactly the MD5 of the bytes a
// CStdSerializer would write for the same calls; no stream is built in
// memory. One writer serves one state: ComputeHash finishes the digest.

#include <cstring>

#include "maths/MD5.h"
#include "simulation2/serialization/BinarySerializer.h"

class CHashSerializerImpl
{
public:
	CHashSerializerImpl() : m_Pending(0)
	{
	}

	// Gathered into blocks first: the digest's per-call work outweighs a
	// value of a few bytes. The digest of the blocks is that of the pieces.
	void Put(const char* /*name*/, const u8* data, size_t len)
	{
		if (!len)
			return;
		if (len > sizeof(m_Buffer) - m_Pending)
		{
			Flush();
			if (len >= sizeof(m_Buffer))
			{
				m_Hash.Update(data, len);
				return;
			}
		}
		memcpy(m_Buffer + m_Pending, data, len);
		m_Pending += len;
	}

	size_t GetHashLength() const
	{
		return MD5::DIGESTSIZE;
	}

	// The 16 digest bytes, valid while this object lives.
	const u8* ComputeHash()
	{
		Flush();
		m_Hash.Final(m_HashResult);
		return m_HashResult;
	}

private:
	void Flush()
	{
		if (m_Pending)
			m_Hash.Update(m_Buffer, m_Pending);
		m_Pending = 0;
	}

	MD5 m_Hash;
	u8 m_Buffer[4096];
	size_t m_Pending;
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

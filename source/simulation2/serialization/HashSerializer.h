#ifndef INCLUDED_HASHSERIALIZER
#define INCLUDED_HASHSERIALIZER

// A binary writer that feeds an MD5 digest instead of storing bytes (the
// per-turn state hash). The digest is exactly the MD5 of the bytes a
// CStdSerializer would write for the same calls; no stream is built in
// memory. One writer serves one state: ComputeHash finishes the digest.

#include <algorithm>
#include <cstring>
#include <memory>

#include "maths/MD5.h"
#include "simulation2/serialization/BinarySerializer.h"

class CHashSerializerImpl
{
public:
	CHashSerializerImpl() : m_Buffer(new u8[BUFFER_SIZE])
	{
	}

	// Gathered into blocks first: the digest's per-call work outweighs a
	// value of a few bytes. The digest of the blocks is that of the pieces.
	void Put(const char* /*name*/, const u8* data, size_t len)
	{
		if (len > BUFFER_SIZE - m_End)
		{
			Digest(m_End - m_Begin);
			m_Begin = m_End = 0;
			if (len >= BUFFER_SIZE)
			{
				m_Hash.Update(data, len);
				return;
			}
		}
		memcpy(m_Buffer.get() + m_End, data, len);
		m_End += len;
	}

	// The script encoder writes into the buffer itself.
	u8* Window(size_t min, size_t& available)
	{
		if (min > BUFFER_SIZE - m_End)
		{
			Digest(m_End - m_Begin);
			m_Begin = m_End = 0;
		}
		available = BUFFER_SIZE - m_End;
		return m_Buffer.get() + m_End;
	}

	void WindowUsed(size_t len)
	{
		m_End += len;
	}

	// Digests at most len of the bytes gathered so far, in whole blocks of
	// the digest: a writer that waits for memory can let the digest run in
	// the meantime.
	void DigestSome(size_t len)
	{
		Digest(std::min(len, m_End - m_Begin) & ~(size_t)(BLOCK - 1));
	}

	size_t GetHashLength() const
	{
		return MD5::DIGESTSIZE;
	}

	// The 16 digest bytes, valid while this object lives.
	const u8* ComputeHash()
	{
		Digest(m_End - m_Begin);
		m_Begin = m_End = 0;
		m_Hash.Final(m_HashResult);
		return m_HashResult;
	}

private:
	static const size_t BUFFER_SIZE = 64 * 1024;
	static const size_t BLOCK = 64;

	void Digest(size_t len)
	{
		if (!len)
			return;
		m_Hash.Update(m_Buffer.get() + m_Begin, len);
		m_Begin += len;
	}

	MD5 m_Hash;
	std::unique_ptr<u8[]> m_Buffer;
	size_t m_Begin = 0;	// of the bytes not yet digested
	size_t m_End = 0;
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

	void DigestSome(size_t len)
	{
		m_Impl.DigestSome(len);
	}
};

#endif

#ifndef INCLUDED_HASHSERIALIZER
#define INCLUDED_HASHSERIALIZER

// A binary writer that feeds an MD5 digest instead of storing bytes (the
// per-turn state hash). The digest is exactly the MD5 of the bytes a
// CStdSerializer would write for the same calls; no stream is built in
// memory. One writer serves one state: ComputeHash finishes the digest.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "maths/MD5.h"
#include "simulation2/serialization/BinarySerializer.h"

class CHashSerializerImpl
{
public:
	CHashSerializerImpl() : m_Buffers(new u8[RING * BUFFER_SIZE])
	{
	}

	~CHashSerializerImpl()
	{
		StopDigester();
	}

	CHashSerializerImpl(const CHashSerializerImpl&) = delete;
	CHashSerializerImpl& operator=(const CHashSerializerImpl&) = delete;

	// Gathered into blocks first: the digest's per-call work outweighs a
	// value of a few bytes. The digest of the blocks is that of the pieces.
	void Put(const char* /*name*/, const u8* data, size_t len)
	{
		if (len > BUFFER_SIZE - m_End)
		{
			HandOver();
			if (len >= BUFFER_SIZE)
			{
				// In order after everything handed over so far.
				WaitDigested();
				m_Hash.Update(data, len);
				return;
			}
		}
		memcpy(Current() + m_End, data, len);
		m_End += len;
	}

	// The script encoder writes into the buffer itself.
	u8* Window(size_t min, size_t& available)
	{
		if (min > BUFFER_SIZE - m_End)
			HandOver();
		available = BUFFER_SIZE - m_End;
		return Current() + m_End;
	}

	void WindowUsed(size_t len)
	{
		m_End += len;
	}

	// Lets the digest catch up while the writer waits for memory; only
	// while no digesting thread does it.
	void DigestSome(size_t len)
	{
		if (m_Digester.joinable())
			return;
		Digest(std::min(len, m_End - m_Begin) & ~(size_t)(BLOCK - 1));
	}

	size_t GetHashLength() const
	{
		return MD5::DIGESTSIZE;
	}

	// The 16 digest bytes, valid while this object lives.
	const u8* ComputeHash()
	{
		if (m_Digester.joinable())
		{
			HandOver();
			StopDigester();
		}
		else
		{
			Digest(m_End - m_Begin);
			m_Begin = m_End = 0;
		}
		m_Hash.Final(m_HashResult);
		return m_HashResult;
	}

private:
	static const size_t BUFFER_SIZE = 64 * 1024;
	static const size_t BLOCK = 64;
	// A state of more than one buffer is digested on a thread of its own,
	// buffer by buffer in the order written, while the writer fills the
	// next ones: the walk of the state and the digest then take as long as
	// the slower of them instead of both.
	static const size_t RING = 4;

	u8* Current()
	{
		return m_Buffers.get() + (m_Filled % RING) * BUFFER_SIZE;
	}

	// Digests the gathered bytes from m_Begin (the calling thread's own way,
	// before any buffer was handed over).
	void Digest(size_t len)
	{
		if (!len)
			return;
		m_Hash.Update(Current() + m_Begin, len);
		m_Begin += len;
	}

	// The current buffer goes to the digesting thread (started at the first
	// full buffer); the writer goes on in the next one once it is free.
	void HandOver()
	{
		if (!m_Digester.joinable())
		{
			// What the writer digested itself stays digested.
			m_Lengths[0] = m_End;
			m_Starts[0] = m_Begin;
			m_Digester = std::thread([this] { DigestHandedOver(); });
		}
		else
		{
			m_Lengths[m_Filled % RING] = m_End;
			m_Starts[m_Filled % RING] = 0;
		}
		{
			std::unique_lock<std::mutex> lock(m_Mutex);
			++m_Filled;
			m_Changed.notify_all();
			m_Changed.wait(lock, [this] { return m_Filled - m_Digested < RING; });
		}
		m_Begin = m_End = 0;
	}

	void WaitDigested()
	{
		std::unique_lock<std::mutex> lock(m_Mutex);
		m_Changed.wait(lock, [this] { return m_Digested == m_Filled; });
	}

	void StopDigester()
	{
		if (!m_Digester.joinable())
			return;
		{
			std::lock_guard<std::mutex> lock(m_Mutex);
			m_Stop = true;
			m_Changed.notify_all();
		}
		m_Digester.join();
	}

	void DigestHandedOver()
	{
		std::unique_lock<std::mutex> lock(m_Mutex);
		for (;;)
		{
			m_Changed.wait(lock, [this] { return m_Digested < m_Filled || m_Stop; });
			if (m_Digested == m_Filled)
				return;
			const size_t slot = m_Digested % RING;
			lock.unlock();
			m_Hash.Update(m_Buffers.get() + slot * BUFFER_SIZE + m_Starts[slot], m_Lengths[slot] - m_Starts[slot]);
			lock.lock();
			++m_Digested;
			m_Changed.notify_all();
		}
	}

	MD5 m_Hash;
	std::unique_ptr<u8[]> m_Buffers;
	size_t m_Begin = 0;	// of the bytes not yet digested by the writer itself
	size_t m_End = 0;
	size_t m_Starts[RING] = {};
	size_t m_Lengths[RING] = {};
	// Buffers handed over and digested; the writer fills m_Filled % RING.
	size_t m_Filled = 0;
	size_t m_Digested = 0;
	bool m_Stop = false;
	std::mutex m_Mutex;
	std::condition_variable m_Changed;
	std::thread m_Digester;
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

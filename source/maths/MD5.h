#ifndef INCLUDED_MD5
#define INCLUDED_MD5

// Incremental MD5 (RFC 1321), used as a compact fingerprint - the simulation
// state hash, cache keys of converted files - never for security.
//
// A plain copyable value: a running digest may be copied and the copy
// finished while the original goes on.

#include "lib/types.h"

#include <cstring>

class MD5
{
public:
	static const size_t DIGESTSIZE = 16;

	/// Starts a digest.
	MD5();

	/// Feeds len bytes.
	void Update(const u8* data, size_t len)
	{
		m_InputLen += len;
		// (m_BufLen is always below 64; saying so lets the compiler see that
		// the copy stays inside the buffer.)
		if (m_BufLen < sizeof(m_Buf) && len < sizeof(m_Buf) - m_BufLen)
		{
			if (len)
				memcpy(m_Buf + m_BufLen, data, len);
			m_BufLen += len;
		}
		else
			UpdateRest(data, len);
	}

	/// Writes the 16-byte digest of everything fed so far and starts a new
	/// digest in the same object.
	void Final(u8* digest);

private:
	void InitState();
	void UpdateRest(const u8* data, size_t len);
	void Transform(const u32* block);

	u32 m_State[4];
	u8 m_Buf[64];
	size_t m_BufLen;	// bytes waiting in m_Buf, 0..63
	u64 m_InputLen;	// bytes fed since the digest started
};

#endif // INCLUDED_MD5

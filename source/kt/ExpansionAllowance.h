#ifndef INCLUDED_KT_EXPANSIONALLOWANCE
#define INCLUDED_KT_EXPANSIONALLOWANCE

#include <cstddef>
#include <cstdint>

// What a reader may make from sourceSize bytes of a mod's text (an XML
// document's binary image, a shader's macro expansion): 16 MiB plus 16 bytes
// per source byte, far above what real files come to, and saturating instead
// of wrapping. A few bytes that expand without end then fail as too large
// instead of taking the machine's memory.
inline size_t ExpansionAllowance(size_t sourceSize)
{
	const size_t base = 16 * 1024 * 1024;
	const size_t perByte = 16;
	if (sourceSize > (SIZE_MAX - base) / perByte)
		return SIZE_MAX;
	return base + sourceSize * perByte;
}

#endif // INCLUDED_KT_EXPANSIONALLOWANCE

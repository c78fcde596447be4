#ifndef INCLUDED_HEXIFY
#define INCLUDED_HEXIFY

#include <string>

// Each byte as two lower-case hexadecimal digits, in order (how state hashes
// are shown to people).
inline std::string Hexify(const std::string& bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;
	out.reserve(bytes.size() * 2);
	for (unsigned char c : bytes)
	{
		out += digits[c >> 4];
		out += digits[c & 15];
	}
	return out;
}

#endif

/*
 * Holds path text, takes it apart, joins it, hashes it and hands it to the C library.
 * DetectSeparator picks one separator from the text, and Parent, Filename and operator/ cut or
 * join at that character alone, whereas path_name_only and path_is_subpath accept both kinds. Hash
 * and FastHash have to fold case exactly as Compare does, so the ASCII arithmetic in FastHash must
 * keep giving the same letters as path_detail::Fold.
 */
#include "lib/path.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "lib/debug.h"

Path::Path()
	: m_separator(L'/')
{
}

Path::Path(const char* p)
	: m_separator(L'/')
{
	if (!p)
		return;
	// Byte for byte, each byte read as a signed char: operating-system paths are
	// one byte per character, never decoded.
	for (; *p; p++)
		m_path.push_back((wchar_t)(signed char)*p);
	DetectSeparator();
}

Path::Path(const std::string& s)
	: m_separator(L'/')
{
	m_path.reserve(s.length());
	for (char c : s)
		m_path.push_back((wchar_t)(signed char)c);
	DetectSeparator();
}

// A null pointer becomes empty text, as a std::wstring cannot be built from null.
Path::Path(const wchar_t* p)
	: m_path(p ? p : L""), m_separator(L'/')
{
	DetectSeparator();
}

Path::Path(const std::wstring& s)
	: m_path(s), m_separator(L'/')
{
	DetectSeparator();
}

Path& Path::operator=(const Path& rhs)
{
	m_path = rhs.m_path;
	DetectSeparator();
	return *this;
}

void Path::DetectSeparator()
{
	const bool hasBackslash = m_path.find(L'\\') != std::wstring::npos;
	const bool hasSlash = m_path.find(L'/') != std::wstring::npos;
	if (!hasSlash)
		m_separator = hasBackslash ? L'\\' : L'/';
	else if (!hasBackslash)
		m_separator = L'/';
	else
	{
		debug_printf(L"Path %ls, separator %lc\n", m_path.c_str(), (wint_t)m_separator);
		WARN_IF_FAILED(ERR::PATH_MIXED_SEPARATORS);
		m_separator = L'\\';
	}
}


bool Path::operator==(const Path& rhs) const
{
	// Folding works character by character, so texts of different length cannot be equal and skip
	// the comparison.
	return m_path.length() == rhs.m_path.length() && Compare(m_path.data(), m_path.length(), rhs.m_path.data(), rhs.m_path.length()) == 0;
}

bool Path::operator!=(const Path& rhs) const
{
	return !operator==(rhs);
}

bool Path::IsDirectory() const
{
	return m_path.empty() || m_path.back() == m_separator;
}

Path Path::Parent() const
{
	const size_t pos = m_path.find_last_of(m_separator);
	if (pos == std::wstring::npos)
		return Path();
	return Path(m_path.substr(0, pos));
}

Path Path::Filename() const
{
	const size_t pos = m_path.find_last_of(m_separator);
	if (pos == std::wstring::npos)
		return *this;
	return Path(m_path.substr(pos + 1));
}

// Only the last dot counts: "a.tar.gz" gives "a.tar", and ".txt" gives an empty name.
Path Path::Basename() const
{
	const Path filename = Filename();
	const size_t pos = filename.m_path.find_last_of(L'.');
	if (pos == std::wstring::npos)
		return filename;
	return Path(filename.m_path.substr(0, pos));
}

Path Path::Extension() const
{
	const Path filename = Filename();
	const size_t pos = filename.m_path.find_last_of(L'.');
	if (pos == std::wstring::npos)
		return Path();
	return Path(filename.m_path.substr(pos));
}

Path Path::ChangeExtension(const Path& extension) const
{
	return Parent() / Path(Basename().m_path + extension.m_path);
}

// "a" / "b" and "a/" / "b" both give "a/b", while "a" / "" gives "a/", a folder path. An empty
// left side adds no separator, so "" / "b" stays "b".
Path Path::operator/(const Path& rhs) const
{
	Path result(*this);
	if (result.m_path.empty())
		result.m_separator = rhs.m_separator;
	else if (result.m_path.back() != result.m_separator)
		result.m_path.push_back(result.m_separator);

	const wchar_t otherSeparator = result.m_separator == L'/' ? L'\\' : L'/';
	if (rhs.m_path.find(otherSeparator) != std::wstring::npos)
	{
		debug_printf(L"Path %ls, separator %lc\n", m_path.c_str(), (wint_t)m_separator);
		debug_printf(L"Path %ls, separator %lc\n", rhs.m_path.c_str(), (wint_t)rhs.m_separator);
		WARN_IF_FAILED(ERR::PATH_MIXED_SEPARATORS);
	}

	result.m_path += rhs.m_path;
	return result;
}

Status Path::Validate(wchar_t c)
{
	// Bytes 0x80 to 0xFF widened by the narrow constructors fall outside this range too, so they
	// are refused as unsafe.
	if (c < 32 || c > 254)
		return ERR::PATH_CHARACTER_UNSAFE;
	switch (c)
	{
	case L'"':
	case L'*':
	case L'/':
	case L':':
	case L'<':
	case L'>':
	case L'?':
	case L'\\':
	case L'^':
	case L'|':
		return ERR::PATH_CHARACTER_ILLEGAL;
	default:
		return INFO::OK;
	}
}

size_t Path::Hash() const
{
	// Over the lowered characters, exactly as operator== compares them: equal
	// paths must land in the same bucket of every unordered container.
	u64 seed = 0;
	for (wchar_t c : m_path)
	{
		const u64 v = (u64)(i64)path_detail::Fold(c);
		seed ^= v + 0x9e3779b9 + (seed << 6) + (seed >> 2);
	}
	return (size_t)seed;
}

size_t Path::FastHash(const wchar_t* text, size_t length)
{
	static_assert(sizeof(wchar_t) == 4, "two characters per 64-bit step");
	const u64 lanes = 0x0000000100000001ull;
	// The length goes in because a last odd character is hashed with a zero upper half, and would
	// otherwise match a pair that ends in a null character.
	u64 h = 0x9E3779B97F4A7C15ull ^ (u64)length;
	size_t i = 0;
	for (; i + 2 <= length; i += 2)
	{
		u64 w;
		// memcpy because text + i need not be aligned for a 64-bit read. On a little-endian
		// machine the first character lands in the low half, the layout the folding branch below
		// builds by shifting.
		memcpy(&w, text + i, sizeof(w));
		if ((w & 0xFFFFFF80FFFFFF80ull) == 0)
		{
			// Both characters are ASCII: bit 7 of c + 0x3F says c >= 'A', bit
			// 7 of c + 0x25 says c > 'Z'; a letter between gains its 0x20.
			const u64 atLeastA = w + (0x80 - L'A') * lanes;
			const u64 aboveZ = w + (0x80 - L'Z' - 1) * lanes;
			// 'G' (0x47) gives 0x86 and 0x6C, so bit 7 survives and moves down to 0x20, making
			// 'g'. '[' (0x5B) gives 0x9A and 0x80, so nothing is added.
			w |= ((atLeastA & ~aboveZ) & (0x80 * lanes)) >> 2;
		}
		else
			w = (u64)(u32)path_detail::Fold(text[i]) | ((u64)(u32)path_detail::Fold(text[i + 1]) << 32);
		h = (h ^ w) * 0x9E3779B97F4A7C15ull;
		h ^= h >> 29;
	}
	if (i < length)
	{
		h = (h ^ (u64)(u32)path_detail::Fold(text[i])) * 0x9E3779B97F4A7C15ull;
		h ^= h >> 29;
	}
	// Brings the high bits down for tables that index by the low ones.
	h ^= h >> 32;
	return (size_t)h;
}

const wchar_t* path_name_only(const wchar_t* path)
{
	const wchar_t* slash = wcsrchr(path, L'/');
	const wchar_t* backslash = wcsrchr(path, L'\\');
	const wchar_t* last = slash > backslash ? slash : backslash;
	return last ? last + 1 : path;
}

bool path_is_subpath(const wchar_t* s1, const wchar_t* s2)
{
	const size_t len1 = wcslen(s1);
	const size_t len2 = wcslen(s2);
	if (len1 > len2)
	{
		// From here s1 is the shorter text, but len1 and len2 keep the callers' order, which the
		// two selections below rely on.
		std::swap(s1, s2);
	}
	const size_t shortLen = len1 > len2 ? len2 : len1;
	const size_t longLen = len1 > len2 ? len1 : len2;

	for (size_t i = 0; i < shortLen; i++)
	{
		if (s1[i] != s2[i])
			return false;
	}
	if (longLen == shortLen)
		return true;
	// The characters are compared exactly, so case matters here. "a/b" is a prefix of "a/b/c" at a
	// boundary because the next character is '/', "a/" matches "a/b" through its own last
	// character, and "a/b" against "a/bc" fails both tests.
	const wchar_t next = s2[shortLen];
	if (next == L'/' || next == L'\\')
		return true;
	if (shortLen != 0)
	{
		const wchar_t last = s1[shortLen - 1];
		if (last == L'/' || last == L'\\')
			return true;
	}
	return false;
}

std::string OsString(const Path& path)
{
	const std::wstring& wstring = path.string();
	std::string result(wstring.length(), '\0');
	for (size_t i = 0; i < wstring.length(); i++)
	{
		// Narrow paths were widened as signed bytes, so negative characters are
		// bytes 0x80..0xFF and come back as such.
		ENSURE(wstring[i] <= UCHAR_MAX);
		result[i] = (char)(wstring[i] & 0xFF);
	}
	return result;
}

FILE* sys_OpenFile(const Path& path, const char* mode)
{
	return fopen(OsString(path).c_str(), mode);
}

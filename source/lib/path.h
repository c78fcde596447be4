#ifndef INCLUDED_PATH
#define INCLUDED_PATH

// Path: the value type in which all file code passes file and folder names
// (virtual file system paths, operating-system paths, names inside archives).
//
// A Path is a wide string plus the separator it uses ('/' or '\'), found by
// looking at the text: '\' when the text holds a '\' (or both kinds, which is
// reported as ERR::PATH_MIXED_SEPARATORS), else '/'. An empty path, or one
// ending in its separator, denotes a folder; VFS folder paths carry a trailing
// '/'.
//
// It is pure text: no current directory, no "." or ".." handling, no file
// system access.
//
// Equality and ordering ignore letter case (both characters lowered, first
// difference decides); the hash runs over the lowered characters too, so paths
// that compare equal hash equally in unordered containers.
//
// Paths reach the operating system one byte per character (OsString), not as
// UTF-8: a narrow text is widened byte by byte (bytes 0x80..0xFF become
// negative characters) and a character above 255 is a failed check.

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <functional>
#include <string>

#include "lib/status.h"
#include "lib/types.h"

class Path
{
public:
	// Empty text, separator '/'.
	Path();
	// Each byte becomes one character (read as a signed 8-bit number); no decoding.
	Path(const char* p);
	Path(const std::string& s);
	// The text unchanged.
	Path(const wchar_t* p);
	Path(const std::wstring& s);

	Path(const Path& rhs) = default;
	Path(Path&& rhs) = default;
	// Copies the text and detects the separator again.
	Path& operator=(const Path& rhs);
	// Takes the text and its separator.
	Path& operator=(Path&& rhs) = default;

	const std::wstring& string() const { return m_path; }
	wchar_t Separator() const { return m_separator; }
	bool empty() const { return m_path.empty(); }

	// Case-insensitive comparisons (the separator is not compared).
	bool operator==(const Path& rhs) const;
	bool operator!=(const Path& rhs) const;
	bool operator<(const Path& rhs) const;

	// True when the text is empty or ends with the separator.
	bool IsDirectory() const;

	// Everything before the last separator (without it); empty if there is none.
	Path Parent() const;
	// Everything after the last separator; the whole path if there is none.
	Path Filename() const;
	// Filename() up to (not including) its last '.'; the whole name without a '.'.
	Path Basename() const;
	// From the last '.' of Filename() to its end, dot included; empty without a '.'.
	Path Extension() const;
	// Parent() / (Basename() + extension); extension includes its dot.
	Path ChangeExtension(const Path& extension) const;

	// Joins with exactly one separator between the parts; an empty left side
	// takes the right side's separator. A right side that holds the other
	// separator character is reported as ERR::PATH_MIXED_SEPARATORS.
	Path operator/(const Path& rhs) const;

	// Validates one character of a single path component: ERR::PATH_CHARACTER_UNSAFE
	// below 32 or above 254, ERR::PATH_CHARACTER_ILLEGAL for " * / : < > ? \ ^ |,
	// INFO::OK otherwise.
	static Status Validate(wchar_t c);

	// Hash over the case-folded characters (consistent with operator==).
	size_t Hash() const;
	// Another hash consistent with operator==, faster than Hash (two
	// characters per step, ASCII folded without a branch per character), for
	// the file code's own tables, which hash every pathname they are asked
	// for. Its values differ from Hash's.
	static size_t FastHash(const wchar_t* text, size_t length);

	// The order of operator< over counted texts (which need not end in a
	// terminator): negative, zero or positive.
	static int Compare(const wchar_t* a, size_t aLength, const wchar_t* b, size_t bLength);

private:
	void DetectSeparator();

	std::wstring m_path;
	wchar_t m_separator;
};

namespace path_detail {

// towlower, with ASCII folded inline: every VFS lookup compares and hashes
// names this way, and the library call per character dominated it. Exact in
// the locales the engine runs in (C and C.UTF-8, where towlower maps only
// 'A'-'Z' below 0x80).
inline i32 Fold(wchar_t c)
{
	if ((u32)c < 0x80)
		return (c >= L'A' && c <= L'Z') ? (i32)c + 32 : (i32)c;
	return (i32)towlower((wint_t)c);
}

}	// namespace path_detail

inline bool Path::operator<(const Path& rhs) const
{
	return Compare(m_path.data(), m_path.length(), rhs.m_path.data(), rhs.m_path.length()) < 0;
}

// Inline: an ordered map of names compares at every level it descends.
inline int Path::Compare(const wchar_t* a, size_t aLength, const wchar_t* b, size_t bLength)
{
	const size_t n = aLength < bLength ? aLength : bLength;
	size_t i = 0;
	for (;;)
	{
		// Names in one folder mostly share their start, spelled alike: equal
		// characters need no folding, and are skipped two at a time.
		for (; i + 2 <= n; i += 2)
		{
			u64 wa, wb;
			memcpy(&wa, a + i, sizeof(wa));
			memcpy(&wb, b + i, sizeof(wb));
			if (wa != wb)
				break;
		}
		for (; i < n && a[i] == b[i]; i++)
		{
		}
		if (i == n)
			break;
		const i32 ca = path_detail::Fold(a[i]), cb = path_detail::Fold(b[i]);
		if (ca != cb)
			return ca - cb;
		i++;
	}
	// A text is less than its continuations, as its terminator is less than
	// any character.
	return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

// For boost::hash and boost containers.
inline size_t hash_value(const Path& path)
{
	return path.Hash();
}

namespace std {
template<>
struct hash<Path>
{
	size_t operator()(const Path& path) const { return path.Hash(); }
};
}	// namespace std

// Pointer into path just after its last '/' or '\'; path itself without either.
const wchar_t* path_name_only(const wchar_t* path);

// True when the shorter text (the first at equal length) is a prefix of the
// other ending at a component boundary.
bool path_is_subpath(const wchar_t* s1, const wchar_t* s2);

// The text one byte per character (its low 8 bits). A character above 255 is a
// failed check and is truncated after Continue.
std::string OsString(const Path& path);

// fopen(OsString(path), mode): null on failure, with errno set.
FILE* sys_OpenFile(const Path& path, const char* mode);

#endif

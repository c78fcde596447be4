#ifndef INCLUDED_CSTR
#define INCLUDED_CSTR

// The engine's strings: CStr8 (also spelled CStr), an 8-bit string whose bytes
// are UTF-8 or plain ASCII by convention, and CStrW, a wide string of 32-bit
// characters (one code point each).
//
// Both are standard strings with a fixed set of helpers, written once for both
// character types (CStrBase), so they offer the same members; only the
// conversions between them and their binary forms differ. They add no data:
// a CStr8 is a std::string and converts to and from one freely (likewise CStrW
// and std::wstring).
//
// Positions and lengths count elements (bytes, or 32-bit characters). Search
// results are signed positions, -1 when nothing is found.
//
// LowerCase, UpperCase, Trim and the case-insensitive searches read the
// process's character-type locale (set once at start-up). For CStr8 only ASCII
// letters and ASCII white space are affected: bytes of 0x80 and above never
// change case and never count as space.

#include <functional>
#include <string>

#include "lib/types.h"
#include "kt/utf16string.h"

enum KT_TRIM_MODE
{
	KT_TRIM_LEFT = 0,
	KT_TRIM_RIGHT = 1,
	KT_TRIM_BOTH = 2
};

class CStr8;
class CStrW;

template<typename CharT, typename Self>
class CStrBase : public std::basic_string<CharT>
{
public:
	typedef std::basic_string<CharT> StrBase;
	typedef CharT Char;

	using StrBase::StrBase;
	using StrBase::length;
	using StrBase::npos;

	CStrBase() {}
	CStrBase(const StrBase& str) : StrBase(str) {}
	CStrBase(StrBase&& str) : StrBase(std::move(str)) {}

	// count copies of str joined (empty for count 0).
	static Self Repeat(const StrBase& str, size_t count);

	// The text of default formatted stream output: plain decimal integers;
	// doubles in the general format with 6 significant digits ("0.1", "1e+10").
	static Self FromInt(int n);
	static Self FromUInt(unsigned int n);
	static Self FromInt64(i64 n);
	static Self FromDouble(double n);

	// The number that formatted stream input reads from the start (leading
	// white space skipped, stopping where the number ends: "12abc" gives 12,
	// "1.5e3x" 1500); 0 when no number can be read.
	int ToInt() const;
	unsigned int ToUInt() const;
	long ToLong() const;
	unsigned long ToULong() const;
	float ToFloat() const;
	double ToDouble() const;

	// First position of a substring, of a character, of a character at or
	// after start; -1 when absent.
	long Find(const StrBase& str) const;
	long Find(const CharT chr) const;
	long Find(size_t start, const CharT chr) const;

	// As Find, with both sides passed through LowerCase first.
	long FindInsensitive(const CharT chr) const;
	long FindInsensitive(size_t start, const CharT chr) const;
	long FindInsensitive(const StrBase& str) const;

	// Last position of a substring; -1 when absent.
	long ReverseFind(const StrBase& str) const;

	// Copies with each element passed through the locale's tolower/toupper
	// (for CStr8: ASCII letters only).
	Self LowerCase() const;
	Self UpperCase() const;

	// The first / last len elements. len must be at most the length (a failed
	// check "len <= length()" otherwise; the result is then the whole string).
	Self Left(size_t len) const;
	Self Right(size_t len) const;

	// The part after / before the match of str, searching forwards from
	// startPos (First) or for the last match at or before startPos (Last).
	// The whole string when str is not found.
	Self AfterLast(const StrBase& str, size_t startPos = npos) const;
	Self BeforeLast(const StrBase& str, size_t startPos = npos) const;
	Self AfterFirst(const StrBase& str, size_t startPos = 0) const;
	Self BeforeFirst(const StrBase& str, size_t startPos = 0) const;

	// Removes every occurrence of str, searching again from the start after
	// each removal (so "aabb" without "ab" is empty). An empty str removes
	// nothing.
	void Remove(const StrBase& str);

	// Replaces every occurrence of from by to, left to right, resuming after
	// the inserted text (so "a" by "aa" in "aa" gives "aaaa"). An empty from
	// replaces nothing.
	void Replace(const StrBase& from, const StrBase& to);

	// Backslash followed by 'n' becomes a line feed, followed by anything else
	// becomes that element alone; a backslash at the very end is dropped.
	Self UnescapeBackslashes() const;

	// Copy without white space at the chosen end(s). An invalid mode is a
	// debug warning and gives an unchanged copy.
	Self Trim(KT_TRIM_MODE mode) const;

	// Copy padded with spaces to length n (unchanged if already that long):
	// before the text (LEFT), after it (RIGHT), or split with the odd space
	// on the left (BOTH). An invalid mode is a debug warning and gives an
	// unchanged copy.
	Self Pad(KT_TRIM_MODE mode, size_t n) const;

	// 32-bit FNV-1a over the storage bytes (for CStrW four little-endian bytes
	// per character). The empty string hashes to the FNV offset basis.
	u32 GetHashCode() const;
};

class CStr8 : public CStrBase<char, CStr8>
{
public:
	using CStrBase<char, CStr8>::CStrBase;

	// Decodes the bytes as UTF-8; invalid sequences become U+FFFD.
	CStrW FromUTF8() const;

	// Binary form: a big-endian 32-bit byte count, then the bytes.
	size_t GetSerializedLength() const;

	// Writes the binary form at buffer (at least GetSerializedLength() bytes,
	// not checked) and returns the position just after it.
	u8* Serialize(u8* buffer) const;

	// Reads the binary form from [buffer, bufferend) into this string and
	// returns the position just after it, or null (string unchanged) when the
	// input is incomplete.
	const u8* Deserialize(const u8* buffer, const u8* bufferend);
};

typedef CStr8 CStr;

class CStrW : public CStrBase<wchar_t, CStrW>
{
public:
	using CStrBase<wchar_t, CStrW>::CStrBase;

	// One character per unit, zero-extended.
	CStrW(const utf16string& str);

	// Encodes as UTF-8; characters that cannot be encoded become U+FFFD.
	CStr8 ToUTF8() const;

	// One unit per character: each character cut to its low 16 bits.
	utf16string utf16() const;

	// Binary form: each character's low 16 bits as a big-endian unit, then a
	// zero unit. A character whose low 16 bits are zero ends the string early
	// when it is read back.
	size_t GetSerializedLength() const;

	// Writes the binary form at buffer (at least GetSerializedLength() bytes,
	// not checked) and returns the position just after it.
	u8* Serialize(u8* buffer) const;

	// Reads the binary form from [buffer, bufferend) into this string and
	// returns the position just after the terminating unit, or null (string
	// unchanged) when no terminator lies before bufferend.
	const u8* Deserialize(const u8* buffer, const u8* bufferend);
};

// So that the strings can key unordered containers like their standard bases.
namespace std
{
	template<>
	struct hash<CStr8>
	{
		size_t operator()(const CStr8& str) const
		{
			return hash<string>()(str);
		}
	};

	template<>
	struct hash<CStrW>
	{
		size_t operator()(const CStrW& str) const
		{
			return hash<wstring>()(str);
		}
	};
}

#endif

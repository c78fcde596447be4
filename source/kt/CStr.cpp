/*
 * One string template serves narrow and wide text here, and is instantiated for CStr8 and CStrW;
 * the UTF-8 conversions and byte formats that differ between the two follow it. The overloaded
 * character helpers let a single method body work on both element types. Searches report a missing
 * match as -1, and cutting methods such as AfterLast then return the whole string. Remove, Replace
 * and Deserialize change the string in place, while the other text operations return a new one. A
 * failed Deserialize returns null and leaves the string as it was.
 */
#include "kt/CStr.h"

#include <cctype>
#include <cstring>
#include <cwctype>
#include <locale>
#include <sstream>

#include "lib/byte_order.h"
#include "lib/debug.h"
#include "lib/fnv_hash.h"
#include "lib/utf8.h"

namespace {

// Bytes of 0x80 and above are parts of UTF-8 sequences: they never change
// case and never count as space (and passing them to the <cctype> functions
// as negative values would be undefined).
char LowerChar(char c)
{
	return ((unsigned char)c < 0x80) ? (char)tolower((unsigned char)c) : c;
}

char UpperChar(char c)
{
	return ((unsigned char)c < 0x80) ? (char)toupper((unsigned char)c) : c;
}

bool IsSpace(char c)
{
	return (unsigned char)c < 0x80 && isspace((unsigned char)c);
}

// The wide overloads follow the C library's current locale, so an accented letter may change case
// here although its UTF-8 bytes never do in a CStr8.
wchar_t LowerChar(wchar_t c)
{
	return (wchar_t)towlower((wint_t)c);
}

wchar_t UpperChar(wchar_t c)
{
	return (wchar_t)towupper((wint_t)c);
}

bool IsSpace(wchar_t c)
{
	return iswspace((wint_t)c) != 0;
}

template<typename CharT>
CharT Widen(char c)
{
	return (CharT)c;
}

// Numbers are read and written the same way whatever the global locale.
template<typename T, typename CharT>
T ParseNumber(const std::basic_string<CharT>& str)
{
	std::basic_istringstream<CharT> stream(str);
	stream.imbue(std::locale::classic());
	// Text that does not start with a number leaves 0. Leading space is skipped and the rest after
	// the number is ignored, so " 12px" read as an int gives 12.
	T value = 0;
	stream >> value;
	return value;
}

template<typename CharT, typename T>
std::basic_string<CharT> FormatNumber(T value)
{
	std::basic_ostringstream<CharT> stream;
	stream.imbue(std::locale::classic());
	stream << value;
	return stream.str();
}

// std::string::npos serves wide strings too, since both are the largest size_t.
long Position(size_t pos)
{
	return pos == std::string::npos ? -1 : (long)pos;
}

}	// namespace

template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::Repeat(const StrBase& str, size_t count)
{
	Self result;
	result.reserve(str.length() * count);
	for (size_t i = 0; i < count; ++i)
		result += str;
	return result;
}

template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::FromInt(int n)
{
	return FormatNumber<CharT>(n);
}

template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::FromUInt(unsigned int n)
{
	return FormatNumber<CharT>(n);
}

template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::FromInt64(i64 n)
{
	return FormatNumber<CharT>(n);
}

template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::FromDouble(double n)
{
	return FormatNumber<CharT>(n);
}

template<typename CharT, typename Self>
int CStrBase<CharT, Self>::ToInt() const
{
	return ParseNumber<int>(*this);
}

template<typename CharT, typename Self>
unsigned int CStrBase<CharT, Self>::ToUInt() const
{
	return ParseNumber<unsigned int>(*this);
}

template<typename CharT, typename Self>
long CStrBase<CharT, Self>::ToLong() const
{
	return ParseNumber<long>(*this);
}

template<typename CharT, typename Self>
unsigned long CStrBase<CharT, Self>::ToULong() const
{
	return ParseNumber<unsigned long>(*this);
}

template<typename CharT, typename Self>
float CStrBase<CharT, Self>::ToFloat() const
{
	return ParseNumber<float>(*this);
}

template<typename CharT, typename Self>
double CStrBase<CharT, Self>::ToDouble() const
{
	return ParseNumber<double>(*this);
}

template<typename CharT, typename Self>
long CStrBase<CharT, Self>::Find(const StrBase& str) const
{
	return Position(this->find(str));
}

template<typename CharT, typename Self>
long CStrBase<CharT, Self>::Find(const CharT chr) const
{
	return Position(this->find(chr));
}

template<typename CharT, typename Self>
long CStrBase<CharT, Self>::Find(size_t start, const CharT chr) const
{
	return Position(this->find(chr, start));
}

template<typename CharT, typename Self>
long CStrBase<CharT, Self>::FindInsensitive(const CharT chr) const
{
	return LowerCase().Find(LowerChar(chr));
}

// Lowering works element by element and keeps the length, so start and the returned index are
// valid in the original string.
template<typename CharT, typename Self>
long CStrBase<CharT, Self>::FindInsensitive(size_t start, const CharT chr) const
{
	return LowerCase().Find(start, LowerChar(chr));
}

template<typename CharT, typename Self>
long CStrBase<CharT, Self>::FindInsensitive(const StrBase& str) const
{
	return LowerCase().Find(Self(str).LowerCase());
}

template<typename CharT, typename Self>
long CStrBase<CharT, Self>::ReverseFind(const StrBase& str) const
{
	return Position(this->rfind(str));
}

template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::LowerCase() const
{
	Self result(*this);
	for (CharT& c : result)
		c = LowerChar(c);
	return result;
}

template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::UpperCase() const
{
	Self result(*this);
	for (CharT& c : result)
		c = UpperChar(c);
	return result;
}

template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::Left(size_t len) const
{
	ENSURE(len <= length());
	return this->substr(0, len);
}

template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::Right(size_t len) const
{
	ENSURE(len <= length());
	// Keeps the subtraction below from wrapping around. For "abc" and len 2 it starts at 3 - 2 = 1
	// and gives "bc".
	if (len >= length())
		return *this;
	return this->substr(length() - len);
}

// The match must begin at or before startPos. In "a/b/c" with "/", a startPos of 2 finds index 1
// and gives "b/c"; searching from the end gives "c".
template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::AfterLast(const StrBase& str, size_t startPos) const
{
	const size_t pos = this->rfind(str, startPos);
	if (pos == npos)
		return *this;
	return this->substr(pos + str.length());
}

template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::BeforeLast(const StrBase& str, size_t startPos) const
{
	const size_t pos = this->rfind(str, startPos);
	if (pos == npos)
		return *this;
	return this->substr(0, pos);
}

template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::AfterFirst(const StrBase& str, size_t startPos) const
{
	const size_t pos = this->find(str, startPos);
	if (pos == npos)
		return *this;
	return this->substr(pos + str.length());
}

// startPos limits only the search, not the result: "a/b/c" with "/" and startPos 2 finds index 3
// and gives "a/b", from the beginning.
template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::BeforeFirst(const StrBase& str, size_t startPos) const
{
	const size_t pos = this->find(str, startPos);
	if (pos == npos)
		return *this;
	return this->substr(0, pos);
}

template<typename CharT, typename Self>
void CStrBase<CharT, Self>::Remove(const StrBase& str)
{
	// An empty string is found everywhere and erasing it changes nothing, so the loop would never
	// end.
	const size_t len = str.length();
	if (len == 0)
		return;

	// A removal can only create a new occurrence across the join, so the
	// search may resume len - 1 elements before it instead of at the start.
	size_t pos = this->find(str);
	while (pos != npos)
	{
		this->erase(pos, len);
		// Removing "ab" from "aabb" erases at 1, leaving "ab"; resuming at 1 - 1 = 0 finds the new
		// match and leaves nothing. The test keeps the unsigned subtraction from wrapping near the
		// start.
		pos = this->find(str, pos >= len - 1 ? pos - (len - 1) : 0);
	}
}

template<typename CharT, typename Self>
void CStrBase<CharT, Self>::Replace(const StrBase& from, const StrBase& to)
{
	if (from.empty())
		return;

	size_t pos = this->find(from);
	while (pos != npos)
	{
		this->replace(pos, from.length(), to);
		// Resuming after the inserted text lets "a" be replaced by "aa" without looping forever.
		// Unlike Remove, matches formed across a join stay: replacing "ab" with nothing turns
		// "aabb" into "ab".
		pos = this->find(from, pos + to.length());
	}
}

template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::UnescapeBackslashes() const
{
	const CharT backslash = Widen<CharT>('\\');
	Self result;
	result.reserve(length());
	for (size_t i = 0; i < length(); ++i)
	{
		const CharT c = (*this)[i];
		if (c != backslash)
		{
			result += c;
			continue;
		}
		// A lone backslash at the end is dropped.
		if (i + 1 == length())
			break;
		++i;
		// Any escaped character but n stands for itself. Skipping past it means an escaped
		// backslash cannot start another escape.
		result += ((*this)[i] == Widen<CharT>('n')) ? Widen<CharT>('\n') : (*this)[i];
	}
	return result;
}

template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::Trim(KT_TRIM_MODE mode) const
{
	if (mode != KT_TRIM_LEFT && mode != KT_TRIM_RIGHT && mode != KT_TRIM_BOTH)
	{
		debug_warn(L"CStr::Trim: invalid Mode");
		return *this;
	}

	size_t left = 0;
	while (left < length() && IsSpace((*this)[left]))
		++left;
	if (left == length())
		return Self();

	// There is a non-space element, so this stops at or after left.
	size_t right = length() - 1;
	while (IsSpace((*this)[right]))
		--right;

	// For "  ab " left is 2 and right is 3, giving "ab ", "  ab" and "ab" for the three modes.
	switch (mode)
	{
	case KT_TRIM_LEFT:
		return this->substr(left);
	case KT_TRIM_RIGHT:
		return this->substr(0, right + 1);
	default:
		return this->substr(left, right - left + 1);
	}
}

template<typename CharT, typename Self>
Self CStrBase<CharT, Self>::Pad(KT_TRIM_MODE mode, size_t n) const
{
	if (mode != KT_TRIM_LEFT && mode != KT_TRIM_RIGHT && mode != KT_TRIM_BOTH)
	{
		debug_warn(L"CStr::Trim: invalid Mode");
		return *this;
	}

	// Longer text is never cut, and pad below cannot wrap.
	if (length() >= n)
		return *this;

	const size_t pad = n - length();
	size_t before;
	switch (mode)
	{
	case KT_TRIM_LEFT:
		before = pad;
		break;
	case KT_TRIM_RIGHT:
		before = 0;
		break;
	default:
		// An odd space goes in front: "ab" padded to 7 gets 3 before and 2 after.
		before = (pad + 1) / 2;
		break;
	}

	const CharT space = Widen<CharT>(' ');
	Self result;
	result.reserve(n);
	result.append(before, space);
	result += *this;
	result.append(pad - before, space);
	return result;
}

template<typename CharT, typename Self>
u32 CStrBase<CharT, Self>::GetHashCode() const
{
	// A length of 0 makes fnv_hash read up to the terminator, which for the
	// empty string is immediately: the offset basis.
	return fnv_hash(this->data(), length() * sizeof(CharT));
}

// The method bodies are visible only here, so other units link against these two instantiations.
// They must follow the definitions above.
template class CStrBase<char, CStr8>;
template class CStrBase<wchar_t, CStrW>;

//-----------------------------------------------------------------------------

CStrW CStr8::FromUTF8() const
{
	Status err;	// invalid input becomes U+FFFD; nothing to report
	return CStrW(wstring_from_utf8(*this, &err));
}

// The format is a big-endian 32-bit byte count, then the bytes without a terminator: "abc" takes
// 7.
size_t CStr8::GetSerializedLength() const
{
	return 4 + length();
}

u8* CStr8::Serialize(u8* buffer) const
{
	const size_t len = length();
	write_be32(buffer, (u32)len);
	if (len)
		memcpy(buffer + 4, data(), len);
	return buffer + 4 + len;
}

const u8* CStr8::Deserialize(const u8* buffer, const u8* bufferend)
{
	if (bufferend < buffer || bufferend - buffer < 4)
		return nullptr;

	const u32 len = read_be32(buffer);
	// Comparing sizes, instead of advancing buffer by an unchecked len, avoids forming a pointer
	// beyond the input. At least 4 bytes are known to remain here.
	if ((size_t)(bufferend - buffer - 4) < (size_t)len)
		return nullptr;

	assign((const char*)buffer + 4, len);
	return buffer + 4 + len;
}

//-----------------------------------------------------------------------------

CStrW::CStrW(const utf16string& str)
{
	assign(str.begin(), str.end());
}

CStr8 CStrW::ToUTF8() const
{
	Status err;	// unencodable characters become U+FFFD; nothing to report
	return CStr8(utf8_from_wstring(*this, &err));
}

utf16string CStrW::utf16() const
{
	utf16string result;
	result.reserve(length());
	for (wchar_t c : *this)
		result += (u16)c;
	return result;
}

// Each element takes one big-endian 16-bit unit and a zero unit ends the text, so "ab" takes 6
// bytes. The text itself must hold no zero element, as reading stops at the first.
size_t CStrW::GetSerializedLength() const
{
	return 2 * length() + 2;
}

u8* CStrW::Serialize(u8* buffer) const
{
	for (wchar_t c : *this)
	{
		write_be16(buffer, (u16)c);
		buffer += 2;
	}
	write_be16(buffer, 0);
	return buffer + 2;
}

const u8* CStrW::Deserialize(const u8* buffer, const u8* bufferend)
{
	if (bufferend < buffer)
		return nullptr;

	const u8* terminator = buffer;
	// Whole units are compared because ordinary letters also contain a zero byte.
	while (bufferend - terminator >= 2 && read_be16(terminator) != 0)
		terminator += 2;
	// The loop also stops when the input runs out; fewer than 2 bytes left means no terminator was
	// found.
	if (bufferend - terminator < 2)
		return nullptr;

	std::wstring result;
	result.reserve((terminator - buffer) / 2);
	for (const u8* p = buffer; p != terminator; p += 2)
		result += (wchar_t)read_be16(p);
	assign(result);
	return terminator + 2;
}

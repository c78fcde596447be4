#ifndef INCLUDED_UTF8
#define INCLUDED_UTF8

// Conversion between wide strings (one Unicode code point per 32-bit
// character) and UTF-8.
//
// Only the Basic Multilingual Plane is supported: surrogates (U+D800..U+DFFF),
// code points of U+10000 and above and the noncharacters U+FDD0..U+FDEF,
// U+FFFE and U+FFFF never appear in converted text; each becomes U+FFFD. A
// broken UTF-8 sequence yields one U+FFFD per byte.
//
// Conversions never fail as a whole. With an err out-pointer, *err is set to
// INFO::OK at entry and receives the first error met (nothing is displayed);
// without one, every error is reported at once through the error check idiom.

#include <string>

#include "lib/status.h"

namespace UTF8Codec {

// Writes the UTF-8 form of cp (1 to 3 bytes) at out and advances out.
// cp must already be valid (see ReplaceIfInvalid).
void Encode(wchar_t cp, unsigned char*& out);

// Decodes one code point at in (not past end) and advances in; an invalid
// sequence advances by one byte and yields U+FFFD with ERR::UTF8_INVALID_SEQUENCE.
wchar_t Decode(const unsigned char*& in, const unsigned char* end, Status* err);

// Whether the length-byte sequence at p, which must not run past end, is well-formed.
bool IsValid(const unsigned char* p, size_t length, const unsigned char* end);

// U+FFFD (with the matching error) for surrogates, code points outside the BMP
// and noncharacters; cp unchanged otherwise.
wchar_t ReplaceIfInvalid(wchar_t cp, Status* err);

// Records (err given and still 0) or reports (err null) status; returns U+FFFD.
wchar_t RaiseError(Status status, Status* err);

}	// namespace UTF8Codec

std::wstring wstring_from_utf8(const std::string& utf8, Status* err = nullptr);
std::string utf8_from_wstring(const std::wstring& wide, Status* err = nullptr);

#endif

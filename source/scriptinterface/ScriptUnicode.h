#ifndef INCLUDED_SCRIPTUNICODE
#define INCLUDED_SCRIPTUNICODE

// Internal to this library: the text conversions of the script boundary
// that keep every code point (the engine's strings are UTF-16; files, JSON
// and logs are UTF-8; wide strings hold one code point per character).
// Malformed input never fails: each bad UTF-8 byte and each lone surrogate
// becomes U+FFFD.

#include <string>

// UTF-8 bytes to UTF-16 units.
std::u16string Utf16FromUtf8(const char* text, size_t length);

// Code points to UTF-16 units (surrogate pairs above U+FFFF).
std::u16string Utf16FromWide(const std::wstring& text);

// UTF-16 units to code points (pairs joined).
std::wstring WideFromUtf16(const char16_t* text, size_t length);

// UTF-8 bytes to code points.
std::wstring WideFromUtf8(const std::string& text);

// Code points to UTF-8 bytes.
std::string Utf8FromWide(const std::wstring& text);

// Appends the UTF-8 form of a chunk of UTF-16 units. A high surrogate at the
// end of a chunk is kept in pendingHigh (0 when none) and joined with the
// first unit of the next chunk; FinishUtf8FromUtf16 flushes it.
void AppendUtf8FromUtf16(std::string& out, const char16_t* text, size_t length, char16_t& pendingHigh);
void FinishUtf8FromUtf16(std::string& out, char16_t& pendingHigh);

// The same for a wide result.
void AppendWideFromUtf16(std::wstring& out, const char16_t* text, size_t length, char16_t& pendingHigh);
void FinishWideFromUtf16(std::wstring& out, char16_t& pendingHigh);

#endif

#ifndef INCLUDED_SECURE_CRT
#define INCLUDED_SECURE_CRT

// Bounded string functions with the "secure" calling convention: the
// destination's size in characters is passed, nothing is ever written past it,
// and on failure the destination holds an empty string.
//
// Copy and append return 0, EINVAL or ERANGE and also report the failure
// through the error display. The formatting functions return the number of
// characters written, or -1 (truncation, or a null buffer/format or size 0 with
// errno set to EINVAL) without any report.
//
// strnlen, wcsnlen, wcsdup and wcscasecmp are the C library's (<cstring>,
// <cwchar>).

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <cwchar>

int sprintf_s(char* buf, size_t maxChars, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int vsprintf_s(char* buf, size_t maxChars, const char* fmt, va_list args) __attribute__((format(printf, 3, 0)));
int swprintf_s(wchar_t* buf, size_t maxChars, const wchar_t* fmt, ...);
int vswprintf_s(wchar_t* buf, size_t maxChars, const wchar_t* fmt, va_list args);

// Copies at most maxSrcChars characters of src. Returns 0 when src (or its
// first maxSrcChars characters, if fewer than maxDstChars) fits with a
// terminator; ERANGE (empty destination) when it does not; EINVAL for a null
// pointer or a size of 0.
int strncpy_s(char* dst, size_t maxDstChars, const char* src, size_t maxSrcChars);
int strcpy_s(char* dst, size_t maxDstChars, const char* src);
int wcsncpy_s(wchar_t* dst, size_t maxDstChars, const wchar_t* src, size_t maxSrcChars);
int wcscpy_s(wchar_t* dst, size_t maxDstChars, const wchar_t* src);

// Appends with the copy rules in the remaining space. A destination without a
// terminator within its size is emptied (ERR::STRING_NOT_TERMINATED, EINVAL);
// a failed append empties the whole destination.
int strncat_s(char* dst, size_t maxDstChars, const char* src, size_t maxSrcChars);
int strcat_s(char* dst, size_t maxDstChars, const char* src);
int wcsncat_s(wchar_t* dst, size_t maxDstChars, const wchar_t* src, size_t maxSrcChars);
int wcscat_s(wchar_t* dst, size_t maxDstChars, const wchar_t* src);

#endif

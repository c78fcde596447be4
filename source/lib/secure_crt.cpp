/*
 * Copies, appends and formats strings into buffers of known size, for char and wchar_t alike. An
 * append finds the end of the existing text and hands the space behind it to the copy, so both
 * follow the same rules for limits and truncation. The variadic formatters pass their arguments to
 * the va_list versions, which turn a result that does not fit into -1 and an empty buffer.
 */
#include "lib/secure_crt.h"

#include <cerrno>
#include <cstdio>

#include "lib/debug.h"

// One implementation for narrow and wide characters; the public functions below
// only pick the character type.

namespace {

// Returns maxChars when there is no terminator within the limit. The limit is tested first, so
// s[maxChars] is not read.
template<typename Char>
size_t BoundedLength(const Char* s, size_t maxChars)
{
	size_t len = 0;
	while (len < maxChars && s[len] != 0)
		len++;
	return len;
}

// With maxDstChars 4, "abc" fits including its terminator, while "abcd" fails with ERANGE. If
// maxSrcChars is 3, "abcd" is cut to "abc" and succeeds.
template<typename Char>
int CopyBounded(Char* dst, size_t maxDstChars, const Char* src, size_t maxSrcChars)
{
	if (!dst)
	{
		DEBUG_WARN_ERR(ERR::INVALID_POINTER);
		return EINVAL;
	}
	if (maxDstChars == 0)
	{
		DEBUG_WARN_ERR(ERR::INVALID_SIZE);
		return EINVAL;
	}

	// Emptied before src is checked, so a null source also leaves a valid string. For the same
	// reason src must not overlap dst.
	dst[0] = 0;
	if (!src)
	{
		DEBUG_WARN_ERR(ERR::INVALID_POINTER);
		return EINVAL;
	}

	const size_t maxChars = maxDstChars < maxSrcChars ? maxDstChars : maxSrcChars;
	for (size_t i = 0; i < maxChars; i++)
	{
		dst[i] = src[i];
		if (src[i] == 0)
			return 0;
	}

	// The source was cut after maxSrcChars characters and still leaves room for
	// the terminator.
	if (maxSrcChars < maxDstChars)
	{
		dst[maxChars] = 0;
		return 0;
	}

	// The characters copied so far have no terminator, so they are discarded.
	dst[0] = 0;
	DEBUG_WARN_ERR(ERR::INVALID_SIZE);
	return ERANGE;
}

template<typename Char>
int AppendBounded(Char* dst, size_t maxDstChars, const Char* src, size_t maxSrcChars)
{
	if (!dst)
	{
		DEBUG_WARN_ERR(ERR::INVALID_POINTER);
		return EINVAL;
	}
	if (maxDstChars == 0)
	{
		DEBUG_WARN_ERR(ERR::INVALID_SIZE);
		return EINVAL;
	}

	// A length below maxDstChars leaves at least one character of space, so the copy below is not
	// given size 0. Size 8 holding "abc" leaves 5: "defg" fits exactly, "defgh" does not.
	const size_t dstLength = BoundedLength(dst, maxDstChars);
	if (dstLength == maxDstChars)
	{
		dst[0] = 0;
		DEBUG_WARN_ERR(ERR::STRING_NOT_TERMINATED);
		return EINVAL;
	}

	const int ret = CopyBounded(dst + dstLength, maxDstChars - dstLength, src, maxSrcChars);
	// The copy empties only the part it was given, behind the old text, so the front is cleared
	// here.
	if (ret != 0)
		dst[0] = 0;
	return ret;
}

// No destination size exceeds this, so the copy ends only at the terminator or when dst is full.
const size_t unlimited = ~size_t(0);

}	// namespace

int vsprintf_s(char* buf, size_t maxChars, const char* fmt, va_list args)
{
	if (!buf || !fmt || maxChars == 0)
	{
		errno = EINVAL;
		return -1;
	}
	const int ret = vsnprintf(buf, maxChars, fmt, args);
	// vsnprintf returns the full length without the terminator, so a result equal to maxChars is
	// already truncated: "abcd" in 4 characters returns 4.
	if (ret >= 0 && (size_t)ret >= maxChars)
	{
		buf[0] = '\0';
		return -1;
	}
	return ret;
}

int sprintf_s(char* buf, size_t maxChars, const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	const int ret = vsprintf_s(buf, maxChars, fmt, args);
	va_end(args);
	return ret;
}

int vswprintf_s(wchar_t* buf, size_t maxChars, const wchar_t* fmt, va_list args)
{
	if (!buf || !fmt || maxChars == 0)
	{
		errno = EINVAL;
		return -1;
	}
	// vswprintf does not say how long the untruncated text would have been: it
	// fails (-1) whenever the text does not fit, and leaves the buffer undefined.
	const int ret = vswprintf(buf, maxChars, fmt, args);
	if (ret < 0 || (size_t)ret >= maxChars)
	{
		buf[0] = L'\0';
		return -1;
	}
	return ret;
}

int swprintf_s(wchar_t* buf, size_t maxChars, const wchar_t* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	const int ret = vswprintf_s(buf, maxChars, fmt, args);
	va_end(args);
	return ret;
}

int strncpy_s(char* dst, size_t maxDstChars, const char* src, size_t maxSrcChars)
{
	return CopyBounded(dst, maxDstChars, src, maxSrcChars);
}

int strcpy_s(char* dst, size_t maxDstChars, const char* src)
{
	return CopyBounded(dst, maxDstChars, src, unlimited);
}

int wcsncpy_s(wchar_t* dst, size_t maxDstChars, const wchar_t* src, size_t maxSrcChars)
{
	return CopyBounded(dst, maxDstChars, src, maxSrcChars);
}

int wcscpy_s(wchar_t* dst, size_t maxDstChars, const wchar_t* src)
{
	return CopyBounded(dst, maxDstChars, src, unlimited);
}

int strncat_s(char* dst, size_t maxDstChars, const char* src, size_t maxSrcChars)
{
	return AppendBounded(dst, maxDstChars, src, maxSrcChars);
}

int strcat_s(char* dst, size_t maxDstChars, const char* src)
{
	return AppendBounded(dst, maxDstChars, src, unlimited);
}

int wcsncat_s(wchar_t* dst, size_t maxDstChars, const wchar_t* src, size_t maxSrcChars)
{
	return AppendBounded(dst, maxDstChars, src, maxSrcChars);
}

int wcscat_s(wchar_t* dst, size_t maxDstChars, const wchar_t* src)
{
	return AppendBounded(dst, maxDstChars, src, unlimited);
}

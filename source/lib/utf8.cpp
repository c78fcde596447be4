/*
 * Converts between wide strings and UTF-8 one character at a time. Both string functions reset err
 * first, because RaiseError stores a status only over INFO::OK. Towards UTF-8, each character
 * passes ReplaceIfInvalid before Encode, whose longest form is three bytes. From UTF-8, Decode has
 * IsValid check a sequence before assembling it, and ReplaceIfInvalid then filters the result.
 */
#include "lib/utf8.h"

#include "lib/debug.h"

namespace UTF8Codec {

void Encode(wchar_t cp, unsigned char*& out)
{
	const u32 c = (u32)cp;
	if (c < 0x80)
		*out++ = (unsigned char)c;
	else if (c < 0x800)
	{
		*out++ = (unsigned char)(0xC0 | (c >> 6));
		*out++ = (unsigned char)(0x80 | (c & 0x3F));
	}
	else
	{
		*out++ = (unsigned char)(0xE0 | (c >> 12));
		*out++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
		*out++ = (unsigned char)(0x80 | (c & 0x3F));
	}
}

static size_t SequenceLength(unsigned char lead)
{
	// A stray continuation byte (0x80 to 0xBF) also counts as length 1; IsValid then rejects it as
	// a lead.
	if (lead <= 0xBF)
		return 1;
	if (lead <= 0xDF)
		return 2;
	if (lead <= 0xEF)
		return 3;
	return 4;
}

bool IsValid(const unsigned char* p, size_t length, const unsigned char* end)
{
	// Must come first: the checks below read up to p[length - 1].
	if (p + length > end)
		return false;
	const unsigned char lead = p[0];
	if (lead < 0x80)
		return true;
	if (lead < 0xC2 || lead > 0xF4)
		return false;
	// Overlong three- and four-byte forms, encoded surrogates and values above U+10FFFF.
	if (length >= 2)
	{
		const unsigned char second = p[1];
		if (lead == 0xE0 && second < 0xA0)
			return false;
		if (lead == 0xED && second > 0x9F)
			return false;
		if (lead == 0xF0 && second < 0x90)
			return false;
		if (lead == 0xF4 && second > 0x8F)
			return false;
	}
	for (size_t i = 1; i < length; i++)
	{
		if (p[i] < 0x80 || p[i] > 0xBF)
			return false;
	}
	return true;
}

wchar_t Decode(const unsigned char*& in, const unsigned char* end, Status* err)
{
	const size_t length = SequenceLength(*in);
	if (!IsValid(in, length, end))
	{
		// Skipping just one byte lets decoding resume at the very next one and keeps the caller's
		// loop advancing.
		in++;
		return RaiseError(ERR::UTF8_INVALID_SEQUENCE, err);
	}

	// Sums of the marker bits that the loop below leaves in cp, by length. For C3 A9: (0xC3 << 6)
	// + 0xA9 = 0x3169, minus 0x3080 gives 0xE9.
	static const u32 offsets[5] = { 0, 0, 0x3080, 0xE2080, 0x3C82080 };
	u32 cp = 0;
	for (size_t i = 0; i < length; i++)
	{
		if (i != 0)
			cp <<= 6;
		cp += *in++;
	}
	cp -= offsets[length];
	return (wchar_t)cp;
}

wchar_t ReplaceIfInvalid(wchar_t cp, Status* err)
{
	// As unsigned, a negative wchar_t lands above 0x10000 and is replaced too.
	const u32 c = (u32)cp;
	if (0xD800 <= c && c <= 0xDFFF)
		return RaiseError(ERR::UTF8_SURROGATE, err);
	if (c >= 0x10000)
		return RaiseError(ERR::UTF8_OUTSIDE_BMP, err);
	if (c == 0xFFFE || c == 0xFFFF || (0xFDD0 <= c && c <= 0xFDEF))
		return RaiseError(ERR::UTF8_NONCHARACTER, err);
	return cp;
}

wchar_t RaiseError(Status status, Status* err)
{
	if (err)
	{
		if (*err == INFO::OK)
			*err = status;
	}
	else
		DEBUG_WARN_ERR(status);
	return 0xFFFD;
}

}	// namespace UTF8Codec

std::string utf8_from_wstring(const std::wstring& wide, Status* err)
{
	if (err)
		*err = INFO::OK;

	// Room for three bytes per character, the most Encode writes; the resize below trims the rest.
	std::string result(wide.length() * 3 + 1, '\0');
	unsigned char* const begin = (unsigned char*)&result[0];
	unsigned char* out = begin;
	for (wchar_t c : wide)
		UTF8Codec::Encode(UTF8Codec::ReplaceIfInvalid(c, err), out);
	result.resize(out - begin);
	return result;
}

std::wstring wstring_from_utf8(const std::string& utf8, Status* err)
{
	if (err)
		*err = INFO::OK;

	std::wstring result;
	result.reserve(utf8.length());
	const unsigned char* in = (const unsigned char*)utf8.data();
	const unsigned char* const end = in + utf8.length();
	while (in < end)
	{
		const wchar_t cp = UTF8Codec::Decode(in, end, err);
		// A U+FFFD from Decode passes unchanged, so one bad byte raises one error.
		result.push_back(UTF8Codec::ReplaceIfInvalid(cp, err));
	}
	return result;
}

/*
 * Converts text between UTF-8, UTF-16 and wide strings by way of single code points, putting
 * U+FFFD in place of whatever is malformed instead of failing. The UTF-8 and UTF-16 decoders yield
 * code points, which the append helpers encode again or which go straight into a wide string, one
 * per element. UTF-16 input may come in chunks: the caller keeps one pendingHigh, zero at the
 * start, passes it to every append call and ends with the matching finish call.
 */
#include "scriptinterface/ScriptUnicode.h"

namespace
{
	const char32_t REPLACEMENT = 0xFFFD;

	bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
	bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

	// Decodes one code point at text[i] and advances i; a malformed sequence
	// advances by one byte and gives U+FFFD.
	char32_t DecodeUtf8(const unsigned char* text, size_t length, size_t& i)
	{
		const unsigned char b0 = text[i];
		if (b0 < 0x80)
		{
			++i;
			return b0;
		}
		size_t extra;
		char32_t cp;
		// The smallest code point that needs this length; C0 80 would decode to 0, below 0x80, and
		// is refused as overlong.
		char32_t min;
		if ((b0 & 0xE0) == 0xC0)
		{
			extra = 1;
			cp = b0 & 0x1F;
			min = 0x80;
		}
		else if ((b0 & 0xF0) == 0xE0)
		{
			extra = 2;
			cp = b0 & 0x0F;
			min = 0x800;
		}
		else if ((b0 & 0xF8) == 0xF0)
		{
			extra = 3;
			cp = b0 & 0x07;
			min = 0x10000;
		}
		else
		{
			++i;
			return REPLACEMENT;
		}
		// i + extra is the index of the sequence's last byte, so a sequence cut off by the end of
		// the text stops here before any read past it.
		if (i + extra >= length)
		{
			++i;
			return REPLACEMENT;
		}
		for (size_t k = 1; k <= extra; ++k)
		{
			const unsigned char b = text[i + k];
			if ((b & 0xC0) != 0x80)
			{
				// Only the lead byte is skipped, so the byte that broke the sequence is decoded
				// afresh: C3 41 gives U+FFFD, then "A".
				++i;
				return REPLACEMENT;
			}
			cp = (cp << 6) | (b & 0x3F);
		}
		// Overlong forms, surrogates and values beyond Unicode are malformed.
		if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
		{
			++i;
			return REPLACEMENT;
		}
		i += extra + 1;
		return cp;
	}

	// Expects a valid code point, as callers replace others first. U+20AC becomes E2 82 AC.
	void AppendUtf8(std::string& out, char32_t cp)
	{
		if (cp < 0x80)
			out += (char)cp;
		else if (cp < 0x800)
		{
			out += (char)(0xC0 | (cp >> 6));
			out += (char)(0x80 | (cp & 0x3F));
		}
		else if (cp < 0x10000)
		{
			out += (char)(0xE0 | (cp >> 12));
			out += (char)(0x80 | ((cp >> 6) & 0x3F));
			out += (char)(0x80 | (cp & 0x3F));
		}
		else
		{
			out += (char)(0xF0 | (cp >> 18));
			out += (char)(0x80 | ((cp >> 12) & 0x3F));
			out += (char)(0x80 | ((cp >> 6) & 0x3F));
			out += (char)(0x80 | (cp & 0x3F));
		}
	}

	void AppendUtf16(std::u16string& out, char32_t cp)
	{
		if (cp >= 0x10000)
		{
			// U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
			cp -= 0x10000;
			out += (char16_t)(0xD800 + (cp >> 10));
			out += (char16_t)(0xDC00 + (cp & 0x3FF));
		}
		else
			out += (char16_t)cp;
	}

	// Calls emit(code point) for each code point of a chunk of units,
	// carrying a trailing high surrogate over to the next chunk.
	template<typename Emit>
	void DecodeUtf16(const char16_t* text, size_t length, char16_t& pendingHigh, Emit emit)
	{
		for (size_t i = 0; i < length; ++i)
		{
			const char32_t u = text[i];
			if (pendingHigh)
			{
				const char32_t high = pendingHigh;
				// Cleared before the test, since the high surrogate is used up either way; when
				// unpaired it gives U+FFFD and the current unit is still handled below.
				pendingHigh = 0;
				if (IsLow(u))
				{
					emit(0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
					continue;
				}
				emit(REPLACEMENT);
			}
			if (IsHigh(u))
				pendingHigh = (char16_t)u;
			else if (IsLow(u))
				emit(REPLACEMENT);
			else
				emit(u);
		}
	}
}

std::u16string Utf16FromUtf8(const char* text, size_t length)
{
	std::u16string out;
	// Enough for any input, since no sequence gives more UTF-16 units than it has bytes.
	out.reserve(length);
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
	size_t i = 0;
	while (i < length)
		AppendUtf16(out, DecodeUtf8(bytes, length, i));
	return out;
}

std::u16string Utf16FromWide(const std::wstring& text)
{
	std::u16string out;
	out.reserve(text.size());
	for (wchar_t c : text)
	{
		// A negative wchar_t turns into a huge value here and is replaced like any other out of
		// range.
		const char32_t cp = (char32_t)c;
		if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
			out += (char16_t)REPLACEMENT;
		else
			AppendUtf16(out, cp);
	}
	return out;
}

std::wstring WideFromUtf16(const char16_t* text, size_t length)
{
	std::wstring out;
	out.reserve(length);
	char16_t pending = 0;
	AppendWideFromUtf16(out, text, length, pending);
	FinishWideFromUtf16(out, pending);
	return out;
}

std::wstring WideFromUtf8(const std::string& text)
{
	std::wstring out;
	out.reserve(text.size());
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
	size_t i = 0;
	while (i < text.size())
		out += (wchar_t)DecodeUtf8(bytes, text.size(), i);
	return out;
}

std::string Utf8FromWide(const std::wstring& text)
{
	std::string out;
	// Only a lower bound, as characters beyond ASCII take two to four bytes.
	out.reserve(text.size());
	for (wchar_t c : text)
	{
		const char32_t cp = (char32_t)c;
		AppendUtf8(out, (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ? REPLACEMENT : cp);
	}
	return out;
}

void AppendUtf8FromUtf16(std::string& out, const char16_t* text, size_t length, char16_t& pendingHigh)
{
	DecodeUtf16(text, length, pendingHigh, [&out](char32_t cp) { AppendUtf8(out, cp); });
}

void FinishUtf8FromUtf16(std::string& out, char16_t& pendingHigh)
{
	// A high surrogate still waiting at the end has no partner; zeroing it lets the variable serve
	// for another text.
	if (pendingHigh)
		AppendUtf8(out, REPLACEMENT);
	pendingHigh = 0;
}

void AppendWideFromUtf16(std::wstring& out, const char16_t* text, size_t length, char16_t& pendingHigh)
{
	DecodeUtf16(text, length, pendingHigh, [&out](char32_t cp) { out += (wchar_t)cp; });
}

void FinishWideFromUtf16(std::wstring& out, char16_t& pendingHigh)
{
	if (pendingHigh)
		out += (wchar_t)REPLACEMENT;
	pendingHigh = 0;
}

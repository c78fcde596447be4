#ifndef INCLUDED_KT_LOGTEXT
#define INCLUDED_KT_LOGTEXT

#include <cwchar>
#include <string>

// A text from outside (a peer's name or chat, a host's map name) as a log
// line shows it: every control character, C1 ones included, is written as
// the escape "\xNN", never raw, so that no text can change how the log or
// a terminal showing it reads.
inline std::wstring LogEscapedText(const std::wstring& text)
{
	std::wstring out;
	out.reserve(text.size());
	for (wchar_t c : text)
	{
		if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
		{
			wchar_t escape[8];
			swprintf(escape, 8, L"\\x%02X", (unsigned)c);
			out += escape;
		}
		else
			out += c;
	}
	return out;
}

#endif

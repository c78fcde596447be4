/*
 * Builds the text in one pass; a backslash already in the path is not doubled, so the result
 * cannot be turned back.
 */
#include "lib/file/common/printable_path.h"

#include <cwchar>

std::wstring PrintablePath(const Path& path)
{
	std::wstring printable;
	const std::wstring& text = path.string();
	printable.reserve(text.size());
	for(wchar_t c : text)
	{
		const long value = (long)c;
		const bool invalid = value < 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF;
		if(invalid || value < 0x20 || value == 0x7F)
		{
			wchar_t escaped[16];
			// A character of -23 masks to 0xE9 and prints as \xE9.
			swprintf(escaped, 16, L"\\x%02lX", invalid ? (value & 0xFF) : value);
			printable += escaped;
		}
		else
			printable += c;
	}
	return printable;
}

#include "lib/wildcard.h"

#include <cwctype>

static bool SameCharacter(wchar_t a, wchar_t b)
{
	return towupper(a) == towupper(b);
}

bool match_wildcard(const wchar_t* text, const wchar_t* pattern)
{
	if (!pattern)
		return true;
	if (!text)
		text = L"";

	// Backtracking only ever returns to the most recent '*': where it resumed
	// in the pattern, and the next text position it may swallow.
	const wchar_t* starPattern = nullptr;
	const wchar_t* starText = nullptr;

	while (*text)
	{
		if (*pattern == L'*')
		{
			starPattern = ++pattern;
			starText = text;
			if (!*pattern)
				return true;
		}
		else if (*pattern == L'?' || (*pattern && SameCharacter(*pattern, *text)))
		{
			pattern++;
			text++;
		}
		else if (starPattern)
		{
			pattern = starPattern;
			text = ++starText;
		}
		else
			return false;
	}

	while (*pattern == L'*')
		pattern++;
	return *pattern == L'\0';
}

#ifndef INCLUDED_UTF16STRING
#define INCLUDED_UTF16STRING

// A string of 16-bit units, the text form of the script engine and of the
// binary XML format. wchar_t is 32 bits here, so this is a separate type.

#include <cstring>
#include <cwchar>
#include <ios>
#include <string>

#include "lib/types.h"

// Character traits for unsigned 16-bit units (the standard library defines
// them only for the character types).
struct utf16_traits
{
	typedef u16 char_type;
	typedef u32 int_type;
	typedef std::streamoff off_type;
	typedef std::streampos pos_type;
	typedef std::mbstate_t state_type;

	static void assign(char_type& c1, const char_type& c2)
	{
		c1 = c2;
	}

	static bool eq(const char_type& c1, const char_type& c2)
	{
		return c1 == c2;
	}

	static bool lt(const char_type& c1, const char_type& c2)
	{
		return c1 < c2;
	}

	static int compare(const char_type* s1, const char_type* s2, size_t n)
	{
		for (size_t i = 0; i < n; ++i)
		{
			if (s1[i] != s2[i])
				return s1[i] < s2[i] ? -1 : 1;
		}
		return 0;
	}

	static size_t length(const char_type* s)
	{
		size_t n = 0;
		while (s[n] != 0)
			++n;
		return n;
	}

	static const char_type* find(const char_type* s, size_t n, const char_type& c)
	{
		for (size_t i = 0; i < n; ++i)
		{
			if (s[i] == c)
				return s + i;
		}
		return nullptr;
	}

	static char_type* move(char_type* s1, const char_type* s2, size_t n)
	{
		if (n)
			memmove(s1, s2, n * sizeof(char_type));
		return s1;
	}

	static char_type* copy(char_type* s1, const char_type* s2, size_t n)
	{
		if (n)
			memcpy(s1, s2, n * sizeof(char_type));
		return s1;
	}

	static char_type* assign(char_type* s, size_t n, char_type c)
	{
		for (size_t i = 0; i < n; ++i)
			s[i] = c;
		return s;
	}

	static char_type to_char_type(const int_type& c)
	{
		return (char_type)c;
	}

	static int_type to_int_type(const char_type& c)
	{
		return (int_type)c;
	}

	static bool eq_int_type(const int_type& c1, const int_type& c2)
	{
		return c1 == c2;
	}

	// Outside the range of every unit.
	static int_type eof()
	{
		return (int_type)0xFFFFFFFFu;
	}

	static int_type not_eof(const int_type& c)
	{
		return c == eof() ? 0 : c;
	}
};

typedef std::basic_string<u16, utf16_traits> utf16string;

#endif

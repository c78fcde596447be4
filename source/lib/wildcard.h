#ifndef INCLUDED_WILDCARD
#define INCLUDED_WILDCARD

// Case-insensitive wildcard matching of whole texts.

// '*' matches any run of characters (also none), '?' any one character; other
// characters match regardless of case (the locale's wide upper-case mapping).
// A null pattern matches everything.
bool match_wildcard(const wchar_t* text, const wchar_t* pattern);

#endif

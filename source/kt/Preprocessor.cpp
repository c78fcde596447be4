/*
 * Expands macros and resolves conditional directives in C-like text while keeping the number of
 * lines. Parse pulls tokens from GetToken, which hands identifiers to ExpandMacro; directives go
 * to HandleDirective and its handlers. Macro values and #if expressions are run by nested
 * CPreprocessor objects that borrow the caller's macro list and share its depth counter and byte
 * budget. EnableOutput holds one bit per open conditional below a leading 1. A TK_ERROR token or a
 * false result passes a failure up to Parse. Tokens mostly point into the text they came from, so
 * that text must outlive them.
 */
#include "kt/Preprocessor.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "kt/CLogger.h"
#include "kt/ExpansionAllowance.h"

namespace {

typedef CPreprocessor::Token Token;

// Line ends are appended from here, eight at a time.
const char newlines[] = "\n\n\n\n\n\n\n\n";

bool IsSpace(char c)
{
	// The ctype functions are undefined for negative values, which bytes above 127 are where char
	// is signed, hence the cast here and in the helpers below.
	return isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsIdentifierStart(char c)
{
	return isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsIdentifierChar(char c)
{
	return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// lineEnds decides whether a line end counts as a gap. GetArguments passes false while it looks
// for '(', so a macro name at the end of a line does not take a parenthesis from the next one.
bool IsSkippable(const Token& t, bool lineEnds)
{
	switch (t.Type)
	{
	case Token::TK_SPACE:
	case Token::TK_BLOCK_COMMENT:
	case Token::TK_LINE_COMMENT:
		return true;
	case Token::TK_NEWLINE:
	case Token::TK_CONTINUATION:
		return lineEnds;
	default:
		return false;
	}
}

bool IsComma(const Token& t)
{
	return t.Is(Token::TK_PUNCTUATION, ',');
}

bool IsCloseParen(const Token& t)
{
	return t.Is(Token::TK_PUNCTUATION, ')');
}

// Powers of two from 64 up, so repeated appends copy seldom: 64 stays 64 and 65 becomes 128.
size_t Capacity(size_t length)
{
	size_t capacity = 64;
	while (capacity < length)
		capacity *= 2;
	return capacity;
}

// Counts a level of nesting for as long as it lives.
class DepthGuard
{
public:
	explicit DepthGuard(int* depth) : m_Depth(depth) { ++*m_Depth; }
	~DepthGuard() { --*m_Depth; }
	DepthGuard(const DepthGuard&) = delete;
	DepthGuard& operator=(const DepthGuard&) = delete;

private:
	int* m_Depth;
};

} // namespace

//-----------------------------------------------------------------------------
// Token

CPreprocessor::Token::Token(const Token& other) : Type(other.Type), Allocated(0), String(other.String), Length(other.Length)
{
	// A borrowed token is copied as pointer and length. One with its own buffer gets a second
	// buffer, as both destructors would otherwise free the same one; String and Length are reset
	// first because AppendCopy appends to what is there.
	if (other.Allocated)
	{
		String = nullptr;
		Length = 0;
		AppendCopy(other.String, other.Length);
	}
}

CPreprocessor::Token::Token(Token&& other) noexcept
	: Type(other.Type), Allocated(other.Allocated), String(other.String), Length(other.Length)
{
	other.Allocated = 0;
	other.String = nullptr;
	other.Length = 0;
}

CPreprocessor::Token& CPreprocessor::Token::operator=(const Token& other)
{
	if (this != &other)
	{
		// The copy is made before the old buffer is released, so a failed allocation leaves this
		// token as it was.
		Token copy(other);
		*this = std::move(copy);
	}
	return *this;
}

CPreprocessor::Token& CPreprocessor::Token::operator=(Token&& other) noexcept
{
	if (this != &other)
	{
		if (Allocated)
			free(const_cast<char*>(String));
		Type = other.Type;
		Allocated = other.Allocated;
		String = other.String;
		Length = other.Length;
		other.Allocated = 0;
		other.String = nullptr;
		other.Length = 0;
	}
	return *this;
}

CPreprocessor::Token::~Token()
{
	if (Allocated)
		free(const_cast<char*>(String));
}

// Allocated is 0 for borrowed text, so a positive length makes such a token move into its own
// buffer. An owned buffer grows through realloc, which carries the text along; borrowed text has
// to be copied by hand.
void CPreprocessor::Token::Reserve(size_t length)
{
	if (Allocated >= length)
		return;
	const size_t capacity = Capacity(length);
	char* buffer = static_cast<char*>(Allocated ? realloc(const_cast<char*>(String), capacity) : malloc(capacity));
	if (!buffer)
		throw std::bad_alloc();
	if (!Allocated && Length)
		memcpy(buffer, String, Length);
	String = buffer;
	Allocated = capacity;
}

void CPreprocessor::Token::Append(const char* string, size_t length)
{
	if (!length)
		return;
	// An empty token without a pointer adopts the caller's text instead of copying it, so that
	// text must outlive the token.
	if (!String && !Length)
	{
		String = string;
		Length = length;
		return;
	}
	// Text that directly follows the borrowed piece just makes it longer. This is how a run of
	// unchanged source tokens becomes one piece without a copy.
	if (!Allocated && String + Length == string)
	{
		Length += length;
		return;
	}
	AppendCopy(string, length);
}

void CPreprocessor::Token::Append(const Token& other)
{
	// Text in other's own buffer is always copied: borrowing it or growing
	// over it would leave this pointing into memory that other frees.
	if (other.Allocated)
		AppendCopy(other.String, other.Length);
	else
		Append(other.String, other.Length);
}

void CPreprocessor::Token::AppendCopy(const char* string, size_t length)
{
	if (!length)
		return;
	// Must come before the write: it replaces borrowed memory by an own buffer, so the copy does
	// not land in the source text.
	Reserve(Length + length);
	memcpy(const_cast<char*>(String) + Length, string, length);
	Length += length;
}

void CPreprocessor::Token::MakeOwned()
{
	if (!Allocated && Length)
		Reserve(Length);
}

void CPreprocessor::Token::AppendNL(int count)
{
	while (count > 0)
	{
		const int n = count < 8 ? count : 8;
		Append(newlines, size_t(n));
		count -= n;
	}
}

// Counts '\n' alone, so a "\r\n" pair is one line end.
int CPreprocessor::Token::CountNL() const
{
	if (Type == TK_END || Type == TK_ERROR)
		return 0;
	int count = 0;
	for (size_t i = 0; i < Length; ++i)
		if (String[i] == '\n')
			++count;
	return count;
}

// Reads decimal, 0x hexadecimal or 0-prefixed octal, with white space allowed around the number: "
// 0x1F " is 31, "010" is 8, and "09" fails because 9 is no octal digit. Text without any digit,
// such as an empty token, reads as 0, so callers must deal with emptiness first. value is
// untouched on failure.
bool CPreprocessor::Token::GetValue(long& value) const
{
	const char* s = String;
	const char* end = String + Length;
	while (s < end && IsSpace(*s))
		++s;

	// The sign is read only for the values that SetValue wrote: the
	// tokenizer never makes one token of a minus and digits.
	bool negative = false;
	if (s < end && *s == '-')
	{
		negative = true;
		++s;
		if (s == end || !isdigit(static_cast<unsigned char>(*s)))
			return false;
	}

	unsigned base = 10;
	if (end - s >= 2 && s[0] == '0' && s[1] == 'x')
	{
		base = 16;
		s += 2;
	}
	else if (s < end && s[0] == '0')
		base = 8;

	// Unsigned, so that an over-long number wraps instead of overflowing.
	uint64_t result = 0;
	for (; s < end && !IsSpace(*s); ++s)
	{
		const char c = *s;
		unsigned digit;
		if (c >= '0' && c <= '9')
			digit = unsigned(c - '0');
		else if (c >= 'a' && c <= 'z')
			digit = unsigned(c - 'a') + 10;
		else if (c >= 'A' && c <= 'Z')
			digit = unsigned(c - 'A') + 10;
		else
			return false;
		// Letters count on from 10 whatever the base, so this test also refuses suffixes: the u in
		// "1u" is 30.
		if (digit >= base)
			return false;
		result = result * base + digit;
	}
	for (; s < end; ++s)
		if (!IsSpace(*s))
			return false;

	value = long(negative ? uint64_t(0) - result : result);
	return true;
}

void CPreprocessor::Token::SetValue(long value)
{
	char buffer[32];
	const int length = snprintf(buffer, sizeof(buffer), "%ld", value);
	Token number(TK_NUMBER);
	number.Reserve(size_t(length));
	memcpy(const_cast<char*>(number.String), buffer, size_t(length));
	number.Length = size_t(length);
	*this = std::move(number);
}

// Compares the text and ignores Type, which lets IsDefined find a macro by a TK_TEXT argument as
// well as by a TK_KEYWORD.
bool CPreprocessor::Token::operator==(const Token& other) const
{
	return Length == other.Length && (Length == 0 || memcmp(String, other.String, Length) == 0);
}

//-----------------------------------------------------------------------------
// Macro

CPreprocessor::Macro::~Macro()
{
	// Deleting a macro also deletes those linked behind it. Code that removes a single macro must
	// therefore take it out of the list and clear its Next first.
	delete[] Args;
	// Iteratively, so that a long list cannot exhaust the stack.
	Macro* next = Next;
	while (next)
	{
		Macro* after = next->Next;
		next->Next = nullptr;
		delete next;
		next = after;
	}
}

// Runs the value through a nested preprocessor in which each parameter is itself a macro standing
// for its argument. They sit in front of the parent's list, so they hide macros of the same name,
// and parameters without an argument expand to nothing. With F(x) defined as x+1, F(2) parses
// "x+1" with x defined as 2 and returns "2+1".
CPreprocessor::Token CPreprocessor::Macro::Expand(int numArgs, Token* args, CPreprocessor& parent)
{
	// ExpandMacro leaves a macro with this flag alone, so a value that mentions its own macro does
	// not recurse.
	Expanding = true;

	CPreprocessor cpp;
	cpp.m_Nested = true;
	parent.ShareLimits(cpp);
	cpp.MacroList = parent.MacroList;

	for (int i = 0; i < NumArgs; ++i)
	{
		if (i < numArgs)
			cpp.Define(Args[i].String, Args[i].Length, args[i].String, args[i].Length);
		else
			cpp.Define(Args[i].String, Args[i].Length, "", 0);
	}

	Token result = cpp.Parse(Value);

	Expanding = false;

	// The parameters are the newest entries, above the parent's list.
	while (cpp.MacroList != parent.MacroList)
	{
		Macro* parameter = cpp.MacroList;
		cpp.MacroList = parameter->Next;
		// Without this the destructor would go on to delete the parent's macros.
		parameter->Next = nullptr;
		delete parameter;
	}
	cpp.MacroList = nullptr;

	// TK_TEXT tells GetValue that the result may be a whole expression, not a single number.
	if (result.Type != Token::TK_ERROR)
		result.Type = Token::TK_TEXT;
	return result;
}

//-----------------------------------------------------------------------------
// CPreprocessor

CPreprocessor::ErrorHandlerFunc CPreprocessor::ErrorHandler = CPreprocessor::DefaultError;

void CPreprocessor::DefaultError(void*, int line, const char* error, const char* token, size_t tokenLength)
{
	if (token)
		LOGERROR(L"Preprocessor error: line %d: %hs: '%.*hs'\n", line, error, int(tokenLength), token);
	else
		LOGERROR(L"Preprocessor error: line %d: %hs\n", line, error);
}

// Depth and budget point at the object's own counters until ShareLimits redirects them. The budget
// stays at SIZE_MAX until the public Parse derives it from the source length.
CPreprocessor::CPreprocessor()
	: ErrorData(nullptr), Source(nullptr), SourceEnd(nullptr), Line(0), BOL(true), EnableOutput(1), MacroList(nullptr),
	  m_Nested(false), m_OwnDepth(0), m_Depth(&m_OwnDepth), m_OwnBudget(SIZE_MAX), m_Budget(&m_OwnBudget)
{
}

CPreprocessor::CPreprocessor(const Token& text, int line)
	: ErrorData(nullptr), Source(text.String), SourceEnd(text.String + text.Length), Line(line), BOL(true), EnableOutput(1),
	  MacroList(nullptr), m_Nested(true), m_OwnDepth(0), m_Depth(&m_OwnDepth), m_OwnBudget(SIZE_MAX), m_Budget(&m_OwnBudget)
{
}

CPreprocessor::~CPreprocessor()
{
	// A nested object borrows its list, so the outermost one alone frees it.
	if (!m_Nested)
		delete MacroList;
}

void CPreprocessor::Error(int line, const char* error, const Token* token)
{
	// A token without text is passed as "", so the handler can take a null pointer to mean that no
	// token was given.
	if (token)
		ErrorHandler(ErrorData, line, error, token->String ? token->String : "", token->Length);
	else
		ErrorHandler(ErrorData, line, error, nullptr, 0);
}

size_t CPreprocessor::MaxExpansion(size_t sourceLength)
{
	return ExpansionAllowance(sourceLength);
}

// Takes bytes from the budget that all nested objects share. Text pays again at each level that
// emits it, so an expansion that multiplies itself runs out even when its pieces are small. The
// test comes before the subtraction, so the unsigned budget cannot wrap.
bool CPreprocessor::Spend(size_t bytes, int line)
{
	if (bytes <= *m_Budget)
	{
		*m_Budget -= bytes;
		return true;
	}
	Error(line, "Macros expand to more than the text may hold");
	return false;
}

// The nested object points at these counters, so it must not outlive the object that owns them.
void CPreprocessor::ShareLimits(CPreprocessor& nested) const
{
	nested.ErrorData = ErrorData;
	nested.m_Depth = m_Depth;
	nested.m_Budget = m_Budget;
}

// Just tests the limit. Callers create a DepthGuard after it succeeds, which does the counting and
// undoes it on every way out.
bool CPreprocessor::EnterNesting(int line)
{
	if (*m_Depth > MAX_DEPTH)
	{
		Error(line, "Expressions or macro expansions nested too deeply");
		return false;
	}
	return true;
}

// Cuts the next token from Source and advances Line over the line ends it contains. The order of
// the tests matters: line ends come before white space, as IsSpace accepts them too, and comments
// come before punctuation. With expand set, an identifier may return as a whole expansion, and
// Source then stands behind the call's arguments.
CPreprocessor::Token CPreprocessor::GetToken(bool expand)
{
	if (Source >= SourceEnd)
		return Token(Token::TK_END);

	const char* begin = Source;
	const char c = *Source++;

	if (c == '\n' || (c == '\r' && Source < SourceEnd && *Source == '\n'))
	{
		if (c == '\r')
			++Source;
		++Line;
		BOL = true;
		return Token(Token::TK_NEWLINE, begin, size_t(Source - begin));
	}

	if (IsSpace(c))
	{
		// Stops before a line end, which must become a token of its own. A '\r' without '\n'
		// behind it starts a space token.
		while (Source < SourceEnd && *Source != '\r' && *Source != '\n' && IsSpace(*Source))
			++Source;
		return Token(Token::TK_SPACE, begin, size_t(Source - begin));
	}

	if (c == '\\' && Source < SourceEnd && (*Source == '\n' || *Source == '\r'))
	{
		if (*Source == '\r' && Source + 1 < SourceEnd && Source[1] == '\n')
			Source += 2;
		else
			++Source;
		++Line;
		BOL = true;
		return Token(Token::TK_CONTINUATION, begin, size_t(Source - begin));
	}

	// White space returned earlier and left BOL set, so an indented '#' still starts a directive,
	// while one behind other text on the line does not.
	const bool wasBOL = BOL;
	BOL = false;

	if (IsIdentifierStart(c))
	{
		while (Source < SourceEnd && IsIdentifierChar(*Source))
			++Source;
		Token identifier(Token::TK_KEYWORD, begin, size_t(Source - begin));
		if (expand)
			return ExpandMacro(identifier);
		return identifier;
	}

	// A fraction or suffix is not part of the number: "1.5f" becomes 1, '.', 5 and the identifier
	// f.
	if (isdigit(static_cast<unsigned char>(c)))
	{
		if (c == '0' && Source < SourceEnd && *Source == 'x')
		{
			++Source;
			while (Source < SourceEnd && isxdigit(static_cast<unsigned char>(*Source)))
				++Source;
		}
		else
			while (Source < SourceEnd && isdigit(static_cast<unsigned char>(*Source)))
				++Source;
		return Token(Token::TK_NUMBER, begin, size_t(Source - begin));
	}

	if (c == '"' || c == '\'')
	{
		while (Source < SourceEnd && *Source != c)
		{
			// Steps over the backslash so that the character behind it cannot end the string. A
			// line end there is still counted below.
			if (*Source == '\\')
			{
				++Source;
				if (Source >= SourceEnd)
					break;
			}
			if (*Source == '\n')
				++Line;
			++Source;
		}
		if (Source < SourceEnd)
			++Source;
		return Token(Token::TK_STRING, begin, size_t(Source - begin));
	}

	if (c == '/' && Source < SourceEnd && *Source == '/')
	{
		while (Source < SourceEnd && *Source != '\r' && *Source != '\n')
			++Source;
		return Token(Token::TK_LINE_COMMENT, begin, size_t(Source - begin));
	}

	if (c == '/' && Source < SourceEnd && *Source == '*')
	{
		++Source;
		for (;;)
		{
			if (Source >= SourceEnd)
				break;
			if (*Source == '*' && Source + 1 < SourceEnd && Source[1] == '/')
			{
				Source += 2;
				break;
			}
			if (*Source == '\n')
				++Line;
			++Source;
		}
		return Token(Token::TK_BLOCK_COMMENT, begin, size_t(Source - begin));
	}

	// The token spans '#', blanks and the directive word, as in "#  define". In a nested object
	// '#' is plain punctuation, so macro values cannot contain directives.
	if (c == '#' && wasBOL && !m_Nested)
	{
		while (Source < SourceEnd && *Source != '\r' && *Source != '\n' && IsSpace(*Source))
			++Source;
		while (Source < SourceEnd && !IsSpace(*Source))
			++Source;
		return Token(Token::TK_DIRECTIVE, begin, size_t(Source - begin));
	}

	if (Source < SourceEnd)
	{
		const char d = *Source;
		if ((c == '!' && d == '=') || (c == '=' && d == '=') || (c == '&' && d == '&') || (c == '|' && d == '|')
			|| (c == '<' && (d == '<' || d == '=')) || (c == '>' && (d == '>' || d == '=')) || (c == '^' && d == '^'))
			++Source;
	}
	return Token(Token::TK_PUNCTUATION, begin, size_t(Source - begin));
}

CPreprocessor::Token CPreprocessor::Parse(const Token& text)
{
	Source = text.String;
	SourceEnd = text.String + text.Length;
	Line = 1;
	BOL = true;
	EnableOutput = 1;

	// Starting as an empty piece of the source lets unchanged text stay a
	// pointer into it; anything else is copied, so the output never borrows
	// a macro's text that a later #undef frees.
	Token output(Token::TK_TEXT, text.String, 0);
	int pendingContinuations = 0;
	bool outputEnabled = true;
	int disabledLine = 0;

	while (Source < SourceEnd)
	{
		// Taken before the token is read, because a directive or a macro call may advance Line by
		// several lines.
		const int tokenLine = Line;
		Token t = GetToken(true);

	again:
		switch (t.Type)
		{
		case Token::TK_END:
			goto done;

		case Token::TK_ERROR:
			return t;

		case Token::TK_NEWLINE:
			// A continuation joins its line to the next, and the missing line end is made up here,
			// after the joined line. Later lines keep their numbers.
			if (pendingContinuations)
			{
				if (outputEnabled)
					output.AppendNL(pendingContinuations);
				pendingContinuations = 0;
			}
			if (outputEnabled)
				output.Append(t);
			break;

		case Token::TK_CONTINUATION:
			++pendingContinuations;
			break;

		case Token::TK_DIRECTIVE:
		{
			t = HandleDirective(t, tokenLine);
			const bool nowEnabled = OutputEnabled();
			if (nowEnabled != outputEnabled)
			{
				if (nowEnabled)
					output.AppendNL(tokenLine - disabledLine);
				else
					disabledLine = tokenLine;
				outputEnabled = nowEnabled;
			}
			if (outputEnabled)
				output.AppendNL(Line - tokenLine - t.CountNL());
			// The token that ended the directive, its word when it is passed through, or an error
			// is handled like one just read.
			goto again;
		}

		case Token::TK_BLOCK_COMMENT:
			if (outputEnabled)
			{
				// A space stands in for the comment so that the tokens on both sides do not run
				// together.
				output.Append(" ", 1);
				output.AppendNL(t.CountNL());
			}
			break;

		case Token::TK_LINE_COMMENT:
			break;

		default:
			if (outputEnabled)
			{
				if (!Spend(t.Length, tokenLine))
					return Token(Token::TK_ERROR);
				output.Append(t);
			}
			break;
		}
	}

done:
	// The leading 1 is back in the lowest place just when each #if has met its #endif.
	if (EnableOutput != 1)
	{
		Error(Line, "Unclosed #if at end of source");
		return Token(Token::TK_ERROR);
	}
	// A continuation on the last line has no line end after it to stand
	// beside.
	if (pendingContinuations && outputEnabled)
		output.AppendNL(pendingContinuations);
	return output;
}

// Returns null on failure and leaves outputLength alone. Otherwise the result is either a pointer
// into source, when the text could be kept as one piece, or a malloc buffer that the caller must
// free; comparing with source tells them apart. The text has no terminating zero, so outputLength
// is needed.
char* CPreprocessor::Parse(const char* source, size_t length, size_t& outputLength)
{
	if (!m_Nested)
		m_OwnBudget = MaxExpansion(length);
	Token output = Parse(Token(Token::TK_TEXT, source, length));
	if (output.Type == Token::TK_ERROR)
		return nullptr;

	outputLength = output.Length;
	if (output.Allocated)
	{
		char* result = const_cast<char*>(output.String);
		// Ownership passes to the caller; with Allocated still set, the destructor would free the
		// returned buffer.
		output.Allocated = 0;
		output.String = nullptr;
		return result;
	}
	if (length && output.String >= source && output.String < source + length)
		return const_cast<char*>(output.String);
	// An empty source has no room to point into: hand out a buffer the caller frees.
	char* result = static_cast<char*>(malloc(output.Length + 1));
	if (!result)
		throw std::bad_alloc();
	if (output.Length)
		memcpy(result, output.String, output.Length);
	return result;
}

CPreprocessor::Token CPreprocessor::HandleDirective(Token& token, int line)
{
	const char* word = token.String + 1;
	size_t wordLength = token.Length - 1;
	while (wordLength && IsSpace(*word))
	{
		++word;
		--wordLength;
	}

	// Remembered so that an unknown directive can be rewound and its arguments read again with
	// expansion.
	const char* afterDirective = Source;

	// Collects the rest of the logical line unexpanded, without comments and continuations. Names
	// after #define and #ifdef must arrive as written; #if expands its text later.
	Token arguments(Token::TK_TEXT);
	Token last;
	do
		last = GetToken(false);
	while (last.Type == Token::TK_SPACE || last.Type == Token::TK_CONTINUATION || last.Type == Token::TK_BLOCK_COMMENT
		|| last.Type == Token::TK_LINE_COMMENT);

	if (last.Type != Token::TK_NEWLINE && last.Type != Token::TK_END && last.Type != Token::TK_ERROR)
	{
		arguments.Append(last);
		for (;;)
		{
			last = GetToken(false);
			if (last.Type == Token::TK_END || last.Type == Token::TK_NEWLINE || last.Type == Token::TK_ERROR)
				break;
			if (last.Type == Token::TK_CONTINUATION || last.Type == Token::TK_BLOCK_COMMENT
				|| last.Type == Token::TK_LINE_COMMENT)
				continue;
			arguments.Append(last);
		}
	}
	if (last.Type == Token::TK_ERROR)
		return last;

	auto is = [&](const char* name) { return strlen(name) == wordLength && memcmp(word, name, wordLength) == 0; };

	bool ok;
	if (is("define"))
		ok = HandleDefine(arguments, line);
	else if (is("undef"))
		ok = HandleUndef(arguments, line);
	else if (is("ifdef"))
		ok = HandleIfDef(arguments, line, false);
	else if (is("ifndef"))
		ok = HandleIfDef(arguments, line, true);
	else if (is("if"))
		ok = HandleIf(arguments, line);
	else if (is("else"))
		ok = HandleElse(arguments, line);
	else if (is("endif"))
		ok = HandleEndif(arguments, line);
	else
	{
		// Not ours (#version, #pragma ...): the line goes through as text.
		Source = afterDirective;
		Line = line;
		return Token(Token::TK_TEXT, token.String, token.Length);
	}

	if (!ok)
		return Token(Token::TK_ERROR);
	return last;
}

// Reports the first stray token and stops. It is a warning, so the directive still takes effect.
void CPreprocessor::WarnGarbage(CPreprocessor& arguments, int line)
{
	for (;;)
	{
		Token t = arguments.GetToken(false);
		if (t.Type == Token::TK_END)
			return;
		if (t.Type == Token::TK_SPACE || t.Type == Token::TK_BLOCK_COMMENT || t.Type == Token::TK_LINE_COMMENT)
			continue;
		Error(line, "Warning: Ignoring garbage after directive", &t);
		return;
	}
}

bool CPreprocessor::HandleDefine(Token& body, int line)
{
	{
		// The name is checked even where output is off, so a malformed #define in an inactive
		// branch still fails.
		CPreprocessor cpp(body, line);
		const Token name = cpp.GetToken(false);
		if (name.Type != Token::TK_KEYWORD)
		{
			Error(line, "Macro name expected after #define");
			return false;
		}
	}
	if (!OutputEnabled())
		return true;

	// The macro keeps its own copy of the line: the text being parsed may be
	// gone before the macro is used.
	Token owned = std::move(body);
	owned.MakeOwned();

	CPreprocessor cpp(owned, line);
	ShareLimits(cpp);
	Token name = cpp.GetToken(false);

	Macro* macro = new Macro(name);
	Token t = cpp.GetArguments(macro->NumArgs, macro->Args, false);
	while (t.Type == Token::TK_SPACE)
		t = cpp.GetToken(false);
	if (t.Type == Token::TK_ERROR)
	{
		delete macro;
		return false;
	}
	// t is the first token behind the name and parameters, and the value runs from there to the
	// end of the line: for "MAX(a,b) a+b" it is "a+b". The parameters and the value point into
	// owned.
	if (t.Type != Token::TK_END && t.String)
		macro->Value = Token(Token::TK_TEXT, t.String, size_t(owned.String + owned.Length - t.String));
	else
		macro->Value = Token(Token::TK_TEXT);
	// Moving hands over the same buffer, so the pointers into it taken above stay valid for as
	// long as the macro owns it.
	macro->Body = std::move(owned);

	macro->Next = MacroList;
	MacroList = macro;
	return true;
}

bool CPreprocessor::HandleUndef(Token& body, int line)
{
	CPreprocessor cpp(body, line);
	const Token name = cpp.GetToken(false);
	if (name.Type != Token::TK_KEYWORD)
	{
		Error(line, "Expecting a macro name after #undef, got", &name);
		return false;
	}
	if (OutputEnabled())
		Undef(name.String, name.Length);
	WarnGarbage(cpp, line);
	return true;
}

// Shifts a new lowest bit into EnableOutput for the new level. From 1, a defined name gives binary
// 11, and an undefined one inside it 110.
bool CPreprocessor::HandleIfDef(Token& body, int line, bool negate)
{
	// One more shift would push the leading 1 out of the 32 bits and lose the count of open
	// levels.
	if (EnableOutput & (1u << 31))
	{
		Error(line, "Too many embedded #if directives");
		return false;
	}
	CPreprocessor cpp(body, line);
	const Token name = cpp.GetToken(false);
	if (name.Type != Token::TK_KEYWORD)
	{
		Error(line, negate ? "Expecting a macro name after #ifndef, got" : "Expecting a macro name after #ifdef, got", &name);
		return false;
	}
	EnableOutput <<= 1;
	if (IsDefined(name))
		EnableOutput |= 1;
	if (negate)
		EnableOutput ^= 1;
	WarnGarbage(cpp, line);
	return true;
}

// Its argument arrives unexpanded, so the name is looked up and not its value. The form without
// parentheses passes no argument and reports the error.
CPreprocessor::Token CPreprocessor::ExpandDefined(CPreprocessor* parent, int numArgs, Token* args)
{
	if (numArgs != 1)
	{
		parent->Error(parent->Line, "The defined() function takes exactly one argument");
		return Token(Token::TK_ERROR);
	}
	// Static, because the returned token points at the digit and outlives this call.
	static const char one[] = "1", zero[] = "0";
	return Token(Token::TK_NUMBER, parent->IsDefined(args[0]) ? one : zero, 1);
}

bool CPreprocessor::HandleIf(Token& body, int line)
{
	if (EnableOutput & (1u << 31))
	{
		Error(line, "Too many embedded #if directives");
		return false;
	}

	// "defined" exists just while this expression is evaluated. The macro lies on the stack, so it
	// must leave the list on success and failure alike, and its Next must be cleared before its
	// destructor runs.
	static const char definedName[] = "defined";
	Macro defined(Token(Token::TK_KEYWORD, definedName, sizeof(definedName) - 1));
	defined.NumArgs = 1;
	defined.ExpandFunc = ExpandDefined;
	defined.Next = MacroList;
	MacroList = &defined;

	long value = 0;
	const bool ok = GetValue(body, value, line);

	MacroList = defined.Next;
	defined.Next = nullptr;

	if (!ok)
		return false;
	EnableOutput <<= 1;
	if (value)
		EnableOutput |= 1;
	return true;
}

bool CPreprocessor::HandleElse(Token& body, int line)
{
	if (EnableOutput == 1)
	{
		Error(line, "#else without #if");
		return false;
	}
	// Flips the innermost level; the bits of the outer ones stay as they are.
	EnableOutput ^= 1;
	if (body.Length)
		Error(line, "Warning: Ignoring garbage after #else", &body);
	return true;
}

bool CPreprocessor::HandleEndif(Token& body, int line)
{
	if (EnableOutput <= 1)
	{
		Error(line, "#endif without #if");
		return false;
	}
	EnableOutput >>= 1;
	if (body.Length)
		Error(line, "Warning: Ignoring garbage after #endif", &body);
	return true;
}

// Reads one argument and returns the token that ended it. Without expand, for parameter names and
// defined(), the argument is a single identifier or empty. With expand it is the expanded text up
// to a comma or closing parenthesis.
CPreprocessor::Token CPreprocessor::GetArgument(Token& arg, bool expand)
{
	Token t;
	do
		t = GetToken(expand);
	while (IsSkippable(t, true));

	arg = Token(Token::TK_TEXT);
	if (IsComma(t) || IsCloseParen(t))
		return t;

	if (!expand)
	{
		if (t.Type == Token::TK_END)
			return t;
		if (t.Type != Token::TK_KEYWORD)
		{
			Error(Line, "Unexpected token", &t);
			return Token(Token::TK_ERROR);
		}
		arg = t;
		do
			t = GetToken(false);
		while (t.Type == Token::TK_SPACE);
		if (IsComma(t) || IsCloseParen(t))
			return t;
		Error(Line, "Unexpected token", &t);
		return Token(Token::TK_ERROR);
	}

	for (;;)
	{
		if (t.Type == Token::TK_ERROR)
			return t;
		if (t.Type == Token::TK_END)
		{
			Error(Line, "Unfinished list of arguments");
			return Token(Token::TK_ERROR);
		}
		if (IsComma(t) || IsCloseParen(t))
			break;
		// Blanks inside an argument stay, while comments and line ends are dropped. ExpandMacro
		// adds the line ends again behind the expansion.
		if (!IsSkippable(t, true) || t.Type == Token::TK_SPACE)
		{
			// Arguments are charged as they are collected, since they grow before any output is
			// written.
			if (!Spend(t.Length, Line))
				return Token(Token::TK_ERROR);
			arg.Append(t);
		}
		t = GetToken(true);
	}

	while (arg.Length && IsSpace(arg.String[arg.Length - 1]))
		--arg.Length;
	arg.Type = Token::TK_TEXT;
	return t;
}

// Returns the token behind the call, or the first one that is not a gap when no '(' follows;
// numArgs is then 0 and args null. On success the caller owns args and frees it with delete[]. An
// empty pair of parentheses counts as one empty argument.
CPreprocessor::Token CPreprocessor::GetArguments(int& numArgs, Token*& args, bool expand)
{
	numArgs = 0;
	args = nullptr;

	Token t;
	do
		t = GetToken(false);
	while (IsSkippable(t, false));

	if (!t.Is(Token::TK_PUNCTUATION, '('))
		return t;

	Token collected[MAX_MACRO_ARGS];
	int count = 0;
	for (;;)
	{
		if (count == MAX_MACRO_ARGS)
		{
			Error(Line, "Too many arguments to macro");
			return Token(Token::TK_ERROR);
		}
		t = GetArgument(collected[count++], expand);
		if (t.Type == Token::TK_ERROR)
			return t;
		if (t.Type == Token::TK_END)
		{
			Error(Line, "Unfinished list of arguments");
			return Token(Token::TK_ERROR);
		}
		if (IsCloseParen(t))
			break;
	}

	// Read unexpanded so that it still points into the source: HandleDefine starts the value
	// there, and ExpandMacro rewinds to it.
	t = GetToken(false);
	numArgs = count;
	args = new Token[count];
	for (int i = 0; i < count; ++i)
		args[i] = std::move(collected[i]);
	return t;
}

CPreprocessor::Token CPreprocessor::ExpandMacro(const Token& identifier)
{
	Macro* macro = IsDefined(identifier);
	if (!macro || macro->Expanding)
		return identifier;

	if (!EnterNesting(Line))
		return Token(Token::TK_ERROR);
	DepthGuard guard(m_Depth);

	const int startLine = Line;
	int numArgs = 0;
	Token* args = nullptr;

	if (macro->NumArgs)
	{
		// Built-in macros get their arguments unexpanded, ordinary ones expanded.
		Token t = GetArguments(numArgs, args, macro->ExpandFunc == nullptr);
		if (t.Type == Token::TK_ERROR)
		{
			delete[] args;
			return t;
		}
		// What ended the call is read again as ordinary text.
		if (t.String && t.Type != Token::TK_END)
		{
			Source = t.String;
			// A line end read ahead was already counted and will be counted again.
			Line -= t.CountNL();
		}
	}

	if (numArgs > macro->NumArgs)
	{
		char message[160];
		snprintf(message, sizeof(message), "Macro `%.*s' passed %d arguments, but takes just %d",
			int(macro->Name.Length < 100 ? macro->Name.Length : 100), macro->Name.String, numArgs, macro->NumArgs);
		message[59] = '\0';
		Error(Line, message);
		delete[] args;
		return Token(Token::TK_ERROR);
	}

	Token result = macro->ExpandFunc ? macro->ExpandFunc(this, numArgs, args) : macro->Expand(numArgs, args, *this);
	delete[] args;
	if (result.Type == Token::TK_ERROR)
		return result;
	// The expansion stands where the call stood and ends as many lines as the
	// call did. Line ends that came with it (a string of the value over two
	// lines, an inner call over two lines in an argument used twice) would
	// move every line after it, so they become spaces.
	if (result.CountNL())
	{
		// The text may still belong to the macro's value, which must not be changed by the loop
		// below.
		result.MakeOwned();
		char* text = const_cast<char*>(result.String);
		for (size_t i = 0; i < result.Length; ++i)
			if (text[i] == '\n' || text[i] == '\r')
				text[i] = ' ';
	}
	result.AppendNL(Line - startLine);
	return result;
}

namespace {

// A higher number binds tighter; -1 marks punctuation that is no binary operator, such as '=' or
// "^^".
int Priority(const Token& op)
{
	if (op.Length == 1)
	{
		switch (op.String[0])
		{
		case '*': case '/': case '%': return 11;
		case '+': case '-': return 10;
		case '<': case '>': return 8;
		case '&': return 6;
		case '^': return 5;
		case '|': return 4;
		default: return -1;
		}
	}
	if (op.Length == 2)
	{
		const char a = op.String[0], b = op.String[1];
		if ((a == '<' && b == '<') || (a == '>' && b == '>'))
			return 9;
		if ((a == '<' || a == '>') && b == '=')
			return 8;
		if ((a == '=' || a == '!') && b == '=')
			return 7;
		if (a == '&' && b == '&')
			return 3;
		if (a == '|' && b == '|')
			return 2;
	}
	return -1;
}

} // namespace

// Climbs by precedence: reads an operand, then takes operators that bind tighter than priority,
// and returns the token that stopped it. In 1+2*3 the right side of '+' is read with priority 10,
// so '*' at 11 joins it and gives 6, then 7. An equal priority stops, so 8-3-2 is (8-3)-2 = 3. The
// value is left in result.
CPreprocessor::Token CPreprocessor::GetExpression(Token& result, int line, int priority)
{
	if (!EnterNesting(line))
		return Token(Token::TK_ERROR);
	DepthGuard guard(m_Depth);

	do
		result = GetToken(true);
	while (IsSkippable(result, true));

	Token op;
	if (result.Type == Token::TK_ERROR)
		return result;
	if (result.Is(Token::TK_PUNCTUATION, '('))
	{
		op = GetExpression(result, line);
		if (op.Type == Token::TK_ERROR)
			return op;
		if (!IsCloseParen(op))
		{
			Error(line, "Unclosed parenthesis in #if expression");
			return Token(Token::TK_ERROR);
		}
		op = GetToken(true);
	}
	else if (result.Type == Token::TK_PUNCTUATION && result.Length == 1
		&& (result.String[0] == '+' || result.String[0] == '-' || result.String[0] == '!' || result.String[0] == '~'))
	{
		const char unary = result.String[0];
		// 12 lies above every binary operator, so -2+3 is (-2)+3.
		op = GetExpression(result, line, 12);
		if (op.Type == Token::TK_ERROR)
			return op;
		long value;
		const int status = OperandValue(result, value, line);
		if (status == OPERAND_FAILED)
			return Token(Token::TK_ERROR);
		if (status == OPERAND_NOT_A_NUMBER)
		{
			char message[40];
			snprintf(message, sizeof(message), "Unary '%c' not applicable", unary);
			Error(line, message, &result);
			return Token(Token::TK_ERROR);
		}
		// Unsigned, so that negating the most negative value wraps.
		const uint64_t bits = uint64_t(value);
		switch (unary)
		{
		case '-': value = long(uint64_t(0) - bits); break;
		case '!': value = value == 0; break;
		case '~': value = long(~bits); break;
		default: break;
		}
		result.SetValue(value);
	}
	else
		op = GetToken(true);

	for (;;)
	{
		while (IsSkippable(op, true))
			op = GetToken(true);

		// The end, a closing parenthesis, an error or a second operand stops here; the caller
		// decides whether it may stand there.
		if (op.Type != Token::TK_PUNCTUATION || IsCloseParen(op))
			return op;

		const int opPriority = Priority(op);
		if (opPriority < 0)
		{
			Error(line, "Expecting operator, got", &op);
			return Token(Token::TK_ERROR);
		}
		if (opPriority <= priority)
			return op;

		Token right;
		// Both sides are evaluated before the operator is applied, && and || included, so "0 &&
		// 1/0" ends in the division error.
		Token next = GetExpression(right, line, opPriority);
		if (next.Type == Token::TK_ERROR)
			return next;

		long lhs, rhs;
		int status = OperandValue(result, lhs, line);
		if (status == OPERAND_FAILED)
			return Token(Token::TK_ERROR);
		if (status == OPERAND_NOT_A_NUMBER)
		{
			char message[40];
			snprintf(message, sizeof(message), "Left operand of '%.*s' is not a number", int(op.Length), op.String);
			Error(line, message, &result);
			return Token(Token::TK_ERROR);
		}
		status = OperandValue(right, rhs, line);
		if (status == OPERAND_FAILED)
			return Token(Token::TK_ERROR);
		if (status == OPERAND_NOT_A_NUMBER)
		{
			char message[40];
			snprintf(message, sizeof(message), "Right operand of '%.*s' is not a number", int(op.Length), op.String);
			Error(line, message, &right);
			return Token(Token::TK_ERROR);
		}

		// Arithmetic wraps: done on the unsigned bits, since signed overflow
		// is undefined and the text comes from mods.
		const uint64_t a = uint64_t(lhs), b = uint64_t(rhs);
		long value = 0;
		const char c0 = op.String[0];
		const char c1 = op.Length > 1 ? op.String[1] : '\0';
		switch (c0)
		{
		case '*': value = long(a * b); break;
		case '/':
		case '%':
			if (rhs == 0)
			{
				Error(line, "Division by zero");
				return Token(Token::TK_ERROR);
			}
			// The quotient would be 2^63, which does not fit; the remainder is undefined for the
			// same operands.
			if (rhs == -1 && lhs == INT64_MIN)
			{
				Error(line, "Division overflow");
				return Token(Token::TK_ERROR);
			}
			value = c0 == '/' ? lhs / rhs : lhs % rhs;
			break;
		case '+': value = long(a + b); break;
		case '-': value = long(a - b); break;
		case '<':
			// The count is taken modulo 64, as shifting by 64 or more is undefined: 1 << 64 gives
			// 1.
			if (c1 == '<')
				value = long(a << (b & 63));
			else if (c1 == '=')
				value = lhs <= rhs;
			else
				value = lhs < rhs;
			break;
		case '>':
			if (c1 == '>')
				value = lhs >> (b & 63);
			else if (c1 == '=')
				value = lhs >= rhs;
			else
				value = lhs > rhs;
			break;
		case '=': value = lhs == rhs; break;
		case '!': value = lhs != rhs; break;
		case '&': value = c1 == '&' ? (lhs != 0 && rhs != 0) : long(a & b); break;
		case '^': value = long(a ^ b); break;
		case '|': value = c1 == '|' ? (lhs != 0 || rhs != 0) : long(a | b); break;
		default: break;
		}
		result.SetValue(value);
		// The token that ended the right side is the next operator to look at.
		op = std::move(next);
	}
}

int CPreprocessor::OperandValue(const Token& operand, long& value, int line)
{
	// An expansion or a name is evaluated and reports its own errors; any
	// other operand that is not a number is the operator's to report, once.
	if (operand.Type == Token::TK_TEXT || operand.Type == Token::TK_KEYWORD)
		return GetValue(operand, value, line) ? OPERAND_OK : OPERAND_FAILED;
	if (operand.Type == Token::TK_NUMBER && operand.GetValue(value))
		return OPERAND_OK;
	return OPERAND_NOT_A_NUMBER;
}

// Evaluates a token to a number. Text is parsed as an expression in a nested object, a name goes
// through its macro, and a number is read directly. With A defined as 1+2, "A" first comes back as
// the text "1+2", which a second round evaluates to 3.
bool CPreprocessor::GetValue(const Token& token, long& value, int line)
{
	if (!EnterNesting(line))
		return false;
	DepthGuard guard(m_Depth);

	Token evaluated;
	const Token* t = &token;

	if (token.Type == Token::TK_TEXT)
	{
		CPreprocessor cpp(token, line);
		cpp.MacroList = MacroList;
		ShareLimits(cpp);
		Token rest = cpp.GetExpression(evaluated, line);
		cpp.MacroList = nullptr;
		if (rest.Type == Token::TK_ERROR)
			return false;
		if (evaluated.Type == Token::TK_END)
		{
			Error(line, "Trying to evaluate an empty expression");
			return false;
		}
		if (rest.Type != Token::TK_END)
		{
			Error(line, "Garbage after expression", &rest);
			return false;
		}
		t = &evaluated;
		// A lone macro expansion is itself an expression to evaluate. When
		// it came back unchanged (a macro naming itself), its name is the
		// operand, which stops the expansion going round. An expansion to
		// nothing is evaluated too, so that it is the empty expression it is
		// and not the number 0.
		if (evaluated.Type == Token::TK_TEXT && (evaluated.Length == 0 || !evaluated.GetValue(value)))
		{
			// Different text means progress, so it is evaluated in turn. For a macro A defined as
			// A the text stays "A" and is handled as a name: its value is evaluated with Expanding
			// set, the inner A is then left alone, and the result is 0.
			if (!(evaluated == token))
				return GetValue(evaluated, value, line);
			bool identifier = IsIdentifierStart(evaluated.String[0]);
			for (size_t i = 1; identifier && i < evaluated.Length; ++i)
				identifier = IsIdentifierChar(evaluated.String[i]);
			if (identifier)
				evaluated.Type = Token::TK_KEYWORD;
		}
	}

	switch (t->Type)
	{
	case Token::TK_KEYWORD:
	{
		Macro* macro = IsDefined(*t);
		// A name without a macro counts as 0, as in the C preprocessor.
		if (!macro || macro->Expanding)
		{
			value = 0;
			return true;
		}
		macro->Expanding = true;
		const bool ok = GetValue(macro->Value, value, line);
		macro->Expanding = false;
		return ok;
	}
	case Token::TK_TEXT:
	case Token::TK_NUMBER:
		if (!t->GetValue(value))
		{
			Error(line, "Not a numeric expression", t);
			return false;
		}
		return true;
	default:
		Error(line, "Unexpected token", t);
		return false;
	}
}

// The value is borrowed, not copied, so its text must outlive the macro. Expand relies on this for
// arguments, which it removes again before they are freed.
void CPreprocessor::Define(const char* name, size_t nameLength, const char* value, size_t valueLength)
{
	Macro* macro = new Macro(Token(Token::TK_KEYWORD, name, nameLength));
	macro->Value = Token(Token::TK_TEXT, value, valueLength);
	macro->Next = MacroList;
	MacroList = macro;
}

void CPreprocessor::Define(const char* name, const char* value)
{
	Define(name, strlen(name), value, strlen(value));
}

void CPreprocessor::Define(const char* name, size_t nameLength, long value)
{
	Macro* macro = new Macro(Token(Token::TK_KEYWORD, name, nameLength));
	// SetValue gives the macro its own buffer, so no text of the caller is involved.
	macro->Value.SetValue(value);
	macro->Next = MacroList;
	MacroList = macro;
}

void CPreprocessor::Define(const char* name, long value)
{
	Define(name, strlen(name), value);
}

// Removes the newest definition of the name; an older one that it had hidden applies again.
// Walking by the address of the link lets the first entry be removed like any other.
bool CPreprocessor::Undef(const char* name, size_t nameLength)
{
	const Token wanted(Token::TK_KEYWORD, name, nameLength);
	for (Macro** link = &MacroList; *link; link = &(*link)->Next)
	{
		if ((*link)->Name == wanted)
		{
			Macro* found = *link;
			*link = found->Next;
			// The destructor would otherwise delete the rest of the list, which is still in use.
			found->Next = nullptr;
			delete found;
			return true;
		}
	}
	return false;
}

// Searches from the newest entry, which is what makes parameters and redefinitions hide older
// macros. A macro being expanded is returned too, so callers test Expanding themselves.
CPreprocessor::Macro* CPreprocessor::IsDefined(const Token& name)
{
	for (Macro* macro = MacroList; macro; macro = macro->Next)
		if (macro->Name == name)
			return macro;
	return nullptr;
}

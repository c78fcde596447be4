#ifndef INCLUDED_KT_PREPROCESSOR
#define INCLUDED_KT_PREPROCESSOR

// A small C-style preprocessor for shader program text, so that one source
// file serves several variants chosen by defines.
//
// It knows object-like and function-like macros (#define, #undef), #ifdef,
// #ifndef, #if with integer expressions and defined(), #else and #endif. Any
// other directive (#version, #pragma ...) passes through as text. There is no
// #elif, #include, stringizing or token pasting.
//
// Line keeping: the output has exactly as many lines as the input. Disabled
// blocks, directives, block comments and continuations leave their line ends
// behind, and a macro's expansion ends as many lines as its call did (line
// ends inside the expansion become spaces), so a compiler message about the
// output names the source line.
//
// No copies: text that needs no change comes back as a pointer into the
// source; names and values given to Define are borrowed and must outlive the
// preprocessor. A macro made by #define owns a copy of its line, so the text
// that defined it may go before the macro does (the ARB programs define in
// the vertex text and expand in the fragment text).
//
// Errors are reported once through ErrorHandler with the line they were found
// on (the directive's line for directive errors; inside a macro's value, lines
// count from 1 at the start of the value) and stop processing. The three
// "Warning:" messages do not stop it. Expression arithmetic wraps in 64 bits;
// division by zero and the one overflowing division are errors, and so is
// nesting of expressions and expansions beyond MAX_DEPTH, so no mod text can
// crash the engine or exhaust its stack.
//
// Expansion is bounded: all the text that the expansions of one Parse make,
// at every level, may come to at most MaxExpansion(length of the source);
// past it the error "Macros expand to more than the text may hold" stops
// processing, so a few lines of nested macros cannot take the engine's
// memory and minutes of its time.
//
// Only the top-level text has directives: a macro's value is expanded as
// plain text, so an expansion can never define or remove macros while the
// expansion that produced it is still using them.
//
// One thread at a time per preprocessor; ErrorHandler is shared by all and is
// not changed while any of them runs.

#include <cstddef>

class CPreprocessor
{
public:
	// A piece of text: borrowed (Allocated 0) or in a heap buffer of its own.
	class Token
	{
	public:
		enum Kind
		{
			TK_END = 0,
			TK_ERROR = 1,
			TK_SPACE = 2,
			TK_NEWLINE = 3,
			TK_CONTINUATION = 4,
			TK_NUMBER = 5,
			TK_KEYWORD = 6,
			TK_PUNCTUATION = 7,
			TK_DIRECTIVE = 8,
			TK_STRING = 9,
			TK_BLOCK_COMMENT = 10,
			TK_LINE_COMMENT = 11,
			TK_TEXT = 12
		};

		Kind Type;
		// Capacity of the owned buffer; 0 when String is borrowed.
		size_t Allocated;
		const char* String;
		size_t Length;

		Token() : Type(TK_ERROR), Allocated(0), String(nullptr), Length(0) {}
		explicit Token(Kind type) : Type(type), Allocated(0), String(nullptr), Length(0) {}
		Token(Kind type, const char* string, size_t length) : Type(type), Allocated(0), String(string), Length(length) {}
		Token(const Token& other);
		Token(Token&& other) noexcept;
		Token& operator=(const Token& other);
		Token& operator=(Token&& other) noexcept;
		~Token();

		// Text that continues exactly where a borrowed text ends only
		// lengthens it; otherwise the bytes go into an owned buffer growing
		// in powers of two, at least 64 bytes.
		void Append(const Token& other);
		void Append(const char* string, size_t length);
		// Appends count line ends (nothing for count <= 0).
		void AppendNL(int count);
		// Copies a borrowed text into a buffer of its own.
		void MakeOwned();
		// Line ends in the text; 0 for TK_END and TK_ERROR.
		int CountNL() const;

		// The text as an integer: "0x" base 16, a leading 0 base 8, else base
		// 10, after an optional "-" (as SetValue writes negative values);
		// white space around it only. False when it is anything else.
		bool GetValue(long& value) const;
		// Becomes the TK_NUMBER of value in decimal.
		void SetValue(long value);

		bool Is(Kind type, char c) const { return Type == type && Length == 1 && String[0] == c; }
		bool operator==(const Token& other) const;

	private:
		void Reserve(size_t length);
		void AppendCopy(const char* string, size_t length);
	};

	class Macro;

	// (error data, line, message, token text or null, token length).
	typedef void (*ErrorHandlerFunc)(void* data, int line, const char* error, const char* token, size_t tokenLength);
	// Logs "Preprocessor error: line %d: ..." with CLogger.
	static void DefaultError(void* data, int line, const char* error, const char* token, size_t tokenLength);
	static ErrorHandlerFunc ErrorHandler;
	// Passed to ErrorHandler.
	void* ErrorData;

	// Limit of nested expressions, parentheses and macro expansions.
	static const int MAX_DEPTH = 256;
	// Most parameters of a macro and arguments of a call.
	static const int MAX_MACRO_ARGS = 16;

	// The bytes that expanding a source of sourceLength bytes may make: 16 MiB
	// plus 16 per source byte, far above what real programs expand to.
	static size_t MaxExpansion(size_t sourceLength);

	CPreprocessor();
	// Over the given text from the given line (for directive arguments,
	// expressions and expansions; such a text has no directives).
	CPreprocessor(const Token& text, int line);
	virtual ~CPreprocessor();
	CPreprocessor(const CPreprocessor&) = delete;
	CPreprocessor& operator=(const CPreprocessor&) = delete;

	// Object-like macros. Name and value are borrowed, not copied. A new
	// definition hides an older one of the same name until it is undefined.
	void Define(const char* name, size_t nameLength, const char* value, size_t valueLength);
	void Define(const char* name, const char* value);
	// The value is the integer in decimal (owned).
	void Define(const char* name, size_t nameLength, long value);
	void Define(const char* name, long value);
	// Removes the newest macro of that name; false when there is none.
	bool Undef(const char* name, size_t nameLength);
	// The newest macro of that name, or null.
	Macro* IsDefined(const Token& name);

	// Processes the text. Returns the output, or null after an error (already
	// reported). The output either lies inside [source, source + length) or
	// is a buffer from malloc that the caller must free(). Macros defined by
	// the text stay defined for the next Parse of this preprocessor.
	char* Parse(const char* source, size_t length, size_t& outputLength);

private:
	friend class Macro;

	Token GetToken(bool expand);
	Token Parse(const Token& text);
	Token HandleDirective(Token& token, int line);
	bool HandleDefine(Token& body, int line);
	bool HandleUndef(Token& body, int line);
	bool HandleIfDef(Token& body, int line, bool negate);
	bool HandleIf(Token& body, int line);
	bool HandleElse(Token& body, int line);
	bool HandleEndif(Token& body, int line);
	void WarnGarbage(CPreprocessor& arguments, int line);
	Token GetArguments(int& numArgs, Token*& args, bool expand);
	Token GetArgument(Token& arg, bool expand);
	Token ExpandMacro(const Token& identifier);
	Token GetExpression(Token& result, int line, int priority = 0);
	bool GetValue(const Token& token, long& value, int line);
	enum
	{
		OPERAND_OK,
		OPERAND_FAILED,
		OPERAND_NOT_A_NUMBER
	};
	int OperandValue(const Token& operand, long& value, int line);
	bool OutputEnabled() const { return (EnableOutput & (EnableOutput + 1)) == 0; }
	void Error(int line, const char* error, const Token* token = nullptr);
	bool EnterNesting(int line);
	// Takes bytes of made text from the budget; false (reported) past it.
	bool Spend(size_t bytes, int line);
	// Shares the nesting count, budget and error data of this preprocessor.
	void ShareLimits(CPreprocessor& nested) const;

	static Token ExpandDefined(CPreprocessor* parent, int numArgs, Token* args);

	const char* Source;
	const char* SourceEnd;
	int Line;
	bool BOL;
	unsigned EnableOutput;
	Macro* MacroList;

	// Made for a piece of another preprocessor's work: shares its macro list
	// (without owning it), its nesting count and error data, and has no directives.
	bool m_Nested;
	int m_OwnDepth;
	int* m_Depth;
	// Bytes of text the expansions may still make.
	size_t m_OwnBudget;
	size_t* m_Budget;
};

// One macro. The list is singly linked, newest first; destroying a macro
// destroys the rest of the list after it.
class CPreprocessor::Macro
{
public:
	explicit Macro(const Token& name) : Name(name), NumArgs(0), Args(nullptr), Next(nullptr), ExpandFunc(nullptr), Expanding(false) {}
	~Macro();
	Macro(const Macro&) = delete;
	Macro& operator=(const Macro&) = delete;

	Token Name;
	// 0 for an object-like macro.
	int NumArgs;
	Token* Args;
	Token Value;
	// Owns the text that Name, Args and Value point into (for #define).
	Token Body;
	Macro* Next;
	// Computes the expansion itself (defined()).
	Token (*ExpandFunc)(CPreprocessor* parent, int numArgs, Token* args);
	// Set while expanding, so that the macro does not expand inside itself.
	bool Expanding;

	Token Expand(int numArgs, Token* args, CPreprocessor& parent);
};

#endif // INCLUDED_KT_PREPROCESSOR

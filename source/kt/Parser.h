/*
 * A small pattern matcher for one-line text formats.
 *
 * A CParser holds named patterns ("task types"), each compiled into a node
 * tree. CParserLine::ParseString cuts a line into tokens, tries the task types
 * in the order they were added and keeps the arguments captured by the first
 * one that matches.
 *
 * Pattern language:
 *   $value            a word token, or the text of a quoted token
 *   $ident            a word token starting with a letter or digit
 *   $rest             ends the match, whatever tokens remain
 *   $arg(name)        adds the argument "name" without consuming a token
 *   $lbracket $rbracket $lbrace $rbrace $dollar   the literals < > [ ] $
 *   [ ... ]           optional group; < ... > repeatable group
 *   _                 any number of blanks or tabs (never fails)
 *   any other char    that literal character as a token of its own
 * Groups are tried greedily and first; a failed group is skipped, never
 * retried at a different length. An optional group attached to the last
 * element of a sequence is tried again after it completes, so it repeats
 * while it matches.
 *
 * Tokens: runs of ASCII letters, digits, '_' and '.'; a double-quoted text
 * (which must be closed on the line); every other byte alone. An argument
 * "_minus" followed by another argument is folded into it as a leading '-'
 * (patterns write "[-$arg(_minus)]$value").
 *
 * Everything here runs on the main thread only; nothing is locked.
 */

#ifndef INCLUDED_KT_PARSER
#define INCLUDED_KT_PARSER

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One captured argument.
class CParserValue
{
public:
	CParserValue() {}
	explicit CParserValue(const std::string& str) : m_String(str) {}

	// Always succeeds. (A CStr8 binds here too.)
	bool GetString(std::string& ret) const;

	// true for exactly "true", "on", "1", "yes"; false for "false", "off",
	// "0", "no". Any other text (other case included) fails and leaves ret.
	bool GetBool(bool& ret) const;

	// Stricter than the C library: an optional leading '-', digits, an
	// optional '.' followed by digits, and at most a trailing 'f' after a
	// '.'. At least one digit. No '+', no exponent, no white space. A run of
	// digits too long to sum to a number (NaN) fails as well.
	bool GetDouble(double& ret) const;

	// Read a double as GetDouble does and truncate it toward zero (through a
	// 64-bit integer, then narrowed). They fail exactly when GetDouble fails;
	// on failure ret is unchanged.
	bool GetFloat(float& ret) const;
	bool GetInt(int& ret) const;
	bool GetUnsignedInt(unsigned int& ret) const;
	bool GetLong(long& ret) const;
	bool GetUnsignedLong(unsigned long& ret) const;
	bool GetShort(short& ret) const;
	bool GetUnsignedShort(unsigned short& ret) const;
	bool GetChar(char& ret) const;

	std::string m_String;
};

// Kinds of a node whose letter is 0.
enum EParserNodeType
{
	typeIdent = 0,
	typeValue = 1,
	typeRest = 2,
	typeAddArg = 3,
	typeNull = 4	// a link node: matches nothing, only carries a group
};

// One element of a compiled pattern. Anchor nodes (the root of a task type
// and the first node of each group) are empty and never matched themselves.
class CParserTaskTypeNode
{
public:
	CParserTaskTypeNode();
	CParserTaskTypeNode(const CParserTaskTypeNode&) = delete;
	CParserTaskTypeNode& operator=(const CParserTaskTypeNode&) = delete;

	// Frees the next and alternative subtrees (recursively), not this node.
	void DeleteChildren();

	char m_Letter;		// 0 unless a literal character
	int m_Type;			// EParserNodeType, used when m_Letter is 0
	std::string m_String;	// name of an argument marker
	CParserTaskTypeNode* m_ParentNode;	// previous element, or the owner of a group's anchor
	CParserTaskTypeNode* m_NextNode;
	CParserTaskTypeNode* m_AltNode;	// anchor of the group attached after this node
	bool m_AltNodeRepeatable;	// that group was opened with '<' rather than '['
};

// A named compiled pattern.
class CParserTaskType
{
public:
	CParserTaskType() : m_BaseNode(nullptr) {}

	// Frees the whole tree.
	void DeleteTree();

	CParserTaskTypeNode* m_BaseNode;
	std::string m_Name;
};

class CParser
{
public:
	CParser() {}
	~CParser();
	CParser(const CParser&) = delete;
	CParser& operator=(const CParser&) = delete;

	// Compiles the pattern and appends it as task type strName. Returns false
	// and adds nothing when the pattern is rejected (an unknown $name, $arg
	// without "(name)", a closing bracket with no open group).
	bool InputTaskType(const std::string& strName, const std::string& strSyntax);

	std::vector<CParserTaskType> m_TaskTypes;
};

// The result of parsing one line; reusable line after line.
class CParserLine
{
public:
	CParserLine();

	// Tokenises the line and tries the parser's task types in order; returns
	// whether one matched. An empty line, or one with an unterminated quote,
	// fails before anything else and leaves the arguments untouched;
	// otherwise the previous arguments are discarded first.
	bool ParseString(const CParser& parser, const std::string& line);

	void ClearArguments();
	size_t GetArgCount() const { return m_Arguments.size(); }

	// false when arg is not below GetArgCount(); else the CParserValue
	// getter of that type applied to argument arg.
	bool GetArgString(size_t arg, std::string& ret) const;
	bool GetArgBool(size_t arg, bool& ret) const;
	bool GetArgDouble(size_t arg, double& ret) const;
	bool GetArgFloat(size_t arg, float& ret) const;
	bool GetArgInt(size_t arg, int& ret) const;
	bool GetArgUnsignedInt(size_t arg, unsigned int& ret) const;
	bool GetArgLong(size_t arg, long& ret) const;
	bool GetArgUnsignedLong(size_t arg, unsigned long& ret) const;
	bool GetArgShort(size_t arg, short& ret) const;
	bool GetArgUnsignedShort(size_t arg, unsigned short& ret) const;
	bool GetArgChar(size_t arg, char& ret) const;

	std::deque<CParserValue> m_Arguments;
	bool m_ParseOK;
	std::string m_TaskTypeName;	// the task type that matched

private:
	bool MatchTaskType(const CParserTaskType& taskType, const std::vector<std::string>& tokens);
};

// Process-wide cache of single-pattern parsers, compiled once per pattern.
class CParserCache
{
public:
	// The parser for this pattern (task type name ""), compiled on first use.
	// A rejected pattern is cached too, as a parser that matches nothing.
	static CParser& Get(const char* str);

private:
	typedef std::map<std::string, std::unique_ptr<CParser>> CacheType;
	static CacheType m_Cached;
};

#endif // INCLUDED_KT_PARSER

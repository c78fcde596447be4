/*
 * Turns pattern strings into node trees, cuts text lines into tokens and walks a tree against them
 * to collect arguments. InputTaskType links elements through m_NextNode and hangs groups off
 * m_AltNode, while m_ParentNode leads back, so the matcher finds a group's owner without
 * recursion. ParseString tokenises once, then runs MatchTaskType for one task type after another;
 * captured text stays a string until a typed getter converts it. The numeric getters all go
 * through GetDouble and so accept the same format. Trees belong to their CParser, and cached
 * parsers live in a static map.
 */
#include "kt/Parser.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "lib/debug.h"

namespace
{

bool IsAsciiLetter(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c)
{
	return c >= '0' && c <= '9';
}

bool IsAsciiAlnum(char c)
{
	return IsAsciiLetter(c) || IsAsciiDigit(c);
}

bool IsWordChar(char c)
{
	return IsAsciiAlnum(c) || c == '_' || c == '.';
}

// Truncation toward zero. Doubles beyond the 64-bit range (a long run of
// digits can even reach infinity) saturate instead of being undefined.
int64_t TruncateToInt64(double value)
{
	// 2^63 is exact as a double while the largest int64_t is not, so the test is >= against 2^63.
	if (value >= 9223372036854775808.0)
		return std::numeric_limits<int64_t>::max();
	// -2^63 itself fits, so just the values below it are cut.
	if (value < -9223372036854775808.0)
		return std::numeric_limits<int64_t>::min();
	return (int64_t)value;
}

// Values from 2^63 up to 2^64 are converted directly, because the signed path would cut them at
// 2^63 - 1. Smaller ones take the signed path, so a negative number wraps: -1 gives 2^64 - 1.
uint64_t TruncateToUInt64(double value)
{
	if (value >= 9223372036854775808.0)
	{
		if (value >= 18446744073709551616.0)
			return std::numeric_limits<uint64_t>::max();
		return (uint64_t)value;
	}
	return (uint64_t)TruncateToInt64(value);
}

// Truncation toward zero; values beyond T's range saturate, as the 64-bit
// getters do, instead of keeping only their low bits ("4294967297" would
// read as 1) or converting out of range.
template<typename T>
bool GetInteger(const CParserValue& value, T& ret)
{
	double d;
	if (!value.GetDouble(d))
		return false;
	// The limits are compared as doubles before the cast, since casting an out-of-range double is
	// undefined. With T = short, "70000" gives 32767 and "-3.9" gives -3; with an unsigned T the
	// lower limit is 0, so "-5" gives 0. NaN cannot arrive here, as GetDouble rejects it.
	if (d >= (double)std::numeric_limits<T>::max())
		ret = std::numeric_limits<T>::max();
	else if (d <= (double)std::numeric_limits<T>::min())
		ret = std::numeric_limits<T>::min();
	else
		ret = (T)d;
	return true;
}

// The anchor of the group that node belongs to: walk back along the
// sequence until a node that is its predecessor's group. Returns the root
// when node is in no group.
CParserTaskTypeNode* FindAnchor(CParserTaskTypeNode* node)
{
	while (node->m_ParentNode && node->m_ParentNode->m_AltNode != node)
		node = node->m_ParentNode;
	return node;
}

void AppendNext(CParserTaskTypeNode* CurNode, CParserTaskTypeNode* node)
{
	// A second successor would overwrite the first and lose its subtree, so the node must be the
	// last of its sequence.
	ENSURE(! CurNode->m_NextNode);
	CurNode->m_NextNode = node;
	node->m_ParentNode = CurNode;
}

} // namespace

//-------------------------------------------------
// CParserValue
//-------------------------------------------------

bool CParserValue::GetString(std::string& ret) const
{
	ret = m_String;
	return true;
}

bool CParserValue::GetBool(bool& ret) const
{
	if (m_String == "true" || m_String == "on" || m_String == "1" || m_String == "yes")
	{
		ret = true;
		return true;
	}
	if (m_String == "false" || m_String == "off" || m_String == "0" || m_String == "no")
	{
		ret = false;
		return true;
	}
	return false;
}

// Checks the whole text first and sums the digits afterwards, writing ret just on success. "12.5"
// is 1 * 10 + 2 * 1 + 5 * 0.1.
bool CParserValue::GetDouble(double& ret) const
{
	const std::string& s = m_String;
	size_t i = 0;
	bool negative = false;
	if (i < s.size() && s[i] == '-')
	{
		negative = true;
		++i;
	}

	const size_t intStart = i;
	// A letter before the point fails at once, which is why "5f" is refused while "5.f" and "1.5f"
	// pass.
	while (i < s.size() && s[i] != '.')
	{
		if (!IsAsciiDigit(s[i]))
			return false;
		++i;
	}
	const size_t intDigits = i - intStart;

	size_t fracStart = i, fracEnd = i;
	if (i < s.size())	// at the '.'
	{
		fracStart = ++i;
		fracEnd = s.size();
		if (fracEnd > fracStart && s[fracEnd - 1] == 'f')
			--fracEnd;
		for (size_t j = fracStart; j < fracEnd; ++j)
			if (!IsAsciiDigit(s[j]))
				return false;
	}

	// Either side of the point may be empty but not both: "5." and ".5" are numbers, while "-",
	// "." and ".f" are not.
	if (intDigits == 0 && fracEnd == fracStart)
		return false;

	double value = 0.0;
	for (size_t j = 0; j < intDigits; ++j)
		value += (s[intStart + j] - '0') * pow(10.0, (double)(intDigits - 1 - j));
	for (size_t j = fracStart; j < fracEnd; ++j)
		value += (s[j] - '0') * pow(10.0, -(double)(j - fracStart + 1));

	// Past 309 digits a power of ten is infinite, and a zero digit times it
	// is NaN, which no getter can convert.
	if (std::isnan(value))
		return false;
	ret = negative ? -value : value;
	return true;
}

bool CParserValue::GetFloat(float& ret) const
{
	double d;
	if (!GetDouble(d))
		return false;
	// A double beyond the float range has no float to convert to.
	const double limit = std::numeric_limits<float>::max();
	ret = d > limit ? std::numeric_limits<float>::max() : d < -limit ? -std::numeric_limits<float>::max() : (float)d;
	return true;
}

bool CParserValue::GetInt(int& ret) const { return GetInteger(*this, ret); }
bool CParserValue::GetUnsignedInt(unsigned int& ret) const { return GetInteger(*this, ret); }
bool CParserValue::GetLong(long& ret) const { return GetInteger(*this, ret); }
bool CParserValue::GetShort(short& ret) const { return GetInteger(*this, ret); }
bool CParserValue::GetUnsignedShort(unsigned short& ret) const { return GetInteger(*this, ret); }
bool CParserValue::GetChar(char& ret) const { return GetInteger(*this, ret); }

// Does not use GetInteger, so negative input wraps here instead of stopping at 0 as in the other
// unsigned getters.
bool CParserValue::GetUnsignedLong(unsigned long& ret) const
{
	double d;
	if (!GetDouble(d))
		return false;
	ret = (unsigned long)TruncateToUInt64(d);
	return true;
}

//-------------------------------------------------
// Compiled trees
//-------------------------------------------------

CParserTaskTypeNode::CParserTaskTypeNode()
	: m_Letter(0), m_Type(typeNull), m_ParentNode(nullptr), m_NextNode(nullptr),
	m_AltNode(nullptr), m_AltNodeRepeatable(false)
{
}

// Recurses along m_NextNode as well as m_AltNode, so the call depth grows with the length of the
// pattern. m_ParentNode is a back link and is not followed. The pointers are cleared so that a
// repeated call finds nothing to free.
void CParserTaskTypeNode::DeleteChildren()
{
	if (m_NextNode)
	{
		m_NextNode->DeleteChildren();
		delete m_NextNode;
		m_NextNode = nullptr;
	}
	if (m_AltNode)
	{
		m_AltNode->DeleteChildren();
		delete m_AltNode;
		m_AltNode = nullptr;
	}
}

void CParserTaskType::DeleteTree()
{
	if (m_BaseNode)
	{
		m_BaseNode->DeleteChildren();
		delete m_BaseNode;
		m_BaseNode = nullptr;
	}
}

CParser::~CParser()
{
	for (CParserTaskType& taskType : m_TaskTypes)
		taskType.DeleteTree();
}

// Compiles in one pass, with CurNode as the place where the next element is attached. For
// "[-$arg(_minus)]$value" the root gets a group whose anchor leads to '-' and then to the argument
// marker; the ']' moves CurNode back to the root, and $value becomes the root's successor. A group
// still open when the pattern ends counts as closed there.
bool CParser::InputTaskType(const std::string& strName, const std::string& strSyntax)
{
	CParserTaskTypeNode* root = new CParserTaskTypeNode;
	CParserTaskTypeNode* CurNode = root;
	bool error = false;

	for (size_t i = 0; i < strSyntax.size(); ++i)
	{
		const char c = strSyntax[i];

		if (c == '$')
		{
			std::string name;
			// Takes up to ten letters and digits, so a letter right behind a name becomes part of
			// it: "$valuex" is an unknown name, not $value followed by x.
			while (i + 1 < strSyntax.size() && IsAsciiAlnum(strSyntax[i + 1]) && name.size() < 10)
				name += strSyntax[++i];

			CParserTaskTypeNode* node = new CParserTaskTypeNode;
			if (name == "value")
				node->m_Type = typeValue;
			else if (name == "ident")
				node->m_Type = typeIdent;
			else if (name == "rest")
				node->m_Type = typeRest;
			else if (name == "lbracket")
				node->m_Letter = '<';
			else if (name == "rbracket")
				node->m_Letter = '>';
			else if (name == "lbrace")
				node->m_Letter = '[';
			else if (name == "rbrace")
				node->m_Letter = ']';
			else if (name == "dollar")
				node->m_Letter = '$';
			else if (name == "arg")
			{
				node->m_Type = typeAddArg;
				const size_t close = strSyntax.find(')', i + 1);
				// i stands on the last letter of the name, so i + 1 must be the '(' and the
				// argument starts at i + 2. For "$arg()" close equals i + 2, and the empty name is
				// refused.
				if (i + 1 < strSyntax.size() && strSyntax[i + 1] == '(' && close != std::string::npos && close > i + 2)
				{
					node->m_String = strSyntax.substr(i + 2, close - (i + 2));
					i = close;
				}
				else
					error = true;
			}
			else
				error = true;

			// The node is linked in even after an error, so that freeing the root at the end frees
			// it too.
			AppendNext(CurNode, node);
			CurNode = node;
		}
		else if (c == '[' || c == '<')
		{
			if (CurNode->m_AltNode)
			{
				// Each node carries one group; a further group hangs off a link.
				CParserTaskTypeNode* link = new CParserTaskTypeNode;
				link->m_Type = typeNull;
				link->m_NextNode = CurNode->m_NextNode;
				if (link->m_NextNode)
					link->m_NextNode->m_ParentNode = link;
				CurNode->m_NextNode = nullptr;
				AppendNext(CurNode, link);
				CurNode = link;
			}
			CParserTaskTypeNode* anchor = new CParserTaskTypeNode;
			CurNode->m_AltNode = anchor;
			CurNode->m_AltNodeRepeatable = (c == '<');
			anchor->m_ParentNode = CurNode;
			CurNode = anchor;
		}
		else if (c == ']' || c == '>')
		{
			CParserTaskTypeNode* anchor = FindAnchor(CurNode);
			if (!anchor->m_ParentNode)
			{
				// Closing a group that was never opened.
				error = true;
				break;
			}
			CurNode = anchor->m_ParentNode;
		}
		else
		{
			// '_' is stored as a letter as well; MatchTaskType gives it its meaning. A literal
			// letter or digit matches just a one-character token, so the pattern "ab" does not
			// match the word "ab", which is a single token.
			CParserTaskTypeNode* node = new CParserTaskTypeNode;
			node->m_Letter = c;
			AppendNext(CurNode, node);
			CurNode = node;
		}
	}

	if (error)
	{
		root->DeleteChildren();
		delete root;
		return false;
	}

	CParserTaskType taskType;
	taskType.m_BaseNode = root;
	taskType.m_Name = strName;
	// The vector element takes over the tree: CParserTaskType copies the bare pointer and has no
	// destructor, so the tree lives until ~CParser calls DeleteTree.
	m_TaskTypes.push_back(taskType);
	return true;
}

//-------------------------------------------------
// CParserLine
//-------------------------------------------------

CParserLine::CParserLine() : m_ParseOK(false)
{
}

void CParserLine::ClearArguments()
{
	m_Arguments.clear();
}

bool CParserLine::ParseString(const CParser& parser, const std::string& line)
{
	if (line.empty())
	{
		m_ParseOK = false;
		return false;
	}

	// Quoted tokens keep their opening quote so that the value element can
	// tell them from words.
	std::vector<std::string> tokens;
	for (size_t i = 0; i < line.size(); )
	{
		const char c = line[i];
		if (IsWordChar(c))
		{
			size_t end = i;
			while (end < line.size() && IsWordChar(line[end]))
				++end;
			tokens.push_back(line.substr(i, end - i));
			i = end;
		}
		else if (c == '"')
		{
			const size_t close = line.find('"', i + 1);
			if (close == std::string::npos)
			{
				m_ParseOK = false;
				return false;
			}
			// The closing quote is left out. An empty quoted text becomes a token holding just the
			// opening quote.
			tokens.push_back(line.substr(i, close - i));
			i = close + 1;
		}
		else
		{
			tokens.push_back(std::string(1, c));
			++i;
		}
	}

	m_ParseOK = false;
	m_TaskTypeName.clear();
	// MatchTaskType clears m_Arguments on entry, so captures of a failed task type do not reach
	// the next attempt. When none matches, those of the last attempt remain.
	for (const CParserTaskType& taskType : parser.m_TaskTypes)
	{
		if (MatchTaskType(taskType, tokens))
		{
			m_ParseOK = true;
			m_TaskTypeName = taskType.m_Name;
			break;
		}
	}

	// {"_minus", "5", "7"} becomes {"-5", "7"}. The erase shifts the later elements down by one,
	// so j steps back with them. A "_minus" in last place has nothing to join and stays.
	for (size_t j = 1; j < m_Arguments.size(); ++j)
	{
		if (m_Arguments[j - 1].m_String == "_minus")
		{
			m_Arguments[j].m_String = "-" + m_Arguments[j].m_String;
			m_Arguments.erase(m_Arguments.begin() + (j - 1));
			--j;
		}
	}

	return m_ParseOK;
}

// Walks the tree in a loop with an explicit stack holding one entry for each group being tried.
// CurNode is the last element passed, and skip says that its group is dealt with and the walk goes
// on to m_NextNode. A mismatch inside a group restores position, ok and the argument count from
// the stack and continues behind the group. A completed group drops its entry, so it is not undone
// later: "<$value_>$value" fails on "1 2" because the group takes both numbers.
bool CParserLine::MatchTaskType(const CParserTaskType& taskType, const std::vector<std::string>& tokens)
{
	struct SavedState
	{
		size_t position;
		bool ok;
		size_t numArguments;
	};
	std::vector<SavedState> stack;

	m_Arguments.clear();
	CParserTaskTypeNode* CurNode = taskType.m_BaseNode;
	size_t position = 0;
	bool ok = true;
	bool skip = false;
	// A group that completed without consuming a token would complete the
	// same way forever; it is not entered again from the same place.
	const CParserTaskTypeNode* stalledOwner = nullptr;

	for (;;)
	{
		// The end of a sequence: enter the node's group, finish the task
		// type, or return to the owner of the group just completed.
		if (!CurNode->m_NextNode && !(CurNode->m_AltNode && !skip && CurNode != stalledOwner))
		{
			// At the top level every token must be used up; left-over text is no match unless
			// $rest returned earlier.
			if (stack.empty())
				return ok && position == tokens.size();

			CParserTaskTypeNode* owner = FindAnchor(CurNode)->m_ParentNode;
			stalledOwner = (stack.back().position == position) ? owner : nullptr;
			stack.pop_back();
			CurNode = owner;
			if (!owner->m_AltNodeRepeatable)
				skip = true;
		}

		if (!skip && CurNode->m_AltNode && CurNode != stalledOwner)
		{
			stack.push_back(SavedState{ position, ok, m_Arguments.size() });
			CurNode = CurNode->m_AltNode;
			skip = false;
			continue;
		}

		CParserTaskTypeNode* e = CurNode->m_NextNode;
		if (!e)
		{
			// Back at the owner of an optional group that has just completed:
			// it is tried again.
			skip = false;
			continue;
		}

		bool failed = false;
		if (e->m_Letter == '_')
		{
			while (position < tokens.size() && (tokens[position] == " " || tokens[position] == "\t"))
				++position;
		}
		else if (e->m_Letter != 0)
		{
			if (position >= tokens.size())
				failed = true;
			else
			{
				// position advances on a mismatch too; inside a group the saved position undoes
				// that.
				if (tokens[position].size() != 1 || tokens[position][0] != e->m_Letter)
					ok = false;
				++position;
			}
		}
		else
		{
			switch (e->m_Type)
			{
			case typeNull:
				break;
			case typeAddArg:
				m_Arguments.push_back(CParserValue(e->m_String));
				break;
			case typeIdent:
				if (position >= tokens.size())
					failed = true;
				else
				{
					if (IsAsciiAlnum(tokens[position][0]))
						m_Arguments.push_back(CParserValue(tokens[position]));
					else
						ok = false;
					++position;
				}
				break;
			case typeValue:
				if (position >= tokens.size())
					failed = true;
				else
				{
					const std::string& token = tokens[position];
					if (IsWordChar(token[0]))
						m_Arguments.push_back(CParserValue(token));
					else if (token[0] == '"')
						m_Arguments.push_back(CParserValue(token.substr(1)));
					else
						ok = false;
					++position;
				}
				break;
			case typeRest:
				// Returns at once, even from inside a group, leaving later elements and tokens
				// unread.
				return ok;
			}
		}

		if (failed)
			ok = false;

		if (ok)
		{
			skip = false;
			CurNode = e;
			stalledOwner = nullptr;
			continue;
		}

		// Outside a group there is nothing to restore. The walk runs on with ok false, which
		// groups save and restore as false, and so ends in a false result.
		if (stack.empty())
		{
			skip = false;
			CurNode = e;
			stalledOwner = nullptr;
			continue;
		}

		CParserTaskTypeNode* anchor = FindAnchor(e);
		const SavedState& saved = stack.back();
		position = saved.position;
		ok = saved.ok;
		m_Arguments.resize(saved.numArguments);
		stack.pop_back();
		skip = true;
		CurNode = anchor->m_ParentNode;
	}
}

#define GETARG(type, name) \
bool CParserLine::GetArg##name(size_t arg, type& ret) const \
{ \
	if (arg >= m_Arguments.size()) \
		return false; \
	return m_Arguments[arg].Get##name(ret); \
}

GETARG(std::string, String)
GETARG(bool, Bool)
GETARG(double, Double)
GETARG(float, Float)
GETARG(int, Int)
GETARG(unsigned int, UnsignedInt)
GETARG(long, Long)
GETARG(unsigned long, UnsignedLong)
GETARG(short, Short)
GETARG(unsigned short, UnsignedShort)
GETARG(char, Char)

#undef GETARG

//-------------------------------------------------
// CParserCache
//-------------------------------------------------

CParserCache::CacheType CParserCache::m_Cached;

CParser& CParserCache::Get(const char* str)
{
	CacheType::iterator it = m_Cached.find(str);
	if (it != m_Cached.end())
		return *it->second;

	std::unique_ptr<CParser> parser(new CParser);
	parser->InputTaskType("", str);
	// Taken before the move, which leaves parser null. The map holds the object by pointer and its
	// entries are not removed here, so the reference stays valid as more patterns are cached.
	CParser& ret = *parser;
	m_Cached[str] = std::move(parser);
	return ret;
}

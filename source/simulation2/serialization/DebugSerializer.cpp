/*
 * Turns serialized values into readable text lines on a stream the caller supplies and must keep
 * alive, since only a reference is held. The typed hooks convert their value to text and pass it
 * to Line, which adds the indentation, the name and the line end. Indent and Dedent change the
 * shared indentation, which affects only lines started afterwards, so callers pair them with equal
 * amounts.
 */
#include "simulation2/serialization/DebugSerializer.h"

#include <cstdio>
#include <sstream>

#include "lib/debug.h"
#include "lib/utf8.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	// The number in the stream's default notation with the given precision;
	// a three-digit exponent with a leading zero ("e+020", printed by some
	// platforms) loses that zero, so dumps compare across platforms.
	template<typename T>
	std::string canonfloat(T value, int prec)
	{
		std::stringstream str;
		str.precision(prec);
		str << value;
		std::string s = str.str();
		const size_t e = s.find('e');
		// Length e + 5 means a sign and exactly three exponent digits: "1e+020" has e = 1 and
		// length 6, and becomes "1e+20". "1e+05" is too short and "1e+100" has no leading zero, so
		// both stay.
		if (e != std::string::npos && s.length() == e + 5 && s[e + 2] == '0')
			s.erase(e + 2, 1);
		return s;
	}
}

CDebugSerializer::CDebugSerializer(ScriptInterface& scriptInterface, std::ostream& stream)
	: m_ScriptInterface(scriptInterface), m_Stream(stream), m_Indent(0)
{
}

void CDebugSerializer::Indent(int spaces)
{
	m_Indent += spaces;
}

void CDebugSerializer::Dedent(int spaces)
{
	ENSURE(spaces <= m_Indent);
	// A negative indentation would make the next line's padding huge.
	if (spaces > m_Indent)
		spaces = m_Indent;
	m_Indent -= spaces;
}

void CDebugSerializer::Comment(const std::string& text)
{
	m_Stream << std::string(m_Indent, ' ') << "# " << text << "\n";
}

void CDebugSerializer::TextLine(const std::string& text)
{
	m_Stream << std::string(m_Indent, ' ') << text << "\n";
}

bool CDebugSerializer::IsDebug() const
{
	return true;
}

std::ostream& CDebugSerializer::GetStream()
{
	// Text written here directly bypasses Line, so it gets no indentation, name or newline.
	return m_Stream;
}

void CDebugSerializer::Line(const char* name, const std::string& text)
{
	m_Stream << std::string(m_Indent, ' ') << name << ": " << text << "\n";
}

void CDebugSerializer::PutNumber(const char* name, u8 value) { Line(name, std::to_string((unsigned)value)); }
void CDebugSerializer::PutNumber(const char* name, i8 value) { Line(name, std::to_string((int)value)); }
void CDebugSerializer::PutNumber(const char* name, u16 value) { Line(name, std::to_string((unsigned)value)); }
void CDebugSerializer::PutNumber(const char* name, i16 value) { Line(name, std::to_string((int)value)); }
void CDebugSerializer::PutNumber(const char* name, u32 value) { Line(name, std::to_string(value)); }
void CDebugSerializer::PutNumber(const char* name, i32 value) { Line(name, std::to_string(value)); }
void CDebugSerializer::PutNumber(const char* name, float value) { Line(name, canonfloat(value, 8)); }
// 17 significant digits tell any two different doubles apart, at the price of output such as
// 0.10000000000000001 for 0.1.
void CDebugSerializer::PutNumber(const char* name, double value) { Line(name, canonfloat(value, 17)); }
void CDebugSerializer::PutNumber(const char* name, CFixed value) { Line(name, value.ToString()); }

void CDebugSerializer::PutBool(const char* name, bool value)
{
	Line(name, value ? "true" : "false");
}

void CDebugSerializer::PutString(const char* name, const std::string& value)
{
	std::string escaped = "\"";
	escaped.reserve(value.length() + 2);
	// Escaping the backslash too keeps a real newline distinct from a backslash followed by n.
	// Other control characters pass through unchanged.
	for (char c : value)
	{
		if (c == '"')
			escaped += "\\\"";
		else if (c == '\\')
			escaped += "\\\\";
		else if (c == '\n')
			escaped += "\\n";
		else
			escaped += c;
	}
	escaped += '"';
	Line(name, escaped);
}

void CDebugSerializer::PutScriptVal(const char* name, JS::HandleValue value)
{
	const std::wstring text = m_ScriptInterface.ToString(value, true);
	// A lone surrogate of a script string becomes U+FFFD here, silently: a
	// dump must not stop on the data it shows.
	Status err = INFO::OK;
	// Line indents only the start of the text, so further lines of a multi-line value don't get
	// m_Indent.
	Line(name, utf8_from_wstring(text, &err));
}

void CDebugSerializer::PutRaw(const char* name, const u8* data, size_t len)
{
	std::string text = "(" + std::to_string(len) + " bytes)";
	// Holds a space, two hex digits and the terminating null. Bytes 10 and 255 give "(2 bytes) 0a
	// ff"; empty input gives just "(0 bytes)".
	char hex[4];
	for (size_t i = 0; i < len; ++i)
	{
		snprintf(hex, sizeof(hex), " %02x", data[i]);
		text += hex;
	}
	Line(name, text);
}

#ifndef INCLUDED_DEBUGSERIALIZER
#define INCLUDED_DEBUGSERIALIZER

// A writer of readable text (the state dumps written when players go out of
// sync). Every value is one line: the indentation, the field name, ": ",
// the value text. Integers print as decimal numbers (a u8 65 is "65", not
// "A"), floats with 8 and doubles with 17 significant digits, CFixed as its
// decimal text, bools as true/false, strings quoted with \" \\ and \n
// escaped, script values as indented JSON (or the engine's fallback text),
// raw bytes as "(<n> bytes)" and the bytes in lower-case hex. The writer
// never throws for a value (the ISerializer argument checks still apply).

#include <ostream>
#include <string>

#include "simulation2/serialization/ISerializer.h"

class CDebugSerializer : public ISerializer
{
public:
	CDebugSerializer(ScriptInterface& scriptInterface, std::ostream& stream);

	void Indent(int spaces);
	// spaces must not exceed the current indentation (the failed check
	// "spaces <= m_Indent" otherwise).
	void Dedent(int spaces);

	// "# " and the text on a line of its own.
	void Comment(const std::string& text);
	// The text on a line of its own.
	void TextLine(const std::string& text);

	bool IsDebug() const override;
	std::ostream& GetStream() override;

protected:
	void PutNumber(const char* name, u8 value) override;
	void PutNumber(const char* name, i8 value) override;
	void PutNumber(const char* name, u16 value) override;
	void PutNumber(const char* name, i16 value) override;
	void PutNumber(const char* name, u32 value) override;
	void PutNumber(const char* name, i32 value) override;
	void PutNumber(const char* name, float value) override;
	void PutNumber(const char* name, double value) override;
	void PutNumber(const char* name, CFixed value) override;
	void PutBool(const char* name, bool value) override;
	void PutString(const char* name, const std::string& value) override;
	void PutScriptVal(const char* name, JS::HandleValue value) override;
	void PutRaw(const char* name, const u8* data, size_t len) override;

private:
	void Line(const char* name, const std::string& text);

	ScriptInterface& m_ScriptInterface;
	std::ostream& m_Stream;
	int m_Indent;
};

#endif

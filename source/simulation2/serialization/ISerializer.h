#ifndef INCLUDED_ISERIALIZER
#define INCLUDED_ISERIALIZER

// ISerializer: the one writer through which every piece of simulation state
// goes (component fields, the component manager's tables, script component
// data).
//
// The same calls feed a binary snapshot, an MD5 state hash and a readable text
// dump, so a component writes its state once and all outputs agree. Every
// primitive carries a field name: binary writers ignore it, the text writer
// prints it.
//
// Callers use the public, non-virtual operations, which check their arguments
// and then hand the value to a protected hook that the concrete writer
// implements. Failed checks throw (nothing is logged):
// - KTERROR_Serialize_OutOfBounds: a bounded number or a string length
//   outside [lower, upper] (inclusive bounds, compared in the argument's own
//   type);
// - KTERROR_Serialize_InvalidCharInString: a zero or non-ASCII byte in an
//   ASCII string, a wide string that does not convert to UTF-8;
// - writers may throw KTERROR_Serialize_InvalidScriptValue and
//   KTERROR_Serialize_ScriptError for script values they cannot store.
// An exception leaves the output in the middle of a value: the caller
// abandons the whole state.
//
// A reader (IDeserializer) must ask for the same sequence of values with the
// same types; nothing in the data names a field.
//
// Single-threaded: used on the thread of the simulation's script context.

#include <iosfwd>
#include <string>

#include "lib/types.h"
#include "maths/Fixed.h"
#include "scriptinterface/ScriptTypes.h"

class ISerializer
{
public:
	virtual ~ISerializer();

	// True only for the readable text writer: components may then write extra
	// fields meant for people (never read back).
	virtual bool IsDebug() const;

	// A stream onto the same output, for free-form bytes. Binary writers pass
	// only block writes on (ostream::write); single characters fail.
	virtual std::ostream& GetStream() = 0;

	void NumberU8(const char* name, u8 value, u8 lower, u8 upper);
	void NumberI8(const char* name, i8 value, i8 lower, i8 upper);
	void NumberU16(const char* name, u16 value, u16 lower, u16 upper);
	void NumberI16(const char* name, i16 value, i16 lower, i16 upper);
	void NumberU32(const char* name, u32 value, u32 lower, u32 upper);
	void NumberI32(const char* name, i32 value, i32 lower, i32 upper);

	void NumberU8_Unbounded(const char* name, u8 value) { PutNumber(name, value); }
	void NumberI8_Unbounded(const char* name, i8 value) { PutNumber(name, value); }
	void NumberU16_Unbounded(const char* name, u16 value) { PutNumber(name, value); }
	void NumberI16_Unbounded(const char* name, i16 value) { PutNumber(name, value); }
	void NumberU32_Unbounded(const char* name, u32 value) { PutNumber(name, value); }
	void NumberI32_Unbounded(const char* name, i32 value) { PutNumber(name, value); }
	void NumberFloat_Unbounded(const char* name, float value) { PutNumber(name, value); }
	void NumberDouble_Unbounded(const char* name, double value) { PutNumber(name, value); }
	void NumberFixed_Unbounded(const char* name, CFixed value) { PutNumber(name, value); }

	void Bool(const char* name, bool value) { PutBool(name, value); }

	// The byte length must lie in [minlength, maxlength] and every byte in
	// 1..127.
	void StringASCII(const char* name, const std::string& value, u32 minlength, u32 maxlength);
	// The character count (not the UTF-8 byte count) must lie in
	// [minlength, maxlength]; written as UTF-8.
	void String(const char* name, const std::wstring& value, u32 minlength, u32 maxlength);

	// No check; the rooted form writes its current value (undefined when
	// uninitialised).
	void ScriptVal(const char* name, JS::HandleValue value);
	void ScriptVal(const char* name, const CScriptVal& value);
	void ScriptVal(const char* name, const CScriptValRooted& value);

	void RawBytes(const char* name, const u8* data, size_t len) { PutRaw(name, data, len); }

protected:
	virtual void PutNumber(const char* name, u8 value) = 0;
	virtual void PutNumber(const char* name, i8 value) = 0;
	virtual void PutNumber(const char* name, u16 value) = 0;
	virtual void PutNumber(const char* name, i16 value) = 0;
	virtual void PutNumber(const char* name, u32 value) = 0;
	virtual void PutNumber(const char* name, i32 value) = 0;
	virtual void PutNumber(const char* name, float value) = 0;
	virtual void PutNumber(const char* name, double value) = 0;
	virtual void PutNumber(const char* name, CFixed value) = 0;
	virtual void PutBool(const char* name, bool value) = 0;
	// value is ASCII or UTF-8 text, already checked by the caller.
	virtual void PutString(const char* name, const std::string& value) = 0;
	virtual void PutScriptVal(const char* name, JS::HandleValue value) = 0;
	virtual void PutRaw(const char* name, const u8* data, size_t len) = 0;
};

#endif

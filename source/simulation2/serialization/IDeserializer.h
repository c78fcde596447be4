#ifndef INCLUDED_IDESERIALIZER
#define INCLUDED_IDESERIALIZER

// IDeserializer: the reader that mirrors ISerializer field by field.
//
// A component reads its fields in the order and with the types it wrote them;
// names play no part in reading. Numbers are read straight into the
// variable's storage (the encoding is little-endian, the machine order here).
//
// Errors are exceptions, nothing is logged:
// - KTERROR_Deserialize_OutOfBounds: a bounded number or string length outside
//   its inclusive bounds (out is then not written); a Bool byte other than 0
//   or 1; an unknown script value type;
// - KTERROR_Deserialize_InvalidCharInString: a zero or non-ASCII byte in an
//   ASCII string, invalid UTF-8 in a wide one;
// - KTERROR_Deserialize_ReadFailed: the input ended or failed early (Get);
// - KTERROR_Deserialize_ScriptError: a script value could not be rebuilt.
// After an exception the reader is in the middle of a value and must not be
// used for that state any more.
//
// Single-threaded: used on the thread of the simulation's script context.

#include <iosfwd>
#include <string>

#include "lib/types.h"
#include "maths/Fixed.h"
#include "scriptinterface/ScriptTypes.h"

class IDeserializer
{
public:
	virtual ~IDeserializer();

	virtual void NumberU8(const char* name, u8& out, u8 lower, u8 upper);
	virtual void NumberI8(const char* name, i8& out, i8 lower, i8 upper);
	virtual void NumberU16(const char* name, u16& out, u16 lower, u16 upper);
	virtual void NumberI16(const char* name, i16& out, i16 lower, i16 upper);
	virtual void NumberU32(const char* name, u32& out, u32 lower, u32 upper);
	virtual void NumberI32(const char* name, i32& out, i32 lower, i32 upper);
	virtual void NumberU8_Unbounded(const char* name, u8& out);
	virtual void NumberI8_Unbounded(const char* name, i8& out);
	virtual void NumberU16_Unbounded(const char* name, u16& out);
	virtual void NumberI16_Unbounded(const char* name, i16& out);
	virtual void NumberU32_Unbounded(const char* name, u32& out);
	virtual void NumberI32_Unbounded(const char* name, i32& out);
	virtual void NumberFloat_Unbounded(const char* name, float& out);
	virtual void NumberDouble_Unbounded(const char* name, double& out);
	// The raw 16.16 value, read as an i32.
	virtual void NumberFixed_Unbounded(const char* name, CFixed& out);
	// Only the bytes 0 and 1.
	virtual void Bool(const char* name, bool& out);
	// A u32 byte count bounded by [minlength, maxlength], then the bytes,
	// each in 1..127.
	virtual void StringASCII(const char* name, std::string& out, u32 minlength, u32 maxlength);
	// A u32 UTF-8 byte count (unbounded), the bytes; the decoded character
	// count must lie in [minlength, maxlength].
	virtual void String(const char* name, std::wstring& out, u32 minlength, u32 maxlength);

	// A script value, built in the reader's script context.
	virtual void ScriptVal(const char* name, JS::MutableHandleValue out) = 0;
	virtual void ScriptVal(const char* name, CScriptVal& out) = 0;
	virtual void ScriptVal(const char* name, CScriptValRooted& out) = 0;
	// Reads a stored object's properties onto the existing object objectVal
	// (which must be an object), keeping its other properties. A stored value
	// that is not an object is read and leaves objectVal untouched.
	virtual void ScriptObjectAppend(const char* name, JS::HandleValue objectVal) = 0;
	virtual void ScriptString(const char* name, JS::MutableHandleString out) = 0;

	// Exactly len bytes.
	virtual void RawBytes(const char* name, u8* data, size_t len);

	// The format version of the data, for readers that know one; the base
	// reports "GetVersion() not implemented in this subclass" and gives 0.
	virtual int GetVersion() const;

	// The input, for free-form bytes written through ISerializer::GetStream.
	virtual std::istream& GetStream() = 0;

protected:
	// A u32 byte count (unchecked) and that many bytes.
	virtual void ReadString(std::string& out);
	// Reads exactly len bytes or throws KTERROR_Deserialize_ReadFailed.
	virtual void Get(u8* data, size_t len) = 0;
};

#endif

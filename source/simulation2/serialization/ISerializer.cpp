/*
 * Checks the arguments of the public write operations, then passes accepted values to the
 * protected Put hooks. Each check runs before its hook, so a rejected value reaches no hook at
 * all. The script value overloads check nothing and differ only in how they obtain the handle for
 * PutScriptVal.
 */
#include "simulation2/serialization/ISerializer.h"

#include "kt/Errors.h"
#include "lib/utf8.h"
#include "scriptinterface/ScriptEngine.h"

ISerializer::~ISerializer() = default;

bool ISerializer::IsDebug() const
{
	return false;
}

// Each check compares in the argument's own type, so an i8 bound is signed.
#define BOUNDED_NUMBER(method, T) \
	void ISerializer::method(const char* name, T value, T lower, T upper) \
	{ \
		if (!(lower <= value && value <= upper)) \
			throw KTERROR_Serialize_OutOfBounds(); \
		PutNumber(name, value); \
	}

// The value keeps its type T, so overload resolution picks the PutNumber of the same width and
// sign.
BOUNDED_NUMBER(NumberU8, u8)
BOUNDED_NUMBER(NumberI8, i8)
BOUNDED_NUMBER(NumberU16, u16)
BOUNDED_NUMBER(NumberI16, i16)
BOUNDED_NUMBER(NumberU32, u32)
BOUNDED_NUMBER(NumberI32, i32)

#undef BOUNDED_NUMBER

void ISerializer::StringASCII(const char* name, const std::string& value, u32 minlength, u32 maxlength)
{
	if (!(minlength <= value.length() && value.length() <= maxlength))
		throw KTERROR_Serialize_OutOfBounds();
	// Read as unsigned so that bytes from 128 up are not seen as negative and let through.
	for (unsigned char c : value)
		if (c == 0 || c >= 128)
			throw KTERROR_Serialize_InvalidCharInString();
	PutString(name, value);
}

void ISerializer::String(const char* name, const std::wstring& value, u32 minlength, u32 maxlength)
{
	// Measured before conversion, because the UTF-8 form can be longer.
	if (!(minlength <= value.length() && value.length() <= maxlength))
		throw KTERROR_Serialize_OutOfBounds();
	Status err = INFO::OK;
	const std::string utf8 = utf8_from_wstring(value, &err);
	if (err != INFO::OK)
		throw KTERROR_Serialize_InvalidCharInString();
	PutString(name, utf8);
}

void ISerializer::ScriptVal(const char* name, JS::HandleValue value)
{
	PutScriptVal(name, value);
}

void ISerializer::ScriptVal(const char* name, const CScriptVal& value)
{
	PutScriptVal(name, value.get());
}

void ISerializer::ScriptVal(const char* name, const CScriptValRooted& value)
{
	PutScriptVal(name, value.get());
}

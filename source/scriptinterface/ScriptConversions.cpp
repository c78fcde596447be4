// Conversions of the basic types between native and script values.
//
// Narrow strings map one byte to one 16-bit unit and back through the low 8
// bits (no UTF-8); wide strings are cut to 16 bits per character on the way
// in and take one character per unit on the way out.

#include <js/experimental/TypedData.h>

#include "kt/CStr.h"
#include "lib/path.h"
#include "scriptinterface/Entity.h"
#include "scriptinterface/ScriptEngine.h"

// Each result is a string literal, so callers may keep the pointer and must not free it.
const char* ScriptTypeName(JSContext* cx, JS::HandleValue v)
{
	switch (JS_TypeOfValue(cx, v))
	{
	case JSTYPE_UNDEFINED:
		return "undefined";
	case JSTYPE_OBJECT:
		return "object";
	case JSTYPE_FUNCTION:
		return "function";
	case JSTYPE_STRING:
		return "string";
	case JSTYPE_NUMBER:
		return "number";
	case JSTYPE_BOOLEAN:
		return "boolean";
	case JSTYPE_SYMBOL:
		return "symbol";
	case JSTYPE_BIGINT:
		return "bigint";
	default:
		return "unknown";
	}
}

// Warns only: the callers go on and convert the value by the script language's own rules, so a
// wrong type alone does not make a conversion fail.
void ScriptConversionWarning(JSContext* cx, const char* check, JS::HandleValue v)
{
	JS::WarnUTF8(cx, "Script value conversion check failed: %s (got type %s)", check, ScriptTypeName(cx, v));
}

namespace
{
	// Only text for the warning; the tests themselves are made with isNumber() and isString() at
	// each use.
	const char* const CHECK_NUMBER = "JSVAL_IS_NUMBER(v)";
	const char* const CHECK_STRING = "JSVAL_IS_STRING(v) || JSVAL_IS_NUMBER(v)";

	// Last step of the string conversions to script. ToJSVal returns nothing, so a failed
	// allocation can only show as undefined. The exception must be cleared here: left pending, it
	// would make ScriptInterface::call report failure for a native function that had succeeded.
	void SetString(JSContext* cx, JS::MutableHandleValue ret, JSString* str)
	{
		if (str)
			ret.setString(str);
		else
		{
			JS_ClearPendingException(cx);
			ret.setUndefined();
		}
	}

	// Where wchar_t has 32 bits, a character above 0xFFFF loses its high bits and does not become
	// a surrogate pair: 0x1F600 goes in as 0xF600.
	void ToJSValWide(JSContext* cx, JS::MutableHandleValue ret, const wchar_t* chars, size_t length)
	{
		std::u16string units(length, u'\0');
		for (size_t i = 0; i < length; ++i)
			units[i] = (char16_t)(chars[i] & 0xFFFF);
		// The engine copies the units, so the local buffer may go away on return.
		SetString(cx, ret, JS_NewUCStringCopyN(cx, units.data(), length));
	}

	// Common first step of the narrow and wide readers. A boolean passes with a warning, true
	// giving "true"; a symbol, or an object whose toString throws, fails.
	bool ToScriptString(JSContext* cx, JS::HandleValue v, JS::MutableHandleString out)
	{
		if (!v.isString() && !v.isNumber())
			ScriptConversionWarning(cx, CHECK_STRING, v);
		JSString* str = JS::ToString(cx, v);
		if (!str)
		{
			// Whatever the failed conversion threw is replaced by this fixed message.
			JS_ClearPendingException(cx);
			JS_ReportErrorASCII(cx, "Argument must be convertible to a string");
			return false;
		}
		out.set(str);
		return true;
	}

	bool FromJSValNarrow(JSContext* cx, JS::HandleValue v, std::string& out)
	{
		JS::RootedString str(cx);
		if (!ToScriptString(cx, v, &str))
			return false;
		const size_t length = JS_GetStringLength(str);
		// Lossy by design: each unit keeps its low 8 bits.
		JS::UniqueChars bytes = JS_EncodeStringToLatin1(cx, str);
		if (!bytes)
		{
			JS_ClearPendingException(cx);
			JS_ReportErrorASCII(cx, "JS_EncodeString failed");
			return false;
		}
		// Latin-1 output has exactly one byte per unit, so the unit count is also the byte count.
		// Passing it keeps embedded zero bytes, at which a plain C string assignment would stop.
		out.assign(bytes.get(), length);
		return true;
	}

	bool FromJSValWide(JSContext* cx, JS::HandleValue v, std::wstring& out)
	{
		JS::RootedString str(cx);
		if (!ToScriptString(cx, v, &str))
			return false;
		const size_t length = JS_GetStringLength(str);
		std::u16string units(length, u'\0');
		// The destination must have room for the whole string, hence the sizing by
		// JS_GetStringLength beforehand.
		if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(units.data(), length), str))
		{
			JS_ClearPendingException(cx);
			JS_ReportErrorASCII(cx, "JS_GetStringsCharsAndLength failed");
			return false;
		}
		// A surrogate pair stays two wide characters: the one symbol 0x1F600 gives a string of
		// length 2. The result is written only here, so a failure leaves it as it was.
		out.assign(units.begin(), units.end());
		return true;
	}
}

//------------------------------------------------------------------------
// Numbers and booleans

template<> void ScriptInterface::ToJSVal<bool>(JSContext*, JS::MutableHandleValue ret, const bool& val)
{
	ret.setBoolean(val);
}

// Cannot fail. After the warning, other types go by truthiness: 0 and undefined give false, but
// the string "false" gives true.
template<> bool ScriptInterface::FromJSVal<bool>(JSContext* cx, JS::HandleValue v, bool& out)
{
	if (!v.isBoolean())
		ScriptConversionWarning(cx, "JSVAL_IS_BOOLEAN(v)", v);
	out = JS::ToBoolean(v);
	return true;
}

template<> void ScriptInterface::ToJSVal<int>(JSContext*, JS::MutableHandleValue ret, const int& val)
{
	ret.setInt32(val);
}

template<> bool ScriptInterface::FromJSVal<int>(JSContext* cx, JS::HandleValue v, int& out)
{
	if (!v.isNumber())
		ScriptConversionWarning(cx, CHECK_NUMBER, v);
	int32_t result;
	// Fractions are cut off and the rest wraps modulo 2^32: 2.9 gives 2, 2147483648 gives
	// -2147483648, NaN gives 0. A missing argument arrives as undefined and so becomes 0, with a
	// warning. Failure means the conversion threw, as for a symbol, and that exception stays
	// pending for the caller.
	if (!JS::ToInt32(cx, v, &result))
		return false;
	out = result;
	return true;
}

template<> void ScriptInterface::ToJSVal<unsigned int>(JSContext*, JS::MutableHandleValue ret, const unsigned int& val)
{
	// Script integers are signed 32-bit, so larger values go in as doubles, which hold them
	// exactly. A plain cast would turn 4294967295 into -1.
	if (val <= 0x7FFFFFFFu)
		ret.setInt32((int32_t)val);
	else
		ret.setDouble((double)val);
}

template<> bool ScriptInterface::FromJSVal<unsigned int>(JSContext* cx, JS::HandleValue v, unsigned int& out)
{
	if (!v.isNumber())
		ScriptConversionWarning(cx, CHECK_NUMBER, v);
	uint32_t result;
	// Negative numbers wrap without a warning, as they are numbers: -1 gives 4294967295.
	if (!JS::ToUint32(cx, v, &result))
		return false;
	out = result;
	return true;
}

template<> void ScriptInterface::ToJSVal<unsigned short>(JSContext*, JS::MutableHandleValue ret, const unsigned short& val)
{
	ret.setInt32(val);
}

template<> bool ScriptInterface::FromJSVal<unsigned short>(JSContext* cx, JS::HandleValue v, unsigned short& out)
{
	if (!v.isNumber())
		ScriptConversionWarning(cx, CHECK_NUMBER, v);
	uint16_t result;
	// Keeps the value modulo 65536, again without a warning: 65537 gives 1. Entity ids and player
	// numbers are read this way.
	if (!JS::ToUint16(cx, v, &result))
		return false;
	out = result;
	return true;
}

template<> void ScriptInterface::ToJSVal<double>(JSContext*, JS::MutableHandleValue ret, const double& val)
{
	// Script values keep their type tags in the bit patterns of NaNs, so a NaN with arbitrary bits
	// could be taken for another type. Canonicalizing makes it the one NaN the engine expects.
	ret.set(JS::NumberValue(JS::CanonicalizeNaN(val)));
}

template<> bool ScriptInterface::FromJSVal<double>(JSContext* cx, JS::HandleValue v, double& out)
{
	if (!v.isNumber())
		ScriptConversionWarning(cx, CHECK_NUMBER, v);
	double result;
	// Undefined, and so a missing argument, gives NaN here and not 0 as in the integer
	// conversions.
	if (!JS::ToNumber(cx, v, &result))
		return false;
	out = result;
	return true;
}

template<> void ScriptInterface::ToJSVal<float>(JSContext*, JS::MutableHandleValue ret, const float& val)
{
	// Widening is exact but shows the float's rounding: 0.1f reads as 0.10000000149011612 in
	// script.
	ret.set(JS::NumberValue(JS::CanonicalizeNaN((double)val)));
}

template<> bool ScriptInterface::FromJSVal<float>(JSContext* cx, JS::HandleValue v, float& out)
{
	if (!v.isNumber())
		ScriptConversionWarning(cx, CHECK_NUMBER, v);
	double result;
	if (!JS::ToNumber(cx, v, &result))
		return false;
	out = (float)result;
	return true;
}

//------------------------------------------------------------------------
// Strings and paths

template<> void ScriptInterface::ToJSVal<const char*>(JSContext* cx, JS::MutableHandleValue ret, const char* const& val)
{
	// The length is found from the terminating zero, unlike the std::string version below, which
	// passes its size.
	SetString(cx, ret, JS_NewStringCopyZ(cx, val));
}

template<> void ScriptInterface::ToJSVal<std::string>(JSContext* cx, JS::MutableHandleValue ret, const std::string& val)
{
	// Latin-1 copy: byte n becomes unit n, embedded zero bytes included.
	SetString(cx, ret, JS_NewStringCopyN(cx, val.data(), val.size()));
}

template<> bool ScriptInterface::FromJSVal<std::string>(JSContext* cx, JS::HandleValue v, std::string& out)
{
	return FromJSValNarrow(cx, v, out);
}

template<> void ScriptInterface::ToJSVal<CStr8>(JSContext* cx, JS::MutableHandleValue ret, const CStr8& val)
{
	ToJSVal<std::string>(cx, ret, val);
}

template<> bool ScriptInterface::FromJSVal<CStr8>(JSContext* cx, JS::HandleValue v, CStr8& out)
{
	std::string str;
	// Read into a local string first, so that a failed conversion leaves the caller's object
	// untouched. The CStrW and Path readers do the same.
	if (!FromJSValNarrow(cx, v, str))
		return false;
	out = CStr8(std::move(str));
	return true;
}

template<> void ScriptInterface::ToJSVal<const wchar_t*>(JSContext* cx, JS::MutableHandleValue ret, const wchar_t* const& val)
{
	// Must come before wcslen, which may not be given a null pointer.
	if (!val)
	{
		ret.setUndefined();
		return;
	}
	ToJSValWide(cx, ret, val, wcslen(val));
}

template<> void ScriptInterface::ToJSVal<std::wstring>(JSContext* cx, JS::MutableHandleValue ret, const std::wstring& val)
{
	ToJSValWide(cx, ret, val.data(), val.size());
}

template<> bool ScriptInterface::FromJSVal<std::wstring>(JSContext* cx, JS::HandleValue v, std::wstring& out)
{
	return FromJSValWide(cx, v, out);
}

template<> void ScriptInterface::ToJSVal<CStrW>(JSContext* cx, JS::MutableHandleValue ret, const CStrW& val)
{
	ToJSValWide(cx, ret, val.data(), val.size());
}

template<> bool ScriptInterface::FromJSVal<CStrW>(JSContext* cx, JS::HandleValue v, CStrW& out)
{
	std::wstring str;
	if (!FromJSValWide(cx, v, str))
		return false;
	out = CStrW(std::move(str));
	return true;
}

template<> void ScriptInterface::ToJSVal<Path>(JSContext* cx, JS::MutableHandleValue ret, const Path& val)
{
	ToJSValWide(cx, ret, val.string().data(), val.string().size());
}

template<> bool ScriptInterface::FromJSVal<Path>(JSContext* cx, JS::HandleValue v, Path& out)
{
	std::wstring str;
	if (!FromJSValWide(cx, v, str))
		return false;
	out = Path(str);
	return true;
}

//------------------------------------------------------------------------
// Script value holders

template<> void ScriptInterface::ToJSVal<CScriptVal>(JSContext*, JS::MutableHandleValue ret, const CScriptVal& val)
{
	ret.set(val.get());
}

// Takes whatever comes, undefined included, with no type check and no warning, which lets a native
// function receive a script value of any type.
template<> bool ScriptInterface::FromJSVal<CScriptVal>(JSContext*, JS::HandleValue v, CScriptVal& out)
{
	out.set(v);
	return true;
}

template<> void ScriptInterface::ToJSVal<CScriptValRooted>(JSContext*, JS::MutableHandleValue ret, const CScriptValRooted& val)
{
	ret.set(val.get());
}

template<> bool ScriptInterface::FromJSVal<CScriptValRooted>(JSContext* cx, JS::HandleValue v, CScriptValRooted& out)
{
	// Rooting needs the context, which is why cx is used here and not in the CScriptVal version.
	out = CScriptValRooted(cx, v);
	return true;
}

//------------------------------------------------------------------------
// The map entity record

namespace
{
	// A missing property counts as unreadable: a record without "player"
	// must fail, not place an entity for player 0.
	template<typename T>
	bool ReadEntityProperty(JSContext* cx, JS::HandleObject obj, const char* name, T& field, const char* error)
	{
		JS::RootedValue v(cx);
		// Reading may run a getter, which can throw. Only undefined is refused: null passes to the
		// field's conversion, where a numeric field takes it as 0 with a warning.
		if (!JS_GetProperty(cx, obj, name, &v) || v.isUndefined() || !ScriptInterface::FromJSVal(cx, v, field))
		{
			// The error of the getter or of the conversion gives way to one that names the
			// property.
			JS_ClearPendingException(cx);
			JS_ReportErrorASCII(cx, "%s", error);
			return false;
		}
		return true;
	}
}

template<> bool ScriptInterface::FromJSVal<Entity>(JSContext* cx, JS::HandleValue v, Entity& out)
{
	if (!v.isObject())
	{
		JS_ReportErrorASCII(cx, "Argument must be an object");
		return false;
	}
	JS::RootedObject obj(cx, &v.toObject());
	// Reading stops at the first failure, so an empty object is reported for "player". Fields read
	// before the failure stay written in the output, and callers should use it only after true.
	return ReadEntityProperty(cx, obj, "player", out.playerID, "Failed to read Entity.player property")
		&& ReadEntityProperty(cx, obj, "name", out.templateName, "Failed to read Entity.name property")
		&& ReadEntityProperty(cx, obj, "id", out.entityID, "Failed to read Entity.id property")
		&& ReadEntityProperty(cx, obj, "x", out.positionX, "Failed to read Entity.x property")
		&& ReadEntityProperty(cx, obj, "z", out.positionZ, "Failed to read Entity.z property")
		&& ReadEntityProperty(cx, obj, "orientation", out.orientationY, "Failed to read Entity.orientation property");
}

//------------------------------------------------------------------------
// Vectors

bool FromJSVal_vector_begin(JSContext* cx, JS::HandleValue v, JS::MutableHandleObject obj, uint32_t& length)
{
	// The part of FromJSVal_vector that does not depend on the element type. Both outputs are
	// meaningful only after true. Null is not an object in this test and is refused here.
	if (!v.isObject())
	{
		JS_ReportErrorASCII(cx, "Argument must be an array");
		return false;
	}
	obj.set(&v.toObject());
	bool isArray = false;
	// A check that itself fails counts as "not an array", and the typed array test below still
	// gets its turn.
	if (!JS::IsArrayObject(cx, obj, &isArray))
	{
		JS_ClearPendingException(cx);
		isArray = false;
	}
	if (isArray)
	{
		if (!JS::GetArrayLength(cx, obj, &length))
		{
			JS_ClearPendingException(cx);
			JS_ReportErrorASCII(cx, "Failed to get array length");
			return false;
		}
		return true;
	}
	if (JS_IsTypedArrayObject(obj))
	{
		const size_t typedLength = JS_GetTypedArrayLength(obj);
		// The output length has 32 bits. Without this test a typed array of 2^32 elements would be
		// cut to length 0 and read as empty.
		if (typedLength > UINT32_MAX)
		{
			JS_ReportErrorASCII(cx, "Failed to get array length");
			return false;
		}
		length = (uint32_t)typedLength;
		return true;
	}
	JS_ReportErrorASCII(cx, "Argument must be an array");
	return false;
}

// Defines both directions for one element type by forwarding to the templates in ScriptEngine.h. A
// new type also needs its declaration there, since a specialisation must be declared before its
// first use. The type's name must not contain a bare comma, which the preprocessor would take as a
// second argument.
#define VECTOR_CONVERSIONS(T) \
	template<> void ScriptInterface::ToJSVal<std::vector<T>>(JSContext* cx, JS::MutableHandleValue ret, const std::vector<T>& val) \
	{ \
		ToJSVal_vector(cx, ret, val); \
	} \
	template<> bool ScriptInterface::FromJSVal<std::vector<T>>(JSContext* cx, JS::HandleValue v, std::vector<T>& out) \
	{ \
		return FromJSVal_vector(cx, v, out); \
	}

VECTOR_CONVERSIONS(int)
VECTOR_CONVERSIONS(unsigned int)
VECTOR_CONVERSIONS(unsigned short)
VECTOR_CONVERSIONS(std::string)
VECTOR_CONVERSIONS(std::wstring)
VECTOR_CONVERSIONS(CScriptValRooted)

template<> bool ScriptInterface::FromJSVal<std::vector<Entity>>(JSContext* cx, JS::HandleValue v, std::vector<Entity>& out)
{
	// Entities are only read from script, so there is no ToJSVal partner and the macro does not
	// fit. One bad record fails the whole call, but the records before it stay appended: with the
	// third of five bad, the output has gained two.
	return FromJSVal_vector(cx, v, out);
}

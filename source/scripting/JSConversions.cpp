/*
 * Turns native values into script values and back for the older script layer. Numbers and booleans
 * need no context on the way out, whereas strings are allocated in the scripting host's context,
 * inside a request. On the way back the non-throwing forms do the work: the integer types share
 * one rounding routine, and float builds on double. The throwing forms wrap these, and the forms
 * without a context fetch the host's first, so the host must exist for them and for strings.
 */
#include "scripting/JSConversions.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "kt/Errors.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	ScriptInterface& HostInterface()
	{
		return ScriptingHost::GetSingleton().GetScriptInterface();
	}

	// The older engine's own integer conversion: the nearest integer (halves
	// upwards), failing outside the 32-bit signed range; out (a signed type
	// that holds every 32-bit value) is set only on success.
	template<typename T>
	bool ValueToInt32(JSContext* cx, JS::HandleValue v, T& out)
	{
		// The assertion covers the int32 fast path and the final cast: neither can lose bits or
		// the sign. Unsigned targets therefore convert into an int32_t first and widen afterwards.
		static_assert(std::is_signed<T>::value && sizeof(T) >= sizeof(int32_t), "the value must fit");
		if (v.isInt32())
		{
			out = v.toInt32();
			return true;
		}
		double d;
		if (!JS::ToNumber(cx, v, &d))
			return false;
		// NaN compares false with both bounds below, so without this test it would reach the
		// integer cast, whose result would be undefined.
		if (std::isnan(d))
			return false;
		// Halves go towards positive infinity: 2.5 gives floor(3.0) = 3, and -2.5 gives
		// floor(-2.0) = -2. The range test follows the rounding, so 2147483647.4 is accepted as
		// 2147483647 while 2147483647.5 is refused. Infinities fail there too.
		const double rounded = std::floor(d + 0.5);
		if (rounded < -2147483648.0 || rounded > 2147483647.0)
			return false;
		out = (int32_t)rounded;
		return true;
	}
}

//------------------------------------------------------------------------
// ToJSVal

template<>
JS::Value ToJSVal<bool>(const bool& native)
{
	return JS::BooleanValue(native);
}

template<>
JS::Value ToJSVal<int>(const int& native)
{
	return JS::Int32Value(native);
}

template<>
JS::Value ToJSVal<unsigned int>(const unsigned int& native)
{
	return JS::Int32Value((int32_t)native);
}

template<>
JS::Value ToJSVal<long>(const long& native)
{
	// Going through unsigned types drops the upper half of a 64-bit long by modulo arithmetic:
	// 4294967297 becomes 1.
	return JS::Int32Value((int32_t)(uint32_t)(unsigned long)native);
}

template<>
JS::Value ToJSVal<unsigned long>(const unsigned long& native)
{
	return JS::Int32Value((int32_t)(uint32_t)native);
}

template<>
JS::Value ToJSVal<float>(const float& native)
{
	return JS::NumberValue((double)native);
}

template<>
JS::Value ToJSVal<double>(const double& native)
{
	return JS::NumberValue(native);
}

template<>
JS::Value ToJSVal<CStr8>(const CStr8& native)
{
	ScriptInterface::Request rq(HostInterface());
	// Up to the first zero byte, one unit per byte.
	const size_t length = native.find('\0') == CStr8::npos ? native.length() : native.find('\0');
	JSString* str = JS_NewStringCopyN(rq.cx, native.data(), length);
	if (!str)
	{
		// The failure is reported by the undefined result alone; a leftover pending exception
		// would surface in some later, unrelated engine call.
		JS_ClearPendingException(rq.cx);
		return JS::UndefinedValue();
	}
	return JS::StringValue(str);
}

template<>
JS::Value ToJSVal<CStrW>(const CStrW& native)
{
	ScriptInterface::Request rq(HostInterface());
	// The units stay in a local because the engine reads them through a raw pointer. As with
	// narrow strings, the text ends at the first zero unit.
	const utf16string units = native.utf16();
	size_t length = 0;
	while (length < units.length() && units[length] != 0)
		++length;
	JSString* str = JS_NewUCStringCopyN(rq.cx, reinterpret_cast<const char16_t*>(units.data()), length);
	if (!str)
	{
		JS_ClearPendingException(rq.cx);
		return JS::UndefinedValue();
	}
	return JS::StringValue(str);
}

//------------------------------------------------------------------------
// ToPrimitive

template<>
bool ToPrimitive<bool>(JSContext*, JS::HandleValue v, bool& out)
{
	out = JS::ToBoolean(v);
	return true;
}

template<>
bool ToPrimitive<double>(JSContext* cx, JS::HandleValue v, double& out)
{
	// The local keeps out untouched when the conversion fails or gives a value that is not finite.
	double d;
	if (!JS::ToNumber(cx, v, &d) || !std::isfinite(d))
		return false;
	out = d;
	return true;
}

template<>
bool ToPrimitive<float>(JSContext* cx, JS::HandleValue v, float& out)
{
	double d;
	if (!ToPrimitive<double>(cx, v, d))
		return false;
	out = (float)d;
	return true;
}

template<>
bool ToPrimitive<int>(JSContext* cx, JS::HandleValue v, int& out)
{
	return ValueToInt32(cx, v, out);
}

template<>
bool ToPrimitive<long>(JSContext* cx, JS::HandleValue v, long& out)
{
	return ValueToInt32(cx, v, out);
}

template<>
bool ToPrimitive<unsigned long>(JSContext* cx, JS::HandleValue v, unsigned long& out)
{
	int32_t i;
	if (!ValueToInt32(cx, v, i))
		return false;
	// Sign-extended: -1 becomes the largest value.
	out = (unsigned long)(long)i;
	return true;
}

template<>
bool ToPrimitive<unsigned int>(JSContext* cx, JS::HandleValue v, unsigned int& out)
{
	int32_t i;
	// The sign is tested after rounding, so -0.5 is accepted as 0 and -0.6 is refused as -1.
	// Values above 2147483647 fail as well, although an unsigned int could hold them.
	if (!ValueToInt32(cx, v, i) || i < 0)
		return false;
	out = (unsigned int)i;
	return true;
}

template<>
bool ToPrimitive<CStrW>(JSContext* cx, JS::HandleValue v, CStrW& out)
{
	try
	{
		out = ScriptingHost::ValueToUCString(cx, v);
		return true;
	}
	catch (const KTERROR_Scripting_ConversionFailed&)
	{
		return false;
	}
}

template<>
bool ToPrimitive<CStr8>(JSContext* cx, JS::HandleValue v, CStr8& out)
{
	return ScriptInterface::FromJSVal<CStr8>(cx, v, out);
}

//------------------------------------------------------------------------
// Throwing forms

template<typename T>
T ToPrimitive(JSContext* cx, JS::HandleValue v)
{
	// The value of out is read only after a successful conversion, so it may start uninitialised.
	T out;
	if (!ToPrimitive<T>(cx, v, out))
		throw KTERROR_Scripting_ConversionFailed();
	return out;
}

// The template's body is visible only in this file, so other files can link only against the
// instances listed here; a new type needs its own line.
template bool ToPrimitive<bool>(JSContext* cx, JS::HandleValue v);
template double ToPrimitive<double>(JSContext* cx, JS::HandleValue v);
template float ToPrimitive<float>(JSContext* cx, JS::HandleValue v);
template int ToPrimitive<int>(JSContext* cx, JS::HandleValue v);
template long ToPrimitive<long>(JSContext* cx, JS::HandleValue v);
template unsigned long ToPrimitive<unsigned long>(JSContext* cx, JS::HandleValue v);
template unsigned int ToPrimitive<unsigned int>(JSContext* cx, JS::HandleValue v);
template CStrW ToPrimitive<CStrW>(JSContext* cx, JS::HandleValue v);
template CStr8 ToPrimitive<CStr8>(JSContext* cx, JS::HandleValue v);

// With the GUI context

template<>
bool ToPrimitive<bool>(JS::HandleValue v)
{
	// The request supplies the context and lasts until the conversion has finished.
	ScriptInterface::Request rq(HostInterface());
	return ToPrimitive<bool>(rq.cx, v);
}

template<>
float ToPrimitive<float>(JS::HandleValue v)
{
	ScriptInterface::Request rq(HostInterface());
	return ToPrimitive<float>(rq.cx, v);
}

template<>
unsigned long ToPrimitive<unsigned long>(JS::HandleValue v)
{
	ScriptInterface::Request rq(HostInterface());
	return ToPrimitive<unsigned long>(rq.cx, v);
}

template<>
CStr8 ToPrimitive<CStr8>(JS::HandleValue v)
{
	ScriptInterface::Request rq(HostInterface());
	return ToPrimitive<CStr8>(rq.cx, v);
}

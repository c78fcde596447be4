/*
 * Value conversions of the older script layer (the GUI's scripting host).
 *
 * ToJSVal<T>(value) makes a script value in the GUI context; the caller roots
 * the result at once (before anything else can allocate):
 *   bool: a boolean; int, unsigned int, long, unsigned long: the low 32 bits
 *   read as a signed integer (unsigned values of 0x80000000 and above become
 *   negative); float, double: a number; CStr8: one 16-bit unit per byte;
 *   CStrW: one unit per character, cut to 16 bits; CVector3D: a new
 *   "Vector3D" object owning a copy. Undefined when the value cannot be made.
 *
 * ToPrimitive(cx, value, out) converts without throwing and leaves out
 * unchanged on failure:
 *   bool: the engine's boolean conversion; double: ECMA ToNumber, failing also
 *   for NaN and infinities; float: as double, then narrowed; int, long,
 *   unsigned long: the number rounded to the nearest integer, failing outside
 *   the 32-bit signed range, then sign-extended; unsigned int: as int,
 *   failing for negative results; CStrW: ValueToUCString; CStr8: the script
 *   interface's narrow string conversion (with its warning and error).
 * An exception raised by the engine while converting (a throwing valueOf, a
 * symbol) stays pending.
 *
 * ToPrimitive<T>(cx, value) and ToPrimitive<T>(value) return the result or
 * throw KTERROR_Scripting_ConversionFailed; the second uses the GUI context.
 *
 * ToNative<CVector3D>(cx, obj): the vector behind a "Vector3D" object, null
 * for any other object.
 */

#ifndef INCLUDED_JSCONVERSIONS
#define INCLUDED_JSCONVERSIONS

#include "kt/CStr.h"
#include "scriptinterface/ScriptTypes.h"

class CVector3D;

template<typename T>
JS::Value ToJSVal(const T& native);

template<>
JS::Value ToJSVal<bool>(const bool& native);
template<>
JS::Value ToJSVal<int>(const int& native);
template<>
JS::Value ToJSVal<unsigned int>(const unsigned int& native);
template<>
JS::Value ToJSVal<long>(const long& native);
template<>
JS::Value ToJSVal<unsigned long>(const unsigned long& native);
template<>
JS::Value ToJSVal<float>(const float& native);
template<>
JS::Value ToJSVal<double>(const double& native);
template<>
JS::Value ToJSVal<CStr8>(const CStr8& native);
template<>
JS::Value ToJSVal<CStrW>(const CStrW& native);
template<>
JS::Value ToJSVal<CVector3D>(const CVector3D& native);

// A new "Vector3D" object owning a copy of *native; null for a null pointer.
JSObject* ToScript(CVector3D* native);

template<typename T>
bool ToPrimitive(JSContext* cx, JS::HandleValue v, T& out);

template<>
bool ToPrimitive<bool>(JSContext* cx, JS::HandleValue v, bool& out);
template<>
bool ToPrimitive<double>(JSContext* cx, JS::HandleValue v, double& out);
template<>
bool ToPrimitive<float>(JSContext* cx, JS::HandleValue v, float& out);
template<>
bool ToPrimitive<int>(JSContext* cx, JS::HandleValue v, int& out);
template<>
bool ToPrimitive<long>(JSContext* cx, JS::HandleValue v, long& out);
template<>
bool ToPrimitive<unsigned long>(JSContext* cx, JS::HandleValue v, unsigned long& out);
template<>
bool ToPrimitive<unsigned int>(JSContext* cx, JS::HandleValue v, unsigned int& out);
template<>
bool ToPrimitive<CStrW>(JSContext* cx, JS::HandleValue v, CStrW& out);
template<>
bool ToPrimitive<CStr8>(JSContext* cx, JS::HandleValue v, CStr8& out);

// Throws KTERROR_Scripting_ConversionFailed (instances for each type above).
template<typename T>
T ToPrimitive(JSContext* cx, JS::HandleValue v);

// With the GUI context (instances for bool, float, unsigned long and CStr8).
template<typename T>
T ToPrimitive(JS::HandleValue v);

template<>
bool ToPrimitive<bool>(JS::HandleValue v);
template<>
float ToPrimitive<float>(JS::HandleValue v);
template<>
unsigned long ToPrimitive<unsigned long>(JS::HandleValue v);
template<>
CStr8 ToPrimitive<CStr8>(JS::HandleValue v);

template<typename T>
T* ToNative(JSContext* cx, JSObject* obj);

template<>
CVector3D* ToNative<CVector3D>(JSContext* cx, JSObject* obj);

#endif // INCLUDED_JSCONVERSIONS

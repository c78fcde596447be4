/*
 * Converts engine values to and from JavaScript values through specialisations of ToJSVal and
 * FromJSVal. Conversions from script report failure by returning false, while those to script
 * return nothing and fall back to undefined when an object cannot be made. Vectors and colours are
 * handled property by property through the shared helpers, which call back into the conversion for
 * the member's type, so vector coordinates pass through the CFixed rules. Components become either
 * their own script instance or a wrapper made by the component manager.
 */
#include "simulation2/scripting/EngineScriptConversions.h"

#include <cmath>
#include <cstring>

#include <js/experimental/TypedData.h>

#include "kt/CLogger.h"
#include "kt/Overlay.h"
#include "lib/debug.h"
#include "lib/utf8.h"
#include "maths/Fixed.h"
#include "maths/FixedVector2D.h"
#include "maths/FixedVector3D.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/helpers/Grid.h"
#include "simulation2/system/Component.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

namespace
{
	// A new plain object, or null with the failure cleared.
	JSObject* NewObject(JSContext* cx)
	{
		// The returned pointer is not rooted, so callers must put it in a RootedObject before
		// anything else can start a garbage collection.
		JSObject* obj = JS_NewPlainObject(cx);
		if (!obj)
			JS_ClearPendingException(cx);
		return obj;
	}

	// Property writes of the conversions are not checked.
	template<typename T>
	void SetNumber(JSContext* cx, JS::HandleObject obj, const char* name, const T& value)
	{
		JS::RootedValue v(cx);
		ScriptInterface::ToJSVal(cx, &v, value);
		// A failed write leaves the property out. Its exception is cleared because this function
		// has no way to report it, and a pending one would surface in later, unrelated script
		// work.
		if (!JS_DefineProperty(cx, obj, name, v, JSPROP_ENUMERATE))
			JS_ClearPendingException(cx);
	}

	void ReportNonFinite(JSContext* cx, double d)
	{
		// NaN must be tested first: it compares false with everything and would otherwise be named
		// -Infinity.
		const wchar_t* what = std::isnan(d) ? L"NaN" : (d > 0 ? L"Infinity" : L"-Infinity");
		JS::AutoFilename file;
		unsigned line = 0;
		// With no script on the stack, or no file name for it, the message goes out without a
		// location.
		if (JS::DescribeScriptedCaller(cx, &file, &line) && file.get())
			LOGERROR(L"%ls:%u: a script gave %ls where a fixed-point number was expected; 0 is used instead",
				wstring_from_utf8(file.get()).c_str(), line, what);
		else
			LOGERROR(L"A script gave %ls where a fixed-point number was expected; 0 is used instead", what);
	}

	// A missing property is not a failure in itself: it reads as undefined, and the conversion to
	// T decides what that means. False comes from a throwing getter or a failed conversion.
	template<typename T>
	bool GetConverted(JSContext* cx, JS::HandleObject obj, const char* name, T& out)
	{
		JS::RootedValue v(cx);
		if (!JS_GetProperty(cx, obj, name, &v))
			return false;
		return ScriptInterface::FromJSVal(cx, v, out);
	}
}

//------------------------------------------------------------------
// Fixed point

template<> void ScriptInterface::ToJSVal<CFixed>(JSContext*, JS::MutableHandleValue ret, const CFixed& val)
{
	// A 16.16 value has at most 32 significant bits, so a double holds it exactly: raw 98304 is
	// 1.5.
	ret.set(JS::NumberValue(val.ToDouble()));
}

template<> bool ScriptInterface::FromJSVal<CFixed>(JSContext* cx, JS::HandleValue val, CFixed& ret)
{
	double d;
	// JavaScript's own number rules apply: the string "2.5" gives 2.5, null gives 0 and undefined
	// gives NaN. It fails only when the conversion throws, as for a symbol, and that exception
	// stays pending.
	if (!JS::ToNumber(cx, val, &d))
		return false;
	// FromDouble turns NaN and the infinities into 0; the script still did
	// something wrong, and its author needs to hear where.
	if (!std::isfinite(d))
		ReportNonFinite(cx, d);
	// NaN and the infinities are logged but still count as success, so the caller cannot tell them
	// from a real 0.
	ret = CFixed::FromDouble(d);
	return true;
}

template<> void ScriptInterface::ToJSVal<CFixedVector2D>(JSContext* cx, JS::MutableHandleValue ret, const CFixedVector2D& val)
{
	JS::RootedObject obj(cx, NewObject(cx));
	if (!obj)
	{
		ret.setUndefined();
		return;
	}
	SetNumber(cx, obj, "x", val.X);
	SetNumber(cx, obj, "y", val.Y);
	ret.setObject(*obj);
}

template<> bool ScriptInterface::FromJSVal<CFixedVector2D>(JSContext* cx, JS::HandleValue val, CFixedVector2D& ret)
{
	if (!val.isObject())
		return false;
	JS::RootedObject obj(cx, &val.toObject());
	// Reading stops at the first failure, so ret may be half written when this returns false. An
	// object { x: 1 } succeeds: y is undefined, becomes NaN, is logged and ends up as 0.
	return GetConverted(cx, obj, "x", ret.X) && GetConverted(cx, obj, "y", ret.Y);
}

template<> void ScriptInterface::ToJSVal<CFixedVector3D>(JSContext* cx, JS::MutableHandleValue ret, const CFixedVector3D& val)
{
	JS::RootedObject obj(cx, NewObject(cx));
	if (!obj)
	{
		ret.setUndefined();
		return;
	}
	SetNumber(cx, obj, "x", val.X);
	SetNumber(cx, obj, "y", val.Y);
	SetNumber(cx, obj, "z", val.Z);
	ret.setObject(*obj);
}

template<> bool ScriptInterface::FromJSVal<CFixedVector3D>(JSContext* cx, JS::HandleValue val, CFixedVector3D& ret)
{
	if (!val.isObject())
		return false;
	JS::RootedObject obj(cx, &val.toObject());
	return GetConverted(cx, obj, "x", ret.X) && GetConverted(cx, obj, "y", ret.Y) && GetConverted(cx, obj, "z", ret.Z);
}

//------------------------------------------------------------------
// Colours

template<> void ScriptInterface::ToJSVal<CColor>(JSContext* cx, JS::MutableHandleValue ret, const CColor& val)
{
	JS::RootedObject obj(cx, NewObject(cx));
	if (!obj)
	{
		ret.setUndefined();
		return;
	}
	SetNumber(cx, obj, "r", val.r);
	SetNumber(cx, obj, "g", val.g);
	SetNumber(cx, obj, "b", val.b);
	SetNumber(cx, obj, "a", val.a);
	ret.setObject(*obj);
}

template<> bool ScriptInterface::FromJSVal<CColor>(JSContext* cx, JS::HandleValue val, CColor& ret)
{
	if (!val.isObject())
	{
		// Unlike the vector conversions, which just return false for a non-object, this one leaves
		// an exception for the script.
		JS_ReportErrorASCII(cx, "jsval not an object");
		return false;
	}
	JS::RootedObject obj(cx, &val.toObject());

	struct Channel
	{
		const char* name;
		float* out;
		const char* error;
	};
	// Channels are read in this order and stop at the first failure, with the earlier ones already
	// stored in ret.
	const Channel channels[] = {
		{ "r", &ret.r, "Failed to get property CColor.r" },
		{ "g", &ret.g, "Failed to get property CColor.g" },
		{ "b", &ret.b, "Failed to get property CColor.b" },
		{ "a", &ret.a, "Failed to get property CColor.a" },
	};
	for (const Channel& channel : channels)
	{
		if (!GetConverted(cx, obj, channel.name, *channel.out))
		{
			// Whatever the getter or the conversion threw is replaced by an error that names the
			// channel.
			JS_ClearPendingException(cx);
			JS_ReportErrorASCII(cx, "%s", channel.error);
			return false;
		}
	}
	return true;
}

//------------------------------------------------------------------
// Template nodes

template<> void ScriptInterface::ToJSVal<CParamNode>(JSContext* cx, JS::MutableHandleValue ret, const CParamNode& val)
{
	val.ToJSVal(cx, true, ret);
	// Primitive results are immutable in JavaScript and need no freezing.
	if (!ret.isObject())
		return;

	// The cached object is shared by every script that receives this node:
	// nobody may change it. Frozen once, when it is first made.
	JS::RootedObject obj(cx, &ret.toObject());
	// Freezing makes an object non-extensible, so this flag doubles as the mark that the work is
	// done and later conversions skip the deep walk.
	bool extensible = false;
	if (!JS_IsExtensible(cx, obj, &extensible))
	{
		JS_ClearPendingException(cx);
		return;
	}
	if (extensible && !JS_DeepFreezeObject(cx, obj))
		JS_ClearPendingException(cx);
}

template<> void ScriptInterface::ToJSVal<const CParamNode*>(JSContext* cx, JS::MutableHandleValue ret, const CParamNode* const& val)
{
	// A null node becomes undefined, whereas a null component becomes null; scripts comparing
	// strictly see the difference.
	if (!val)
	{
		ret.setUndefined();
		return;
	}
	ToJSVal(cx, ret, *val);
}

//------------------------------------------------------------------
// Components

namespace
{
	void SetComponentWrapper(JSContext* cx, JS::MutableHandleValue ret, CComponentManager& componentManager,
		IComponent* component, const JSClass* cls)
	{
		JSObject* obj = componentManager.NewComponentWrapper(cx, component, cls);
		if (!obj)
		{
			LOGERROR(L"Failed to construct IComponent script object");
			ret.setUndefined();
			return;
		}
		ret.setObject(*obj);
	}
}

template<> void ScriptInterface::ToJSVal<IComponent*>(JSContext* cx, JS::MutableHandleValue ret, IComponent* const& val)
{
	if (!val)
	{
		ret.setNull();
		return;
	}

	// A script component is its own script object.
	JS::HandleValue instance = val->GetJSInstance();
	if (!instance.isNull())
	{
		ret.set(instance);
		return;
	}

	// Only components without a script instance get here; they need a class that describes their
	// interface to scripts.
	const JSClass* cls = val->GetJSClass();
	if (!cls)
	{
		LOGERROR(L"IComponent does not have a scriptable interface");
		ret.setUndefined();
		return;
	}

	SetComponentWrapper(cx, ret, val->GetSimContext().GetComponentManager(), val, cls);
}

template<> void ScriptInterface::ToJSVal<SFoundComponent>(JSContext* cx, JS::MutableHandleValue ret, const SFoundComponent& val)
{
	// Without a wrapper class the general component conversion decides, including for null and for
	// script components. With one, its lookups are skipped and the component goes straight to
	// wrapping.
	if (!val.wrapperClass)
	{
		ToJSVal(cx, ret, val.component);
		return;
	}
	// Only a hint to start loading the component's memory before it is needed; it does not change
	// the result.
	__builtin_prefetch(val.component);
	SetComponentWrapper(cx, ret, *val.componentManager, val.component, val.wrapperClass);
}

template<> void ScriptInterface::ToJSVal<std::vector<IComponent*>>(JSContext* cx, JS::MutableHandleValue ret, const std::vector<IComponent*>& val)
{
	ToJSVal_vector(cx, ret, val);
}

//------------------------------------------------------------------
// Grids

template<> void ScriptInterface::ToJSVal<Grid<u16>>(JSContext* cx, JS::MutableHandleValue ret, const Grid<u16>& val)
{
	JS::RootedObject obj(cx, NewObject(cx));
	if (!obj)
	{
		ret.setUndefined();
		return;
	}

	// The cast keeps the product unsigned: 50000 by 50000 is 2,500,000,000, which fits u32 but not
	// a signed int.
	const u32 len = (u32)val.m_W * val.m_H;
	JS::RootedObject data(cx, JS_NewUint16Array(cx, len));
	if (!data)
	{
		JS_ClearPendingException(cx);
		ret.setUndefined();
		return;
	}

	const size_t byteLength = JS_GetTypedArrayByteLength(data);
	// Checked before the copy, which writes exactly this many bytes: a 4 by 3 grid has 12 cells
	// and needs 24.
	if (byteLength != len * sizeof(u16))
	{
		debug_warn(L"tdest->byteLength == len*sizeof(u16)");
		ret.setUndefined();
		return;
	}
	// An empty grid may have no storage, and memcpy must not be given a null pointer even for zero
	// bytes.
	if (len)
	{
		// A collection could move the array's elements and leave dest dangling. This scope must
		// therefore hold no allocating call and must end before the properties are set.
		JS::AutoCheckCannotGC nogc;
		bool isShared;
		u16* dest = JS_GetUint16ArrayData(data, &isShared, nogc);
		// Scripts get a copy in the grid's storage order, so their writes to data never reach the
		// engine's grid.
		memcpy(dest, val.m_Data, len * sizeof(u16));
	}

	SetNumber(cx, obj, "width", (int)val.m_W);
	SetNumber(cx, obj, "height", (int)val.m_H);
	JS::RootedValue dataVal(cx, JS::ObjectValue(*data));
	if (!JS_DefineProperty(cx, obj, "data", dataVal, JSPROP_ENUMERATE))
		JS_ClearPendingException(cx);
	ret.setObject(*obj);
}

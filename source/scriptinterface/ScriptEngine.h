#ifndef INCLUDED_SCRIPTENGINE
#define INCLUDED_SCRIPTENGINE

// For sources only: the engine's whole interface, the definitions of every
// template of ScriptInterface, the conversions' specialisations and the
// helpers for writing more of them. Headers include
// "scriptinterface/ScriptInterface.h" (or ScriptTypes.h) instead.
//
// Writing a conversion for another type (in the library that owns the type):
//   template<> void ScriptInterface::ToJSVal<CColor>(JSContext* cx, JS::MutableHandleValue ret, const CColor& val) {...}
//   template<> bool ScriptInterface::FromJSVal<CColor>(JSContext* cx, JS::HandleValue val, CColor& out) {...}
// and, for lists of it, the vector helpers below:
//   template<> void ScriptInterface::ToJSVal<std::vector<CColor>>(...) { ToJSVal_vector(cx, ret, val); }

#include <jsapi.h>
#include <jsfriendapi.h>
#include <js/Array.h>
#include <js/CallAndConstruct.h>
#include <js/CallArgs.h>
#include <js/Conversions.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/ValueArray.h>
#include <js/Warnings.h>

#include <exception>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/types.h"
#include "scriptinterface/ScriptInterface.h"

class Path;
class CStr8;
class CStrW;
struct Entity;

//------------------------------------------------------------------------
// Conversion helpers

// The script warning "Script value conversion check failed: <check> (got type
// <type of v>)", logged with the script's file, line and stack.
void ScriptConversionWarning(JSContext* cx, const char* check, JS::HandleValue v);

// The engine's name of the type of v: "undefined", "object" (null included),
// "function", "string", "number", "boolean", "symbol" or "bigint".
const char* ScriptTypeName(JSContext* cx, JS::HandleValue v);

// A new array of the elements' conversions; undefined when it cannot be made.
template<typename T>
void ToJSVal_vector(JSContext* cx, JS::MutableHandleValue ret, const std::vector<T>& val)
{
	JS::RootedObject obj(cx, JS::NewArrayObject(cx, val.size()));
	if (!obj)
	{
		JS_ClearPendingException(cx);
		ret.setUndefined();
		return;
	}
	JS::RootedValue el(cx);
	for (size_t i = 0; i < val.size(); ++i)
	{
		ScriptInterface::ToJSVal(cx, &el, val[i]);
		// An element that cannot be set is left out, as the conversion never reports.
		if (!JS_DefineElement(cx, obj, (uint32_t)i, el, JSPROP_ENUMERATE))
			JS_ClearPendingException(cx);
	}
	ret.setObject(*obj);
}

// Appends the elements of an array or typed array, each through
// FromJSVal<T>. Script errors "Argument must be an array", "Failed to get
// array length", "Failed to read array element", or the element's own.
bool FromJSVal_vector_begin(JSContext* cx, JS::HandleValue v, JS::MutableHandleObject obj, uint32_t& length);
template<typename T>
bool FromJSVal_vector(JSContext* cx, JS::HandleValue v, std::vector<T>& out)
{
	JS::RootedObject obj(cx);
	uint32_t length;
	if (!FromJSVal_vector_begin(cx, v, &obj, length))
		return false;
	out.reserve(out.size() + length);
	JS::RootedValue el(cx);
	for (uint32_t i = 0; i < length; ++i)
	{
		if (!JS_GetElement(cx, obj, i, &el))
		{
			JS_ClearPendingException(cx);
			JS_ReportErrorASCII(cx, "Failed to read array element");
			return false;
		}
		T e;
		if (!ScriptInterface::FromJSVal(cx, el, e))
			return false;
		out.push_back(std::move(e));
	}
	return true;
}

// Declared specialisations (defined in ScriptConversions.cpp).
#define SCRIPT_DECLARE_CONVERSIONS(T) \
	template<> void ScriptInterface::ToJSVal<T>(JSContext* cx, JS::MutableHandleValue ret, const T& val); \
	template<> bool ScriptInterface::FromJSVal<T>(JSContext* cx, JS::HandleValue val, T& ret);
#define SCRIPT_DECLARE_TOJSVAL(T) \
	template<> void ScriptInterface::ToJSVal<T>(JSContext* cx, JS::MutableHandleValue ret, const T& val);
#define SCRIPT_DECLARE_FROMJSVAL(T) \
	template<> bool ScriptInterface::FromJSVal<T>(JSContext* cx, JS::HandleValue val, T& ret);

SCRIPT_DECLARE_CONVERSIONS(bool)
SCRIPT_DECLARE_CONVERSIONS(int)
SCRIPT_DECLARE_CONVERSIONS(unsigned int)
SCRIPT_DECLARE_CONVERSIONS(unsigned short)
SCRIPT_DECLARE_CONVERSIONS(double)
SCRIPT_DECLARE_CONVERSIONS(float)
SCRIPT_DECLARE_CONVERSIONS(std::string)
SCRIPT_DECLARE_CONVERSIONS(std::wstring)
SCRIPT_DECLARE_CONVERSIONS(CStr8)
SCRIPT_DECLARE_CONVERSIONS(CStrW)
SCRIPT_DECLARE_CONVERSIONS(Path)
SCRIPT_DECLARE_CONVERSIONS(CScriptVal)
SCRIPT_DECLARE_CONVERSIONS(CScriptValRooted)
template<> void ScriptInterface::ToJSVal<const char*>(JSContext* cx, JS::MutableHandleValue ret, const char* const& val);
template<> void ScriptInterface::ToJSVal<const wchar_t*>(JSContext* cx, JS::MutableHandleValue ret, const wchar_t* const& val);
SCRIPT_DECLARE_FROMJSVAL(Entity)
SCRIPT_DECLARE_CONVERSIONS(std::vector<int>)
SCRIPT_DECLARE_CONVERSIONS(std::vector<unsigned int>)
SCRIPT_DECLARE_CONVERSIONS(std::vector<unsigned short>)
SCRIPT_DECLARE_CONVERSIONS(std::vector<std::string>)
SCRIPT_DECLARE_CONVERSIONS(std::vector<std::wstring>)
SCRIPT_DECLARE_CONVERSIONS(std::vector<CScriptValRooted>)
SCRIPT_DECLARE_FROMJSVAL(std::vector<Entity>)

//------------------------------------------------------------------------
// Argument and result plumbing of the templates

// Reports the pending exception of cx as a script error ("JavaScript error:
// <file> line <n>\n<message>\n<stack indented by two spaces>") and clears
// it. Nothing happens when none is pending.
void ScriptReportPendingException(JSContext* cx);

namespace ScriptInterfaceDetail
{
	// Values already in script form pass through; string literals convert as
	// their pointer type; everything else through ToJSVal<T>.
	template<typename T>
	void ToScript(JSContext* cx, JS::MutableHandleValue ret, const T& val)
	{
		if constexpr (std::is_convertible_v<const T&, JS::HandleValue>)
			ret.set(JS::HandleValue(val));
		else if constexpr (std::is_same_v<T, JS::Value>)
			ret.set(val);
		else
			ScriptInterface::ToJSVal<T>(cx, ret, val);
	}
	template<size_t N>
	void ToScript(JSContext* cx, JS::MutableHandleValue ret, const char (&val)[N])
	{
		ScriptInterface::ToJSVal<const char*>(cx, ret, val);
	}
	template<size_t N>
	void ToScript(JSContext* cx, JS::MutableHandleValue ret, const wchar_t (&val)[N])
	{
		ScriptInterface::ToJSVal<const wchar_t*>(cx, ret, val);
	}
	inline void ToScript(JSContext* cx, JS::MutableHandleValue ret, char* val)
	{
		ScriptInterface::ToJSVal<const char*>(cx, ret, val);
	}
	inline void ToScript(JSContext* cx, JS::MutableHandleValue ret, wchar_t* val)
	{
		ScriptInterface::ToJSVal<const wchar_t*>(cx, ret, val);
	}

	// Rooted value holders take the value unconverted.
	template<typename T>
	bool FromScript(JSContext* cx, JS::HandleValue val, T& out)
	{
		if constexpr (std::is_same_v<T, JS::Rooted<JS::Value>> || std::is_same_v<T, JS::PersistentRooted<JS::Value>>)
		{
			out.set(val);
			return true;
		}
		else if constexpr (std::is_same_v<T, JS::MutableHandle<JS::Value>>)
		{
			out.set(val);
			return true;
		}
		else if constexpr (std::is_same_v<T, JS::Rooted<JS::Value>*>)
		{
			out->set(val);
			return true;
		}
		else
			return ScriptInterface::FromJSVal<T>(cx, val, out);
	}

	// Turns a C++ exception escaping native code into a script error.
	void ReportNativeException(JSContext* cx);

	// Native data of a method's `this`, or null with nothing reported when
	// `this` is not of class cls; reports "Method called on a destroyed native
	// object" when the data was cleared.
	void* GetMethodObject(JSContext* cx, const JS::CallArgs& args, const JSClass* cls, bool& failed);

	template<typename F>
	struct NativeTraits;
	template<typename R, typename... Ts>
	struct NativeTraits<R (*)(void*, Ts...)>
	{
		typedef R Result;
		typedef std::tuple<std::decay_t<Ts>...> Args;
		static constexpr size_t N = sizeof...(Ts);
	};
	template<typename R, typename... Ts>
	struct NativeTraits<R (*)(void*, Ts...) noexcept> : NativeTraits<R (*)(void*, Ts...)>
	{
	};

	template<typename F>
	struct MethodTraits;
	template<typename R, typename TC, typename... Ts>
	struct MethodTraits<R (TC::*)(Ts...)>
	{
		typedef R Result;
		typedef TC Class;
		typedef std::tuple<std::decay_t<Ts>...> Args;
		static constexpr size_t N = sizeof...(Ts);
	};
	template<typename R, typename TC, typename... Ts>
	struct MethodTraits<R (TC::*)(Ts...) const> : MethodTraits<R (TC::*)(Ts...)>
	{
	};

	// Converts the script arguments in order, stopping at the first failure.
	template<typename Tuple, size_t... I>
	bool ConvertArgs(JSContext* cx, const JS::CallArgs& args, Tuple& out, std::index_sequence<I...>)
	{
		UNUSED2(cx);
		UNUSED2(args);
		return (... && FromScript(cx, args.get(I), std::get<I>(out)));
	}

	template<typename R, typename Call>
	void CallAndStore(JSContext* cx, JS::MutableHandleValue rval, Call&& callNative)
	{
		UNUSED2(cx);
		if constexpr (std::is_void_v<R>)
		{
			callNative();
			rval.setUndefined();
		}
		else
		{
			R result = callNative();
			ToScript(cx, rval, result);
		}
	}
}

//------------------------------------------------------------------------
// Native function wrappers

template<auto fptr>
void ScriptInterface::RegisterNative(const char* name) const
{
	Register(name, &call<fptr>, ScriptInterfaceDetail::NativeTraits<decltype(fptr)>::N);
}

template<auto fptr>
bool ScriptInterface::call(JSContext* cx, unsigned argc, JS::Value* vp)
{
	typedef ScriptInterfaceDetail::NativeTraits<decltype(fptr)> Traits;
	JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
	try
	{
		typename Traits::Args a;
		if (!ScriptInterfaceDetail::ConvertArgs(cx, args, a, std::make_index_sequence<Traits::N>()))
			return false;
		JS::RootedValue rval(cx);
		ScriptInterfaceDetail::CallAndStore<typename Traits::Result>(cx, &rval, [&]() {
			return std::apply([cx](auto&... xs) { return fptr(ScriptInterface::GetCallbackData(cx), xs...); }, a);
		});
		args.rval().set(rval);
	}
	catch (...)
	{
		ScriptInterfaceDetail::ReportNativeException(cx);
		return false;
	}
	return !JS_IsExceptionPending(cx);
}

template<const JSClass* CLS, auto fptr>
bool ScriptInterface::callMethod(JSContext* cx, unsigned argc, JS::Value* vp)
{
	typedef ScriptInterfaceDetail::MethodTraits<decltype(fptr)> Traits;
	typedef typename Traits::Class TC;
	JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
	try
	{
		bool failed = false;
		TC* object = static_cast<TC*>(ScriptInterfaceDetail::GetMethodObject(cx, args, CLS, failed));
		if (failed)
			return false;
		typename Traits::Args a;
		if (!ScriptInterfaceDetail::ConvertArgs(cx, args, a, std::make_index_sequence<Traits::N>()))
			return false;
		JS::RootedValue rval(cx);
		ScriptInterfaceDetail::CallAndStore<typename Traits::Result>(cx, &rval, [&]() {
			return std::apply([object](auto&... xs) { return (object->*fptr)(xs...); }, a);
		});
		args.rval().set(rval);
	}
	catch (...)
	{
		ScriptInterfaceDetail::ReportNativeException(cx);
		return false;
	}
	return !JS_IsExceptionPending(cx);
}

//------------------------------------------------------------------------
// Typed evaluation, properties and calls

template<typename CHAR, typename T>
bool ScriptInterface::Eval(const CHAR* code, T& out) const
{
	Request rq(*this);
	JS::RootedValue val(rq.cx);
	if (!Eval_(code, &val))
		return false;
	return ScriptInterfaceDetail::FromScript(rq.cx, val, out);
}

template<typename T>
bool ScriptInterface::SetGlobal(const char* name, const T& value, bool replace) const
{
	Request rq(*this);
	JS::RootedValue val(rq.cx);
	ScriptInterfaceDetail::ToScript(rq.cx, &val, value);
	return SetGlobal_(name, val, replace);
}

template<typename T>
bool ScriptInterface::SetProperty(JS::HandleValue obj, const char* name, const T& value, bool constant, bool enumerate) const
{
	Request rq(*this);
	JS::RootedValue val(rq.cx);
	ScriptInterfaceDetail::ToScript(rq.cx, &val, value);
	return SetProperty_(obj, name, val, constant, enumerate);
}

template<typename T>
bool ScriptInterface::SetPropertyInt(JS::HandleValue obj, int index, const T& value, bool constant, bool enumerate) const
{
	Request rq(*this);
	JS::RootedValue val(rq.cx);
	ScriptInterfaceDetail::ToScript(rq.cx, &val, value);
	return SetPropertyInt_(obj, index, val, constant, enumerate);
}

template<typename T>
bool ScriptInterface::GetProperty(JS::HandleValue obj, const char* name, T& out) const
{
	Request rq(*this);
	JS::RootedValue val(rq.cx);
	if (!GetProperty_(obj, name, &val))
		return false;
	return ScriptInterfaceDetail::FromScript(rq.cx, val, out);
}

template<typename T>
bool ScriptInterface::GetPropertyInt(JS::HandleValue obj, int index, T& out) const
{
	Request rq(*this);
	JS::RootedValue val(rq.cx);
	if (!GetPropertyInt_(obj, index, &val))
		return false;
	return ScriptInterfaceDetail::FromScript(rq.cx, val, out);
}

template<typename... Ts>
bool ScriptInterface::CallFunctionVoid(JS::HandleValue obj, const char* name, const Ts&... args) const
{
	Request rq(*this);
	JS::RootedValue ret(rq.cx);
	if constexpr (sizeof...(Ts) == 0)
		return CallFunctionIn_(rq, obj, name, JS::HandleValueArray::empty(), &ret);
	else
	{
		JS::RootedValueArray<sizeof...(Ts)> argv(rq.cx);
		size_t i = 0;
		(ScriptInterfaceDetail::ToScript(rq.cx, argv[i++], args), ...);
		return CallFunctionIn_(rq, obj, name, argv, &ret);
	}
}

namespace ScriptInterfaceDetail
{
	template<typename Tuple, size_t... I>
	bool CallWithResult(const ScriptInterface& si, JS::HandleValue obj, const char* name, Tuple&& params, std::index_sequence<I...>)
	{
		ScriptInterface::Request rq(si);
		JS::RootedValue ret(rq.cx);
		bool ok;
		if constexpr (sizeof...(I) == 0)
			ok = si.CallFunctionIn_(rq, obj, name, JS::HandleValueArray::empty(), &ret);
		else
		{
			JS::RootedValueArray<sizeof...(I)> argv(rq.cx);
			(ToScript(rq.cx, argv[I], std::get<I>(params)), ...);
			ok = si.CallFunctionIn_(rq, obj, name, argv, &ret);
		}
		if (!ok)
			return false;
		return FromScript(rq.cx, ret, std::get<sizeof...(I)>(params));
	}
}

template<typename... Ts>
bool ScriptInterface::CallFunction(JS::HandleValue obj, const char* name, Ts&&... argsThenResult) const
{
	static_assert(sizeof...(Ts) >= 1, "CallFunction needs a result parameter (use CallFunctionVoid)");
	return ScriptInterfaceDetail::CallWithResult(*this, obj, name, std::forward_as_tuple(std::forward<Ts>(argsThenResult)...),
		std::make_index_sequence<sizeof...(Ts) - 1>());
}

#endif

/*
 * Exposes float vectors to scripts as Vector3D objects. Each object owns a Vector3D_Info, which in
 * turn owns a heap-allocated vector; script construction and native conversion both create them
 * through NewVector, and the finalizer frees them. Named properties and numeric elements use the
 * same accessors, which find the vector from the object on each call. Native code that asks for
 * the vector gets a pointer into the live object, whereas conversion towards scripts copies.
 */
#include "maths/scripting/JSInterface_Vector3D.h"

#include <cstdio>

#include "kt/Errors.h"
#include "maths/Vector3D.h"
#include "scripting/JSConversions.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

using namespace JSI_Vector3D;

namespace
{
	bool resolve(JSContext* cx, JS::HandleObject obj, JS::HandleId id, bool* resolvedp);
	void finalize(JS::GCContext* gcx, JSObject* obj);

	const JSClassOps classOps = {
		nullptr,	// addProperty
		nullptr,	// delProperty
		nullptr,	// enumerate
		nullptr,	// newEnumerate
		resolve,
		nullptr,	// mayResolve
		finalize,
		nullptr,	// call
		nullptr,	// construct
		nullptr		// trace
	};

	// The class is compared before the private pointer is read, because the cast is valid only for
	// objects of this class. A null obj gives null.
	Vector3D_Info* InfoOf(JSObject* obj)
	{
		if (!obj || JS::GetClass(obj) != &JSI_class)
			return nullptr;
		return static_cast<Vector3D_Info*>(ScriptInterface::GetPrivate(nullptr, obj));
	}

	// The info behind `this`; null (with nothing reported) for an object of
	// another class or the prototype.
	Vector3D_Info* ThisInfo(JSContext* cx, const JS::CallArgs& args)
	{
		JS::RootedObject thisObj(cx);
		if (!args.computeThis(cx, &thisObj))
			return nullptr;
		return InfoOf(thisObj);
	}

	// The component is a template argument so that each instance is a plain function usable as a
	// JSNative. Returning false with no exception pending ends the script without an error it
	// could catch.
	template<int Component>
	bool getComponent(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		Vector3D_Info* info = ThisInfo(cx, args);
		if (!info)
			return false;
		args.rval().setNumber((double)(*info->vector)[Component]);
		return true;
	}

	template<int Component>
	bool setComponent(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		Vector3D_Info* info = ThisInfo(cx, args);
		if (!info)
			return false;
		args.rval().setUndefined();
		float value;
		// A missing argument reads as undefined. The value goes into a local first, so a failed
		// conversion leaves the vector untouched.
		if (!ToPrimitive<float>(cx, args.get(0), value))
		{
			// The component keeps its value; the script learns why.
			if (!JS_IsExceptionPending(cx))
				JS_ReportErrorASCII(cx, "Vector3D components must be finite numbers");
			return false;
		}
		(*info->vector)[Component] = value;
		return true;
	}

	// Elements past z: reading stops the script without a message, writing
	// is ignored.
	bool getOther(JSContext*, unsigned, JS::Value*)
	{
		return false;
	}

	bool setOther(JSContext*, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		args.rval().setUndefined();
		return true;
	}

	// Elements are served by accessors defined on first use, never
	// enumerable: enumeration shows x, y and z only.
	bool resolve(JSContext* cx, JS::HandleObject obj, JS::HandleId id, bool* resolvedp)
	{
		*resolvedp = false;
		// Names such as x are left unresolved here, so lookup goes on to the accessors in
		// JSI_props.
		if (!id.isInt())
			return true;
		static const JSNative getters[3] = { getComponent<0>, getComponent<1>, getComponent<2> };
		static const JSNative setters[3] = { setComponent<0>, setComponent<1>, setComponent<2> };
		const int32_t index = id.toInt();
		const bool component = index >= 0 && index < 3;
		// The accessor is defined on the object itself, so later uses of the same index find it
		// without coming back here. Index 1 gets the pair for y; index 7 gets getOther and
		// setOther.
		if (!JS_DefinePropertyById(cx, obj, id, component ? getters[index] : getOther, component ? setters[index] : setOther, 0))
			return false;
		*resolvedp = true;
		return true;
	}

	void finalize(JS::GCContext*, JSObject* obj)
	{
		// Deleting null does nothing, so an object that never received its info can be finalised
		// too.
		delete InfoOf(obj);
	}
}

// Foreground finalisation keeps the deletes in finalize off the engine's background thread.
const JSClass JSI_Vector3D::JSI_class = {
	"Vector3D", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &classOps, nullptr, nullptr, nullptr
};

const JSPropertySpec JSI_Vector3D::JSI_props[] = {
	JS_PSGS("x", getComponent<0>, setComponent<0>, JSPROP_ENUMERATE),
	JS_PSGS("y", getComponent<1>, setComponent<1>, JSPROP_ENUMERATE),
	JS_PSGS("z", getComponent<2>, setComponent<2>, JSPROP_ENUMERATE),
	JS_PS_END
};

const JSFunctionSpec JSI_Vector3D::JSI_methods[] = {
	JS_FN("toString", JSI_Vector3D::toString, 0, 0),
	JS_FS_END
};

JSI_Vector3D::Vector3D_Info::Vector3D_Info() : vector(new CVector3D())
{
}

JSI_Vector3D::Vector3D_Info::Vector3D_Info(float x, float y, float z) : vector(new CVector3D(x, y, z))
{
}

JSI_Vector3D::Vector3D_Info::Vector3D_Info(const CVector3D& copy) : vector(new CVector3D(copy))
{
}

// The vector dies with its info, and so with the script object: pointers handed out by GetVector
// must not outlive that object.
JSI_Vector3D::Vector3D_Info::~Vector3D_Info()
{
	delete vector;
}

void JSI_Vector3D::init()
{
	ScriptingHost::GetSingleton().DefineCustomObjectType(&JSI_class, construct, 0, JSI_props, JSI_methods, nullptr, nullptr);
}

// Stores a copy of v, so later changes on either side do not reach the other. On failure it
// returns null.
JSObject* JSI_Vector3D::NewVector(JSContext* cx, const CVector3D& v)
{
	if (!ScriptingHost::IsInitialised())
	{
		JS_ReportErrorASCII(cx, "Vector3D: there is no scripting host");
		return nullptr;
	}
	JSObject* obj = ScriptingHost::GetSingleton().NewCustomObject(cx, &JSI_class);
	if (obj)
		ScriptInterface::SetPrivate(obj, new Vector3D_Info(v));
	return obj;
}

// Returns the object's own vector, still owned by the object: writes through the pointer are
// visible to scripts. Objects of other classes give null.
CVector3D* JSI_Vector3D::GetVector(JSObject* obj)
{
	Vector3D_Info* info = InfoOf(obj);
	return info ? info->vector : nullptr;
}

bool JSI_Vector3D::construct(JSContext* cx, unsigned argc, JS::Value* vp)
{
	JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
	try
	{
		CVector3D v;
		// Only zero or three arguments are accepted; none leaves v at (0, 0, 0).
		if (argc == 3)
		{
			try
			{
				v = CVector3D(ToPrimitive<float>(cx, args[0]), ToPrimitive<float>(cx, args[1]), ToPrimitive<float>(cx, args[2]));
			}
			catch (const KTERROR_Scripting_ConversionFailed&)
			{
				// An exception left by the conversion is dropped first, so the script sees the
				// constructor's own message.
				JS_ClearPendingException(cx);
				JS_ReportErrorASCII(cx, "Invalid parameters to Vector3D constructor");
				return false;
			}
		}
		else if (argc != 0)
			return jsu_report_param_error(cx, args.rval().address());

		JS::RootedObject obj(cx, NewVector(cx, v));
		if (!obj)
			return false;
		args.rval().setObject(*obj);
		return true;
	}
	catch (...)
	{
		// C++ exceptions must not unwind through the engine's frames, so any that remain become
		// script errors here.
		return ScriptingReportNativeException(cx);
	}
}

bool JSI_Vector3D::toString(JSContext* cx, unsigned argc, JS::Value* vp)
{
	JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
	Vector3D_Info* info = ThisInfo(cx, args);
	if (!info)
		return false;
	char buffer[256];
	// The largest float needs 47 characters with its sign and six decimals, so three of them and
	// the fixed text fit in the buffer.
	snprintf(buffer, sizeof(buffer), "[object Vector3D: ( %f, %f, %f )]", info->vector->X, info->vector->Y, info->vector->Z);
	JSString* str = JS_NewStringCopyZ(cx, buffer);
	if (!str)
		return false;
	args.rval().setString(str);
	return true;
}

//------------------------------------------------------------------------
// The older layer's conversions of vectors

template<>
JS::Value ToJSVal<CVector3D>(const CVector3D& native)
{
	ScriptInterface::Request rq(ScriptingHost::GetSingleton().GetScriptInterface());
	JSObject* obj = NewVector(rq.cx, native);
	if (!obj)
	{
		// Failure is shown only by the undefined result; no exception stays pending for the
		// caller.
		JS_ClearPendingException(rq.cx);
		return JS::UndefinedValue();
	}
	return JS::ObjectValue(*obj);
}

// The script object gets a copy and the caller keeps ownership of native. Null comes back both for
// null input and for a failed creation.
JSObject* ToScript(CVector3D* native)
{
	if (!native)
		return nullptr;
	ScriptInterface::Request rq(ScriptingHost::GetSingleton().GetScriptInterface());
	JSObject* obj = NewVector(rq.cx, *native);
	if (!obj)
		JS_ClearPendingException(rq.cx);
	return obj;
}

template<>
CVector3D* ToNative<CVector3D>(JSContext*, JSObject* obj)
{
	return GetVector(obj);
}

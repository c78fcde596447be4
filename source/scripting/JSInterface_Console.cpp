/*
 * Gives GUI scripts a view of the console without holding any state of its own. init hands the
 * class description to the scripting host, and getConsole asks the host for a new object of that
 * class. The natives then work on g_Console directly, looking it up at each call, so script
 * objects may outlive the console: visibility then reads as false, and writes and assignments have
 * no effect.
 */
#include "scripting/JSInterface_Console.h"

#include "kt/Errors.h"
#include "scripting/Console.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	bool GetVisible(JSContext*, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		args.rval().setBoolean(g_Console && g_Console->IsVisible());
		return true;
	}

	bool SetVisible(JSContext*, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		// Every value converts to a boolean.
		if (g_Console)
			g_Console->SetVisible(JS::ToBoolean(args.get(0)));
		args.rval().setUndefined();
		return true;
	}

	bool GetNull(JSContext*, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		args.rval().setNull();
		return true;
	}

	// A setter has to exist even though it stores nothing: in strict mode, assigning to an
	// accessor without one raises a TypeError.
	bool IgnoreAssignment(JSContext*, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		args.rval().setUndefined();
		return true;
	}

	// Must agree with Resolve: the engine may skip the resolve hook for ids that are denied here.
	bool MayResolve(const JSAtomState&, jsid id, JSObject*)
	{
		return id.isInt();
	}

	// Index properties read as null whatever is assigned to them; named ones
	// are ordinary properties.
	bool Resolve(JSContext* cx, JS::HandleObject obj, JS::HandleId id, bool* resolvedp)
	{
		*resolvedp = false;
		// Returning true with *resolvedp still false means "no such property here", which is not
		// an error; the lookup simply goes on.
		if (!id.isInt())
			return true;
		// The first access to console[3] defines an accessor on this object, and GetNull then
		// answers that read and later ones.
		if (!JS_DefinePropertyById(cx, obj, id, GetNull, IgnoreAssignment, JSPROP_ENUMERATE))
			return false;
		*resolvedp = true;
		return true;
	}

	bool Write(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		std::wstring output;
		for (unsigned i = 0; i < args.length(); ++i)
		{
			try
			{
				output += ScriptingHost::ValueToUCString(cx, args[i]);
			}
			catch (const KTERROR_Scripting&)
			{
				// An argument that cannot become a string is left out.
				JS_ClearPendingException(cx);
			}
		}
		// The text is passed as an argument, not as the format, so a percent sign in it is printed
		// as it stands. A call without arguments adds an empty line.
		if (g_Console)
			g_Console->InsertMessage(L"%ls", output.c_str());
		args.rval().setUndefined();
		return true;
	}

	const JSClassOps console_class_ops = {
		nullptr,	// addProperty
		nullptr,	// delProperty
		nullptr,	// enumerate
		nullptr,	// newEnumerate
		Resolve,
		MayResolve,
		nullptr,	// finalize
		nullptr,	// call
		nullptr,	// construct
		nullptr,	// trace
	};

	const JSClass console_class = {
		"Console", 0, &console_class_ops, nullptr, nullptr, nullptr
	};

	const JSPropertySpec console_props[] = {
		JS_PSGS("visible", GetVisible, SetVisible, JSPROP_ENUMERATE),
		JS_PS_END
	};

	const JSFunctionSpec console_methods[] = {
		JS_FN("write", Write, 1, 0),
		JS_FS_END
	};
}

void JSI_Console::init()
{
	ScriptingHost::GetSingleton().DefineCustomObjectType(&console_class, nullptr, 0, console_props, console_methods, nullptr, nullptr);
}

bool JSI_Console::getConsole(JSContext* cx, unsigned argc, JS::Value* vp)
{
	JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
	try
	{
		JSObject* obj = ScriptingHost::GetSingleton().NewCustomObject(cx, &console_class);
		if (!obj)
			return false;
		args.rval().setObject(*obj);
		return true;
	}
	catch (...)
	{
		// C++ exceptions must not unwind through the engine's frames, so they are turned into a
		// script error here.
		return ScriptingReportNativeException(cx);
	}
}

/*
 * Builds the script objects that carry sizes, colours, mouse states and input events between the
 * GUI and page scripts. A class here is a JSClass record, a table of field names and a toString
 * method; the shared Construct and SetFields templates fill the fields, with the table fixing both
 * their number and their order. The fields are ordinary properties, so a script may change them,
 * and toString reads them again by name on each call. Native code makes the same objects through
 * NewColor and NewSize, which do not go through the script constructors. The classes are
 * registered by init, which has to run before objects of them are made.
 */
#include "gui/scripting/JSInterface_GUITypes.h"

#include <cstdio>

#include <SDL/SDL.h>

#include "gui/GUIbase.h"
#include "kt/Hotkey.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	// The host is handed these records by address, so init, NewObject and GetClass must all use
	// the same ones; a copy with the same name would be a different class.
	const JSClass g_SizeClass = { "GUISize", 0, nullptr, nullptr, nullptr, nullptr };
	const JSClass g_ColorClass = { "GUIColor", 0, nullptr, nullptr, nullptr, nullptr };
	const JSClass g_MouseClass = { "GUIMouse", 0, nullptr, nullptr, nullptr, nullptr };

	// The order matters beyond construction: SizeToString pairs entry i with entry i + 4, NewSize
	// lists its values in this order, and a four-argument GUISize fills the first half. Change
	// them together.
	const char* const g_SizeFields[] = { "left", "top", "right", "bottom", "rleft", "rtop", "rright", "rbottom" };
	const char* const g_ColorFields[] = { "r", "g", "b", "a" };
	const char* const g_MouseFields[] = { "x", "y", "buttons" };

	// A new object of cls with its prototype, or null with an error pending.
	JSObject* NewObject(JSContext* cx, const JSClass* cls)
	{
		return ScriptingHost::GetSingleton().NewCustomObject(cx, cls);
	}

	// N comes from the name table, so values must point to at least N entries. Stops at the first
	// property that cannot be set; those before it stay on obj.
	template<size_t N>
	bool SetFields(JSContext* cx, JS::HandleObject obj, const char* const (&names)[N], const JS::Value* values)
	{
		for (size_t i = 0; i < N; ++i)
		{
			// JS_SetProperty takes a handle, and it can allocate and so collect garbage, hence a
			// rooted copy for each value.
			JS::RootedValue v(cx, values[i]);
			if (!JS_SetProperty(cx, obj, names[i], v))
				return false;
		}
		return true;
	}

	// Stores count arguments unchanged when argc is count (or alt), else the
	// defaults.
	template<size_t N>
	bool Construct(JSContext* cx, unsigned argc, JS::Value* vp, const JSClass* cls, const char* const (&names)[N],
		const double (&defaults)[N], size_t altCount)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		JS::RootedObject obj(cx, NewObject(cx, cls));
		if (!obj)
			return false;
		// Rooted because the arguments copied here must survive any collection while the
		// properties are being set.
		JS::RootedValueVector values(cx);
		for (size_t i = 0; i < N; ++i)
		{
			// For GUISize (N 8, altCount 4), arguments 10, 20, 30, 40 give the four pixel edges
			// and the other four fields become 0. With five arguments neither count matches, so
			// all are ignored and the defaults are used. args[i] is read only where i is below
			// argc.
			JS::Value v = JS::NumberValue(defaults[i]);
			if (argc == N || (altCount && argc == altCount && i < altCount))
				v = args[i];
			else if (altCount && argc == altCount)
				v = JS::NumberValue(0);
			if (!values.append(v))
				return false;
		}
		if (!SetFields(cx, obj, names, values.begin()))
			return false;
		args.rval().setObject(*obj);
		return true;
	}

	// Takes either all eight fields or just the four pixel edges; altCount is 4 for that short
	// form.
	bool SizeConstruct(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		static const double defaults[8] = {};
		return Construct(cx, argc, vp, &g_SizeClass, g_SizeFields, defaults, 4);
	}

	// There is no short form: GUIColor with three arguments gets the defaults, opaque magenta, and
	// not those three with an alpha added.
	bool ColorConstruct(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		static const double defaults[4] = { 1, 0, 1, 1 };
		return Construct(cx, argc, vp, &g_ColorClass, g_ColorFields, defaults, 0);
	}

	bool MouseConstruct(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		static const double defaults[3] = {};
		return Construct(cx, argc, vp, &g_MouseClass, g_MouseFields, defaults, 0);
	}

	// A missing property reads as undefined and converts to NaN without failing. False means the
	// read or the conversion threw, for instance in a getter or on a symbol.
	bool ReadDouble(JSContext* cx, JS::HandleObject obj, const char* name, double& out)
	{
		JS::RootedValue v(cx);
		return JS_GetProperty(cx, obj, name, &v) && JS::ToNumber(cx, v, &out);
	}

	bool ThisObject(JSContext* cx, JS::CallArgs& args, JS::MutableHandleObject out)
	{
		return args.computeThis(cx, out);
	}

	// Works on any object with these property names, since the class of `this` is not checked. A
	// field that cannot be converted gives an error text as the result instead of an exception.
	bool SizeToString(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		JS::RootedObject obj(cx);
		if (!ThisObject(cx, args, &obj))
			return false;
		double v[8];
		std::string text;
		for (size_t i = 0; i < 8; ++i)
			if (!ReadDouble(cx, obj, g_SizeFields[i], v[i]))
			{
				// The call still returns true, so the exception from the failed read must not stay
				// pending.
				JS_ClearPendingException(cx);
				text = "<Error converting value to numbers>";
				break;
			}
		// Empty means the loop read all eight values. Left 10 with rleft 50 becomes "50%+10"; the
		// edges follow as left, top, right, bottom.
		if (text.empty())
			text = JSI_GUITypes::ToPercentString(v[0], v[4]) + " " + JSI_GUITypes::ToPercentString(v[1], v[5]) + " " +
				JSI_GUITypes::ToPercentString(v[2], v[6]) + " " + JSI_GUITypes::ToPercentString(v[3], v[7]);
		ScriptInterface::ToJSVal(cx, args.rval(), text);
		return true;
	}

	// Gives the components on a 0 to 255 scale, cut and not rounded: 0.5 * 255 is 127.5 and prints
	// as 127. Unlike SizeToString, a failed conversion is passed on to the script.
	bool ColorToString(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		JS::RootedObject obj(cx);
		if (!ThisObject(cx, args, &obj))
			return false;
		double v[4];
		for (size_t i = 0; i < 4; ++i)
			if (!ReadDouble(cx, obj, g_ColorFields[i], v[i]))
				return false;
		char buffer[64];
		snprintf(buffer, sizeof(buffer), "%d %d %d %d", (int)(v[0] * 255.0), (int)(v[1] * 255.0), (int)(v[2] * 255.0),
			(int)(v[3] * 255.0));
		ScriptInterface::ToJSVal(cx, args.rval(), std::string(buffer));
		return true;
	}

	// Values go through ToInt32, so 2.9 prints as 2 and a missing field as 0.
	bool MouseToString(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		JS::RootedObject obj(cx);
		if (!ThisObject(cx, args, &obj))
			return false;
		int32_t v[3];
		for (size_t i = 0; i < 3; ++i)
		{
			JS::RootedValue value(cx);
			if (!JS_GetProperty(cx, obj, g_MouseFields[i], &value) || !JS::ToInt32(cx, value, &v[i]))
				return false;
		}
		char buffer[64];
		snprintf(buffer, sizeof(buffer), "%d %d %d", v[0], v[1], v[2]);
		ScriptInterface::ToJSVal(cx, args.rval(), std::string(buffer));
		return true;
	}

	const JSFunctionSpec g_SizeMethods[] = { JS_FN("toString", SizeToString, 0, 0), JS_FS_END };
	const JSFunctionSpec g_ColorMethods[] = { JS_FN("toString", ColorToString, 0, 0), JS_FS_END };
	const JSFunctionSpec g_MouseMethods[] = { JS_FN("toString", MouseToString, 0, 0), JS_FS_END };
}

void JSI_GUITypes::init()
{
	ScriptingHost& host = ScriptingHost::GetSingleton();
	host.DefineCustomObjectType(&g_SizeClass, SizeConstruct, 1, nullptr, g_SizeMethods, nullptr, nullptr);
	host.DefineCustomObjectType(&g_ColorClass, ColorConstruct, 1, nullptr, g_ColorMethods, nullptr, nullptr);
	host.DefineCustomObjectType(&g_MouseClass, MouseConstruct, 1, nullptr, g_MouseMethods, nullptr, nullptr);
}

// Matches the exact, case-sensitive name and returns null for any other. name itself must not be
// null.
const JSClass* JSI_GUITypes::GetClass(const char* name)
{
	const std::string n = name;
	if (n == "GUISize")
		return &g_SizeClass;
	if (n == "GUIColor")
		return &g_ColorClass;
	if (n == "GUIMouse")
		return &g_MouseClass;
	return nullptr;
}

bool JSI_GUITypes::NewColor(JSContext* cx, const CColor& color, JS::MutableHandleValue out)
{
	JS::RootedObject obj(cx, NewObject(cx, &g_ColorClass));
	if (!obj)
		return false;
	const JS::Value values[] = { JS::NumberValue(color.r), JS::NumberValue(color.g), JS::NumberValue(color.b),
		JS::NumberValue(color.a) };
	if (!SetFields(cx, obj, g_ColorFields, values))
		return false;
	out.setObject(*obj);
	return true;
}

bool JSI_GUITypes::NewSize(JSContext* cx, const CClientArea& area, JS::MutableHandleValue out)
{
	JS::RootedObject obj(cx, NewObject(cx, &g_SizeClass));
	if (!obj)
		return false;
	const JS::Value values[] = { JS::NumberValue(area.pixel.left), JS::NumberValue(area.pixel.top),
		JS::NumberValue(area.pixel.right), JS::NumberValue(area.pixel.bottom), JS::NumberValue(area.percent.left),
		JS::NumberValue(area.percent.top), JS::NumberValue(area.percent.right), JS::NumberValue(area.percent.bottom) };
	if (!SetFields(cx, obj, g_SizeFields, values))
		debug_warn(L"Error creating size object!");
	out.setObject(*obj);
	return true;
}

// A zero percentage leaves the plain pixel number, even when that is 0 too. Otherwise a positive
// offset needs its "+" written, while a negative one brings its own sign: (-4, 100) gives "100%"
// and then "-4".
CStr8 JSI_GUITypes::ToPercentString(double pixels, double percent)
{
	if (percent == 0)
		return CStr8::FromDouble(pixels);
	CStr8 text = CStr8::FromDouble(percent) + "%";
	if (pixels > 0)
		text += "+" + CStr8::FromDouble(pixels);
	else if (pixels < 0)
		text += CStr8::FromDouble(pixels);
	return text;
}

// out is set to the object only as the last step, so a failure on the way leaves it undefined and
// no half-filled event reaches a caller.
void JSI_GUITypes::EventToJSVal(JSContext* cx, const SDL_Event& ev, JS::MutableHandleValue out)
{
	out.setUndefined();
	JS::RootedObject obj(cx, JS_NewPlainObject(cx));
	if (!obj)
		return;
	const auto set = [&](JS::HandleObject target, const char* name, JS::HandleValue value) {
		return JS_SetProperty(cx, target, name, value);
	};
	// Returns success so that the cases below can chain calls with &&, stopping at the first
	// failure.
	const auto setNumber = [&](const char* name, double n) {
		JS::RootedValue v(cx, JS::NumberValue(n));
		return set(obj, name, v);
	};
	// "type" comes first, as scripts print it.
	static const std::pair<int, const char*> types[] = { { SDL_ACTIVEEVENT, "activeevent" }, { SDL_KEYDOWN, "keydown" },
		{ SDL_KEYUP, "keyup" }, { SDL_MOUSEMOTION, "mousemotion" }, { SDL_MOUSEBUTTONDOWN, "mousebuttondown" },
		{ SDL_MOUSEBUTTONUP, "mousebuttonup" }, { SDL_HOTKEYDOWN, "hotkeydown" }, { SDL_HOTKEYDOWN + 1, "hotkeyup" } };
	const char* type = "(unknown)";
	// An event type not in the table keeps "(unknown)" and, through the default case below, yields
	// an object with only its type.
	for (const auto& t : types)
		if (t.first == ev.type)
			type = t.second;
	JS::RootedValue typeValue(cx);
	ScriptInterface::ToJSVal(cx, &typeValue, std::string(type));
	if (!set(obj, "type", typeValue))
		return;
	bool ok = true;
	switch (ev.type)
	{
	case SDL_ACTIVEEVENT:
		ok = setNumber("gain", ev.active.gain) && setNumber("state", ev.active.state);
		break;
	case SDL_KEYDOWN:
	case SDL_KEYUP:
	{
		JS::RootedObject keysym(cx, JS_NewPlainObject(cx));
		if (!keysym)
			return;
		JS::RootedValue sym(cx, JS::NumberValue((int32_t)ev.key.keysym.sym));
		JS::RootedValue unicode(cx);
		if (ev.key.keysym.unicode)
		{
			// The key's character becomes a string of one UTF-16 unit. When the code is 0 the
			// "unicode" property is still set, but to undefined.
			const char16_t c = (char16_t)ev.key.keysym.unicode;
			JSString* str = JS_NewUCStringCopyN(cx, &c, 1);
			if (!str)
				return;
			unicode.setString(str);
		}
		JS::RootedValue keysymValue(cx, JS::ObjectValue(*keysym));
		ok = set(keysym, "sym", sym) && set(keysym, "unicode", unicode) && set(obj, "keysym", keysymValue);
		break;
	}
	case SDL_MOUSEMOTION:
		ok = setNumber("x", ev.motion.x) && setNumber("y", ev.motion.y);
		break;
	case SDL_MOUSEBUTTONDOWN:
	case SDL_MOUSEBUTTONUP:
		ok = setNumber("button", ev.button.button) && setNumber("state", ev.button.state) &&
			setNumber("x", ev.button.x) && setNumber("y", ev.button.y);
		break;
	case SDL_HOTKEYDOWN:
	case SDL_HOTKEYDOWN + 1:
	{
		JS::RootedValue name(cx);
		// data1 is read as a NUL-terminated hotkey name; a null pointer gives an empty string.
		ScriptInterface::ToJSVal(cx, &name, std::string(ev.user.data1 ? (const char*)ev.user.data1 : ""));
		ok = set(obj, "hotkey", name);
		break;
	}
	default:
		break;
	}
	if (!ok)
		return;
	out.setObject(*obj);
}

/*
 * Lets page scripts use native GUI objects as if they were script objects. Create wraps an
 * IGUIObject in a proxy whose target, a GUIObjectTarget, turns property reads and writes into
 * calls on the native object: handlers, name, parent, or a setting converted by its type. Methods
 * such as focus live on the prototype that init registers, and find their native object again
 * through GetNative. The targets are owned by the map in Targets and not by the script engine, so
 * Detach must run before a native object goes away. Call init before Create, which needs the
 * prototype.
 */
#include "gui/scripting/JSInterface_IGUIObject.h"

#include <cstdio>

#include "gui/CGUI.h"
#include "gui/GUIutil.h"
#include "gui/IGUIObject.h"
#include "gui/scripting/JSInterface_GUITypes.h"
#include "scripting/ScriptProxy.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	// Made on first use and then kept, because registration, prototype lookup and GetNative all
	// identify the proxies by this one pointer.
	const JSClass* ProxyClass()
	{
		static const JSClass* cls = nullptr;
		if (!cls)
			cls = NewScriptProxyClass("GUIObject", true);
		return cls;
	}

	CStr8 Narrow(const std::wstring& name)
	{
		return CStrW(name).ToUTF8();
	}

	// The names that ProxyGet leaves to the prototype. A method added to g_Methods must be added
	// here too; otherwise reading it would end in ProxyGet's "Invalid GUIObject property" error
	// before the prototype is consulted.
	bool IsMember(const CStr8& name)
	{
		return name == "constructor" || name == "prototype" || name == "toString" || name == "focus" ||
			name == "blur" || name == "getComputedSize";
	}

	// out is written only on success. The value is narrowed from double to float.
	bool ReadNumber(JSContext* cx, JS::HandleObject obj, const char* name, float& out)
	{
		JS::RootedValue v(cx);
		double d;
		if (!JS_GetProperty(cx, obj, name, &v) || !JS::ToNumber(cx, v, &d))
			return false;
		out = (float)d;
		return true;
	}

	// Compares only the direct prototype with the registered one. A plain object with the right
	// fields is refused, and so is an object that merely inherits from an instance.
	bool IsInstanceOf(JSContext* cx, JS::HandleValue v, const char* className)
	{
		if (!v.isObject())
			return false;
		JS::RootedObject obj(cx, &v.toObject());
		JSObject* proto = ScriptingHost::GetSingleton().GetCustomObjectPrototype(JSI_GUITypes::GetClass(className));
		JS::RootedObject objProto(cx);
		return proto && JS_GetPrototype(cx, obj, &objProto) && objProto == proto;
	}

	// A setting from a script string through the setting's own parser.
	bool SetFromText(JSContext* cx, IGUIObject* e, const CStr8& name, JS::HandleValue value)
	{
		CStrW text;
		if (!ScriptInterface::FromJSVal(cx, value, text))
			return false;
		if (e->SetSetting(name, text) != KTRETURN_OK)
		{
			JS_ReportErrorUTF8(cx, "Invalid value for setting '%s'", name.c_str());
			return false;
		}
		return true;
	}

	// An alignment from one of its names ("centre" too).
	template<typename E>
	bool SetAlignment(JSContext* cx, IGUIObject* e, const CStr8& name, JS::HandleValue value,
		const std::pair<const char*, E> (&names)[4], const char* error)
	{
		CStr8 text;
		if (!ScriptInterface::FromJSVal(cx, value, text))
			return false;
		for (const std::pair<const char*, E>& n : names)
			if (text == n.first)
			{
				GUI<E>::SetSetting(e, name, n.second);
				return true;
			}
		JS_ReportErrorASCII(cx, "%s", error);
		return false;
	}

	// Both spellings store the same value, so a setting written as "centre" reads back as
	// "center". Names are matched exactly, including case.
	const std::pair<const char*, EAlign> g_AlignNames[4] = { { "left", EAlign_Left }, { "right", EAlign_Right },
		{ "center", EAlign_Center }, { "centre", EAlign_Center } };
	const std::pair<const char*, EVAlign> g_VAlignNames[4] = { { "top", EVAlign_Top }, { "bottom", EVAlign_Bottom },
		{ "center", EVAlign_Center }, { "centre", EVAlign_Center } };

	// The script face of one native object: every string-keyed name that is
	// not a member of the prototype is a setting, a handler, "name" or
	// "parent".
	class GUIObjectTarget : public IScriptProxyTarget
	{
	public:
		explicit GUIObjectTarget(IGUIObject* object) : m_Object(object) {}

		// Must agree with ProxyGet on which names exist. Any name starting with "on" counts as
		// present, even with no handler set, in which case ProxyGet gives null.
		bool ProxyHas(JSContext*, const std::wstring& wname) override
		{
			const CStr8 name = Narrow(wname);
			return !IsMember(name) && (name.compare(0, 2, "on") == 0 || name == "name" || name == "parent" ||
				m_Object->SettingExists(name));
		}

		bool ProxyGet(JSContext* cx, const std::wstring& wname, JS::MutableHandleValue vp, bool& found) override;
		bool ProxySet(JSContext* cx, const std::wstring& wname, JS::HandleValue value) override;

		// These have nothing to do: no names are offered for enumeration, the target holds no
		// script references to trace or update, and its lifetime belongs to Targets, so collection
		// of the proxy does not free it.
		void ProxyOwnKeys(std::vector<std::wstring>&) override {}
		void ProxyTrace(JSTracer*) override {}
		void ProxyMoved(JSObject*) override {}
		void ProxyFinalized() override {}

		// Not owned. It stays usable only until Detach, which deletes this target.
		IGUIObject* m_Object;
	};

	// The special names are tested before the settings, so a setting whose name starts with "on",
	// or is called "name" or "parent", cannot be read through here. Sizes, colours and lists are
	// returned as fresh copies: changing obj.size.left alters only the copy, and the script must
	// assign the whole value back.
	bool GUIObjectTarget::ProxyGet(JSContext* cx, const std::wstring& wname, JS::MutableHandleValue vp, bool& found)
	{
		const CStr8 name = Narrow(wname);
		found = false;
		// Success with found still false means that this is no property of the target, which
		// leaves the name to the prototype.
		if (IsMember(name))
			return true;
		found = true;
		IGUIObject* e = m_Object;

		if (name.compare(0, 2, "on") == 0)
		{
			// "onPress" looks up "press". ProxySet lowers the case in the same way, so "onPress"
			// and "onpress" name one handler.
			JSObject* handler = e->GetScriptHandler(CStr8(name.substr(2)).LowerCase());
			if (handler)
				vp.setObject(*handler);
			else
				vp.setNull();
			// The handler may belong to another compartment than the caller's, so it has to be
			// wrapped before the script gets it.
			return JS_WrapValue(cx, vp);
		}
		if (name == "parent")
		{
			IGUIObject* parent = e->GetParent();
			// An object without a parent and one whose parent has no script object look the same
			// to a script: both give null.
			if (!parent || !parent->GetJSObject())
				vp.setNull();
			else
				vp.setObject(*parent->GetJSObject());
			return JS_WrapValue(cx, vp);
		}
		if (name == "name")
		{
			ScriptInterface::ToJSVal(cx, vp, e->GetName());
			return true;
		}

		EGUISettingType type;
		if (e->GetSettingType(name, type) != KTRETURN_OK)
		{
			JS_ReportErrorUTF8(cx, "Invalid GUIObject property '%s'", name.c_str());
			return false;
		}
		switch (type)
		{
		case GUIST_bool:
		{
			bool v = false;
			GUI<bool>::GetSetting(e, name, v);
			vp.setBoolean(v);
			return true;
		}
		case GUIST_int:
		{
			int v = 0;
			GUI<int>::GetSetting(e, name, v);
			vp.setInt32(v);
			return true;
		}
		case GUIST_float:
		{
			float v = 0.f;
			GUI<float>::GetSetting(e, name, v);
			vp.setNumber((double)v);
			return true;
		}
		case GUIST_CColor:
		{
			CColor c;
			GUI<CColor>::GetSetting(e, name, c);
			return JSI_GUITypes::NewColor(cx, c, vp);
		}
		case GUIST_CClientArea:
		{
			CClientArea area;
			GUI<CClientArea>::GetSetting(e, name, area);
			return JSI_GUITypes::NewSize(cx, area, vp);
		}
		case GUIST_CGUIString:
		{
			CGUIString s;
			GUI<CGUIString>::GetSetting(e, name, s);
			ScriptInterface::ToJSVal(cx, vp, s.GetOriginalString());
			return true;
		}
		case GUIST_CGUISpriteInstance:
		{
			// Fetches a pointer, not a copy of the sprite instance, since only its name is wanted.
			CGUISpriteInstance* sprite = nullptr;
			GUI<CGUISpriteInstance>::GetSettingPointer(e, name, sprite);
			ScriptInterface::ToJSVal(cx, vp, sprite ? sprite->GetName() : CStr8());
			return true;
		}
		case GUIST_CStr:
		{
			CStr8 s;
			GUI<CStr8>::GetSetting(e, name, s);
			ScriptInterface::ToJSVal(cx, vp, s);
			return true;
		}
		case GUIST_CStrW:
		{
			CStrW s;
			GUI<CStrW>::GetSetting(e, name, s);
			ScriptInterface::ToJSVal(cx, vp, s);
			return true;
		}
		case GUIST_EAlign:
		{
			EAlign a = EAlign_Left;
			GUI<EAlign>::GetSetting(e, name, a);
			const char* text = a == EAlign_Left ? "left" : a == EAlign_Right ? "right" : a == EAlign_Center ? "center" : nullptr;
			if (!text)
			{
				debug_warn(L"Invalid EAlign!");
				text = "error";
			}
			ScriptInterface::ToJSVal(cx, vp, std::string(text));
			return true;
		}
		case GUIST_EVAlign:
		{
			EVAlign a = EVAlign_Top;
			GUI<EVAlign>::GetSetting(e, name, a);
			const char* text = a == EVAlign_Top ? "top" : a == EVAlign_Bottom ? "bottom" : a == EVAlign_Center ? "center" : nullptr;
			if (!text)
			{
				debug_warn(L"Invalid EVAlign!");
				text = "error";
			}
			ScriptInterface::ToJSVal(cx, vp, std::string(text));
			return true;
		}
		case GUIST_CGUIList:
		{
			CGUIList list;
			GUI<CGUIList>::GetSetting(e, name, list);
			// A new array of the items' texts, so pushing to it does not change the list in the
			// control.
			JS::RootedObject array(cx, JS::NewArrayObject(cx, list.m_Items.size()));
			if (!array)
				return false;
			for (size_t i = 0; i < list.m_Items.size(); ++i)
			{
				JS::RootedValue item(cx);
				ScriptInterface::ToJSVal(cx, &item, list.m_Items[i].GetOriginalString());
				if (!JS_SetElement(cx, array, (uint32_t)i, item))
					return false;
			}
			vp.setObject(*array);
			return true;
		}
		// Leaves the switch for the error below it, the end for any type whose case does not
		// return a value.
		case GUIST_CPos:
			break;
		}
		JS_ReportErrorUTF8(cx, "Setting '%s' uses an unimplemented type", name.c_str());
		return false;
	}

	// Each case converts the script value completely before it calls SetSetting, so a conversion
	// that fails leaves the old setting in place. "parent" has no branch of its own and is treated
	// as a setting name, which normally ends in the "Invalid setting" error.
	bool GUIObjectTarget::ProxySet(JSContext* cx, const std::wstring& wname, JS::HandleValue value)
	{
		const CStr8 name = Narrow(wname);
		IGUIObject* e = m_Object;

		if (name == "name")
		{
			CStr8 newName;
			if (!ScriptInterface::FromJSVal(cx, value, newName))
				return false;
			e->SetName(newName);
			return true;
		}
		if (name.compare(0, 2, "on") == 0)
		{
			// Only a function is accepted; assigning null or undefined is an error and does not
			// remove the handler.
			if (!value.isObject() || !JS_ObjectIsFunction(&value.toObject()))
			{
				JS_ReportErrorASCII(cx, "on- event-handlers must be functions");
				return false;
			}
			e->SetScriptHandler(CStr8(name.substr(2)).LowerCase(), &value.toObject());
			return true;
		}

		EGUISettingType type;
		if (!e->SettingExists(name) || e->GetSettingType(name, type) != KTRETURN_OK)
		{
			JS_ReportErrorUTF8(cx, "Invalid setting '%s'", name.c_str());
			return false;
		}

		switch (type)
		{
		case GUIST_bool:
			// Truthiness cannot fail, so every value is accepted; the string "false" is not empty
			// and therefore sets true.
			GUI<bool>::SetSetting(e, name, JS::ToBoolean(value));
			break;
		case GUIST_int:
		{
			// ToInt32 drops fractions and wraps to 32 bits: 3.9 stores 3, the string "12" stores
			// 12 and NaN stores 0. It fails only when the conversion itself throws.
			int32_t v;
			if (!JS::ToInt32(cx, value, &v))
			{
				// The conversion's own exception is dropped first, so that the script sees the
				// message below instead.
				JS_ClearPendingException(cx);
				JS_ReportErrorASCII(cx, "Cannot convert value to int");
				return false;
			}
			GUI<int>::SetSetting(e, name, (int)v);
			break;
		}
		case GUIST_float:
		{
			double v;
			if (!JS::ToNumber(cx, value, &v))
			{
				JS_ClearPendingException(cx);
				JS_ReportErrorASCII(cx, "Cannot convert value to float");
				return false;
			}
			GUI<float>::SetSetting(e, name, (float)v);
			break;
		}
		case GUIST_CColor:
		{
			// A string goes through the setting's own parser. An object must be a real GUIColor,
			// so a plain {r, g, b, a} is refused.
			if (value.isString())
			{
				if (!SetFromText(cx, e, name, value))
					return false;
			}
			else if (IsInstanceOf(cx, value, "GUIColor"))
			{
				JS::RootedObject obj(cx, &value.toObject());
				CColor c;
				if (!ReadNumber(cx, obj, "r", c.r) || !ReadNumber(cx, obj, "g", c.g) || !ReadNumber(cx, obj, "b", c.b) ||
					!ReadNumber(cx, obj, "a", c.a))
					return false;
				GUI<CColor>::SetSetting(e, name, c);
			}
			else
			{
				JS_ReportErrorASCII(cx, "Color only accepts strings or GUIColor objects");
				return false;
			}
			break;
		}
		case GUIST_CClientArea:
		{
			if (value.isString())
			{
				if (!SetFromText(cx, e, name, value))
					return false;
			}
			else if (IsInstanceOf(cx, value, "GUISize"))
			{
				// All eight fields are read before anything is stored. If one of them throws, the
				// control keeps its old size.
				JS::RootedObject obj(cx, &value.toObject());
				CClientArea area;
				GUI<CClientArea>::GetSetting(e, name, area);
				if (!ReadNumber(cx, obj, "left", area.pixel.left) || !ReadNumber(cx, obj, "top", area.pixel.top) ||
					!ReadNumber(cx, obj, "right", area.pixel.right) || !ReadNumber(cx, obj, "bottom", area.pixel.bottom) ||
					!ReadNumber(cx, obj, "rleft", area.percent.left) || !ReadNumber(cx, obj, "rtop", area.percent.top) ||
					!ReadNumber(cx, obj, "rright", area.percent.right) || !ReadNumber(cx, obj, "rbottom", area.percent.bottom))
					return false;
				GUI<CClientArea>::SetSetting(e, name, area);
			}
			else
			{
				JS_ReportErrorASCII(cx, "Size only accepts strings or GUISize objects");
				return false;
			}
			break;
		}
		case GUIST_CGUIString:
		{
			CStrW text;
			if (!ScriptInterface::FromJSVal(cx, value, text))
				return false;
			CGUIString s;
			s.SetValue(text);
			GUI<CGUIString>::SetSetting(e, name, s);
			break;
		}
		case GUIST_CGUISpriteInstance:
		{
			CStr8 text;
			if (!ScriptInterface::FromJSVal(cx, value, text))
				return false;
			GUI<CGUISpriteInstance>::SetSetting(e, name, CGUISpriteInstance(text));
			break;
		}
		case GUIST_CStr:
		{
			CStr8 text;
			if (!ScriptInterface::FromJSVal(cx, value, text))
				return false;
			GUI<CStr8>::SetSetting(e, name, text);
			break;
		}
		case GUIST_CStrW:
		{
			CStrW text;
			if (!ScriptInterface::FromJSVal(cx, value, text))
				return false;
			GUI<CStrW>::SetSetting(e, name, text);
			break;
		}
		case GUIST_EAlign:
			if (!SetAlignment(cx, e, name, value, g_AlignNames, "Invalid alignment (should be 'left', 'right' or 'center')"))
				return false;
			break;
		case GUIST_EVAlign:
			if (!SetAlignment(cx, e, name, value, g_VAlignNames, "Invalid alignment (should be 'top', 'bottom' or 'center')"))
				return false;
			break;
		case GUIST_CGUIList:
		{
			uint32_t length = 0;
			JS::RootedObject obj(cx);
			JS::RootedValue lengthValue(cx);
			// Any object with a numeric length will do, arrays included; a length given as a
			// string is refused. The assignment to obj inside the condition roots the object
			// before its properties are read.
			if (!value.isObject() || !(obj = &value.toObject()) || !JS_GetProperty(cx, obj, "length", &lengthValue) ||
				!lengthValue.isNumber() || !JS::ToUint32(cx, lengthValue, &length))
			{
				JS_ClearPendingException(cx);
				JS_ReportErrorASCII(cx, "List only accepts a GUIList object");
				return false;
			}
			// Collected in a local list and stored in one go, so a bad element halfway does not
			// leave a half-replaced list. Length 0 empties the setting.
			CGUIList list;
			for (uint32_t i = 0; i < length; ++i)
			{
				JS::RootedValue element(cx);
				if (!JS_GetElement(cx, obj, i, &element))
				{
					JS_ClearPendingException(cx);
					JS_ReportErrorASCII(cx, "Failed to get list element");
					return false;
				}
				CStrW text;
				if (!ScriptInterface::FromJSVal(cx, element, text))
					return false;
				CGUIString item;
				item.SetValue(text);
				list.m_Items.push_back(item);
			}
			GUI<CGUIList>::SetSetting(e, name, list);
			break;
		}
		case GUIST_CPos:
			JS_ReportErrorUTF8(cx, "Setting '%s' uses an unimplemented type", name.c_str());
			return false;
		}
		// Storing a value can leave a script exception pending. The assignment then counts as
		// failed, although SetSetting has already been called.
		return !JS_IsExceptionPending(cx);
	}

	// `this` of a method; null (nothing reported) for anything but a
	// GUIObject with its native object.
	IGUIObject* ThisObject(JSContext* cx, const JS::CallArgs& args)
	{
		JS::RootedObject thisObj(cx);
		if (!args.computeThis(cx, &thisObj))
			return nullptr;
		return JSI_IGUIObject::GetNative(thisObj);
	}

	// Fails on both paths, so scripts cannot make a GUIObject; the proxies come from Create, which
	// does not use this constructor.
	bool Construct(JSContext* cx, unsigned argc, JS::Value*)
	{
		if (argc == 0)
			JS_ReportErrorASCII(cx, "GUIObject has no default constructor");
		else
			JS_ReportErrorASCII(cx, "GUIObject cannot be constructed by scripts");
		return false;
	}

	bool ToString(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		IGUIObject* e = ThisObject(cx, args);
		if (!e)
			return false;
		// The output is cut at 255 bytes. The fixed text takes 13, so a name longer than 242 bytes
		// loses its end and the closing bracket.
		char buffer[256];
		snprintf(buffer, sizeof(buffer), "[GUIObject: %s]", e->GetName().c_str());
		ScriptInterface::ToJSVal(cx, args.rval(), std::string(buffer));
		return true;
	}

	bool Focus(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		IGUIObject* e = ThisObject(cx, args);
		if (!e)
			return false;
		// An object that is in no GUI has no focus to take; the call then does nothing and still
		// succeeds.
		if (e->GetGUI())
			e->GetGUI()->SetFocusedObject(e);
		args.rval().setUndefined();
		return true;
	}

	// Clears the focus of the whole GUI, whichever object holds it at the time.
	bool Blur(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		IGUIObject* e = ThisObject(cx, args);
		if (!e)
			return false;
		if (e->GetGUI())
			e->GetGUI()->SetFocusedObject(nullptr);
		args.rval().setUndefined();
		return true;
	}

	bool GetComputedSize(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		IGUIObject* e = ThisObject(cx, args);
		if (!e)
			return false;
		// The cached rectangle may be out of date, so it is recomputed before it is read.
		e->UpdateCachedSize();
		const CRect rect = e->GetCachedRect();
		// A plain object with the four resolved pixel edges, and not a GUISize. Assigning it to a
		// size setting is therefore refused by the prototype check in ProxySet.
		JS::RootedObject obj(cx, JS_NewPlainObject(cx));
		if (!obj)
			return false;
		const std::pair<const char*, float> fields[] = { { "left", rect.left }, { "right", rect.right },
			{ "top", rect.top }, { "bottom", rect.bottom } };
		for (const auto& field : fields)
		{
			JS::RootedValue v(cx, JS::NumberValue(field.second));
			if (!JS_SetProperty(cx, obj, field.first, v))
			{
				debug_warn(L"Error creating size object!");
				return false;
			}
		}
		args.rval().setObject(*obj);
		return true;
	}

	const JSFunctionSpec g_Methods[] = {
		JS_FN("toString", ToString, 0, 0),
		JS_FN("focus", Focus, 0, 0),
		JS_FN("blur", Blur, 0, 0),
		JS_FN("getComputedSize", GetComputedSize, 0, 0),
		JS_FS_END
	};

	// Owns the targets, one for each native object. The proxies hold raw pointers to them, which
	// stay valid when the map changes because the unique_ptr keeps each target at its own address.
	std::map<IGUIObject*, std::unique_ptr<GUIObjectTarget>>& Targets()
	{
		static std::map<IGUIObject*, std::unique_ptr<GUIObjectTarget>> targets;
		return targets;
	}
}

void JSI_IGUIObject::init()
{
	ScriptingHost::GetSingleton().DefineCustomObjectType(ProxyClass(), Construct, 1, nullptr, g_Methods, nullptr, nullptr);
}

// Returns an empty value when the object has no GUI, when the host is not running or when the
// proxy cannot be made. Create it once per object until Detach: a second call would replace the
// map entry and delete the target that the first proxy still points to.
CScriptValRooted JSI_IGUIObject::Create(IGUIObject* object)
{
	if (!object->GetGUI() || !ScriptingHost::IsInitialised())
		return CScriptValRooted();
	ScriptingHost& host = ScriptingHost::GetSingleton();
	JSContext* cx = host.GetContext();
	JS::RootedObject global(cx, object->GetGUI()->GetScriptObject());
	// The proxy must be made in the realm of the object's own page, so that realm is entered
	// before anything is created.
	JSAutoRealm realm(cx, global);
	JS::RootedObject proto(cx, host.GetCustomObjectPrototype(ProxyClass()));
	std::unique_ptr<GUIObjectTarget> target = std::make_unique<GUIObjectTarget>(object);
	JS::RootedObject obj(cx, NewScriptProxy(cx, ProxyClass(), proto, target.get()));
	if (!obj)
	{
		JS_ClearPendingException(cx);
		return CScriptValRooted();
	}
	// Ownership passes to the map only once the proxy exists; on the failure path above, the local
	// pointer deletes the target.
	Targets()[object] = std::move(target);
	JS::RootedValue value(cx, JS::ObjectValue(*obj));
	return CScriptValRooted(cx, value);
}

// Null for a null obj and for one that has no target, as after Detach. The cast holds because
// Create is the only place that makes proxies of this class, and it gives them a GUIObjectTarget.
IGUIObject* JSI_IGUIObject::GetNative(JSObject* obj)
{
	IScriptProxyTarget* target = obj ? GetScriptProxyTarget(obj, ProxyClass()) : nullptr;
	return target ? static_cast<GUIObjectTarget*>(target)->m_Object : nullptr;
}

void JSI_IGUIObject::Detach(IGUIObject* object, const CScriptValRooted& obj)
{
	// Scripts may keep the proxy longer than the native object lives, so its link is cut before
	// the target is deleted. An empty obj is accepted, as is an object with no map entry.
	if (obj.get().isObject())
		ClearScriptProxyTarget(&obj.get().toObject());
	Targets().erase(object);
}

// The proxy handler behind IScriptProxyTarget.
//
// The engine library is built without run-time type information, and a class
// derived from one of its classes needs the base's type record: this file is
// therefore compiled with -fno-rtti (see CMakeLists.txt) and keeps to the
// handler itself. Everything it serves is asked of the target through plain
// virtual calls.

#include "scripting/ScriptProxy.h"

#include <deque>
#include <set>

#include <js/Proxy.h>

#include "scripting/ScriptingInternal.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	const char g_HandlerFamily = 0;

	const unsigned TARGET_SLOT = 0;

	IScriptProxyTarget* TargetOf(JSObject* proxy)
	{
		const JS::Value& slot = js::GetProxyReservedSlot(proxy, TARGET_SLOT);
		return slot.isDouble() ? static_cast<IScriptProxyTarget*>(slot.toPrivate()) : nullptr;
	}

	// The name a target sees; false for symbols, which targets never serve.
	bool NameOf(JSContext* cx, JS::HandleId id, std::wstring& name)
	{
		if (id.isInt())
		{
			name = std::to_wstring(id.toInt());
			return true;
		}
		if (!id.isString())
			return false;
		JS::RootedString str(cx, id.toString());
		const size_t length = JS_GetStringLength(str);
		std::u16string units(length, u'\0');
		if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(units.data(), length), str))
			return false;
		name.assign(units.begin(), units.end());
		return true;
	}

	std::set<const JSClass*>& PrototypeFirstClasses()
	{
		static std::set<const JSClass*> classes;
		return classes;
	}

	// Whether the name is one the target must not be asked about: found on
	// the prototype chain of an object of a prototype-first class.
	bool HiddenByPrototype(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, bool& hidden)
	{
		hidden = false;
		if (!PrototypeFirstClasses().count(JS::GetClass(proxy)))
			return true;
		JS::RootedObject proto(cx, js::GetStaticPrototype(proxy));
		if (!proto)
			return true;
		return JS_HasPropertyById(cx, proto, id, &hidden);
	}

	// Target callbacks run through ScriptingGuardNative: a C++ exception
	// becomes a script error unless the callback already left one pending.

	// The target and the name an own-property hook asks about. False where
	// the target is not to be asked (no target, a symbol, a name the
	// prototype serves first, or a failure); ok is then what the hook returns.
	bool TargetToAsk(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, IScriptProxyTarget*& target,
		std::wstring& name, bool& ok)
	{
		target = TargetOf(proxy);
		if (!target || !NameOf(cx, id, name))
		{
			ok = !JS_IsExceptionPending(cx);
			return false;
		}
		bool hidden;
		ok = HiddenByPrototype(cx, proxy, id, hidden);
		return ok && !hidden;
	}

	// Hands an assignment (or a definition) of the property to the target.
	// Symbol-keyed and detached ones are ignored; an accessor is refused
	// otherwise, the target serving values only.
	bool SetOnTarget(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, JS::HandleValue value, bool accessor,
		JS::ObjectOpResult& result)
	{
		IScriptProxyTarget* target = TargetOf(proxy);
		std::wstring name;
		if (!target || !NameOf(cx, id, name))
		{
			if (JS_IsExceptionPending(cx))
				return false;
			return result.succeed();
		}
		if (accessor)
			return result.failNotDataDescriptor();
		if (!ScriptingGuardNative(cx, [&]() { return target->ProxySet(cx, name, value); }))
			return false;
		return result.succeed();
	}

	class CScriptProxyHandler : public js::BaseProxyHandler
	{
	public:
		constexpr CScriptProxyHandler()
			: js::BaseProxyHandler(&g_HandlerFamily, false)
		{
		}

		bool getOwnPropertyDescriptor(JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
			JS::MutableHandle<mozilla::Maybe<JS::PropertyDescriptor>> desc) const override
		{
			desc.set(mozilla::Nothing());
			IScriptProxyTarget* target;
			std::wstring name;
			bool ok;
			if (!TargetToAsk(cx, proxy, id, target, name, ok))
				return ok;
			bool served = false;
			if (!ScriptingGuardNative(cx, [&]() {
					served = target->ProxyHas(cx, name);
					return true;
				}))
				return false;
			if (!served)
				return true;
			JS::RootedValue value(cx);
			bool found = false;
			if (!ScriptingGuardNative(cx, [&]() { return target->ProxyGet(cx, name, &value, found); }))
				return false;
			if (found)
				desc.set(mozilla::Some(JS::PropertyDescriptor::Data(value,
					{ JS::PropertyAttribute::Configurable, JS::PropertyAttribute::Enumerable, JS::PropertyAttribute::Writable })));
			return true;
		}

		bool defineProperty(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, JS::Handle<JS::PropertyDescriptor> desc,
			JS::ObjectOpResult& result) const override
		{
			JS::RootedValue value(cx);
			if (desc.hasValue())
				value = desc.value();
			return SetOnTarget(cx, proxy, id, value, desc.isAccessorDescriptor(), result);
		}

		bool ownPropertyKeys(JSContext* cx, JS::HandleObject proxy, JS::MutableHandleIdVector props) const override
		{
			IScriptProxyTarget* target = TargetOf(proxy);
			if (!target)
				return true;
			std::vector<std::wstring> names;
			if (!ScriptingGuardNative(cx, [&]() { target->ProxyOwnKeys(names); return true; }))
				return false;
			JS::RootedId id(cx);
			for (const std::wstring& name : names)
			{
				std::u16string units(name.begin(), name.end());
				if (!JS_CharsToId(cx, JS::TwoByteChars(units.data(), units.size()), &id) || !props.append(id))
					return false;
			}
			return true;
		}

		bool delete_(JSContext*, JS::HandleObject, JS::HandleId, JS::ObjectOpResult& result) const override
		{
			// Served names belong to the native side; there is nothing to remove.
			return result.succeed();
		}

		bool getPrototypeIfOrdinary(JSContext*, JS::HandleObject proxy, bool* isOrdinary, JS::MutableHandleObject protop) const override
		{
			*isOrdinary = true;
			protop.set(js::GetStaticPrototype(proxy));
			return true;
		}

		bool preventExtensions(JSContext*, JS::HandleObject, JS::ObjectOpResult& result) const override
		{
			// Scripts may always add names; the object cannot promise otherwise.
			return result.failCantPreventExtensions();
		}

		bool isExtensible(JSContext*, JS::HandleObject, bool* extensible) const override
		{
			*extensible = true;
			return true;
		}

		bool has(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, bool* bp) const override
		{
			if (!hasOwn(cx, proxy, id, bp))
				return false;
			if (*bp)
				return true;
			JS::RootedObject proto(cx, js::GetStaticPrototype(proxy));
			if (!proto)
				return true;
			return JS_HasPropertyById(cx, proto, id, bp);
		}

		bool hasOwn(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, bool* bp) const override
		{
			*bp = false;
			IScriptProxyTarget* target;
			std::wstring name;
			bool ok;
			if (!TargetToAsk(cx, proxy, id, target, name, ok))
				return ok;
			return ScriptingGuardNative(cx, [&]() {
				*bp = target->ProxyHas(cx, name);
				return true;
			});
		}

		bool get(JSContext* cx, JS::HandleObject proxy, JS::HandleValue receiver, JS::HandleId id, JS::MutableHandleValue vp) const override
		{
			IScriptProxyTarget* target = TargetOf(proxy);
			std::wstring name;
			bool hidden = false;
			if (target && !HiddenByPrototype(cx, proxy, id, hidden))
				return false;
			if (target && !hidden && NameOf(cx, id, name))
			{
				bool found = false;
				if (!ScriptingGuardNative(cx, [&]() { return target->ProxyGet(cx, name, vp, found); }))
					return false;
				if (found)
					return true;
			}
			else if (JS_IsExceptionPending(cx))
				return false;

			JS::RootedObject proto(cx, js::GetStaticPrototype(proxy));
			if (!proto)
			{
				vp.setUndefined();
				return true;
			}
			return JS_ForwardGetPropertyTo(cx, proto, id, receiver, vp);
		}

		bool set(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, JS::HandleValue v, JS::HandleValue,
			JS::ObjectOpResult& result) const override
		{
			return SetOnTarget(cx, proxy, id, v, false, result);
		}

		const char* className(JSContext*, JS::HandleObject proxy) const override
		{
			return JS::GetClass(proxy)->name;
		}

		void trace(JSTracer* trc, JSObject* proxy) const override
		{
			if (IScriptProxyTarget* target = TargetOf(proxy))
				target->ProxyTrace(trc);
		}

		void finalize(JS::GCContext*, JSObject* proxy) const override
		{
			if (IScriptProxyTarget* target = TargetOf(proxy))
				target->ProxyFinalized();
		}

		size_t objectMoved(JSObject* proxy, JSObject*) const override
		{
			if (IScriptProxyTarget* target = TargetOf(proxy))
				target->ProxyMoved(proxy);
			return 0;
		}

		// Targets are native objects of the main thread: never finalized on
		// the collector's helper threads.
		bool finalizeInBackground(const JS::Value&) const override
		{
			return false;
		}
	};

	const CScriptProxyHandler g_Handler;

	// Class records live as long as the process: objects of a class may
	// outlive whoever registered it until the last collection.
	std::deque<JSClass>& ClassRecords()
	{
		static std::deque<JSClass> records;
		return records;
	}

	std::set<const JSClass*>& ClassSet()
	{
		static std::set<const JSClass*> classes;
		return classes;
	}
}

const JSClass* NewScriptProxyClass(const char* name, bool prototypeFirst)
{
	ClassRecords().push_back(JSClass PROXY_CLASS_DEF(name, JSCLASS_HAS_RESERVED_SLOTS(1)));
	const JSClass* cls = &ClassRecords().back();
	ClassSet().insert(cls);
	if (prototypeFirst)
		PrototypeFirstClasses().insert(cls);
	return cls;
}

bool IsScriptProxyClass(const JSClass* cls)
{
	return ClassSet().count(cls) != 0;
}

JSObject* NewScriptProxy(JSContext* cx, const JSClass* cls, JS::HandleObject proto, IScriptProxyTarget* target)
{
	if (!IsScriptProxyClass(cls))
	{
		JS_ReportErrorASCII(cx, "NewScriptProxy: not a native property class");
		return nullptr;
	}
	js::ProxyOptions options;
	options.setClass(cls);
	JSObject* obj = js::NewProxyObject(cx, &g_Handler, JS::UndefinedHandleValue, proto, options);
	if (!obj)
		return nullptr;
	js::SetProxyReservedSlot(obj, TARGET_SLOT, JS::PrivateValue(target));
	return obj;
}

IScriptProxyTarget* GetScriptProxyTarget(JSObject* obj, const JSClass* cls)
{
	if (!obj || JS::GetClass(obj) != cls || !js::IsProxy(obj) || js::GetProxyHandler(obj) != &g_Handler)
		return nullptr;
	return TargetOf(obj);
}

void ClearScriptProxyTarget(JSObject* obj)
{
	if (obj && js::IsProxy(obj) && js::GetProxyHandler(obj) == &g_Handler)
		js::SetProxyReservedSlot(obj, TARGET_SLOT, JS::UndefinedValue());
}

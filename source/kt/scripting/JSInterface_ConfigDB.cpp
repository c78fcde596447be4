#include "kt/scripting/JSInterface_ConfigDB.h"

#include <string>

#include "kt/ConfigDB.h"
#include "lib/path.h"
#include "scripting/ScriptProxy.h"
#include "scripting/ScriptingHost.h"
#include "scripting/ScriptingInternal.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	// Script names are narrowed as the script interface narrows strings: the
	// low 8 bits of each unit.
	CStr NarrowName(const std::wstring& name)
	{
		std::string narrow(name.size(), '\0');
		for (size_t i = 0; i < name.size(); ++i)
			narrow[i] = (char)(name[i] & 0xFF);
		return narrow;
	}

	// The configuration files are UTF-8: a value is stored as the UTF-8 of
	// the script's text and read back as the text of its UTF-8. A value that
	// is not UTF-8 (a file of another writer) reads as one character a byte.
	bool ToScript(JSContext* cx, const std::string& utf8, JS::MutableHandleValue vp)
	{
		JSString* str = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(utf8.data(), utf8.size()));
		if (!str)
		{
			JS_ClearPendingException(cx);
			str = JS_NewStringCopyN(cx, utf8.data(), utf8.size());
		}
		if (!str)
			return false;
		vp.setString(str);
		return true;
	}

	bool FromScript(JSContext* cx, JS::HandleValue value, std::string& utf8)
	{
		JS::RootedString str(cx, JS::ToString(cx, value));
		if (!str)
			return false;
		JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, str);
		if (!chars)
			return false;
		utf8 = chars.get();
		return true;
	}

	bool NoDatabase(JSContext* cx)
	{
		JS_ReportErrorASCII(cx, "The configuration database does not exist");
		return false;
	}

	// The part of a namespace object that serves its keys. One per namespace,
	// shared by every object of it.
	class CConfigNamespaceTarget : public IScriptProxyTarget
	{
	public:
		int m_Namespace = CFG_DEFAULT;

		bool ProxyHas(JSContext*, const std::wstring& name) override
		{
			return Values(name) != nullptr;
		}

		bool ProxyGet(JSContext* cx, const std::wstring& name, JS::MutableHandleValue vp, bool& found) override
		{
			CConfigValueSet* values = Values(name);
			found = values != nullptr;
			if (found)
				return ToScript(cx, values->front().m_String, vp);
			return true;
		}

		bool ProxySet(JSContext* cx, const std::wstring& name, JS::HandleValue value) override
		{
			std::string str;
			if (!FromScript(cx, value, str))
				return false;
			if (!CConfigDB::IsInitialised())
				return NoDatabase(cx);
			CConfigValue* configValue = CConfigDB::GetSingleton().CreateValue((EConfigNamespace)m_Namespace, NarrowName(name));
			if (!configValue)
			{
				JS_ReportErrorASCII(cx, "Invalid configuration namespace");
				return false;
			}
			configValue->m_String = str;
			return true;
		}

		void ProxyOwnKeys(std::vector<std::wstring>&) override {}
		void ProxyTrace(JSTracer*) override {}
		void ProxyMoved(JSObject*) override {}
		void ProxyFinalized() override {}

	private:
		CConfigValueSet* Values(const std::wstring& name)
		{
			if (!CConfigDB::IsInitialised() || !CConfigDB::IsValidNamespace(m_Namespace))
				return nullptr;
			CConfigValueSet* values = CConfigDB::GetSingleton().GetValues((EConfigNamespace)m_Namespace, NarrowName(name));
			return values && !values->empty() ? values : nullptr;
		}
	};

	CConfigNamespaceTarget g_NamespaceTargets[CFG_LAST];

	const JSClass* NamespaceClass()
	{
		static const JSClass* cls = nullptr;
		if (!cls)
			cls = NewScriptProxyClass("ConfigNamespace", true);
		return cls;
	}

	const JSClass ConfigDB_class = {
		"ConfigDB", 0, nullptr, nullptr, nullptr, nullptr
	};

	JSObject* NewNamespace(JSContext* cx, int ns)
	{
		ScriptingHost& host = ScriptingHost::GetSingleton();
		JS::RootedObject proto(cx, host.GetCustomObjectPrototype(NamespaceClass()));
		g_NamespaceTargets[ns].m_Namespace = ns;
		return NewScriptProxy(cx, NamespaceClass(), proto, &g_NamespaceTargets[ns]);
	}

	// The namespace of a method's `this`; -1 (nothing reported) for anything
	// but a namespace object.
	int ThisNamespace(JSContext* cx, const JS::CallArgs& args)
	{
		JS::RootedObject thisObj(cx);
		if (!args.computeThis(cx, &thisObj))
			return -1;
		IScriptProxyTarget* target = GetScriptProxyTarget(thisObj, NamespaceClass());
		if (!target)
			return -1;
		const int ns = static_cast<CConfigNamespaceTarget*>(target)->m_Namespace;
		return CConfigDB::IsValidNamespace(ns) ? ns : -1;
	}

	// A guarded namespace method taking one path: body(args, ns, path) runs
	// once `this` is a namespace, the path is read and the database exists.
	// A wrong `this` or argument count fails the call with nothing reported.
	template<typename F>
	bool WithNamespacePath(JSContext* cx, unsigned argc, JS::Value* vp, F&& body)
	{
		return ScriptingGuardNative(cx, [&]() {
			JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
			const int ns = ThisNamespace(cx, args);
			if (ns < 0 || argc != 1)
				return false;
			Path path;
			if (!ScriptInterface::FromJSVal<Path>(cx, args[0], path))
				return false;
			if (!CConfigDB::IsInitialised())
				return NoDatabase(cx);
			return body(args, (EConfigNamespace)ns, path);
		});
	}

	bool WriteFile(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return WithNamespacePath(cx, argc, vp, [&](JS::CallArgs& args, EConfigNamespace ns, const Path& path) {
			args.rval().setBoolean(CConfigDB::GetSingleton().WriteFile(ns, path));
			return true;
		});
	}

	bool Reload(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return ScriptingGuardNative(cx, [&]() {
			JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
			const int ns = ThisNamespace(cx, args);
			if (ns < 0 || argc != 0)
				return false;
			if (!CConfigDB::IsInitialised())
				return NoDatabase(cx);
			args.rval().setBoolean(CConfigDB::GetSingleton().Reload((EConfigNamespace)ns));
			return true;
		});
	}

	bool SetFile(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return WithNamespacePath(cx, argc, vp, [&](JS::CallArgs& args, EConfigNamespace ns, const Path& path) {
			CConfigDB::GetSingleton().SetConfigFile(ns, path);
			args.rval().setUndefined();
			return true;
		});
	}

	const JSFunctionSpec ConfigNamespace_methods[] = {
		JS_FN("writeFile", WriteFile, 1, 0),
		JS_FN("reload", Reload, 0, 0),
		JS_FN("setFile", SetFile, 1, 0),
		JS_FS_END
	};

	// new ConfigNamespace(): an object of the default namespace.
	bool ConfigNamespace_ctor(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return ScriptingGuardNative(cx, [&]() {
			JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
			JS::RootedObject obj(cx, NewNamespace(cx, CFG_DEFAULT));
			if (!obj)
				return false;
			args.rval().setObject(*obj);
			return true;
		});
	}

	bool ConfigDB_ctor(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return ScriptingGuardNative(cx, [&]() {
			JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
			JS::RootedObject db(cx, ScriptingHost::GetSingleton().NewCustomObject(cx, &ConfigDB_class));
			if (!db)
				return false;
			for (int ns = CFG_DEFAULT; ns <= CFG_USER; ++ns)
			{
				JS::RootedObject nsObj(cx, NewNamespace(cx, ns));
				if (!nsObj ||
					!JS_DefineProperty(cx, db, CConfigDB::GetNamespaceName(ns), nsObj, JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT))
					return false;
			}
			args.rval().setObject(*db);
			return true;
		});
	}
}

void JSI_ConfigDB::init()
{
	ScriptingHost& host = ScriptingHost::GetSingleton();
	host.DefineCustomObjectType(NamespaceClass(), ConfigNamespace_ctor, 0, nullptr, ConfigNamespace_methods, nullptr, nullptr);
	host.DefineCustomObjectType(&ConfigDB_class, ConfigDB_ctor, 0, nullptr, nullptr, nullptr, nullptr);

	ScriptInterface::Request rq(host.GetScriptInterface());
	JS::RootedValue db(rq.cx, JS::ObjectValue(*host.CreateCustomObject("ConfigDB")));
	host.SetGlobal("g_ConfigDB", db);
}

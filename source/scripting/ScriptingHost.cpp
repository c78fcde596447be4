/*
 * Owns the GUI's script context and gives native code a narrow way into it. Script text arrives as
 * a file, bytes or a wide string, is turned into 16-bit units and goes through one shared
 * evaluation helper. Registering a class stores its rooted prototype and constructor in a map
 * keyed by class name, which the creation methods consult later, so a class must be defined before
 * objects of it are made. Failed evaluations and registrations log and clear the pending script
 * error before throwing or returning false, while the number and string conversions throw and
 * leave it pending.
 */
#include "scripting/ScriptingHost.h"

#include <algorithm>

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include "kt/Errors.h"
#include "kt/Filesystem.h"
#include "lib/path.h"
#include "scripting/ScriptProxy.h"
#include "scripting/ScriptingInternal.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptWatchdog.h"

// Persistent roots keep both objects alive, and their pointers current if the collector moves
// them, for as long as the record exists. Records must therefore be destroyed while the context
// still lives.
struct ScriptingHost::CustomType
{
	CustomType(JSContext* cx) : prototype(cx), constructorObject(cx) {}

	const JSClass* cls = nullptr;
	// Null when the class has none; constructorObject then stays null too, and CreateCustomObject
	// allocates the object directly.
	JSNative constructor = nullptr;
	JS::PersistentRootedObject prototype;
	JS::PersistentRootedObject constructorObject;
};

namespace
{
	// Evaluates units in scope (see the header on scopes); the result is a
	// value of the host's compartment. Errors stay pending.
	bool Evaluate(JSContext* cx, JS::HandleObject hostGlobal, JS::HandleObject scope, const std::u16string& units,
		const char* filename, unsigned line, JS::MutableHandleValue out)
	{
		JS::CompileOptions options(cx);
		options.setFileAndLine(filename, line);
		JS::SourceText<char16_t> source;
		// Borrowed means the engine does not take over the buffer, so units must stay alive
		// through the evaluation. Callers pass a temporary, which lasts until their whole call
		// expression ends.
		if (!source.init(cx, units.data(), units.size(), JS::SourceOwnership::Borrowed))
			return false;

		// A null scope and a global one both take the realm path further down; a global cannot
		// serve as an entry of the environment chain.
		if (scope && !JS_IsGlobalObject(scope))
		{
			JS::RootedObjectVector envChain(cx);
			if (!envChain.append(scope))
				return false;
			return JS::Evaluate(cx, envChain, options, source, out);
		}

		// The value belongs to the scope's realm until it is wrapped. The inner block must close
		// first, because JS_WrapValue wraps for the realm current at the call, which has to be the
		// caller's again.
		JS::RootedValue result(cx);
		{
			JSAutoRealm realm(cx, scope ? scope : hostGlobal);
			if (!JS::Evaluate(cx, options, source, &result))
				return false;
		}
		if (!JS_WrapValue(cx, &result))
			return false;
		out.set(result);
		return true;
	}

	std::u16string UnitsOfBytes(const char* text, size_t length)
	{
		std::u16string units(length, u'\0');
		// The cast through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not
		// 0xFFE9. UTF-8 is not decoded, so a two-byte sequence yields two units.
		for (size_t i = 0; i < length; ++i)
			units[i] = (char16_t)(unsigned char)text[i];
		return units;
	}

	std::u16string UnitsOfWide(const std::wstring& text)
	{
		std::u16string units(text.size(), u'\0');
		// Characters above 0xFFFF lose their high bits instead of becoming a surrogate pair:
		// 0x1F600 turns into 0xF600.
		for (size_t i = 0; i < text.size(); ++i)
			units[i] = (char16_t)(text[i] & 0xFFFF);
		return units;
	}
}

ScriptingHost::ScriptingHost()
	: m_Runtime(ScriptInterface::CreateRuntime(SCRIPTINGHOST_RUNTIME_SIZE)),
	  m_ScriptInterface(std::make_unique<ScriptInterface>("Engine", "GUI", m_Runtime)),
	  m_Context(m_ScriptInterface->GetContext())
{
	// The heap limit counts only the collected heap; the pages' scripts are
	// held to the same figure for everything their zone holds.
	ScriptWatchdog::SetMemoryLimit(SCRIPTINGHOST_RUNTIME_SIZE);
	ScriptInterface::Request rq(*m_ScriptInterface);
	JS::RootedObject global(rq.cx, rq.GetGlobal());
	if (!JS_DefineFunctions(rq.cx, global, ScriptingGlobalFunctions()) ||
		!JS_DefineProperties(rq.cx, global, ScriptingGlobalProperties()))
	{
		ScriptingReportPending(rq.cx);
		throw KTERROR_Scripting_SetupFailed();
	}
}

ScriptingHost::~ScriptingHost()
{
	// Bound natives may outlive the host (the renderer goes later): their
	// roots must go before the context does.
	ScriptableObjectDetail::ReleaseAll();
	ScriptWatchdog::SetMemoryLimit(0);
	// The records hold persistent roots, so they go while the context exists; the interface then
	// goes before the runtime it was created on.
	m_CustomObjectTypes.clear();
	m_ScriptInterface.reset();
	m_Runtime.reset();
}

void ScriptingHost::FinalShutdown()
{
	ScriptInterface::ShutDown();
}

ScriptInterface& ScriptingHost::GetScriptInterface()
{
	return *m_ScriptInterface;
}

JSContext* ScriptingHost::GetContext()
{
	return m_ScriptInterface->GetContext();
}

JSObject* ScriptingHost::GetGlobalObject()
{
	// The returned pointer is not rooted; a caller that goes on to allocate or run script must
	// root it first.
	return &m_ScriptInterface->GetGlobalObject().toObject();
}

//------------------------------------------------------------------------
// Script classes

void ScriptingHost::DefineCustomObjectType(const JSClass* cls, JSNative constructor, uintN minArgs, const JSPropertySpec* props,
	const JSFunctionSpec* methods, const JSPropertySpec* staticProps, const JSFunctionSpec* staticMethods)
{
	const std::string typeName = cls->name;
	// Checked before any engine call, so a duplicate name leaves the first definition untouched.
	if (m_CustomObjectTypes.find(typeName) != m_CustomObjectTypes.end())
		throw KTERROR_Scripting_DefineType_AlreadyExists();

	ScriptInterface::Request rq(*m_ScriptInterface);
	JSContext* cx = rq.cx;
	JS::RootedObject global(cx, rq.GetGlobal());
	std::unique_ptr<CustomType> type = std::make_unique<CustomType>(cx);
	type->cls = cls;
	type->constructor = constructor;

	bool ok;
	if (IsScriptProxyClass(cls))
	{
		// The engine cannot make a prototype of a proxy class: a plain object
		// takes its place, which is all the class's objects need of it.
		JS::RootedObject proto(cx, JS_NewPlainObject(cx));
		// Each step runs only if the one before succeeded, and a null table counts as success. The
		// first failure leaves its exception pending for the report at the end.
		ok = proto && (!props || JS_DefineProperties(cx, proto, props)) && (!methods || JS_DefineFunctions(cx, proto, methods));
		JS::RootedObject binding(cx, proto);
		if (ok && constructor)
		{
			JSFunction* fun = JS_NewFunction(cx, constructor, minArgs, JSFUN_CONSTRUCTOR, cls->name);
			JS::RootedObject ctor(cx, fun ? JS_GetFunctionObject(fun) : nullptr);
			// Linking sets the constructor's prototype property and the prototype's constructor
			// property, which JS_InitClass does by itself in the other branch.
			ok = ctor && JS_LinkConstructorAndPrototype(cx, ctor, proto) &&
				(!staticProps || JS_DefineProperties(cx, ctor, staticProps)) &&
				(!staticMethods || JS_DefineFunctions(cx, ctor, staticMethods));
			type->constructorObject = ctor;
			binding = ctor;
		}
		// Attributes of 0 leave the global name writable and configurable but hidden from
		// enumeration.
		ok = ok && JS_DefineProperty(cx, global, cls->name, binding, 0);
		type->prototype = proto;
	}
	else
	{
		JS::RootedObject proto(cx, JS_InitClass(cx, global, nullptr, cls, constructor, minArgs, props, methods, staticProps, staticMethods));
		ok = proto != nullptr;
		if (ok && constructor)
		{
			// JS_InitClass returns only the prototype, so the constructor object is read back from
			// it.
			type->constructorObject = JS_GetConstructor(cx, proto);
			ok = type->constructorObject != nullptr;
		}
		type->prototype = proto;
	}

	if (!ok)
	{
		ScriptingReportPending(cx);
		throw KTERROR_Scripting_DefineType_CreationFailed();
	}
	// Recorded only on full success; after a failure the local record is dropped together with its
	// roots.
	m_CustomObjectTypes[typeName] = std::move(type);
}

const ScriptingHost::CustomType* ScriptingHost::FindType(const JSClass* cls) const
{
	if (!cls || !cls->name)
		return nullptr;
	std::map<std::string, std::unique_ptr<CustomType>>::const_iterator it = m_CustomObjectTypes.find(cls->name);
	// The name alone is not enough: a different class record sharing the name is treated as
	// unregistered, so no object gets another class's prototype.
	if (it == m_CustomObjectTypes.end() || it->second->cls != cls)
		return nullptr;
	return it->second.get();
}

JSObject* ScriptingHost::CreateCustomObject(const std::string& typeName)
{
	std::map<std::string, std::unique_ptr<CustomType>>::const_iterator it = m_CustomObjectTypes.find(typeName);
	if (it == m_CustomObjectTypes.end())
		throw KTERROR_Scripting_TypeDoesNotExist();
	const CustomType& type = *it->second;

	ScriptInterface::Request rq(*m_ScriptInterface);
	JSContext* cx = rq.cx;
	if (type.constructor)
	{
		// The native is called directly as the engine calls a constructor
		// (callee, `this` marked as constructing, new.target): the engine's
		// own construct call would take a constructor's non-object result
		// for an object.
		JS::RootedValueArray<3> vp(cx);
		vp[0].setObject(*type.constructorObject);
		vp[1].setMagic(JS_IS_CONSTRUCTING);
		vp[2].setObject(*type.constructorObject);
		// With zero arguments new.target sits at index 2, right after callee and this; each
		// argument would push it one further. The native writes its result over the callee in
		// vp[0], hence the checks on that slot afterwards.
		const bool ok = type.constructor(cx, 0, vp.begin());
		// Success alone is not trusted: a constructor may return null or an object of another
		// class, and both count as failure. Nothing is logged when no exception is pending.
		if (!ok || !vp[0].isObject() || JS::GetClass(&vp[0].toObject()) != type.cls)
		{
			ScriptingReportPending(cx);
			throw KTERROR_Scripting_CreateObjectFailed();
		}
		return &vp[0].toObject();
	}
	if (IsScriptProxyClass(type.cls))
		throw KTERROR_Scripting_CreateObjectFailed();
	JSObject* obj = JS_NewObjectWithGivenProto(cx, type.cls, type.prototype);
	if (!obj)
	{
		ScriptingReportPending(cx);
		throw KTERROR_Scripting_CreateObjectFailed();
	}
	return obj;
}

JSObject* ScriptingHost::NewCustomObject(JSContext* cx, const JSClass* cls)
{
	const CustomType* type = FindType(cls);
	if (!type)
	{
		JS_ReportErrorASCII(cx, "NewCustomObject: the class is not registered");
		return nullptr;
	}
	if (IsScriptProxyClass(cls))
	{
		JS_ReportErrorASCII(cx, "NewCustomObject: objects of this class are made by their native side");
		return nullptr;
	}
	// No Request is opened here: the object is made in the realm cx is already in, and errors stay
	// pending for the calling native to pass on.
	return JS_NewObjectWithGivenProto(cx, cls, type->prototype);
}

JSObject* ScriptingHost::GetCustomObjectPrototype(const JSClass* cls)
{
	const CustomType* type = FindType(cls);
	return type ? type->prototype.get() : nullptr;
}

//------------------------------------------------------------------------
// Running scripts

void ScriptingHost::RunScript(const Path& filename)
{
	RunScript(filename, nullptr);
}

void ScriptingHost::RunScript(const Path& filename, JS::HandleObject scope)
{
	// Without a file system the caller sees the same exception as for an unreadable file.
	if (!g_VFS)
		throw KTERROR_Scripting_LoadFile_OpenFailed();
	CVFSFile file;
	if (file.Load(g_VFS, filename) != KTRETURN_OK)
		throw KTERROR_Scripting_LoadFile_OpenFailed();
	const CStrW code = file.GetAsString().FromUTF8();
	const std::string name = CStrW(filename.string()).ToUTF8();

	ScriptInterface::Request rq(*m_ScriptInterface);
	JS::RootedObject global(rq.cx, rq.GetGlobal());
	JS::RootedValue result(rq.cx);
	if (!Evaluate(rq.cx, global, scope, UnitsOfWide(code), name.c_str(), 1, &result))
	{
		ScriptingReportPending(rq.cx);
		throw KTERROR_Scripting_LoadFile_EvalErrors();
	}
}

void ScriptingHost::RunMemScript(const char* script, size_t length, const char* filename, int line)
{
	RunMemScript(script, length, filename, line, nullptr);
}

void ScriptingHost::RunMemScript(const char* script, size_t length, const char* filename, int line, JS::HandleObject scope)
{
	ScriptInterface::Request rq(*m_ScriptInterface);
	JS::RootedObject global(rq.cx, rq.GetGlobal());
	JS::RootedValue result(rq.cx);
	// A negative line is raised to 0 before the cast; -5 would otherwise become 4294967291 with
	// 32-bit integers.
	if (!Evaluate(rq.cx, global, scope, UnitsOfBytes(script, length), filename ? filename : "unspecified file",
			(unsigned)std::max(line, 0), &result))
	{
		ScriptingReportPending(rq.cx);
		throw KTERROR_Scripting_LoadFile_EvalErrors();
	}
}

bool ScriptingHost::ExecuteScript(const CStrW& script, const CStrW& calledFrom, JS::MutableHandleValue out)
{
	return ExecuteScript(script, calledFrom, out, nullptr);
}

bool ScriptingHost::ExecuteScript(const CStrW& script, const CStrW& calledFrom, JS::MutableHandleValue out, JS::HandleObject scope)
{
	ScriptInterface::Request rq(*m_ScriptInterface);
	JS::RootedObject global(rq.cx, rq.GetGlobal());
	const std::string name = calledFrom.ToUTF8();
	if (!Evaluate(rq.cx, global, scope, UnitsOfWide(script), name.c_str(), 1, out))
	{
		ScriptingReportPending(rq.cx);
		// Overwrites whatever the caller had in out, so an old value cannot pass for a result.
		out.setNull();
		return false;
	}
	return true;
}

//------------------------------------------------------------------------
// Values

void ScriptingHost::SetGlobal(const std::string& name, JS::HandleValue value)
{
	ScriptInterface::Request rq(*m_ScriptInterface);
	JS::RootedObject global(rq.cx, rq.GetGlobal());
	if (!JS_SetProperty(rq.cx, global, name.c_str(), value))
		ScriptingReportPending(rq.cx);
}

void ScriptingHost::GetObjectProperty(JS::HandleObject obj, const std::string& name, JS::MutableHandleValue out)
{
	ScriptInterface::Request rq(*m_ScriptInterface);
	if (!JS_GetProperty(rq.cx, obj, name.c_str(), out))
	{
		ScriptingReportPending(rq.cx);
		out.setUndefined();
	}
}

bool ScriptingHost::SetObjectProperty(JS::HandleObject obj, const std::string& name, JS::HandleValue value)
{
	ScriptInterface::Request rq(*m_ScriptInterface);
	if (!JS_SetProperty(rq.cx, obj, name.c_str(), value))
	{
		ScriptingReportPending(rq.cx);
		return false;
	}
	return true;
}

double ScriptingHost::GetObjectProperty_Double(JS::HandleObject obj, const char* name)
{
	ScriptInterface::Request rq(*m_ScriptInterface);
	JS::RootedValue value(rq.cx);
	double number;
	// A missing property reads as undefined and converts to NaN, so it is returned without a
	// throw. Conversion of an object may run its script methods.
	if (!JS_GetProperty(rq.cx, obj, name, &value) || !JS::ToNumber(rq.cx, value, &number))
		throw KTERROR_Scripting_ConversionFailed();
	return number;
}

void ScriptingHost::SetObjectProperty_Double(JS::HandleObject obj, const char* name, double value)
{
	ScriptInterface::Request rq(*m_ScriptInterface);
	// NumberValue stores a double that fits an int32 exactly, such as 3.0, as an integer; scripts
	// see no difference.
	JS::RootedValue number(rq.cx, JS::NumberValue(value));
	if (!JS_SetProperty(rq.cx, obj, name, number))
		throw KTERROR_Scripting_ConversionFailed();
}

std::wstring ScriptingHost::ValueToUCString(JS::HandleValue value)
{
	ScriptInterface::Request rq(*m_ScriptInterface);
	return ValueToUCString(rq.cx, value);
}

std::wstring ScriptingHost::ValueToUCString(JSContext* cx, JS::HandleValue value)
{
	// May run an object's own toString, and fails for a symbol.
	JS::RootedString str(cx, JS::ToString(cx, value));
	if (!str)
		throw KTERROR_Scripting_ConversionFailed();
	const size_t length = JS_GetStringLength(str);
	std::u16string units(length, u'\0');
	if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(units.data(), length), str))
		throw KTERROR_Scripting_ConversionFailed();
	// Units are widened one by one, so a surrogate pair stays two characters even where wchar_t
	// has 32 bits.
	return std::wstring(units.begin(), units.end());
}

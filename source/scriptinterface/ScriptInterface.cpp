#include "scriptinterface/ScriptInterface.h"

#include <cstdio>
#include <set>
#include <unordered_set>

#include <boost/random/linear_congruential.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <js/CompilationAndEvaluation.h>
#include <js/Exception.h>
#include <js/GCAPI.h>
#include <js/Object.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/StructuredClone.h>

#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Filesystem.h"
#include "kt/Profile.h"
#include "kt/ThreadUtil.h"
#include "lib/debug.h"
#include "lib/path.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptStats.h"
#include "scriptinterface/ScriptThreadContext.h"
#include "scriptinterface/ScriptUnicode.h"

namespace
{
	const JSClass global_class = {
		"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr
	};

	const unsigned ATTRS_FIXED = JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT;

	// The prefix of every loaded script: strict mode on line 0, so that the
	// file's own lines keep their numbers.
	const char16_t STRICT_PREFIX[] = u"\"use strict\";\n";

	std::u16string UnitsFromBytes(const char* code)
	{
		std::u16string units;
		for (const unsigned char* p = reinterpret_cast<const unsigned char*>(code); *p; ++p)
			units += (char16_t)*p;
		return units;
	}

	std::u16string UnitsFromWide(const wchar_t* code)
	{
		std::u16string units;
		for (const wchar_t* p = code; *p; ++p)
			units += (char16_t)(*p & 0xFFFF);
		return units;
	}

	std::string FileNameOf(const Path& path)
	{
		return Utf8FromWide(path.string());
	}

	// A value of this interface's compartment: objects of other compartments
	// become wrappers and foreign strings are copied, so that a value handed
	// over from another interface can never corrupt this one.
	// Whether WrapHere would leave v as it is without asking the engine.
	// An object of the current compartment stays itself (no global here has a
	// window proxy, and without an incremental collection running there is
	// nothing to expose): the calls into script take this path for the object
	// and each argument, so skip the engine's general one.
	bool IsHere(JSContext* cx, const JS::Value& v)
	{
		if (!v.isGCThing())
			return true;
		return v.isObject() && JS::GetCompartment(&v.toObject()) == js::GetContextCompartment(cx) &&
			!JS::IsIncrementalGCInProgress(cx);
	}

	bool WrapHere(JSContext* cx, JS::MutableHandleValue v)
	{
		if (IsHere(cx, v))
			return true;
		return JS_WrapValue(cx, v);
	}

	bool ObjectHere(JSContext* cx, JS::HandleValue v, JS::MutableHandleObject out)
	{
		if (!v.isObject())
			return false;
		JS::RootedValue wrapped(cx, v);
		if (!WrapHere(cx, &wrapped))
			return false;
		out.set(&wrapped.toObject());
		return true;
	}

	unsigned Attrs(bool constant, bool enumerate)
	{
		return (constant ? JSPROP_READONLY | JSPROP_PERMANENT : 0) | (enumerate ? JSPROP_ENUMERATE : 0);
	}

	std::wstring WideOfString(JSContext* cx, JS::HandleString str)
	{
		const size_t length = JS_GetStringLength(str);
		std::u16string units(length, u'\0');
		if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(units.data(), length), str))
			return std::wstring();
		return WideFromUtf16(units.data(), length);
	}

	//--------------------------------------------------------------------
	// The functions every context offers

	bool print(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		try
		{
			for (unsigned i = 0; i < args.length(); ++i)
			{
				std::string str;
				if (!ScriptInterface::FromJSVal(cx, args[i], str))
					return false;
				fwrite(str.data(), 1, str.size(), stdout);
			}
			fflush(stdout);
		}
		catch (...)
		{
			ScriptInterfaceDetail::ReportNativeException(cx);
			return false;
		}
		args.rval().setUndefined();
		return true;
	}

	enum class LogKind
	{
		Message,
		Warning,
		Error
	};

	template<LogKind kind>
	bool LogFunction(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		args.rval().setUndefined();
		if (args.length() == 0)
			return true;
		try
		{
			std::wstring units;
			if (!ScriptInterface::FromJSVal(cx, args[0], units))
				return false;
			// Pairs joined: a log line holds code points, never surrogate halves.
			const std::u16string utf16(units.begin(), units.end());
			const std::wstring text = WideFromUtf16(utf16.data(), utf16.size());
			if (kind == LogKind::Message)
				LOGMESSAGE(L"%ls", text.c_str());
			else if (kind == LogKind::Warning)
				LOGWARNING(L"%ls", text.c_str());
			else
				LOGERROR(L"%ls", text.c_str());
		}
		catch (...)
		{
			ScriptInterfaceDetail::ReportNativeException(cx);
			return false;
		}
		return !JS_IsExceptionPending(cx);
	}

	bool deepcopy(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		if (args.length() == 0)
		{
			args.rval().setUndefined();
			return true;
		}
		JSAutoStructuredCloneBuffer buffer(JS::StructuredCloneScope::SameProcess, nullptr, nullptr);
		if (!buffer.write(cx, args[0]))
			return false;
		return buffer.read(cx, args.rval());
	}

	bool ProfilingAllowed()
	{
		return CProfileManager::IsInitialised() && ThreadUtil::IsMainThread();
	}

	bool ProfileStart(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		args.rval().setUndefined();
		if (!ProfilingAllowed())
			return true;
		try
		{
			const char* name = "(ProfileStart)";
			if (args.length() > 0)
			{
				std::string str;
				if (!ScriptInterface::FromJSVal(cx, args[0], str))
					return false;
				// The profiler keeps the name pointer, so names live for the
				// whole run. Main thread only, hence no lock.
				static std::unordered_set<std::string> names;
				name = names.insert(str).first->c_str();
			}
			g_Profiler.StartScript(name);
		}
		catch (...)
		{
			ScriptInterfaceDetail::ReportNativeException(cx);
			return false;
		}
		return true;
	}

	bool ProfileStop(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		args.rval().setUndefined();
		if (ProfilingAllowed())
			g_Profiler.Stop();
		UNUSED2(cx);
		return true;
	}

	bool Math_random(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		const JS::Value& slot = js::GetFunctionNativeReserved(&args.callee(), 0);
		boost::random::rand48* rng = slot.isDouble() ? static_cast<boost::random::rand48*>(slot.toPrivate()) : nullptr;
		if (!rng)
		{
			JS_ReportErrorASCII(cx, "Math.random has no generator");
			return false;
		}
		boost::random::uniform_real_distribution<double> distribution(0.0, 1.0);
		args.rval().setNumber(distribution(*rng));
		return true;
	}
}

//------------------------------------------------------------------------
// The implementation record

struct ScriptInterface_impl
{
	std::shared_ptr<ScriptRuntime> m_runtime;
	JSContext* m_cx = nullptr;
	ScriptThreadContext* m_Thread = nullptr;
	JS::PersistentRootedObject m_glob;
	JS::PersistentRootedValue m_globValue;
	JS::PersistentRootedObject m_nativeScope;
	JS::Realm* m_Realm = nullptr;
	void* m_CallbackData = nullptr;

	// Property keys of names asked for by pointer (nearly always literals, so
	// each call site hits one slot): atomising a name costs a hash of its text
	// and a table lookup on every call. The text is kept and compared, so a
	// pointer reused for other text is simply a miss.
	struct SKeyCacheEntry
	{
		const char* name = nullptr;
		std::string text;
		std::unique_ptr<JS::PersistentRootedId> id;
	};
	static const size_t KEY_CACHE_SIZE = 64;
	SKeyCacheEntry m_KeyCache[KEY_CACHE_SIZE];
};

ScriptInterface::ScriptInterface(const char* nativeScopeName, const char* debugName, const std::shared_ptr<ScriptRuntime>& runtime)
	: m(std::make_unique<ScriptInterface_impl>())
{
	m->m_runtime = runtime;
	m->m_cx = runtime->GetContext();
	ENSURE(m->m_cx);
	m->m_Thread = ScriptThreadContext::Get(m->m_cx);
	JSContext* cx = m->m_cx;

	JS::RealmOptions options;
	options.creationOptions().setToSourceEnabled(true);
	// Interfaces of one runtime share a compartment so that they may share objects.
	if (JSObject* first = runtime->GetFirstGlobal())
		options.creationOptions().setExistingCompartment(first);
	JS::RootedObject glob(cx, JS_NewGlobalObject(cx, &global_class, nullptr, JS::FireOnNewGlobalHook, options));
	ENSURE(glob);
	m->m_glob.init(cx, glob);
	m->m_globValue.init(cx, JS::ObjectValue(*glob));
	if (!runtime->GetFirstGlobal())
		runtime->SetFirstGlobal(glob);
	m->m_Realm = JS::GetObjectRealmOrNull(glob);
	JS::SetRealmPrivate(m->m_Realm, this);

	Request rq(*this);
	bool ok = JS::InitRealmStandardClasses(cx);
	ENSURE(ok);

	JS_DefineProperty(cx, glob, "global", glob, ATTRS_FIXED);

	JS::RootedObject nativeScope(cx, JS_DefineObject(cx, glob, nativeScopeName, nullptr, ATTRS_FIXED));
	ENSURE(nativeScope);
	m->m_nativeScope.init(cx, nativeScope);

	JS_DefineFunction(cx, glob, "print", ::print, 0, ATTRS_FIXED);
	JS_DefineFunction(cx, glob, "log", LogFunction<LogKind::Message>, 1, ATTRS_FIXED);
	JS_DefineFunction(cx, glob, "warn", LogFunction<LogKind::Warning>, 1, ATTRS_FIXED);
	JS_DefineFunction(cx, glob, "error", LogFunction<LogKind::Error>, 1, ATTRS_FIXED);
	JS_DefineFunction(cx, glob, "deepcopy", ::deepcopy, 1, ATTRS_FIXED);
	if (nativeScope)
	{
		JS_DefineFunction(cx, nativeScope, "ProfileStart", ::ProfileStart, 1, ATTRS_FIXED);
		JS_DefineFunction(cx, nativeScope, "ProfileStop", ::ProfileStop, 0, ATTRS_FIXED);
	}

	// The statistics table is main-thread only; workers' contexts never show.
	if (ThreadUtil::IsMainThread() && g_ScriptStatsTable)
		g_ScriptStatsTable->Add(this, debugName);
}

ScriptInterface::~ScriptInterface()
{
	if (ThreadUtil::IsMainThread() && g_ScriptStatsTable)
		g_ScriptStatsTable->Remove(this);

	JSContext* cx = m->m_cx;
	ScriptThreadContext* thread = m->m_Thread;
	if (thread->m_BaseRealm == m->m_Realm && JS::GetCurrentRealmOrNull(cx) == m->m_Realm)
	{
		JS::LeaveRealm(cx, nullptr);
		thread->m_BaseRealm = nullptr;
	}
	// Objects of this realm may outlive the interface; their natives then
	// find no interface and no callback data.
	JS::SetRealmPrivate(m->m_Realm, nullptr);
	m->m_nativeScope.reset();
	m->m_globValue.reset();
	m->m_glob.reset();
	m.reset();
}

//------------------------------------------------------------------------
// Requests and realms

ScriptInterface::Request::Request(const ScriptInterface& scriptInterface)
	: cx(scriptInterface.m->m_cx), m_ScriptInterface(scriptInterface), m_OldRealm(nullptr),
	m_Entered(js::GetContextRealm(cx) != scriptInterface.m->m_Realm)
{
	// Every operation holds a request and most call others, so requests nest
	// several deep on each call into script; entering the realm that is
	// current already would change nothing but costs the engine's realm
	// switch each time.
	if (m_Entered)
		m_OldRealm = JS::EnterRealm(cx, scriptInterface.m->m_glob);
	// An error left by native code outside any script call is reported before
	// anything else runs.
	if (scriptInterface.m->m_Thread->m_RequestDepth++ == 0 && JS_IsExceptionPending(cx))
		ScriptReportPendingException(cx);
}

ScriptInterface::Request::~Request()
{
	if (--m_ScriptInterface.m->m_Thread->m_RequestDepth == 0 && JS_IsExceptionPending(cx))
		ScriptReportPendingException(cx);
	if (m_Entered)
	{
		JS::LeaveRealm(cx, m_OldRealm);
		if (m_OldRealm && JS::GetCompartmentForRealm(m_OldRealm) != JS::GetCompartmentForRealm(m_ScriptInterface.m->m_Realm))
			ScriptWatchdogReturned(cx);
	}
}

JSObject* ScriptInterface::Request::GetGlobal() const
{
	return m_ScriptInterface.m->m_glob;
}

JSContext* ScriptInterface::GetContext() const
{
	ScriptThreadContext* thread = m->m_Thread;
	// Outside any request the realm of the interface last asked for stays
	// entered, so that values made with the bare context belong to it. When
	// someone else entered a realm meanwhile, theirs stays.
	if (thread->m_RequestDepth == 0 && thread->m_BaseRealm != m->m_Realm && JS::GetCurrentRealmOrNull(m->m_cx) == thread->m_BaseRealm)
	{
		if (thread->m_BaseRealm)
			JS::LeaveRealm(m->m_cx, nullptr);
		JS::EnterRealm(m->m_cx, m->m_glob);
		thread->m_BaseRealm = m->m_Realm;
	}
	return m->m_cx;
}

JSRuntime* ScriptInterface::GetRuntime() const
{
	return JS_GetRuntime(m->m_cx);
}

const std::shared_ptr<ScriptRuntime>& ScriptInterface::GetScriptRuntime() const
{
	return m->m_runtime;
}

ScriptInterface* ScriptInterface::GetScriptInterface(JSContext* cx)
{
	JS::Realm* realm = js::GetContextRealm(cx);
	return realm ? static_cast<ScriptInterface*>(JS::GetRealmPrivate(realm)) : nullptr;
}

void ScriptInterface::SetCallbackData(void* cbdata)
{
	m->m_CallbackData = cbdata;
}

void* ScriptInterface::GetCallbackData(JSContext* cx)
{
	ScriptInterface* si = GetScriptInterface(cx);
	return si ? si->m->m_CallbackData : nullptr;
}

AutoGCRooter* ScriptInterface::ReplaceAutoGCRooter(AutoGCRooter* rooter)
{
	return m->m_runtime->ReplaceAutoGCRooter(rooter);
}

void* ScriptInterface::GetPrivate(JSContext*, JSObject* obj)
{
	if (!obj || JSCLASS_RESERVED_SLOTS(JS::GetClass(obj)) < 1)
		return nullptr;
	const JS::Value& slot = JS::GetReservedSlot(obj, 0);
	return slot.isDouble() ? slot.toPrivate() : nullptr;
}

void ScriptInterface::SetPrivate(JSObject* obj, void* data)
{
	JS::SetReservedSlot(obj, 0, JS::PrivateValue(data));
}

const JSClass* ScriptInterface::GetClass(JSContext*, JSObject* obj)
{
	return JS::GetClass(obj);
}

bool ScriptInterface::IsExceptionPending(JSContext* cx)
{
	return JS_IsExceptionPending(cx);
}

namespace
{
	template<typename F>
	JSString* AtomizeCollectingAtTheLimit(JSContext* cx, F atomize)
	{
		if (JSString* atom = atomize())
			return atom;
		if (!JS_IsThrowingOutOfMemory(cx))
			return nullptr;
		JS_ClearPendingException(cx);
		if (JS::IsIncrementalGCInProgress(cx))
			JS::FinishIncrementalGC(cx, JS::GCReason::API);
		// What the collection above kept alive only because it was made
		// while that one ran goes in this one.
		JS::PrepareForFullGC(cx);
		JS::NonIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API);
		return atomize();
	}
}

JSString* ScriptInterface::Atomize(JSContext* cx, const char16_t* chars, size_t length)
{
	return AtomizeCollectingAtTheLimit(cx, [&] { return JS_AtomizeUCStringN(cx, chars, length); });
}

JSString* ScriptInterface::Atomize(JSContext* cx, const char* name)
{
	return AtomizeCollectingAtTheLimit(cx, [&] { return JS_AtomizeString(cx, name); });
}

const JSClass* ScriptInterface::GetGlobalClass()
{
	return &global_class;
}

JS::HandleValue ScriptInterface::GetGlobalObject() const
{
	return m->m_globValue;
}

void ScriptInterface::Register(const char* name, NativeFunction fptr, size_t nargs) const
{
	Request rq(*this);
	JS::RootedObject nativeScope(rq.cx, m->m_nativeScope);
	JS_DefineFunction(rq.cx, nativeScope, name, fptr, (unsigned)nargs, ATTRS_FIXED);
}

//------------------------------------------------------------------------
// Evaluation and loading

namespace
{
	bool Evaluate(JSContext* cx, const std::u16string& code, const char* filename, unsigned line, JS::MutableHandleValue out)
	{
		JS::CompileOptions options(cx);
		options.setFileAndLine(filename, line);
		JS::SourceText<char16_t> source;
		if (!source.init(cx, code.data(), code.size(), JS::SourceOwnership::Borrowed) || !JS::Evaluate(cx, options, source, out))
		{
			ScriptReportPendingException(cx);
			return false;
		}
		return true;
	}
}

bool ScriptInterface::Eval(const char* code) const
{
	Request rq(*this);
	JS::RootedValue out(rq.cx);
	return Eval_(code, &out);
}

bool ScriptInterface::Eval_(const char* code, JS::MutableHandleValue out) const
{
	Request rq(*this);
	return Evaluate(rq.cx, UnitsFromBytes(code), "(eval)", 1, out);
}

bool ScriptInterface::Eval_(const wchar_t* code, JS::MutableHandleValue out) const
{
	Request rq(*this);
	return Evaluate(rq.cx, UnitsFromWide(code), "(eval)", 1, out);
}

bool ScriptInterface::Eval(const char* code, JS::MutableHandleValue out) const
{
	return Eval_(code, out);
}

bool ScriptInterface::Eval(const wchar_t* code, JS::MutableHandleValue out) const
{
	return Eval_(code, out);
}

bool ScriptInterface::LoadScript(const Path& filename, const std::wstring& code) const
{
	Request rq(*this);
	// The code is compiled as a function body, never pasted into a function
	// expression: a file with stray closing braces must fail to compile
	// rather than run parts of itself in the global scope. The engine numbers
	// a function body from the line after the one given (its own header takes
	// that line), and strict mode is asked of the compiler, so the code's own
	// lines and columns are reported as they are in the file, as with the
	// "use strict" line 0 of the other loaders.
	const std::u16string source = Utf16FromWide(code);
	const std::string file = FileNameOf(filename);
	JS::CompileOptions options(rq.cx);
	options.setFileAndLine(file.c_str(), 0).setForceStrictMode();
	JS::SourceText<char16_t> sourceText;
	JS::RootedObjectVector envChain(rq.cx);
	if (!sourceText.init(rq.cx, source.data(), source.size(), JS::SourceOwnership::Borrowed))
	{
		ScriptReportPendingException(rq.cx);
		return false;
	}
	JS::RootedFunction func(rq.cx, JS::CompileFunction(rq.cx, envChain, options, nullptr, 0, nullptr, sourceText));
	if (!func)
	{
		ScriptReportPendingException(rq.cx);
		return false;
	}
	JS::RootedValue funcValue(rq.cx, JS::ObjectValue(*JS_GetFunctionObject(func)));
	JS::RootedValue rval(rq.cx);
	if (!JS::Call(rq.cx, JS::UndefinedHandleValue, funcValue, JS::HandleValueArray::empty(), &rval))
	{
		ScriptReportPendingException(rq.cx);
		return false;
	}
	return true;
}

bool ScriptInterface::LoadGlobalScript(const Path& filename, const std::wstring& code) const
{
	Request rq(*this);
	std::u16string source = STRICT_PREFIX;
	source += Utf16FromWide(code);
	const std::string file = FileNameOf(filename);
	JS::RootedValue rval(rq.cx);
	return Evaluate(rq.cx, source, file.c_str(), 0, &rval);
}

namespace
{
	// The bytes of a file of the VFS, or false with the loaders' messages.
	bool ReadVfsFile(const Path& path, std::string& content)
	{
		if (!VfsFileExists(path))
		{
			LOGERROR(L"File '%ls' does not exist", path.string().c_str());
			return false;
		}
		CVFSFile file;
		const KTRETURN ret = file.Load(g_VFS, path);
		if (ret != KTRETURN_OK)
		{
			LOGERROR(L"Failed to load file '%ls': %hs", path.string().c_str(), GetErrorString(ret));
			return false;
		}
		content = file.GetAsString();
		return true;
	}
}

bool ScriptInterface::LoadGlobalScriptFile(const Path& path) const
{
	std::string content;
	if (!ReadVfsFile(path, content))
		return false;
	Request rq(*this);
	std::u16string source = STRICT_PREFIX;
	source += Utf16FromUtf8(content.data(), content.size());
	const std::string file = FileNameOf(path);
	JS::RootedValue rval(rq.cx);
	return Evaluate(rq.cx, source, file.c_str(), 0, &rval);
}

CScriptValRooted ScriptInterface::ReadJSONFile(const Path& path) const
{
	std::string content;
	if (!ReadVfsFile(path, content))
		return CScriptValRooted();
	return ParseJSON(content);
}

//------------------------------------------------------------------------
// Properties

bool ScriptInterface::SetGlobal_(const char* name, JS::HandleValue value, bool replace) const
{
	Request rq(*this);
	JS::RootedObject glob(rq.cx, m->m_glob);
	if (!replace)
	{
		bool found;
		if (!JS_HasProperty(rq.cx, glob, name, &found))
			return false;
		if (found)
		{
			JS_ReportErrorUTF8(rq.cx, "SetGlobal \"%s\" called multiple times", name);
			return false;
		}
	}
	JS::RootedValue val(rq.cx, value);
	if (!WrapHere(rq.cx, &val))
		return false;
	// Not permanent: a non-configurable property can never be defined again, and
	// hot-loading a script must be able to replace the globals it registered.
	// Read-only still stops every script from assigning to them.
	return JS_DefineProperty(rq.cx, glob, name, val, JSPROP_ENUMERATE | JSPROP_READONLY);
}

bool ScriptInterface::SetProperty_(JS::HandleValue obj, const char* name, JS::HandleValue value, bool constant, bool enumerate) const
{
	Request rq(*this);
	JS::RootedObject object(rq.cx);
	if (!ObjectHere(rq.cx, obj, &object))
		return false;
	JS::RootedValue val(rq.cx, value);
	if (!WrapHere(rq.cx, &val))
		return false;
	return JS_DefineProperty(rq.cx, object, name, val, Attrs(constant, enumerate));
}

bool ScriptInterface::SetPropertyInt_(JS::HandleValue obj, int index, JS::HandleValue value, bool constant, bool enumerate) const
{
	Request rq(*this);
	JS::RootedObject object(rq.cx);
	if (!ObjectHere(rq.cx, obj, &object))
		return false;
	JS::RootedValue val(rq.cx, value);
	if (!WrapHere(rq.cx, &val))
		return false;
	if (index < 0)
		return JS_DefineProperty(rq.cx, object, std::to_string(index).c_str(), val, Attrs(constant, enumerate));
	return JS_DefineElement(rq.cx, object, (uint32_t)index, val, Attrs(constant, enumerate));
}

bool ScriptInterface::GetProperty_(JS::HandleValue obj, const char* name, JS::MutableHandleValue out) const
{
	Request rq(*this);
	JS::RootedObject object(rq.cx);
	if (!ObjectHere(rq.cx, obj, &object))
		return false;
	return JS_GetProperty(rq.cx, object, name, out);
}

bool ScriptInterface::GetPropertyInt_(JS::HandleValue obj, int index, JS::MutableHandleValue out) const
{
	Request rq(*this);
	JS::RootedObject object(rq.cx);
	if (!ObjectHere(rq.cx, obj, &object))
		return false;
	if (index < 0)
		return JS_GetProperty(rq.cx, object, std::to_string(index).c_str(), out);
	return JS_GetElement(rq.cx, object, (uint32_t)index, out);
}

bool ScriptInterface::GetProperty(JS::HandleValue obj, const char* name, JS::MutableHandleValue out) const
{
	return GetProperty_(obj, name, out);
}

bool ScriptInterface::GetPropertyInt(JS::HandleValue obj, int index, JS::MutableHandleValue out) const
{
	return GetPropertyInt_(obj, index, out);
}

bool ScriptInterface::HasProperty(JS::HandleValue obj, const char* name) const
{
	Request rq(*this);
	JS::RootedObject object(rq.cx);
	if (!ObjectHere(rq.cx, obj, &object))
		return false;
	bool found;
	if (!JS_HasProperty(rq.cx, object, name, &found))
	{
		JS_ClearPendingException(rq.cx);
		return false;
	}
	return found;
}

bool ScriptInterface::FreezeObject(JS::HandleValue obj, bool deep) const
{
	Request rq(*this);
	JS::RootedObject object(rq.cx);
	if (!ObjectHere(rq.cx, obj, &object))
		return false;
	return deep ? JS_DeepFreezeObject(rq.cx, object) : JS_FreezeObject(rq.cx, object);
}

bool ScriptInterface::SetPrototype(JS::HandleValue obj, JS::HandleValue proto) const
{
	Request rq(*this);
	JS::RootedObject object(rq.cx);
	JS::RootedObject prototype(rq.cx);
	if (!ObjectHere(rq.cx, obj, &object) || !ObjectHere(rq.cx, proto, &prototype))
		return false;
	return JS_SetPrototype(rq.cx, object, prototype);
}

bool ScriptInterface::EnumeratePropertyNamesWithPrefix(JS::HandleValue obj, const char* prefix, std::vector<std::string>& out) const
{
	Request rq(*this);
	JS::RootedObject object(rq.cx);
	if (!ObjectHere(rq.cx, obj, &object))
		return false;

	const std::u16string prefixUnits = UnitsFromBytes(prefix);
	// A handler overridden on a derived level must be found once, not once
	// per level (it would be called twice).
	std::set<std::string> seen;
	JS::Rooted<JS::IdVector> ids(rq.cx, JS::IdVector(rq.cx));
	while (object)
	{
		ids.clear();
		if (!JS_Enumerate(rq.cx, object, &ids))
			return false;
		for (size_t i = 0; i < ids.length(); ++i)
		{
			if (!ids[i].isString())
				continue;
			JS::RootedString str(rq.cx, ids[i].toString());
			const size_t length = JS_GetStringLength(str);
			if (length < prefixUnits.size())
				continue;
			std::u16string units(length, u'\0');
			if (!JS_CopyStringChars(rq.cx, mozilla::Range<char16_t>(units.data(), length), str))
				return false;
			if (units.compare(0, prefixUnits.size(), prefixUnits) != 0)
				continue;
			std::string name(length, '\0');
			for (size_t k = 0; k < length; ++k)
				name[k] = (char)(units[k] & 0xFF);
			if (seen.insert(name).second)
				out.push_back(name);
		}
		if (!JS_GetPrototype(rq.cx, object, &object))
			return false;
	}
	return true;
}

//------------------------------------------------------------------------
// Calls

namespace
{
	// Calls the method name of obj, looked up on the object; the realm of the
	// calling interface is the current one.
	bool CallMethod(JSContext* cx, JS::HandleValue obj, JS::HandleId name, const JS::HandleValueArray& argv, JS::MutableHandleValue ret)
	{
		if (obj.isNullOrUndefined())
			return false;
		// An object of this compartment is its own object value; anything
		// else is wrapped and converted as the engine does.
		JS::RootedObject object(cx);
		if (obj.isObject() && IsHere(cx, obj))
			object = &obj.toObject();
		else
		{
			JS::RootedValue objValue(cx, obj);
			if (!WrapHere(cx, &objValue))
				return false;
			if (!JS_ValueToObject(cx, objValue, &object) || !object)
				return false;
		}

		// One lookup gives the method; only an undefined result needs the second
		// one that tells a missing method (quietly false) from an undefined one
		// (an error of the call below).
		JS::RootedValue func(cx);
		if (!JS_GetPropertyById(cx, object, name, &func))
		{
			ScriptReportPendingException(cx);
			return false;
		}
		if (func.isUndefined())
		{
			bool found;
			if (!JS_HasPropertyById(cx, object, name, &found))
			{
				ScriptReportPendingException(cx);
				return false;
			}
			if (!found)
				return false;
		}

		// Arguments are copied only when one of them has to be wrapped into this
		// compartment; the usual call passes them as they are.
		bool needWrap = false;
		for (size_t i = 0; i < argv.length() && !needWrap; ++i)
			needWrap = argv[i].isGCThing() && !IsHere(cx, argv[i]);
		bool ok;
		if (!needWrap)
			ok = JS_CallFunctionValue(cx, object, func, argv, ret);
		else
		{
			JS::RootedValueVector args(cx);
			if (!args.resize(argv.length()))
				return false;
			for (size_t i = 0; i < argv.length(); ++i)
			{
				args[i].set(argv[i]);
				if (!WrapHere(cx, args[i]))
					return false;
			}
			ok = JS_CallFunctionValue(cx, object, func, args, ret);
		}
		if (!ok)
		{
			ScriptReportPendingException(cx);
			return false;
		}
		return true;
	}
}

bool ScriptInterface::GetPropertyKey(const char* name, JS::MutableHandleId out) const
{
	ScriptInterface_impl::SKeyCacheEntry& entry = m->m_KeyCache[((uintptr_t)name >> 3) % ScriptInterface_impl::KEY_CACHE_SIZE];
	if (entry.name == name && entry.id)
	{
		// The same pointer with the same text: names are nearly always
		// literals and short, so this beats a call of the string compare.
		const char* a = entry.text.c_str();
		const char* b = name;
		while (*a && *a == *b)
			++a, ++b;
		if (*a == *b)
		{
			out.set(entry.id->get());
			return true;
		}
	}
	return AtomizePropertyKey(name, out);
}

bool ScriptInterface::AtomizePropertyKey(const char* name, JS::MutableHandleId out) const
{
	ScriptInterface_impl::SKeyCacheEntry& entry = m->m_KeyCache[((uintptr_t)name >> 3) % ScriptInterface_impl::KEY_CACHE_SIZE];
	Request rq(*this);
	JS::RootedString atom(rq.cx, Atomize(rq.cx, name));
	if (!atom || !JS_StringToId(rq.cx, atom, out))
	{
		ScriptReportPendingException(rq.cx);
		return false;
	}
	if (!entry.id)
		entry.id = std::make_unique<JS::PersistentRootedId>(rq.cx);
	entry.id->set(out.get());
	entry.name = name;
	entry.text = name;
	return true;
}

bool ScriptInterface::CallFunction_(JS::HandleValue obj, const char* name, const JS::HandleValueArray& argv, JS::MutableHandleValue ret) const
{
	Request rq(*this);
	return CallFunctionIn_(rq, obj, name, argv, ret);
}

bool ScriptInterface::CallFunctionIn_(const Request& rq, JS::HandleValue obj, const char* name, const JS::HandleValueArray& argv, JS::MutableHandleValue ret) const
{
	ENSURE(&rq.m_ScriptInterface == this);
	if (obj.isNullOrUndefined())
		return false;
	// Atomized once for both the lookup and the call.
	JS::RootedId id(rq.cx);
	if (!GetPropertyKey(name, &id))
		return false;
	return CallMethod(rq.cx, obj, id, argv, ret);
}

bool ScriptInterface::CallFunction_(JS::HandleValue obj, JS::HandleId name, const JS::HandleValueArray& argv, JS::MutableHandleValue ret) const
{
	Request rq(*this);
	return CallMethod(rq.cx, obj, name, argv, ret);
}

bool ScriptInterface::CallFunctionVoid(JS::HandleValue obj, const char* name) const
{
	Request rq(*this);
	JS::RootedValue ret(rq.cx);
	return CallFunctionIn_(rq, obj, name, JS::HandleValueArray::empty(), &ret);
}

bool ScriptInterface::CallConstructor(JS::HandleValue ctor, JS::HandleValue arg, JS::MutableHandleValue out) const
{
	Request rq(*this);
	if (!ctor.isObject())
	{
		LOGERROR(L"CallConstructor: ctor is not an object");
		out.setUndefined();
		return false;
	}
	JS::RootedValue ctorValue(rq.cx, ctor);
	JS::RootedValueArray<1> argv(rq.cx);
	argv[0].set(arg);
	if (!WrapHere(rq.cx, &ctorValue) || !WrapHere(rq.cx, argv[0]))
	{
		out.setNull();
		return false;
	}
	JS::RootedObject obj(rq.cx);
	if (!JS::Construct(rq.cx, ctorValue, argv, &obj))
	{
		ScriptReportPendingException(rq.cx);
		out.setNull();
		return false;
	}
	out.setObject(*obj);
	return true;
}

void ScriptInterface::NewObjectFromConstructor(JS::HandleValue ctor, JS::MutableHandleValue out) const
{
	Request rq(*this);
	out.setUndefined();
	JS::RootedObject ctorObj(rq.cx);
	JS::RootedValue protoVal(rq.cx);
	if (!ObjectHere(rq.cx, ctor, &ctorObj) || !JS_GetProperty(rq.cx, ctorObj, "prototype", &protoVal))
	{
		JS_ClearPendingException(rq.cx);
		LOGERROR(L"NewObjectFromConstructor: can't get prototype");
		return;
	}
	if (!protoVal.isObject())
	{
		LOGERROR(L"NewObjectFromConstructor: prototype is not an object");
		return;
	}
	JS::RootedObject proto(rq.cx, &protoVal.toObject());
	JS::RootedObject obj(rq.cx, JS_NewObjectWithGivenProto(rq.cx, nullptr, proto));
	if (!obj)
	{
		JS_ClearPendingException(rq.cx);
		LOGERROR(L"NewObjectFromConstructor: object creation failed");
		return;
	}
	out.setObject(*obj);
}

//------------------------------------------------------------------------
// Other operations

void ScriptInterface::ReportError(const char* msg) const
{
	// Inside a script call (a realm is current) the error is that call's:
	// a request of its own would, as the outermost one when the caller held
	// none (the GUI calls its handlers on the bare context), report and clear
	// it on the way out, and the script would go on as if nothing failed.
	if (JS::GetCurrentRealmOrNull(m->m_cx))
	{
		JS_ReportErrorUTF8(m->m_cx, "%s", msg);
		return;
	}
	Request rq(*this);
	JS_ReportErrorUTF8(rq.cx, "%s", msg);
}

std::wstring ScriptInterface::ToString(JS::HandleValue value, bool pretty) const
{
	if (value.isUndefined())
		return L"(void 0)";

	Request rq(*this);
	JS::RootedValue val(rq.cx, value);
	if (!WrapHere(rq.cx, &val))
	{
		JS_ClearPendingException(rq.cx);
		return L"(error)";
	}
	// Functions and symbols have no JSON text (the engine would write
	// "null"); cycles fail it. All quietly fall back to their source text.
	if (pretty && !val.isSymbol() && !(val.isObject() && JS::IsCallable(&val.toObject())))
	{
		JS::AutoSuppressWarningReporter noWarnings(rq.cx);
		bool ok;
		std::wstring text = StringifyJSONWide(rq.cx, val, true, ok);
		if (ok && !text.empty())
			return text;
		JS_ClearPendingException(rq.cx);
	}
	JS::RootedString source(rq.cx, JS_ValueToSource(rq.cx, val));
	if (!source)
	{
		JS_ClearPendingException(rq.cx);
		return L"(error)";
	}
	return WideOfString(rq.cx, source);
}

void ScriptInterface::MaybeGC() const
{
	Request rq(*this);
	JS_MaybeGC(rq.cx);
}

void ScriptInterface::ReplaceNondeterministicFunctions(boost::random::rand48& rng) const
{
	Request rq(*this);
	JS::RootedObject glob(rq.cx, m->m_glob);
	JS::RootedValue math(rq.cx);
	if (!JS_GetProperty(rq.cx, glob, "Math", &math) || !math.isObject())
	{
		JS_ClearPendingException(rq.cx);
		LOGERROR(L"ReplaceNondeterministicFunctions: failed to get Math");
		return;
	}
	JS::RootedObject mathObj(rq.cx, &math.toObject());
	JSFunction* random = js::DefineFunctionWithReserved(rq.cx, mathObj, "random", Math_random, 0, ATTRS_FIXED);
	if (!random)
	{
		JS_ClearPendingException(rq.cx);
		LOGERROR(L"ReplaceNondeterministicFunctions: failed to replace Math.random");
		return;
	}
	js::SetFunctionNativeReserved(JS_GetFunctionObject(random), 0, JS::PrivateValue(&rng));
}

//------------------------------------------------------------------------
// Helpers of the native wrappers

void ScriptInterfaceDetail::ReportNativeException(JSContext* cx)
{
	try
	{
		throw;
	}
	catch (const std::exception& e)
	{
		const std::string what = Utf8FromWide(WideFromUtf8(e.what()));
		JS_ReportErrorUTF8(cx, "C++ exception in native function: %s", what.c_str());
	}
	catch (...)
	{
		JS_ReportErrorASCII(cx, "C++ exception in native function: (unknown exception)");
	}
}

void* ScriptInterfaceDetail::GetMethodObject(JSContext* cx, const JS::CallArgs& args, const JSClass* cls, bool& failed)
{
	failed = true;
	JS::RootedObject thisObj(cx);
	if (!args.computeThis(cx, &thisObj))
		return nullptr;
	if (JS::GetClass(thisObj) != cls)
		return nullptr;
	void* object = ScriptInterface::GetPrivate(cx, thisObj);
	if (!object)
	{
		JS_ReportErrorASCII(cx, "Method called on a destroyed native object");
		return nullptr;
	}
	failed = false;
	return object;
}

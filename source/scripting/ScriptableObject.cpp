/*
 * Does the engine-facing work that the CJSObject templates delegate. DefineClass registers a proxy
 * class with its methods, and CreateObject then makes script objects of that class with the native
 * as their proxy target. GetMethodThis goes the other way, from a call's `this` back to the
 * native. Natives that own their script object are kept in one process-wide set, which ReleaseAll
 * empties through their own ReleaseScriptObject.
 */
#include "scripting/ScriptableObject.h"

#include <set>

#include "scripting/ScriptingInternal.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	// A value a script stored on a bound object: traced through the script
	// object, so it lives exactly as long as the object can still reach it.
	class CJSValProperty : public IJSProperty
	{
	public:
		explicit CJSValProperty(JS::HandleValue value) : m_Data(value) {}

		void Get(JSContext*, IJSObject*, JS::MutableHandleValue vp) override
		{
			vp.set(m_Data);
		}

		void Set(JSContext*, IJSObject*, JS::HandleValue value) override
		{
			m_Data = value;
		}

		void Trace(JSTracer* trc) override
		{
			JS::TraceEdge(trc, &m_Data, "ScriptableObjectProperty");
		}

	private:
		// Lives on the C++ heap, where the collector finds it only through Trace; Heap supplies
		// the write barriers, and tracing updates the value if its object moves.
		JS::Heap<JS::Value> m_Data;
	};

	std::set<IJSObject*>& Tracked()
	{
		static std::set<IJSObject*> tracked;
		return tracked;
	}
}

void ClearPendingConversionError(JSContext* cx)
{
	JS_ClearPendingException(cx);
}

IJSProperty* ScriptableObjectDetail::NewValProperty(JS::HandleValue value)
{
	return new CJSValProperty(value);
}

const JSClass* ScriptableObjectDetail::DefineClass(const char* name, JSNative constructor, uintN minArgs, const std::vector<SMethodSpec>& methods)
{
	const JSClass* cls = NewScriptProxyClass(name);
	std::vector<JSFunctionSpec> specs;
	for (const SMethodSpec& method : methods)
		specs.push_back(JS_FN(method.name, method.native, (uint16_t)method.nargs, (uint16_t)method.flags));
	// The engine is given no count, so this terminator ends the array.
	specs.push_back(JS_FS_END);
	ScriptingHost::GetSingleton().DefineCustomObjectType(cls, constructor, minArgs, nullptr, specs.data(), nullptr, nullptr);
	return cls;
}

JSObject* ScriptableObjectDetail::CreateObject(const JSClass* cls, IJSObject* native)
{
	if (!ScriptingHost::IsInitialised())
	{
		debug_warn(L"CJSObject::CreateScriptObject: no scripting host");
		return nullptr;
	}
	ScriptingHost& host = ScriptingHost::GetSingleton();
	ScriptInterface::Request rq(host.GetScriptInterface());
	// Rooted because creating the proxy can trigger a collection.
	JS::RootedObject proto(rq.cx, host.GetCustomObjectPrototype(cls));
	JSObject* obj = NewScriptProxy(rq.cx, cls, proto, native);
	if (!obj)
		ScriptingReportPending(rq.cx);
	return obj;
}

void ScriptableObjectDetail::Track(IJSObject* native)
{
	Tracked().insert(native);
}

void ScriptableObjectDetail::Untrack(IJSObject* native)
{
	// Erasing an absent entry does nothing, so script-owned natives, which are never tracked, may
	// call this too.
	Tracked().erase(native);
}

void ScriptableObjectDetail::ReleaseAll()
{
	// Iterates over a copy: ReleaseScriptObject calls Untrack, which would erase the current
	// element from the live set and invalidate the iterator.
	const std::set<IJSObject*> natives = Tracked();
	for (IJSObject* native : natives)
		native->ReleaseScriptObject();
	Tracked().clear();
}

ScriptableObjectDetail::CRoot::CRoot() : m_Root(nullptr)
{
}

ScriptableObjectDetail::CRoot::~CRoot()
{
	Clear();
}

void ScriptableObjectDetail::CRoot::Set(JSObject* obj)
{
	// Frees any earlier root, which would otherwise leak and keep its object alive.
	Clear();
	m_Root = new JS::PersistentRootedObject(ScriptingHost::GetSingleton().GetScriptInterface().GetScriptRuntime()->GetContext(), obj);
}

void ScriptableObjectDetail::CRoot::Clear()
{
	delete static_cast<JS::PersistentRootedObject*>(m_Root);
	m_Root = nullptr;
}

IJSObject* ScriptableObjectDetail::GetMethodThis(JSContext* cx, unsigned argc, JS::Value* vp, const JSClass* cls)
{
	if (!cls)
		return nullptr;
	JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
	JS::RootedObject thisObj(cx);
	if (!args.computeThis(cx, &thisObj))
		return nullptr;
	// The downcast relies on CreateObject having stored an IJSObject as the target; a detached
	// object gives null.
	return static_cast<IJSObject*>(GetScriptProxyTarget(thisObj, cls));
}

void ScriptableObjectDetail::SetResult(JS::Value* vp, JS::HandleValue value)
{
	// On entry vp[0] holds the callee, vp[1] `this` and vp[2] onwards the arguments; the engine
	// reads the result from vp[0].
	vp[0] = value;
}

void ScriptableObjectDetail::TraceTable(JSTracer* trc, std::unordered_map<CStrW, IJSProperty*>& table)
{
	for (std::unordered_map<CStrW, IJSProperty*>::value_type& entry : table)
		entry.second->Trace(trc);
}

/*
 * Script object templates of the older layer: a native class T bound to one
 * script class of the GUI context.
 *
 *   class CMyThing : public CJSObject<CMyThing, false> { ... };
 *
 * Every property read or write of T's script object goes to native accessors,
 * looked up by name in this order: the class-wide accessors (a data member or
 * a getter/setter pair of member functions, shared by every instance), the
 * instance's own accessors (bound to one variable), then the values scripts
 * assigned themselves. Writing a name that has no accessor stores the value as
 * a new script-added property, which later reads and writes find (and which
 * keeps its value alive as long as the script object lives). A name that has
 * no accessor reads from the prototype (methods) or as undefined.
 *
 * Accessors convert with the older layer's conversions (JSConversions.h). A
 * value that does not convert leaves the native value unchanged and reports
 * nothing; writing a read-only accessor does nothing and does not fail.
 *
 * Ownership: an instance starts engine-owned: its script object, made on
 * first request (CreateScriptObject / GetScript), stays alive as long as the
 * native object wants it and is released when the native shuts down. A class
 * whose script constructor makes natives clears the flag (SetEngineOwned
 * (false)) before making the script object: the collector then owns the
 * native and deletes it with the script object.
 *
 * Methods: T fills m_Methods (name, CNativeFunction<T, ReadOnly, R,
 * &T::Method>::JSFunction, argument count, flags) before ScriptingInit. A
 * method runs only with `this` an object of T's class (else it fails without
 * a message); its result (bool or CStr8) becomes the call's value. A C++
 * exception escaping an accessor or a method becomes a script error.
 *
 * Main thread only, in the scripting host's context.
 */

#ifndef INCLUDED_SCRIPTABLEOBJECT
#define INCLUDED_SCRIPTABLEOBJECT

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include <js/RootingAPI.h>
#include <js/Value.h>

#include "kt/CStr.h"
#include "lib/debug.h"
#include "scripting/JSConversions.h"
#include "scripting/ScriptProxy.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptInterface.h"

class IJSObject;

// One accessor of a bound object.
class IJSProperty
{
public:
	virtual ~IJSProperty() {}
	virtual void Get(JSContext* cx, IJSObject* owner, JS::MutableHandleValue vp) = 0;
	virtual void Set(JSContext* cx, IJSObject* owner, JS::HandleValue value) = 0;
	// Script values the accessor holds (script-added values only).
	virtual void Trace(JSTracer*) {}
};

// The part of a bound object that its script object talks to.
class IJSObject : public IScriptProxyTarget
{
public:
	// The accessor of that name (class-wide, instance, script-added), or null.
	virtual IJSProperty* HasProperty(const CStrW& name) = 0;
	// *vp = the accessor's value; left as it is without an accessor. True.
	virtual bool GetProperty(JSContext* cx, const CStrW& name, JS::MutableHandleValue vp) = 0;
	// The accessor's Set, or a new script-added value for an unknown name.
	virtual void SetProperty(JSContext* cx, const CStrW& name, JS::HandleValue value) = 0;
	// Stores a new script-added value; a known name is the failed check
	// "!HasProperty( PropertyName )".
	virtual void AddProperty(const CStrW& name, JS::HandleValue value) = 0;

	// The script object, made on first use (null if it cannot be made).
	virtual JSObject* GetScript() = 0;
	// Forgets the script object (see CJSObject::ReleaseScriptObject).
	virtual void ReleaseScriptObject() = 0;

	virtual ~IJSObject() {}
};

//------------------------------------------------------------------------
// Helpers of the templates (ScriptableObject.cpp)

namespace ScriptableObjectDetail
{
	struct SMethodSpec
	{
		const char* name;
		JSNative native;
		unsigned nargs;
		unsigned flags;
	};

	// A new accessor holding one script-added value.
	IJSProperty* NewValProperty(JS::HandleValue value);

	// Registers the class name with the host: a proxy class record with the
	// methods on its prototype. Throws as DefineCustomObjectType.
	const JSClass* DefineClass(const char* name, JSNative constructor, uintN minArgs, const std::vector<SMethodSpec>& methods);

	// A new script object of cls served by native; null on failure.
	JSObject* CreateObject(const JSClass* cls, IJSObject* native);

	// Bookkeeping of the engine-owned natives that hold a script object, so
	// that the host can release them all before it goes.
	void Track(IJSObject* native);
	void Untrack(IJSObject* native);

	// The root that keeps an engine-owned script object alive.
	class CRoot
	{
	public:
		CRoot();
		~CRoot();
		void Set(JSObject* obj);
		void Clear();
		CRoot(const CRoot&) = delete;
		CRoot& operator=(const CRoot&) = delete;

	private:
		void* m_Root;
	};

	// The native behind `this` of a method call, if `this` is of class cls;
	// null (nothing reported) otherwise.
	IJSObject* GetMethodThis(JSContext* cx, unsigned argc, JS::Value* vp, const JSClass* cls);

	// The call's value.
	void SetResult(JS::Value* vp, JS::HandleValue value);

	void TraceTable(JSTracer* trc, std::unordered_map<CStrW, IJSProperty*>& table);
}

// Accessor conversion failures are silent: whatever the engine raised while
// converting is dropped.
void ClearPendingConversionError(JSContext* cx);

//------------------------------------------------------------------------
// Accessors

template<typename T, bool ReadOnly>
class CJSObject;

// A data member of the owner's class.
template<typename TC, typename T, bool ReadOnly>
class CJSProperty : public IJSProperty
{
public:
	explicit CJSProperty(T TC::*member) : m_Member(member) {}

	void Get(JSContext*, IJSObject* owner, JS::MutableHandleValue vp) override
	{
		vp.set(ToJSVal<T>(static_cast<TC*>(owner)->*m_Member));
	}

	void Set(JSContext* cx, IJSObject* owner, JS::HandleValue value) override
	{
		if (ReadOnly)
			return;
		T converted;
		if (ToPrimitive<T>(cx, value, converted))
			static_cast<TC*>(owner)->*m_Member = converted;
		else
			ClearPendingConversionError(cx);
	}

private:
	T TC::*m_Member;
};

// One variable of one instance.
template<typename T, bool ReadOnly>
class CJSNonsharedProperty : public IJSProperty
{
public:
	explicit CJSNonsharedProperty(T* variable) : m_Data(variable) {}

	void Get(JSContext*, IJSObject*, JS::MutableHandleValue vp) override
	{
		vp.set(ToJSVal<T>(*m_Data));
	}

	void Set(JSContext* cx, IJSObject*, JS::HandleValue value) override
	{
		if (ReadOnly)
			return;
		T converted;
		if (ToPrimitive<T>(cx, value, converted))
			*m_Data = converted;
		else
			ClearPendingConversionError(cx);
	}

private:
	T* m_Data;
};

// A getter (required) and a setter (optional) member function of the owner.
template<typename TC>
class CJSFunctionProperty : public IJSProperty
{
public:
	typedef JS::Value (TC::*GetFn)(JSContext* cx);
	typedef void (TC::*SetFn)(JSContext* cx, JS::HandleValue value);

	CJSFunctionProperty(GetFn getter, SetFn setter) : m_Getter(getter), m_Setter(setter)
	{
		ENSURE(m_Getter);
	}

	void Get(JSContext* cx, IJSObject* owner, JS::MutableHandleValue vp) override
	{
		if (m_Getter)
			vp.set((static_cast<TC*>(owner)->*m_Getter)(cx));
	}

	void Set(JSContext* cx, IJSObject* owner, JS::HandleValue value) override
	{
		if (m_Setter)
			(static_cast<TC*>(owner)->*m_Setter)(cx, value);
	}

private:
	GetFn m_Getter;
	SetFn m_Setter;
};

//------------------------------------------------------------------------
// The bound object

template<typename T, bool ReadOnly = false>
class CJSObject : public IJSObject
{
public:
	typedef std::unordered_map<CStrW, IJSProperty*> PropertyTable;
	typedef ScriptableObjectDetail::SMethodSpec MethodSpec;

	// Class-wide accessors, methods and the class record (null until
	// ScriptingInit).
	static inline PropertyTable m_NativeProperties = PropertyTable(11);
	static inline std::vector<MethodSpec> m_Methods;
	static inline const JSClass* JSI_class = nullptr;

	CJSObject() : m_InstanceProperties(11), m_ScriptProperties(11), m_JSObject(nullptr), m_EngineOwned(true) {}

	~CJSObject() override
	{
		Shutdown();
	}

	CJSObject(const CJSObject&) = delete;
	CJSObject& operator=(const CJSObject&) = delete;

	//--------------------------------------------------------------------
	// Class-wide set-up (before ScriptingInit)

	template<typename TM>
	static void AddProperty(const CStrW& name, TM T::*member, bool readOnly = false)
	{
		IJSProperty* prop;
		if (readOnly)
			prop = new CJSProperty<T, TM, true>(member);
		else
			prop = new CJSProperty<T, TM, false>(member);
		Replace(m_NativeProperties, name, prop);
	}

	static void AddProperty(const CStrW& name, typename CJSFunctionProperty<T>::GetFn getter,
		typename CJSFunctionProperty<T>::SetFn setter = nullptr)
	{
		Replace(m_NativeProperties, name, new CJSFunctionProperty<T>(getter, setter));
	}

	// Registers the class (methods from m_Methods, no properties of its own:
	// every name goes through the accessors) with the scripting host, and
	// ScriptingShutdown to run at process exit.
	static void ScriptingInit(const char* className, JSNative constructor = nullptr, uintN minArgs = 0)
	{
		JSI_class = ScriptableObjectDetail::DefineClass(className, constructor, minArgs, m_Methods);
		static bool registered = false;
		if (!registered)
		{
			registered = true;
			atexit(ScriptingShutdown);
		}
	}

	static void ScriptingShutdown()
	{
		for (typename PropertyTable::value_type& entry : m_NativeProperties)
			delete entry.second;
		m_NativeProperties.clear();
	}

	//--------------------------------------------------------------------
	// Per instance

	// Only before the script object exists.
	void SetEngineOwned(bool engineOwned)
	{
		ENSURE(!m_JSObject);
		m_EngineOwned = engineOwned;
	}
	bool IsEngineOwned() const { return m_EngineOwned; }

	template<typename TV>
	void AddLocalProperty(const CStrW& name, TV* variable, bool readOnly = false)
	{
		IJSProperty* prop;
		if (readOnly)
			prop = new CJSNonsharedProperty<TV, true>(variable);
		else
			prop = new CJSNonsharedProperty<TV, false>(variable);
		Replace(m_InstanceProperties, name, prop);
	}

	// Makes the script object once (the class must be registered).
	void CreateScriptObject()
	{
		if (m_JSObject)
			return;
		if (!JSI_class)
		{
			debug_warn(L"CJSObject::CreateScriptObject: class not registered");
			return;
		}
		m_JSObject = ScriptableObjectDetail::CreateObject(JSI_class, this);
		if (!m_JSObject)
			return;
		if (m_EngineOwned)
		{
			m_Root.Set(m_JSObject);
			ScriptableObjectDetail::Track(this);
		}
	}

	JSObject* GetScript() override
	{
		CreateScriptObject();
		// The script's own object is held here weakly: while a collection is
		// marking, handing it out must mark it.
		if (m_JSObject && !m_EngineOwned)
			JS::ExposeObjectToActiveJS(m_JSObject);
		return m_JSObject;
	}

	// Detaches the script object (which then serves nothing), unroots it,
	// forgets it and drops the values scripts stored on it.
	void ReleaseScriptObject() override
	{
		DeleteAll(m_ScriptProperties);
		if (!m_JSObject)
			return;
		ClearScriptProxyTarget(m_JSObject);
		m_Root.Clear();
		m_JSObject = nullptr;
		ScriptableObjectDetail::Untrack(this);
	}

	// Drops the script-added values, the script object and the instance's own
	// accessors.
	void Shutdown()
	{
		DeleteAll(m_ScriptProperties);
		ReleaseScriptObject();
		DeleteAll(m_InstanceProperties);
	}

	IJSProperty* HasProperty(const CStrW& name) override
	{
		typename PropertyTable::iterator it = m_NativeProperties.find(name);
		if (it != m_NativeProperties.end())
			return it->second;
		it = m_InstanceProperties.find(name);
		if (it != m_InstanceProperties.end())
			return it->second;
		it = m_ScriptProperties.find(name);
		if (it != m_ScriptProperties.end())
			return it->second;
		return nullptr;
	}

	bool GetProperty(JSContext* cx, const CStrW& name, JS::MutableHandleValue vp) override
	{
		if (IJSProperty* prop = HasProperty(name))
			prop->Get(cx, this, vp);
		return true;
	}

	void SetProperty(JSContext* cx, const CStrW& name, JS::HandleValue value) override
	{
		if (IJSProperty* prop = HasProperty(name))
			prop->Set(cx, this, value);
		else
			AddProperty(name, value);
	}

	void AddProperty(const CStrW& name, JS::HandleValue value) override
	{
		if (HasProperty(name))
		{
			debug_warn(L"!HasProperty( PropertyName )");
			return;
		}
		m_ScriptProperties[name] = ScriptableObjectDetail::NewValProperty(value);
	}

	//--------------------------------------------------------------------
	// The script object's side (IScriptProxyTarget)

	bool ProxyHas(JSContext*, const std::wstring& name) override
	{
		return HasProperty(name) != nullptr;
	}

	bool ProxyGet(JSContext* cx, const std::wstring& name, JS::MutableHandleValue vp, bool& found) override
	{
		IJSProperty* prop = HasProperty(name);
		found = prop != nullptr;
		if (found)
			prop->Get(cx, this, vp);
		return true;
	}

	bool ProxySet(JSContext* cx, const std::wstring& name, JS::HandleValue value) override
	{
		SetProperty(cx, name, value);
		return true;
	}

	void ProxyOwnKeys(std::vector<std::wstring>& names) override
	{
		for (const typename PropertyTable::value_type& entry : m_ScriptProperties)
			names.push_back(entry.first);
	}

	void ProxyTrace(JSTracer* trc) override
	{
		ScriptableObjectDetail::TraceTable(trc, m_ScriptProperties);
	}

	void ProxyMoved(JSObject* obj) override
	{
		m_JSObject = obj;
	}

	void ProxyFinalized() override
	{
		// The object is going: nothing may touch it any more.
		m_JSObject = nullptr;
		m_Root.Clear();
		ScriptableObjectDetail::Untrack(this);
		if (!m_EngineOwned)
			delete this;
	}

protected:
	PropertyTable m_InstanceProperties;
	PropertyTable m_ScriptProperties;
	JSObject* m_JSObject;
	bool m_EngineOwned;

private:
	static void Replace(PropertyTable& table, const CStrW& name, IJSProperty* prop)
	{
		typename PropertyTable::iterator it = table.find(name);
		if (it != table.end())
		{
			delete it->second;
			it->second = prop;
		}
		else
			table[name] = prop;
	}

	static void DeleteAll(PropertyTable& table)
	{
		for (typename PropertyTable::value_type& entry : table)
			delete entry.second;
		table.clear();
	}

	ScriptableObjectDetail::CRoot m_Root;
};

// The method wrapper: fn is R (T::*)(JSContext* cx, uintN argc, JS::Value* argv)
// with R bool or CStr8.
template<typename T, bool ReadOnly, typename R, R (T::*fn)(JSContext*, uintN, JS::Value*)>
class CNativeFunction
{
public:
	static bool JSFunction(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		try
		{
			IJSObject* native = ScriptableObjectDetail::GetMethodThis(cx, argc, vp, CJSObject<T, ReadOnly>::JSI_class);
			if (!native)
				return false;
			R result = (static_cast<T*>(native)->*fn)(cx, argc, vp + 2);
			// An exception the engine raised inside (a throwing valueOf) is
			// the script's own: it propagates.
			if (ScriptInterface::IsExceptionPending(cx))
				return false;
			JS::Rooted<JS::Value> value(cx, ToJSVal<R>(result));
			ScriptableObjectDetail::SetResult(vp, value);
			return true;
		}
		catch (...)
		{
			return ScriptingReportNativeException(cx);
		}
	}
};

#endif // INCLUDED_SCRIPTABLEOBJECT

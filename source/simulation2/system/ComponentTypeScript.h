#ifndef INCLUDED_COMPONENTTYPESCRIPT
#define INCLUDED_COMPONENTTYPESCRIPT

// CComponentTypeScript: the native side of one component written in script.
//
// A script component type is a constructor function registered with
// Engine.RegisterComponentType; each of its components is one object made by
// that constructor, hosted by a native component of the script wrapper type
// of its interface (DEFAULT_SCRIPT_WRAPPER below), which owns one of these
// and forwards the engine's calls to the object:
// - Init sets the object's read-only, non-enumerable properties "entity" (the
//   entity id) and "template" (the frozen template node), then calls its
//   "Init" if it has one;
// - Deinit calls "Deinit" if it has one;
// - messages go to "On<name>" / "OnGlobal<name>" with the message's cached
//   script object; a failing handler is logged the first time it fails
//   (each of its later failures only clears its exception), the dispatch
//   goes on;
// - the state is the result of "Serialize" when the object has one (nothing
//   at all when its "Serialize" is null), else the object itself; loading
//   hands it to "Deserialize" or appends it onto the new object;
// - interface operations are forwarded by name with Call / CallVoid.
//
// For the sources of script wrappers only: it brings the script engine's
// interface.

#include <vector>

#include "kt/CLogger.h"
#include "lib/types.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptVal.h"
#include "simulation2/scripting/EngineScriptConversions.h"
#include "simulation2/system/Component.h"

class CMessage;
class CParamNode;
class IDeserializer;
class ISerializer;

// The result that Call gives when the script call or the conversion of its
// result fails: a value-initialised R. Types whose callers need another
// fallback specialise this.
template<typename R>
struct ScriptCallDefault
{
	static R Get() { return R(); }
};

class CComponentTypeScript
{
	NONCOPYABLE(CComponentTypeScript);
public:
	// Roots the instance and notes how it wants its state stored (whether it
	// has "Serialize", "Deserialize", and whether "Serialize" is null).
	CComponentTypeScript(ScriptInterface& scriptInterface, JS::HandleValue instance);

	// The script object; valid while this lives.
	JS::HandleValue GetInstance() const { return m_Instance.get(); }

	void Init(const CParamNode& paramNode, entity_id_t ent);
	void Deinit();
	void HandleMessage(const CMessage& msg, bool global);
	void Serialize(ISerializer& serialize);
	void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize, entity_id_t ent);

	// Calls the object's method funcname with the arguments converted in order
	// and gives its result converted to R. A missing method, an exception or
	// an unconvertible result logs "Error calling component script function
	// <funcname>" and gives ScriptCallDefault<R>.
	template<typename R, typename... Ts>
	R Call(const char* funcname, const Ts&... args) const
	{
		R ret = ScriptCallDefault<R>::Get();
		if (m_ScriptInterface.CallFunction(m_Instance.get(), funcname, args..., ret))
			return ret;
		LOGERROR(L"Error calling component script function %hs", funcname);
		return ScriptCallDefault<R>::Get();
	}

	// The same without a result.
	template<typename... Ts>
	void CallVoid(const char* funcname, const Ts&... args) const
	{
		if (!m_ScriptInterface.CallFunctionVoid(m_Instance.get(), funcname, args...))
			LOGERROR(L"Error calling component script function %hs", funcname);
	}

private:
	// Sets "entity" and "template" (Init, and again after loading).
	void SetEntityAndTemplate(const CParamNode& paramNode, entity_id_t ent);

	// The instance rooted inside this object rather than through a shared
	// root of its own: every message to the component reads it, and the
	// extra pointer to follow was a cache miss per handler call.
	struct SInstance
	{
		JS::PersistentRootedValue value;
		JS::HandleValue get() const { return value; }
	};

	ScriptInterface& m_ScriptInterface;
	SInstance m_Instance;
	bool m_HasCustomSerialize;
	bool m_HasCustomDeserialize;
	bool m_HasNullSerialize;
	entity_id_t m_Entity = INVALID_ENTITY;
	// The message types (times two, plus one for the global handler) whose
	// handler has failed and been reported.
	std::vector<int> m_FailedHandlers;
};

// The body of a script wrapper type CCmp<cname> (a class deriving from its
// interface): allocation from the script object, the schema, and the
// forwarding of the IComponent operations to its CComponentTypeScript
// m_Script. The interface's own operations are then written with
// m_Script.Call / m_Script.CallVoid, one script method of the same name each.
#define DEFAULT_SCRIPT_WRAPPER(cname) \
	static void ClassInit(CComponentManager&) {} \
	static IComponent* Allocate(ScriptInterface& scriptInterface, JS::HandleValue instance) \
	{ \
		return new CCmp##cname(scriptInterface, instance); \
	} \
	static void Deallocate(IComponent* cmp) { delete static_cast<CCmp##cname*>(cmp); } \
	CCmp##cname(ScriptInterface& scriptInterface, JS::HandleValue instance) : m_Script(scriptInterface, instance) {} \
	static std::string GetSchema() { return "<a:component type='script-wrapper'/><empty/>"; } \
	void Init(const CParamNode& paramNode) override { m_Script.Init(paramNode, GetEntityId()); } \
	void Deinit() override { m_Script.Deinit(); } \
	void HandleMessage(const CMessage& msg, bool global) override { m_Script.HandleMessage(msg, global); } \
	void Serialize(ISerializer& serialize) override { m_Script.Serialize(serialize); } \
	void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize) override \
	{ \
		m_Script.Deserialize(paramNode, deserialize, GetEntityId()); \
	} \
	JS::HandleValue GetJSInstance() const override { return m_Script.GetInstance(); } \
private: \
	CComponentTypeScript m_Script; \
public:

#endif

/*
 * Fills a message's script-side caches on demand. They are mutable members, so const delivery code
 * can use them. The script object is converted by the first call and handed back by later ones,
 * while the handler keys belong to one context and are made separately for each of the two names.
 */
#include "simulation2/system/Message.h"

#include "scriptinterface/ScriptEngine.h"

// Keys of one runtime: a message delivered on another thread's interface
// names its handlers anew.
struct CMessage::SHandlerKeys
{
	explicit SHandlerKeys(JSContext* cx) : cx(cx), keys{JS::PersistentRootedId(cx), JS::PersistentRootedId(cx)}, made{false, false} {}

	JSContext* cx;
	JS::PersistentRootedId keys[2];
	bool made[2];
};

CMessage::~CMessage()
{
}

JS::HandleValue CMessage::ToJSValCached(ScriptInterface& scriptInterface) const
{
	if (m_Cached.uninitialised())
	{
		ScriptInterface::Request rq(scriptInterface);
		JS::RootedValue value(rq.cx);
		ToJSVal(scriptInterface, &value);
		m_Cached = CScriptValRooted(rq.cx, value);
	}
	return m_Cached.get();
}

bool CMessage::GetScriptHandlerKey(ScriptInterface& scriptInterface, bool global, JS::MutableHandleId out) const
{
	// Every delivery after the first ends here: no realm to enter.
	JSContext* cx = scriptInterface.GetScriptRuntime()->GetContext();
	if (m_HandlerKeys && m_HandlerKeys->cx == cx && m_HandlerKeys->made[global])
	{
		out.set(m_HandlerKeys->keys[global]);
		return true;
	}

	ScriptInterface::Request rq(scriptInterface);
	if (!m_HandlerKeys || m_HandlerKeys->cx != cx)
		m_HandlerKeys = std::make_shared<SHandlerKeys>(cx);
	SHandlerKeys& cache = *m_HandlerKeys;
	if (!scriptInterface.GetPropertyKey(global ? GetScriptGlobalHandlerName() : GetScriptHandlerName(), out))
		return false;
	cache.keys[global].set(out);
	// Set only once the key exists: after a failed lookup the slot stays unmade and the next call
	// tries again.
	cache.made[global] = true;
	return true;
}

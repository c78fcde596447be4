#ifndef INCLUDED_SIM_MESSAGE
#define INCLUDED_SIM_MESSAGE

// CMessage: the base of every simulation message (MessageTypes.h has the
// native classes, ComponentManager.h the one for message types that scripts
// register).
//
// A message is a plain value made by its sender and passed by const reference
// to every receiver in turn (see CComponentManager::PostMessage). Script
// components receive it as a script object: "On<name>" for messages to their
// own entity, "OnGlobal<name>" for those of global subscriptions.

#include "scriptinterface/ScriptInterface.h"
#include "scriptinterface/ScriptVal.h"

class CMessage
{
public:
	CMessage() {}
	// A copy starts without the cached script form: the copy may change and
	// then be converted on its own.
	CMessage(const CMessage&) : m_Cached(), m_HandlerKeys() {}
	CMessage& operator=(const CMessage&)
	{
		m_Cached = CScriptValRooted();
		m_HandlerKeys.reset();
		return *this;
	}
	virtual ~CMessage();

	// The message type id (MT_* or a script-registered id).
	virtual int GetType() const = 0;
	// "On" + the type name: the handler for messages to the own entity.
	virtual const char* GetScriptHandlerName() const = 0;
	// "OnGlobal" + the type name: the handler for global subscriptions.
	virtual const char* GetScriptGlobalHandlerName() const = 0;
	// The message as a new script object in the interface's context;
	// undefined when the type has no script form (which is logged) or the
	// object cannot be made.
	virtual void ToJSVal(ScriptInterface& scriptInterface, JS::MutableHandleValue ret) const = 0;

	// ToJSVal made once per message object and kept rooted with it: every
	// script handler of one delivery sees the same object, changes made by one
	// included. The handle is valid while the message lives.
	JS::HandleValue ToJSValCached(ScriptInterface& scriptInterface) const;

	// The property key of GetScriptGlobalHandlerName (global) or
	// GetScriptHandlerName, made once per message object and kept rooted with
	// it, so that a delivery to many script handlers names them once. False
	// (reported) when the engine is out of memory.
	bool GetScriptHandlerKey(ScriptInterface& scriptInterface, bool global, JS::MutableHandleId out) const;

private:
	struct SHandlerKeys;

	mutable CScriptValRooted m_Cached;
	mutable std::shared_ptr<SHandlerKeys> m_HandlerKeys;
};

#endif

#include "simulation2/system/ComponentTypeScript.h"

#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/Message.h"
#include "simulation2/system/ParamNode.h"

CComponentTypeScript::CComponentTypeScript(ScriptInterface& scriptInterface, JS::HandleValue instance)
	: m_ScriptInterface(scriptInterface), m_HasCustomSerialize(false), m_HasCustomDeserialize(false),
	m_HasNullSerialize(false)
{
	ScriptInterface::Request rq(scriptInterface);
	m_Instance.value.init(rq.cx, instance);

	m_HasCustomSerialize = scriptInterface.HasProperty(instance, "Serialize");
	m_HasCustomDeserialize = scriptInterface.HasProperty(instance, "Deserialize");
	if (m_HasCustomSerialize)
	{
		JS::RootedValue serialize(rq.cx);
		if (scriptInterface.GetProperty(instance, "Serialize", &serialize))
			m_HasNullSerialize = serialize.isNull();
	}
}

void CComponentTypeScript::SetEntityAndTemplate(const CParamNode& paramNode, entity_id_t ent)
{
	ScriptInterface::Request rq(m_ScriptInterface);
	m_ScriptInterface.SetProperty(m_Instance.get(), "entity", (int)ent, true, false);
	m_ScriptInterface.SetProperty(m_Instance.get(), "template", paramNode, true, false);
}

void CComponentTypeScript::Init(const CParamNode& paramNode, entity_id_t ent)
{
	SetEntityAndTemplate(paramNode, ent);
	if (m_ScriptInterface.HasProperty(m_Instance.get(), "Init"))
		m_ScriptInterface.CallFunctionVoid(m_Instance.get(), "Init");
}

void CComponentTypeScript::Deinit()
{
	if (m_ScriptInterface.HasProperty(m_Instance.get(), "Deinit"))
		m_ScriptInterface.CallFunctionVoid(m_Instance.get(), "Deinit");
}

void CComponentTypeScript::HandleMessage(const CMessage& msg, bool global)
{
	const char* name = global ? msg.GetScriptGlobalHandlerName() : msg.GetScriptHandlerName();

	ScriptInterface::Request rq(m_ScriptInterface);
	// The key and the script object are made once per message for all its
	// handlers; the handler itself is looked up at each call, so that one
	// replaced by reloading its script is found.
	JS::RootedValue msgVal(rq.cx, msg.ToJSValCached(m_ScriptInterface));
	JS::RootedId handler(rq.cx);
	JS::RootedValue ret(rq.cx);
	if (!msg.GetScriptHandlerKey(m_ScriptInterface, global, &handler) ||
		!m_ScriptInterface.CallFunction_(m_Instance.get(), handler, JS::HandleValueArray(msgVal), &ret))
		LOGERROR(L"Script message handler %hs failed", name);
}

void CComponentTypeScript::Serialize(ISerializer& serialize)
{
	if (m_HasNullSerialize)
		return;

	if (!m_HasCustomSerialize)
	{
		serialize.ScriptVal("object", m_Instance.get());
		return;
	}

	ScriptInterface::Request rq(m_ScriptInterface);
	JS::RootedValue val(rq.cx);
	if (!m_ScriptInterface.CallFunction(m_Instance.get(), "Serialize", &val))
	{
		LOGERROR(L"Script Serialize call failed");
		val.setUndefined();
	}
	serialize.ScriptVal("object", val);
}

void CComponentTypeScript::Deserialize(const CParamNode& paramNode, IDeserializer& deserialize, entity_id_t ent)
{
	ScriptInterface::Request rq(m_ScriptInterface);

	if (m_HasCustomDeserialize)
	{
		JS::RootedValue val(rq.cx);
		if (!m_HasNullSerialize)
			deserialize.ScriptVal("object", &val);
		if (!m_ScriptInterface.CallFunctionVoid(m_Instance.get(), "Deserialize", val))
			LOGERROR(L"Script Deserialize call failed");
	}
	else if (!m_HasNullSerialize)
		deserialize.ScriptObjectAppend("object", m_Instance.get());

	SetEntityAndTemplate(paramNode, ent);
}

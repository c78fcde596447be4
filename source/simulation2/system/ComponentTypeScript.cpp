#include "simulation2/system/ComponentTypeScript.h"

#include <algorithm>

#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/Message.h"
#include "simulation2/system/ParamNode.h"

namespace
{
	// Whether v may be used here as it is, as ScriptInterface decides it: a
	// value that is no cell, or an object of the current compartment while no
	// incremental collection runs (script components' own objects are).
	bool IsHere(JSContext* cx, const JS::Value& v)
	{
		if (!v.isGCThing())
			return true;
		return v.isObject() && JS::GetCompartment(&v.toObject()) == js::GetContextCompartment(cx) &&
			!JS::IsIncrementalGCInProgress(cx);
	}

	// The object of v when it may be used here as it is, else null (the
	// caller then goes through ScriptInterface).
	JSObject* ObjectHere(JSContext* cx, JS::HandleValue v)
	{
		if (!v.isObject() || !IsHere(cx, v))
			return nullptr;
		return &v.toObject();
	}

	// ScriptInterface::HasProperty and SetProperty with the name's key made
	// once: every component made, loaded or destroyed asks for three or four
	// names, and atomising each name again was a large part of loading a
	// state.
	bool HasNamed(const ScriptInterface& scriptInterface, JS::HandleValue obj, const char* name)
	{
		ScriptInterface::Request rq(scriptInterface);
		JS::RootedObject object(rq.cx, ObjectHere(rq.cx, obj));
		JS::RootedId id(rq.cx);
		if (!object || !scriptInterface.GetPropertyKey(name, &id))
			return scriptInterface.HasProperty(obj, name);
		bool found;
		if (!JS_HasPropertyById(rq.cx, object, id, &found))
		{
			JS_ClearPendingException(rq.cx);
			return false;
		}
		return found;
	}

	// A read-only, permanent, hidden property.
	void SetConstant(const ScriptInterface& scriptInterface, JS::HandleValue obj, const char* name, JS::HandleValue value)
	{
		ScriptInterface::Request rq(scriptInterface);
		JS::RootedObject object(rq.cx, ObjectHere(rq.cx, obj));
		JS::RootedId id(rq.cx);
		if (!object || !IsHere(rq.cx, value) || !scriptInterface.GetPropertyKey(name, &id))
		{
			scriptInterface.SetProperty_(obj, name, value, true, false);
			return;
		}
		JS_DefinePropertyById(rq.cx, object, id, value, JSPROP_READONLY | JSPROP_PERMANENT);
	}
}

CComponentTypeScript::CComponentTypeScript(ScriptInterface& scriptInterface, JS::HandleValue instance)
	: m_ScriptInterface(scriptInterface), m_HasCustomSerialize(false), m_HasCustomDeserialize(false),
	m_HasNullSerialize(false)
{
	ScriptInterface::Request rq(scriptInterface);
	m_Instance.value.init(rq.cx, instance);

	m_HasCustomSerialize = HasNamed(scriptInterface, instance, "Serialize");
	m_HasCustomDeserialize = HasNamed(scriptInterface, instance, "Deserialize");
	if (m_HasCustomSerialize)
	{
		JS::RootedValue serialize(rq.cx);
		if (scriptInterface.GetProperty(instance, "Serialize", &serialize))
			m_HasNullSerialize = serialize.isNull();
	}
}

void CComponentTypeScript::SetEntityAndTemplate(const CParamNode& paramNode, entity_id_t ent)
{
	m_Entity = ent;
	ScriptInterface::Request rq(m_ScriptInterface);
	JS::RootedValue value(rq.cx, JS::Int32Value((int)ent));
	SetConstant(m_ScriptInterface, m_Instance.get(), "entity", value);
	ScriptInterface::ToJSVal(rq.cx, &value, paramNode);
	SetConstant(m_ScriptInterface, m_Instance.get(), "template", value);
}

void CComponentTypeScript::Init(const CParamNode& paramNode, entity_id_t ent)
{
	SetEntityAndTemplate(paramNode, ent);
	if (HasNamed(m_ScriptInterface, m_Instance.get(), "Init"))
		m_ScriptInterface.CallFunctionVoid(m_Instance.get(), "Init");
}

void CComponentTypeScript::Deinit()
{
	if (HasNamed(m_ScriptInterface, m_Instance.get(), "Deinit"))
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
	JS::RootedValue func(rq.cx);
	JS::RootedValue ret(rq.cx);
	JS::RootedObject object(rq.cx, &m_Instance.get().toObject());
	if (msg.GetScriptHandlerKey(m_ScriptInterface, global, &handler) &&
		JS_GetPropertyById(rq.cx, object, handler, &func) &&
		JS_CallFunctionValue(rq.cx, object, func, JS::HandleValueArray(msgVal), &ret))
		return;

	// A handler that fails mostly fails at every delivery (its state stays
	// what made it fail): each of a component's handlers is reported the
	// first time only, or the log would grow by a line or two every turn.
	const int failure = msg.GetType() * 2 + (global ? 1 : 0);
	if (std::find(m_FailedHandlers.begin(), m_FailedHandlers.end(), failure) != m_FailedHandlers.end())
	{
		JS_ClearPendingException(rq.cx);
		return;
	}
	m_FailedHandlers.push_back(failure);
	ScriptReportPendingException(rq.cx);
	LOGERROR(L"Script message handler %hs failed (entity %u); its later failures are not reported", name, m_Entity);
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

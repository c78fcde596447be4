#include "simulation2/system/ComponentWrapperRegistry.h"

#include <algorithm>

#include "scriptinterface/ScriptEngine.h"

namespace
{
	// The engine removes weak-pointer callbacks by function only, so a thread
	// registers one callback for all its registries (they share the thread's
	// one engine context).
	thread_local std::vector<CComponentWrapperRegistry*> t_Registries;
}

CComponentWrapperRegistry::CComponentWrapperRegistry(ScriptInterface& scriptInterface)
	: m_ScriptInterface(scriptInterface), m_AddsSinceCompact(0)
{
	if (t_Registries.empty())
		JS_AddWeakPointerZonesCallback(m_ScriptInterface.GetScriptRuntime()->GetContext(), &WeakCallback, nullptr);
	t_Registries.push_back(this);
}

CComponentWrapperRegistry::~CComponentWrapperRegistry()
{
	DetachAll();
	m_Prototypes.clear();
	t_Registries.erase(std::find(t_Registries.begin(), t_Registries.end(), this));
	if (t_Registries.empty())
		JS_RemoveWeakPointerZonesCallback(m_ScriptInterface.GetScriptRuntime()->GetContext(), &WeakCallback);
}

void CComponentWrapperRegistry::WeakCallback(JSTracer* trc, void*)
{
	for (CComponentWrapperRegistry* registry : t_Registries)
		registry->Sweep(trc);
}

void CComponentWrapperRegistry::Sweep(JSTracer* trc)
{
	// Dead objects become null, moved ones are updated; the table itself is
	// tidied outside the collector.
	for (auto& entry : m_Wrappers)
		for (JS::Heap<JSObject*>& wrapper : entry.second)
			if (wrapper.unbarrieredGet())
				JS_UpdateWeakPointerAfterGC(trc, &wrapper);
}

void CComponentWrapperRegistry::Compact()
{
	for (auto it = m_Wrappers.begin(); it != m_Wrappers.end();)
	{
		std::vector<JS::Heap<JSObject*>>& wrappers = it->second;
		wrappers.erase(std::remove_if(wrappers.begin(), wrappers.end(),
			[](const JS::Heap<JSObject*>& w) { return !w.unbarrieredGet(); }), wrappers.end());
		if (wrappers.empty())
			it = m_Wrappers.erase(it);
		else
			++it;
	}
	m_AddsSinceCompact = 0;
}

void CComponentWrapperRegistry::Add(IComponent* component, JSObject* wrapper)
{
	// Wrappers of long-lived components pile up between collections; the
	// collected ones are dropped now and then.
	if (++m_AddsSinceCompact >= 1024)
		Compact();
	m_Wrappers[component].emplace_back(wrapper);
}

void CComponentWrapperRegistry::Detach(IComponent* component)
{
	auto it = m_Wrappers.find(component);
	if (it == m_Wrappers.end())
		return;
	for (JS::Heap<JSObject*>& wrapper : it->second)
		if (JSObject* obj = wrapper.get())
			JS::SetReservedSlot(obj, 0, JS::PrivateValue(nullptr));
	m_Wrappers.erase(it);
}

void CComponentWrapperRegistry::DetachAll()
{
	for (auto& entry : m_Wrappers)
		for (JS::Heap<JSObject*>& wrapper : entry.second)
			if (JSObject* obj = wrapper.get())
				JS::SetReservedSlot(obj, 0, JS::PrivateValue(nullptr));
	m_Wrappers.clear();
}

void CComponentWrapperRegistry::CaptureInterfacePrototype(const char* className)
{
	ScriptInterface::Request rq(m_ScriptInterface);
	JS::RootedObject global(rq.cx, rq.GetGlobal());
	JS::RootedValue proto(rq.cx);
	if (!JS_GetProperty(rq.cx, global, className, &proto) || !proto.isObject())
	{
		JS_ClearPendingException(rq.cx);
		return;
	}
	JSObject* obj = &proto.toObject();
	m_Prototypes[JS::GetClass(obj)].reset(new JS::PersistentRooted<JSObject*>(rq.cx, obj));
}

JSObject* CComponentWrapperRegistry::GetPrototype(const JSClass* cls) const
{
	auto it = m_Prototypes.find(cls);
	if (it == m_Prototypes.end())
		return nullptr;
	return it->second->get();
}

size_t CComponentWrapperRegistry::CountLive() const
{
	size_t n = 0;
	for (const auto& entry : m_Wrappers)
		for (const JS::Heap<JSObject*>& wrapper : entry.second)
			if (wrapper.unbarrieredGet())
				++n;
	return n;
}

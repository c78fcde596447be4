/*
 * Records script wrappers by component in one growing sequence of entries and cuts them off from
 * native memory on request. Add appends an entry and links it in front of its component's chain;
 * Detach walks that chain and clears reserved slot 0 of each wrapper still alive. The collector
 * reaches Sweep through one callback per thread, which only nulls or updates pointers and counts
 * holes, leaving Compact to a later Add. The destructor still uses the script context, so a
 * registry must go before that context does.
 */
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
	: m_ScriptInterface(scriptInterface), m_End(0), m_Holes(0)
{
	if (t_Registries.empty())
		JS_AddWeakPointerZonesCallback(m_ScriptInterface.GetScriptRuntime()->GetContext(), &WeakCallback, nullptr);
	t_Registries.push_back(this);
}

CComponentWrapperRegistry::~CComponentWrapperRegistry()
{
	DetachAll();
	// The index borrows pointers to roots that m_Prototypes owns, so it is emptied first.
	m_PrototypeIndex.Clear();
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
	// Dead objects become null, moved ones are updated; the chains themselves
	// are tidied outside the collector.
	for (u32 index = 0; index < m_End; ++index)
	{
		JS::Heap<JSObject*>& wrapper = At(index).wrapper;
		// A hole was counted when its wrapper became null; skipping it here keeps it from being
		// counted twice.
		if (!wrapper.unbarrieredGet())
			continue;
		JS_UpdateWeakPointerAfterGC(trc, &wrapper);
		if (!wrapper.unbarrieredGet())
			++m_Holes;
	}
}

void CComponentWrapperRegistry::Compact()
{
	m_Chains.Clear();
	u32 live = 0;
	for (u32 index = 0; index < m_End; ++index)
	{
		SEntry& entry = At(index);
		JSObject* obj = entry.wrapper.unbarrieredGet();
		if (obj && live != index)
		{
			// live never exceeds index, so the target is a slot already passed and no unread entry
			// is overwritten.
			SEntry& to = At(live);
			to.wrapper = obj;
			to.component = entry.component;
		}
		// (Nulling also drops the collector's note of an edge to a young
		// object.)
		if (!obj || live != index)
		{
			entry.wrapper = nullptr;
			entry.component = nullptr;
		}
		if (!obj)
			continue;
		SEntry& to = At(live);
		// A component's first live entry gets NO_ENTRY as its next, which ends the chain; later
		// ones go in front, so chains run from newest to oldest.
		u32& last = m_Chains.FindOrInsert(to.component, NO_ENTRY);
		to.next = last;
		last = live++;
	}
	m_End = live;
	m_Holes = 0;
}

void CComponentWrapperRegistry::Add(IComponent* component, JSObject* wrapper)
{
	// With 4 entries and holes at 0 and 2, 2 * 2 >= 4 compacts: entries 1 and 3 move to 0 and 1,
	// and the new wrapper takes index 2.
	if (2 * m_Holes >= m_End && m_Holes != 0)
		Compact();
	if (m_End == m_Blocks.size() * BLOCK_SIZE)
		m_Blocks.emplace_back(new SEntry[BLOCK_SIZE]);
	const u32 index = m_End++;
	SEntry& entry = At(index);
	entry.wrapper = wrapper;
	entry.component = component;
	u32& last = m_Chains.FindOrInsert(component, NO_ENTRY);
	entry.next = last;
	last = index;
}

void CComponentWrapperRegistry::Detach(IComponent* component)
{
	const u32* last = m_Chains.Find(component);
	if (!last)
		return;
	for (u32 index = *last; index != NO_ENTRY;)
	{
		SEntry& entry = At(index);
		if (JSObject* obj = entry.wrapper.get())
		{
			JS::SetReservedSlot(obj, 0, JS::PrivateValue(nullptr));
			entry.wrapper = nullptr;
			// Only wrappers still alive add a hole here, since Sweep has counted the collected
			// ones.
			++m_Holes;
		}
		entry.component = nullptr;
		// The link outlives the clearing above, which leaves next alone.
		index = entry.next;
	}
	m_Chains.Erase(component);
}

void CComponentWrapperRegistry::DetachAll()
{
	// (Nulling also drops the collector's note of an edge to a young object.)
	for (u32 index = 0; index < m_End; ++index)
	{
		SEntry& entry = At(index);
		if (JSObject* obj = entry.wrapper.get())
		{
			JS::SetReservedSlot(obj, 0, JS::PrivateValue(nullptr));
			entry.wrapper = nullptr;
		}
	}
	m_Chains.Clear();
	m_End = 0;
	m_Holes = 0;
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
	const JSClass* cls = JS::GetClass(obj);
	// Capturing a class again replaces its root, and the index entry is then pointed at the new
	// one.
	std::unique_ptr<JS::PersistentRooted<JSObject*>>& root = m_Prototypes[cls];
	root.reset(new JS::PersistentRooted<JSObject*>(rq.cx, obj));
	m_PrototypeIndex.FindOrInsert(cls, nullptr) = root.get();
}

JSObject* CComponentWrapperRegistry::GetPrototype(const JSClass* cls) const
{
	JS::PersistentRooted<JSObject*>* const* root = m_PrototypeIndex.Find(cls);
	return root ? (*root)->get() : nullptr;
}

size_t CComponentWrapperRegistry::CountLive() const
{
	size_t n = 0;
	// Reading without the barrier lets the count leave the collector's marking alone.
	for (u32 index = 0; index < m_End; ++index)
		if (At(index).wrapper.unbarrieredGet())
			++n;
	return n;
}

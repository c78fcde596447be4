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
	: m_ScriptInterface(scriptInterface), m_End(0), m_FreeList(NO_ENTRY), m_InUse(0), m_Cleared(0),
	m_AddsSinceCompact(0)
{
	if (t_Registries.empty())
		JS_AddWeakPointerZonesCallback(m_ScriptInterface.GetScriptRuntime()->GetContext(), &WeakCallback, nullptr);
	t_Registries.push_back(this);
}

CComponentWrapperRegistry::~CComponentWrapperRegistry()
{
	DetachAll();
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
	// are tidied outside the collector. Free entries are null already.
	for (u32 block = 0; block < m_Blocks.size(); ++block)
	{
		SEntry* entries = m_Blocks[block].get();
		const u32 count = std::min(BLOCK_SIZE, m_End - block * BLOCK_SIZE);
		for (u32 i = 0; i < count; ++i)
		{
			JS::Heap<JSObject*>& wrapper = entries[i].wrapper;
			if (!wrapper.unbarrieredGet())
				continue;
			JS_UpdateWeakPointerAfterGC(trc, &wrapper);
			if (!wrapper.unbarrieredGet())
				++m_Cleared;
		}
	}
}

u32 CComponentWrapperRegistry::NewEntry()
{
	if (m_FreeList != NO_ENTRY)
	{
		const u32 index = m_FreeList;
		m_FreeList = At(index).next;
		return index;
	}
	if (m_End == m_Blocks.size() * BLOCK_SIZE)
	{
		m_Blocks.emplace_back(new SEntry[BLOCK_SIZE]);
		for (u32 i = 0; i < BLOCK_SIZE; ++i)
			m_Blocks.back()[i].next = NO_ENTRY;
	}
	return m_End++;
}

void CComponentWrapperRegistry::FreeEntry(u32 index)
{
	SEntry& entry = At(index);
	// (Also drops the collector's note of an edge to a young object.)
	entry.wrapper = nullptr;
	entry.next = m_FreeList;
	m_FreeList = index;
}

void CComponentWrapperRegistry::Compact()
{
	m_Chains.ForEach([this](const IComponent*, u32& head) {
		u32* link = &head;
		while (*link != NO_ENTRY)
		{
			const u32 index = *link;
			SEntry& entry = At(index);
			if (entry.wrapper.unbarrieredGet())
			{
				link = &entry.next;
				continue;
			}
			*link = entry.next;
			FreeEntry(index);
			--m_InUse;
		}
	});
	m_Cleared = 0;
	m_AddsSinceCompact = 0;
}

void CComponentWrapperRegistry::Add(IComponent* component, JSObject* wrapper)
{
	// Wrappers of long-lived components pile up between collections. The pass
	// over every chain is paid for by the entries it frees (at least half of
	// those in use) or by the adds since the last one (as many as in use).
	++m_AddsSinceCompact;
	if (m_Cleared != 0 && (2 * m_Cleared >= m_InUse || m_AddsSinceCompact >= m_InUse))
		Compact();
	const u32 index = NewEntry();
	SEntry& entry = At(index);
	entry.wrapper = wrapper;
	u32& head = m_Chains.FindOrInsert(component, NO_ENTRY);
	entry.next = head;
	head = index;
	++m_InUse;
}

void CComponentWrapperRegistry::Detach(IComponent* component)
{
	u32* head = m_Chains.Find(component);
	if (!head)
		return;
	for (u32 index = *head; index != NO_ENTRY;)
	{
		SEntry& entry = At(index);
		const u32 next = entry.next;
		if (JSObject* obj = entry.wrapper.get())
			JS::SetReservedSlot(obj, 0, JS::PrivateValue(nullptr));
		else
			--m_Cleared;
		FreeEntry(index);
		--m_InUse;
		index = next;
	}
	m_Chains.Erase(component);
}

void CComponentWrapperRegistry::DetachAll()
{
	m_Chains.ForEach([this](const IComponent*, u32& head) {
		for (u32 index = head; index != NO_ENTRY; index = At(index).next)
			if (JSObject* obj = At(index).wrapper.get())
				JS::SetReservedSlot(obj, 0, JS::PrivateValue(nullptr));
	});
	m_Chains.Clear();
	// Every entry is null before the blocks go: a cleared pointer to a young
	// object must leave the collector's notes.
	for (u32 index = 0; index < m_End; ++index)
		At(index).wrapper = nullptr;
	m_Blocks.clear();
	m_End = 0;
	m_FreeList = NO_ENTRY;
	m_InUse = 0;
	m_Cleared = 0;
	m_AddsSinceCompact = 0;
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
	for (u32 index = 0; index < m_End; ++index)
		if (At(index).wrapper.unbarrieredGet())
			++n;
	return n;
}

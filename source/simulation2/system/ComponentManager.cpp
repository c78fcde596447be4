#include "simulation2/system/ComponentManager.h"

#include <algorithm>

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/XML/RelaxNG.h"
#include "lib/debug.h"
#include "lib/path.h"
#include "lib/utf8.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpTemplateManager.h"
#include "simulation2/scripting/EngineScriptConversions.h"
#include "simulation2/system/ComponentWrapperRegistry.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

// The registration functions of the native interfaces and component types
// (each in its interface's or type's own source).
#define INTERFACE(name) void RegisterComponentInterface_##name(ScriptInterface& scriptInterface);
#define COMPONENT(name) void RegisterComponentType_##name(CComponentManager& componentManager);
#define MESSAGE(name)
#include "simulation2/TypeList.h"
#undef INTERFACE
#undef COMPONENT
#undef MESSAGE

namespace
{
	// The initial bucket count of every per-interface table.
	const size_t INTERFACE_MAP_BUCKETS = 11;
}

const CComponentManager::InterfaceListUnordered g_EmptyEntityMap(INTERFACE_MAP_BUCKETS);

CMessageScripted::CMessageScripted(int mtid, const std::string& name, const CScriptValRooted& data)
	: mtid(mtid), handlerName("On" + name), globalHandlerName("OnGlobal" + name), data(data)
{
}

void CMessageScripted::ToJSVal(ScriptInterface&, JS::MutableHandleValue ret) const
{
	ret.set(data.get());
}

CComponentManager::CComponentManager(CSimContext& context, bool skipScriptFunctions)
	: m_ScriptInterface(new ScriptInterface("Engine", "Simulation", ScriptInterface::CreateRuntime(0x1000000))),
	m_SimContext(context), m_CurrentComponent(CID__Invalid), m_CurrentlyHotloading(false),
	m_NextScriptComponentTypeId(CID__LastNative), m_NextEntityId(FIRST_ENTITY), m_NextLocalEntityId(FIRST_LOCAL_ENTITY)
{
	context.SetComponentManager(this);
	m_ScriptInterface->SetCallbackData(this);
	m_ScriptInterface->ReplaceNondeterministicFunctions(m_RNG);
	m_Wrappers.reset(new CComponentWrapperRegistry(*m_ScriptInterface));

	if (!skipScriptFunctions)
	{
		m_ScriptInterface->RegisterNative<&Script_RegisterComponentType>("RegisterComponentType");
		m_ScriptInterface->RegisterNative<&Script_RegisterInterface>("RegisterInterface");
		m_ScriptInterface->RegisterNative<&Script_RegisterMessageType>("RegisterMessageType");
		m_ScriptInterface->RegisterNative<&Script_RegisterGlobal>("RegisterGlobal");
		m_ScriptInterface->RegisterNative<&Script_QueryInterface>("QueryInterface");
		m_ScriptInterface->RegisterNative<&Script_GetEntitiesWithInterface>("GetEntitiesWithInterface");
		m_ScriptInterface->RegisterNative<&Script_GetComponentsWithInterface>("GetComponentsWithInterface");
		m_ScriptInterface->RegisterNative<&Script_PostMessage>("PostMessage");
		m_ScriptInterface->RegisterNative<&Script_BroadcastMessage>("BroadcastMessage");
		m_ScriptInterface->RegisterNative<&Script_AddEntity>("AddEntity");
		m_ScriptInterface->RegisterNative<&Script_AddLocalEntity>("AddLocalEntity");
		m_ScriptInterface->RegisterNative<&Script_DestroyEntity>("DestroyEntity");
		m_ScriptInterface->RegisterNative<&Script_ReadJSONFile>("ReadJSONFile");
	}

	// The ids every component script relies on, in the order of TypeList.h.
#define INTERFACE(name) \
	m_ScriptInterface->SetGlobal("IID_" #name, (int)IID_##name); \
	m_InterfaceIdsByName[#name] = IID_##name;
#define COMPONENT(name)
#define MESSAGE(name) m_ScriptInterface->SetGlobal("MT_" #name, (int)MT_##name);
#include "simulation2/TypeList.h"
#undef INTERFACE
#undef COMPONENT
#undef MESSAGE
	m_ScriptInterface->SetGlobal("INVALID_ENTITY", (int)INVALID_ENTITY);
	m_ScriptInterface->SetGlobal("SYSTEM_ENTITY", (int)SYSTEM_ENTITY);

	// Index 0 stays empty: no interface has id 0.
	for (int i = 0; i < IID__LastNative; ++i)
		m_ComponentsByInterface.push_back(InterfaceListUnordered(INTERFACE_MAP_BUCKETS));

	ResetState();
}

CComponentManager::~CComponentManager()
{
	ResetState();
	// The remaining members go in reverse order of declaration: the rooted
	// values first, the script context last.
	m_Wrappers.reset();
}

void CComponentManager::LoadComponentTypes()
{
#define INTERFACE(name) \
	RegisterComponentInterface_##name(*m_ScriptInterface); \
	m_Wrappers->CaptureInterfacePrototype("ICmp" #name);
#define COMPONENT(name) \
	m_CurrentComponent = CID_##name; \
	RegisterComponentType_##name(*this);
#define MESSAGE(name) RegisterMessageType(MT_##name, #name);
#include "simulation2/TypeList.h"
#undef INTERFACE
#undef COMPONENT
#undef MESSAGE

	m_CurrentComponent = CID__Invalid;
}

bool CComponentManager::LoadScript(const Path& filename, bool hotload)
{
	m_CurrentlyHotloading = hotload;

	CVFSFile file;
	const KTRETURN loadOk = g_VFS ? file.Load(g_VFS, filename) : KTRETURN_CVFSFile_LoadFailed;
	ASSERT(loadOk == KTRETURN_OK);
	// An unreadable script is a failure, not an empty script that succeeded.
	if (loadOk != KTRETURN_OK)
		return false;

	// One byte per character, as the scripts' own text conventions expect.
	const std::string content = file.GetAsString();
	std::wstring code;
	code.reserve(content.size());
	for (char c : content)
		code += (wchar_t)(unsigned char)c;
	return m_ScriptInterface->LoadScript(filename, code);
}

//------------------------------------------------------------------
// Registration

void CComponentManager::RegisterComponentTypeImpl(EComponentTypeType type, InterfaceId iid, ComponentTypeId cid,
	AllocFunc alloc, DeallocFunc dealloc, const char* name, const std::string& schema)
{
	ComponentType ct;
	ct.type = type;
	ct.iid = iid;
	ct.alloc = alloc;
	ct.dealloc = dealloc;
	ct.name = name;
	ct.schema = schema;
	m_ComponentTypesById.insert(std::make_pair(cid, ct));
	m_ComponentTypeIdsByName[name] = cid;
	NoteTypeInterface(cid);
}

CComponentManager::STypeRoute* CComponentManager::TypeRoute(ComponentTypeId cid)
{
	if (cid < 0 || cid >= DIRECT_TYPES)
		return nullptr;
	if ((size_t)cid >= m_TypeRoutes.size())
		m_TypeRoutes.resize((size_t)cid + 1);
	return &m_TypeRoutes[cid];
}

void CComponentManager::NoteTypeInterface(ComponentTypeId cid)
{
	STypeRoute* route = TypeRoute(cid);
	if (!route)
		return;
	const std::map<ComponentTypeId, ComponentType>::const_iterator it = m_ComponentTypesById.find(cid);
	route->iid = it == m_ComponentTypesById.end() ? -1 : it->second.iid;
}

void CComponentManager::NoteRoute(std::vector<const std::vector<ComponentTypeId>*>& routes, MessageTypeId mtid,
	const std::vector<ComponentTypeId>& types)
{
	if (mtid < 0)
		return;
	if ((size_t)mtid >= routes.size())
		routes.resize((size_t)mtid + 1, nullptr);
	routes[mtid] = &types;
}

void CComponentManager::RegisterComponentType(InterfaceId iid, ComponentTypeId cid, AllocFunc alloc,
	DeallocFunc dealloc, const char* name, const std::string& schema)
{
	RegisterComponentTypeImpl(CT_Native, iid, cid, alloc, dealloc, name, schema);
}

void CComponentManager::RegisterComponentTypeScriptWrapper(InterfaceId iid, ComponentTypeId cid, AllocFunc alloc,
	DeallocFunc dealloc, const char* name, const std::string& schema)
{
	RegisterComponentTypeImpl(CT_ScriptWrapper, iid, cid, alloc, dealloc, name, schema);
}

void CComponentManager::RegisterMessageType(MessageTypeId mtid, const char* name)
{
	m_MessageTypeIdsByName[name] = mtid;
	m_MessageTypeNamesById[mtid] = name;
}

void CComponentManager::SubscribeToMessageType(MessageTypeId mtid)
{
	ASSERT(m_CurrentComponent != CID__Invalid);
	if (m_CurrentComponent == CID__Invalid)
		return;
	std::vector<ComponentTypeId>& types = m_LocalMessageSubscriptions[mtid];
	types.push_back(m_CurrentComponent);
	std::sort(types.begin(), types.end());
	NoteRoute(m_LocalRoutes, mtid, types);
}

void CComponentManager::SubscribeGloballyToMessageType(MessageTypeId mtid)
{
	ASSERT(m_CurrentComponent != CID__Invalid);
	if (m_CurrentComponent == CID__Invalid)
		return;
	std::vector<ComponentTypeId>& types = m_GlobalMessageSubscriptions[mtid];
	types.push_back(m_CurrentComponent);
	std::sort(types.begin(), types.end());
	NoteRoute(m_GlobalRoutes, mtid, types);
}

ComponentTypeId CComponentManager::GetScriptWrapper(InterfaceId iid) const
{
	if (iid >= IID__LastNative && iid <= (int)m_InterfaceIdsByName.size())
		return CID_UnknownScript;

	for (const auto& ct : m_ComponentTypesById)
		if (ct.second.type == CT_ScriptWrapper && ct.second.iid == iid)
			return ct.first;

	LOGERROR(L"No script wrapper found for interface id %d", iid);
	return CID__Invalid;
}

ComponentTypeId CComponentManager::LookupCID(const std::string& cname) const
{
	std::map<std::string, ComponentTypeId>::const_iterator it = m_ComponentTypeIdsByName.find(cname);
	if (it == m_ComponentTypeIdsByName.end())
		return CID__Invalid;
	return it->second;
}

std::string CComponentManager::LookupComponentTypeName(ComponentTypeId cid) const
{
	std::map<ComponentTypeId, ComponentType>::const_iterator it = m_ComponentTypesById.find(cid);
	if (it == m_ComponentTypesById.end())
		return std::string();
	return it->second.name;
}

//------------------------------------------------------------------
// Entities and components

entity_id_t CComponentManager::AllocateNewEntity()
{
	return m_NextEntityId++;
}

entity_id_t CComponentManager::AllocateNewEntity(entity_id_t preferredId)
{
	if (preferredId >= m_NextEntityId)
		m_NextEntityId = preferredId + 1;
	return preferredId;
}

entity_id_t CComponentManager::AllocateNewLocalEntity()
{
	return m_NextLocalEntityId++;
}

entity_id_t CComponentManager::AddEntity(const std::wstring& templateName, entity_id_t ent)
{
	ICmpTemplateManager* templateManager =
		static_cast<ICmpTemplateManager*>(QueryInterface(SYSTEM_ENTITY, IID_TemplateManager));
	if (!templateManager)
	{
		debug_warn(L"No ICmpTemplateManager loaded");
		return INVALID_ENTITY;
	}

	Status err;
	const CParamNode* tmpl = templateManager->LoadTemplate(ent, utf8_from_wstring(templateName, &err), -1);
	if (!tmpl)
		return INVALID_ENTITY;

	// Children are in name order, so the components of every entity are
	// created in the same order on every machine.
	for (const CParamNode::ChildrenMap::value_type& child : tmpl->GetChildren())
	{
		if (!child.first.empty() && child.first[0] == '@')
			continue;

		const ComponentTypeId cid = LookupCID(child.first);
		if (cid == CID__Invalid)
		{
			LOGERROR(L"Unrecognised component type name '%hs' in entity template '%ls'", child.first.c_str(),
				templateName.c_str());
			return INVALID_ENTITY;
		}

		if (!AddComponent(ent, cid, child.second))
		{
			LOGERROR(L"Failed to construct component type name '%hs' in entity template '%ls'", child.first.c_str(),
				templateName.c_str());
			return INVALID_ENTITY;
		}
	}

	CMessageCreate msg(ent);
	PostMessage(ent, msg);
	return ent;
}

bool CComponentManager::AddComponent(entity_id_t ent, ComponentTypeId cid, const CParamNode& paramNode)
{
	IComponent* component = ConstructComponent(ent, cid);
	if (!component)
		return false;
	component->Init(paramNode);
	return true;
}

void CComponentManager::AddMockComponent(entity_id_t ent, InterfaceId iid, IComponent& component)
{
	ASSERT((size_t)iid < m_ComponentsByInterface.size());
	if ((size_t)iid >= m_ComponentsByInterface.size())
		return;
	InterfaceListUnordered& components = m_ComponentsByInterface[iid];
	ASSERT(components.find(ent) == components.end());
	if (components.find(ent) != components.end())
		return;
	component.SetEntityId(ent);
	component.SetSimContext(m_SimContext);
	components[ent] = &component;
	if (CInterfaceIndex::Covers(ent))
		m_InterfaceIndex.Set(iid, ent, &component, CID__Invalid);
}

IComponent* CComponentManager::ConstructComponent(entity_id_t ent, ComponentTypeId cid)
{
	std::map<ComponentTypeId, ComponentType>::const_iterator it = m_ComponentTypesById.find(cid);
	if (it == m_ComponentTypesById.end())
	{
		LOGERROR(L"Invalid component id %d", cid);
		return nullptr;
	}
	// Copies of what is used below (not of the name and schema texts): the
	// script constructor may register types.
	struct
	{
		EComponentTypeType type;
		InterfaceId iid;
		AllocFunc alloc;
		DeallocFunc dealloc;
	} ct = { it->second.type, it->second.iid, it->second.alloc, it->second.dealloc };
	// Rooted here rather than through a copy of the shared root: a load
	// makes thousands of components.
	ScriptInterface::Request rq(*m_ScriptInterface);
	JS::RootedValue ctor(rq.cx, ct.type == CT_Script ? it->second.ctor.get() : JS::UndefinedValue());

	ASSERT((size_t)ct.iid < m_ComponentsByInterface.size());
	if ((size_t)ct.iid >= m_ComponentsByInterface.size())
		return nullptr;

	if (m_ComponentsByInterface[ct.iid].find(ent) != m_ComponentsByInterface[ct.iid].end())
	{
		LOGERROR(L"Multiple components for interface %d", ct.iid);
		return nullptr;
	}

	IComponent* component;
	if (ct.type == CT_Script)
	{
		JS::RootedValue obj(rq.cx);
		m_ScriptInterface->CallConstructor(ctor, JS::UndefinedHandleValue, &obj);
		if (obj.isNullOrUndefined())
		{
			LOGERROR(L"Script component constructor failed");
			return nullptr;
		}
		component = ct.alloc(*m_ScriptInterface, obj);
	}
	else
		component = ct.alloc(*m_ScriptInterface, JS::NullHandleValue);
	ASSERT(component);
	if (!component)
		return nullptr;

	// The constructor ran script, which may have given the entity a component
	// of this interface meanwhile.
	InterfaceListUnordered& byInterface = m_ComponentsByInterface[ct.iid];
	if (ct.type == CT_Script && byInterface.find(ent) != byInterface.end())
	{
		LOGERROR(L"Multiple components for interface %d", ct.iid);
		ct.dealloc(component);
		return nullptr;
	}

	component->SetEntityId(ent);
	component->SetSimContext(m_SimContext);
	if (!m_SpareInterfaceEntries.empty())
	{
		InterfaceListUnordered::node_type entry = std::move(m_SpareInterfaceEntries.back());
		m_SpareInterfaceEntries.pop_back();
		entry.key() = ent;
		entry.mapped() = component;
		byInterface.insert(std::move(entry)).position->second = component;
	}
	else
		byInterface[ent] = component;
	if (CInterfaceIndex::Covers(ent))
		m_InterfaceIndex.Set(ct.iid, ent, component, cid);
	STypeRoute* route = ct.type == CT_Native ? TypeRoute(cid) : nullptr;
	if (route && !route->wrapperClassVaries)
	{
		const JSClass* cls = component->GetJSClass();
		if (route->wrapperClass && route->wrapperClass != cls)
		{
			route->wrapperClass = nullptr;
			route->wrapperClassVaries = true;
		}
		else
			route->wrapperClass = cls;
	}
	// No component of this type can exist for ent (its interface had none);
	// entities mostly come in ascending order, so try the end first.
	std::map<entity_id_t, IComponent*>& byType = m_ComponentsByTypeId[cid];
	if (!m_SpareTypeEntries.empty())
	{
		std::map<entity_id_t, IComponent*>::node_type entry = std::move(m_SpareTypeEntries.back());
		m_SpareTypeEntries.pop_back();
		entry.key() = ent;
		entry.mapped() = component;
		byType.insert(byType.end(), std::move(entry))->second = component;
	}
	else
		byType.emplace_hint(byType.end(), ent, component)->second = component;
	NoteTypeChanged(cid, ent, component);
	return component;
}

void CComponentManager::DestroyComponent(const ComponentType& ct, IComponent* component)
{
	m_Wrappers->Detach(component);
	ct.dealloc(component);
}

void CComponentManager::DestroyComponentsSoon(entity_id_t ent)
{
	m_DestructionQueue.push_back(ent);
}

void CComponentManager::FlushDestroyedComponents()
{
	// Entities queued by the handlers below wait for the next flush.
	std::vector<entity_id_t> queue;
	queue.swap(m_DestructionQueue);

	for (entity_id_t ent : queue)
	{
		CMessageDestroy msg(ent);
		PostMessage(ent, msg);

		for (auto& byType : m_ComponentsByTypeId)
		{
			std::map<entity_id_t, IComponent*>::iterator eit = byType.second.find(ent);
			if (eit == byType.second.end())
				continue;
			IComponent* component = eit->second;
			// A copy: Deinit may run script that registers types.
			const ComponentType ct = m_ComponentTypesById.find(byType.first)->second;

			component->Deinit();
			// Out of every table before it is freed, so that the Deinit of the
			// entity's later components finds null rather than freed memory.
			byType.second.erase(ent);
			NoteTypeChanged(byType.first, ent, nullptr);
			if ((size_t)ct.iid < m_ComponentsByInterface.size() && m_ComponentsByInterface[ct.iid].erase(ent))
				m_InterfaceIndex.Remove(ct.iid, ent);
			DestroyComponent(ct, component);
		}

		// Mock components have no type record: they are only forgotten (and
		// cut off from their script wrappers, since their owner may free them).
		for (size_t iid = 0; iid < m_ComponentsByInterface.size(); ++iid)
		{
			InterfaceListUnordered& byInterface = m_ComponentsByInterface[iid];
			InterfaceListUnordered::iterator it = byInterface.find(ent);
			if (it == byInterface.end())
				continue;
			m_Wrappers->Detach(it->second);
			byInterface.erase(it);
			m_InterfaceIndex.Remove((InterfaceId)iid, ent);
		}
	}

	// A type is listed only while it has components (the state counts them).
	for (auto it = m_ComponentsByTypeId.begin(); it != m_ComponentsByTypeId.end();)
	{
		if (it->second.empty())
		{
			// Its delivery list now stands for no table.
			NoteTypeChanged(it->first, INVALID_ENTITY, nullptr);
			it = m_ComponentsByTypeId.erase(it);
		}
		else
			++it;
	}
}

void CComponentManager::ResetState()
{
	size_t total = 0;
	for (const auto& byType : m_ComponentsByTypeId)
		total += byType.second.size();
	m_SpareTypeEntries.reserve(m_SpareTypeEntries.size() + total);
	m_SpareInterfaceEntries.reserve(m_SpareInterfaceEntries.size() + total);

	for (auto& byType : m_ComponentsByTypeId)
	{
		const ComponentType ct = m_ComponentTypesById.find(byType.first)->second;
		for (std::map<entity_id_t, IComponent*>::iterator eit = byType.second.begin(); eit != byType.second.end();)
		{
			IComponent* component = eit->second;
			const entity_id_t ent = eit->first;
			component->Deinit();
			// Out of the tables before it is freed, one at a time: the Deinit
			// of the components after it may look. The entries are kept for
			// the next components.
			const std::map<entity_id_t, IComponent*>::iterator next = std::next(eit);
			// Components lie wherever they were allocated: asking for one a
			// few entries ahead hides most of the wait for its memory.
			std::map<entity_id_t, IComponent*>::iterator ahead = next;
			for (int k = 0; k < 4 && ahead != byType.second.end(); ++k)
				++ahead;
			if (ahead != byType.second.end())
				__builtin_prefetch(ahead->second);
			m_SpareTypeEntries.push_back(byType.second.extract(eit));
			eit = next;
			NoteTypeChanged(byType.first, INVALID_ENTITY, nullptr);
			if ((size_t)ct.iid < m_ComponentsByInterface.size())
			{
				InterfaceListUnordered::node_type entry = m_ComponentsByInterface[ct.iid].extract(ent);
				if (entry)
				{
					m_SpareInterfaceEntries.push_back(std::move(entry));
					m_InterfaceIndex.Remove(ct.iid, ent);
				}
			}
			DestroyComponent(ct, component);
		}
	}

	for (InterfaceListUnordered& byInterface : m_ComponentsByInterface)
		byInterface.clear();
	m_InterfaceIndex.Clear();
	m_ComponentsByTypeId.clear();
	++m_ComponentsVersion;
	for (SDeliveryList& list : m_DeliveryLists)
		list.valid = false;
	for (auto& list : m_FarDeliveryLists)
		list.second.valid = false;
	m_DestructionQueue.clear();
	// Wrappers of mock components too: the manager forgets those components.
	m_Wrappers->DetachAll();

	m_NextEntityId = FIRST_ENTITY;
	m_NextLocalEntityId = FIRST_LOCAL_ENTITY;
}

void CComponentManager::DropSpareEntries()
{
	m_SpareTypeEntries.clear();
	m_SpareTypeEntries.shrink_to_fit();
	m_SpareInterfaceEntries.clear();
	m_SpareInterfaceEntries.shrink_to_fit();
}

//------------------------------------------------------------------
// Lookup

IComponent* CComponentManager::QueryInterface(entity_id_t ent, InterfaceId iid) const
{
	if ((size_t)iid >= m_ComponentsByInterface.size())
		return nullptr;
	if (CInterfaceIndex::Covers(ent))
		return m_InterfaceIndex.Find(iid, ent);
	const InterfaceListUnordered& components = m_ComponentsByInterface[iid];
	InterfaceListUnordered::const_iterator it = components.find(ent);
	if (it == components.end())
		return nullptr;
	return it->second;
}

CComponentManager::InterfaceList CComponentManager::GetEntitiesWithInterface(InterfaceId iid) const
{
	InterfaceList ret;
	if ((size_t)iid >= m_ComponentsByInterface.size())
		return ret;
	const InterfaceListUnordered& components = m_ComponentsByInterface[iid];
	ret.reserve(components.size());
	for (const auto& entry : components)
		ret.push_back(entry);
	std::sort(ret.begin(), ret.end(),
		[](const std::pair<entity_id_t, IComponent*>& a, const std::pair<entity_id_t, IComponent*>& b) {
			return a.first < b.first;
		});
	return ret;
}

const CComponentManager::InterfaceListUnordered& CComponentManager::GetEntitiesWithInterfaceUnordered(InterfaceId iid) const
{
	if ((size_t)iid >= m_ComponentsByInterface.size())
		return g_EmptyEntityMap;
	return m_ComponentsByInterface[iid];
}

//------------------------------------------------------------------
// Messages

IComponent* CComponentManager::ComponentOfType(entity_id_t ent, ComponentTypeId cid) const
{
	if (CInterfaceIndex::Covers(ent) && cid >= 0 && (size_t)cid < m_TypeRoutes.size() && m_TypeRoutes[cid].iid >= 0)
		return m_InterfaceIndex.FindOfType(m_TypeRoutes[cid].iid, ent, cid);
	std::map<ComponentTypeId, std::map<entity_id_t, IComponent*>>::const_iterator byType = m_ComponentsByTypeId.find(cid);
	if (byType == m_ComponentsByTypeId.end())
		return nullptr;
	std::map<entity_id_t, IComponent*>::const_iterator eit = byType->second.find(ent);
	return eit == byType->second.end() ? nullptr : eit->second;
}

void CComponentManager::PostMessage(entity_id_t ent, const CMessage& msg) const
{
	// By index: a script reloaded by a handler may change the list.
	if (const std::vector<ComponentTypeId>* types = Route(m_LocalRoutes, msg.GetType()))
		for (size_t i = 0; i < types->size(); ++i)
			if (IComponent* component = ComponentOfType(ent, (*types)[i]))
				component->HandleMessage(msg, false);

	SendGlobalMessage(ent, msg);
}

void CComponentManager::BroadcastMessage(const CMessage& msg) const
{
	if (const std::vector<ComponentTypeId>* types = Route(m_LocalRoutes, msg.GetType()))
		for (size_t i = 0; i < types->size(); ++i)
			DeliverToType((*types)[i], msg, false);

	SendGlobalMessage(INVALID_ENTITY, msg);
}

const CComponentManager::SDeliveryList* CComponentManager::DeliveryList(ComponentTypeId cid) const
{
	SDeliveryList* list;
	if (cid >= 0 && cid < DIRECT_TYPES)
	{
		if ((size_t)cid >= m_DeliveryLists.size())
			m_DeliveryLists.resize((size_t)cid + 1);
		list = &m_DeliveryLists[cid];
	}
	else
		list = &m_FarDeliveryLists[cid];
	// Unchanged since it was made: the type's table is as it was then, or
	// still missing.
	if (list->valid)
		return list->present ? list : nullptr;

	std::map<ComponentTypeId, std::map<entity_id_t, IComponent*>>::const_iterator byType = m_ComponentsByTypeId.find(cid);
	list->present = byType != m_ComponentsByTypeId.end();
	if (list->present)
		list->components.assign(byType->second.begin(), byType->second.end());
	else
		list->components.clear();
	list->valid = true;
	return list->present ? list : nullptr;
}

void CComponentManager::NoteTypeChanged(ComponentTypeId cid, entity_id_t ent, IComponent* added)
{
	++m_ComponentsVersion;
	SDeliveryList* list = nullptr;
	if (cid >= 0 && cid < DIRECT_TYPES)
	{
		if ((size_t)cid < m_DeliveryLists.size())
			list = &m_DeliveryLists[cid];
	}
	else
	{
		std::map<ComponentTypeId, SDeliveryList>::iterator it = m_FarDeliveryLists.find(cid);
		if (it != m_FarDeliveryLists.end())
			list = &it->second;
	}
	if (!list || !list->valid)
		return;
	// One entry in or out of a list that stands for a table is cheaper than
	// walking the table again (a battle changes a few components of a type
	// among thousands every turn).
	if (ent == INVALID_ENTITY || !list->present)
	{
		list->valid = false;
		return;
	}
	std::vector<std::pair<entity_id_t, IComponent*>>& components = list->components;
	const std::vector<std::pair<entity_id_t, IComponent*>>::iterator at = std::lower_bound(components.begin(),
		components.end(), ent,
		[](const std::pair<entity_id_t, IComponent*>& entry, entity_id_t e) { return entry.first < e; });
	if (added)
		components.insert(at, std::make_pair(ent, added));
	else if (at != components.end() && at->first == ent)
		components.erase(at);
	else
		list->valid = false;
}

void CComponentManager::DeliverToType(ComponentTypeId cid, const CMessage& msg, bool global) const
{
	const SDeliveryList* list = DeliveryList(cid);
	u64 version = m_ComponentsVersion;
	size_t i = 0;
	while (list && i < list->components.size())
	{
		// Components lie wherever they were allocated: asking for the one a
		// few steps ahead hides most of the wait for its memory.
		if (i + 4 < list->components.size())
			__builtin_prefetch(list->components[i + 4].second);
		const entity_id_t ent = list->components[i].first;
		list->components[i].second->HandleMessage(msg, global);
		if (m_ComponentsVersion == version)
		{
			++i;
			continue;
		}
		// A handler added components (none is removed during a delivery): go
		// on after ent in the table as it is now, so that new components at
		// higher ids are reached and those at lower ids are not.
		list = DeliveryList(cid);
		version = m_ComponentsVersion;
		if (list)
			i = (size_t)(std::upper_bound(list->components.begin(), list->components.end(), ent,
				[](entity_id_t e, const std::pair<entity_id_t, IComponent*>& entry) { return e < entry.first; }) -
				list->components.begin());
	}
}

void CComponentManager::SendGlobalMessage(entity_id_t ent, const CMessage& msg) const
{
	const std::vector<ComponentTypeId>* types = Route(m_GlobalRoutes, msg.GetType());
	if (!types)
		return;

	for (size_t i = 0; i < types->size(); ++i)
	{
		// Script components must never learn of local entities: what they do
		// about them would differ between machines.
		if (ENTITY_IS_LOCAL(ent))
		{
			std::map<ComponentTypeId, ComponentType>::const_iterator ct = m_ComponentTypesById.find((*types)[i]);
			if (ct != m_ComponentTypesById.end() && ct->second.type == CT_Script)
				continue;
		}

		DeliverToType((*types)[i], msg, true);
	}
}

//------------------------------------------------------------------
// Schema

std::string CComponentManager::GenerateSchema() const
{
	std::string schema =
		"<grammar xmlns='http://relaxng.org/ns/structure/1.0' xmlns:a='urn:velmora:entity-annotations' "
		"datatypeLibrary='http://www.w3.org/2001/XMLSchema-datatypes'>"
		"<define name='nonNegativeDecimal'><data type='decimal'><param name='minInclusive'>0</param></data></define>"
		"<define name='positiveDecimal'><data type='decimal'><param name='minExclusive'>0</param></data></define>"
		"<define name='anything'><zeroOrMore><choice><attribute><anyName/></attribute><text/>"
		"<element><anyName/><ref name='anything'/></element></choice></zeroOrMore></define>";

	std::map<InterfaceId, std::vector<std::string>> interfaceComponentTypes;
	std::vector<std::string> componentTypes;

	for (const auto& ct : m_ComponentTypesById)
	{
		schema += "<define name='component." + ct.second.name + "'><element name='" + ct.second.name +
			"'><interleave>" + ct.second.schema + "</interleave></element></define>";
		interfaceComponentTypes[ct.second.iid].push_back(ct.second.name);
		componentTypes.push_back(ct.second.name);
	}

	for (const auto& iface : m_InterfaceIdsByName)
	{
		schema += "<define name='interface." + iface.first + "'><choice>";
		const std::vector<std::string>& types = interfaceComponentTypes[iface.second];
		for (const std::string& type : types)
			schema += "<ref name='component." + type + "'/>";
		// A choice needs at least one pattern, or the whole grammar fails to
		// compile; an interface without types accepts nothing.
		if (types.empty())
			schema += "<notAllowed/>";
		schema += "</choice></define>";
	}

	std::sort(componentTypes.begin(), componentTypes.end());
	schema += "<start><element name='Entity'><optional><attribute name='parent'/></optional>";
	for (const std::string& type : componentTypes)
		schema += "<optional><ref name='component." + type + "'/></optional>";
	schema += "</element></start></grammar>";

	return schema;
}

std::shared_ptr<RelaxNGValidator> CComponentManager::GetEntityValidator()
{
	// The text is cheap to make; comparing it catches every registration,
	// hotloaded scripts included.
	std::string schema = GenerateSchema();
	if (!m_EntityValidator || schema != m_EntitySchema)
	{
		// Games one after the other, with the same types, share one compiled
		// grammar. A grammar that fails to compile is kept too: its validator
		// answers every document with an error, as a fresh compile would.
		m_EntityValidator = RelaxNGValidator::Shared(schema);
		m_EntitySchema = std::move(schema);
	}
	return m_EntityValidator;
}

//------------------------------------------------------------------
// Script wrappers of native components

JSObject* CComponentManager::NewComponentWrapper(JSContext* cx, IComponent* component, const JSClass* cls)
{
	// The entry's table slot is asked for while the object is made.
	m_Wrappers->Prefetch(component);
	JS::RootedObject proto(cx, m_Wrappers->GetPrototype(cls));
	JSObject* obj = proto ? JS_NewObjectWithGivenProto(cx, cls, proto) : JS_NewObject(cx, cls);
	if (!obj)
	{
		JS_ClearPendingException(cx);
		return nullptr;
	}
	// The methods cast the private pointer to their interface class, which
	// every component class derives from singly (the same address).
	JS::SetReservedSlot(obj, 0, JS::PrivateValue(component));
	m_Wrappers->Add(component, obj);
	return obj;
}

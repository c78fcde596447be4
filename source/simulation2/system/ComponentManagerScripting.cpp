/*
 * Lets simulation scripts define component types, interfaces, message types and globals, and then
 * look up, message, create and destroy entities. Each entry point casts its callback data to the
 * manager and works on that manager's tables, so registrations made by one script are seen by the
 * later calls of others. Order matters: a component type needs an interface id that resolves to a
 * wrapper, and a message type must be registered before a component type whose prototype handles
 * it. Posting and broadcasting share one step that turns a script value into a message object.
 */
#include "simulation2/system/ComponentManager.h"

#include <algorithm>
#include <memory>

#include "kt/CLogger.h"
#include "lib/path.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/scripting/EngineScriptConversions.h"

// The "Engine" functions of the simulation's script context. Each finds its
// manager as the context's callback data; script-visible errors are raised
// as script errors of the calling script.

namespace
{
	// A narrow name widened one byte per character.
	std::wstring WidenBytes(const std::string& s)
	{
		std::wstring ret;
		ret.reserve(s.size());
		// The cast through unsigned char keeps bytes above 127 positive where char is signed: 0xE9
		// becomes 0xE9, not a sign-extended value. Nothing is decoded, so a two-byte UTF-8
		// sequence comes out as two wide characters.
		for (char c : s)
			ret += (wchar_t)(unsigned char)c;
		return ret;
	}
}

// Adds a script component type, or replaces one during a hotload. The refusals for a bad interface
// id or a name clash come before the old subscriptions are removed, so a refused reload leaves the
// existing type as it was. After that the type record is stored, the prototype's handlers are
// subscribed, and on a reload the live components are switched over.
void CComponentManager::Script_RegisterComponentType(void* cbdata, int iid, std::string cname, CScriptVal ctor)
{
	CComponentManager* componentManager = static_cast<CComponentManager*>(cbdata);
	ScriptInterface& scriptInterface = *componentManager->m_ScriptInterface;
	ScriptInterface::Request rq(scriptInterface);

	const ComponentTypeId wrapper = componentManager->GetScriptWrapper(iid);
	// (A manager without the native types has no wrapper records at all.)
	std::map<ComponentTypeId, ComponentType>::const_iterator wrapperIt = componentManager->m_ComponentTypesById.find(wrapper);
	if (wrapper == CID__Invalid || wrapperIt == componentManager->m_ComponentTypesById.end())
	{
		scriptInterface.ReportError("Invalid interface id");
		return;
	}
	const ComponentType wrapperType = wrapperIt->second;

	ComponentTypeId cid;
	bool reloading = false;
	std::map<std::string, ComponentTypeId>::const_iterator nameIt = componentManager->m_ComponentTypeIdsByName.find(cname);
	if (nameIt == componentManager->m_ComponentTypeIdsByName.end())
	{
		// A new name takes the next script type id for good; a hotload finds the name and reuses
		// that id, so components stored under it still belong to the type.
		cid = componentManager->m_NextScriptComponentTypeId++;
		componentManager->m_ComponentTypeIdsByName[cname] = cid;
	}
	else
	{
		if (!componentManager->m_CurrentlyHotloading)
		{
			scriptInterface.ReportError("Registering component type with already-registered name");
			return;
		}

		cid = nameIt->second;
		std::map<ComponentTypeId, ComponentType>::const_iterator previous = componentManager->m_ComponentTypesById.find(cid);
		// Only a type that was itself registered from script can be replaced; a native type's name
		// stays taken even while hotloading.
		if (previous == componentManager->m_ComponentTypesById.end() || previous->second.type != CT_Script)
		{
			scriptInterface.ReportError("Hotloading script component type with same name as native component");
			return;
		}
		std::map<ComponentTypeId, std::map<entity_id_t, IComponent*>>::const_iterator existing =
			componentManager->m_ComponentsByTypeId.find(cid);
		const bool hasComponents = existing != componentManager->m_ComponentsByTypeId.end() && !existing->second.empty();
		// The interface may change only while no component of the type exists, since live ones
		// were created for the old interface.
		if (previous->second.iid != iid && hasComponents)
		{
			scriptInterface.ReportError("Hotloading script component type mustn't change interface ID");
			return;
		}

		// The new prototype decides the subscriptions afresh.
		for (auto& subscription : componentManager->m_LocalMessageSubscriptions)
		{
			std::vector<ComponentTypeId>& types = subscription.second;
			// Without this removal, a handler dropped from the reloaded script would leave its
			// type subscribed to that message.
			std::vector<ComponentTypeId>::iterator it = std::find(types.begin(), types.end(), cid);
			if (it != types.end())
				types.erase(it);
		}
		for (auto& subscription : componentManager->m_GlobalMessageSubscriptions)
		{
			std::vector<ComponentTypeId>& types = subscription.second;
			std::vector<ComponentTypeId>::iterator it = std::find(types.begin(), types.end(), cid);
			if (it != types.end())
				types.erase(it);
		}
		reloading = true;
	}

	JS::RootedValue proto(rq.cx);
	// A constructor without a prototype object is still registered, with the default schema and no
	// message subscriptions.
	const bool hasProto = scriptInterface.GetProperty(ctor.get(), "prototype", &proto) && proto.isObject();

	std::string schema = "<empty/>";
	if (hasProto && scriptInterface.HasProperty(proto, "Schema"))
	{
		std::string protoSchema;
		if (scriptInterface.GetProperty(proto, "Schema", protoSchema))
			schema = protoSchema;
	}

	ComponentType ct;
	ct.type = CT_Script;
	ct.iid = iid;
	// Memory for the component comes from the native wrapper of the interface, so allocation and
	// release must both be taken from the same wrapper record.
	ct.alloc = wrapperType.alloc;
	ct.dealloc = wrapperType.dealloc;
	ct.name = cname;
	ct.schema = schema;
	ct.ctor = CScriptValRooted(rq.cx, ctor.get());
	componentManager->m_ComponentTypesById[cid] = ct;
	componentManager->NoteTypeInterface(cid);

	if (!hasProto)
		return;

	std::vector<std::string> methods;
	if (!scriptInterface.EnumeratePropertyNamesWithPrefix(proto, "On", methods))
		return;

	// The subscribe calls below receive only a message type; the subscribing component type
	// reaches them through this field. It must be set before the loop and cleared on each way out
	// of it.
	componentManager->m_CurrentComponent = cid;
	for (const std::string& method : methods)
	{
		// "OnFoo" gives "Foo" and a local subscription; "OnGlobalFoo" gives "GlobalFoo", then
		// "Foo" and a global one. A message type whose own name starts with "Global" therefore
		// can't be matched by its full name.
		std::string name = method.substr(2);
		bool global = false;
		if (name.compare(0, 6, "Global") == 0)
		{
			global = true;
			name = name.substr(6);
		}

		std::map<std::string, MessageTypeId>::const_iterator mit = componentManager->m_MessageTypeIdsByName.find(name);
		if (mit == componentManager->m_MessageTypeIdsByName.end())
		{
			componentManager->m_CurrentComponent = CID__Invalid;
			const std::string msg = "Registered component has unrecognised '" + method + "' message handler method";
			scriptInterface.ReportError(msg.c_str());
			return;
		}

		if (global)
			componentManager->SubscribeGloballyToMessageType(mit->second);
		else
			componentManager->SubscribeToMessageType(mit->second);
	}
	componentManager->m_CurrentComponent = CID__Invalid;

	if (reloading)
	{
		// Existing components keep their data and take the new methods at once.
		std::map<ComponentTypeId, std::map<entity_id_t, IComponent*>>::const_iterator components =
			componentManager->m_ComponentsByTypeId.find(cid);
		if (components == componentManager->m_ComponentsByTypeId.end())
			return;
		for (const auto& entry : components->second)
		{
			JS::RootedValue instance(rq.cx, entry.second->GetJSInstance());
			if (!instance.isNull())
				scriptInterface.SetPrototype(instance, proto);
		}
	}
}

// Gives a new interface the next id and publishes it to scripts as a global constant, so "Foo"
// becomes IID_Foo. A repeated name keeps its first id, and is an error only outside a hotload.
void CComponentManager::Script_RegisterInterface(void* cbdata, std::string name)
{
	CComponentManager* componentManager = static_cast<CComponentManager*>(cbdata);

	if (componentManager->m_InterfaceIdsByName.find(name) != componentManager->m_InterfaceIdsByName.end())
	{
		// A reloaded script registers its interfaces again.
		if (!componentManager->m_CurrentlyHotloading)
			componentManager->m_ScriptInterface->ReportError("Registering interface with already-registered name");
		return;
	}

	// Read the size before inserting the name: with 5 interfaces known, the new id is 6. This
	// relies on ids running from 1 without gaps and on names not being removed.
	const InterfaceId id = (InterfaceId)componentManager->m_InterfaceIdsByName.size() + 1;
	componentManager->m_InterfaceIdsByName[name] = id;
	// The id is used directly as an index, so id 6 needs 7 slots. Script_QueryInterface treats the
	// length of this table as the limit for valid ids.
	while (componentManager->m_ComponentsByInterface.size() < (size_t)id + 1)
		componentManager->m_ComponentsByInterface.push_back(InterfaceListUnordered(11));
	componentManager->m_ScriptInterface->SetGlobal(("IID_" + name).c_str(), (int)id);
}

void CComponentManager::Script_RegisterMessageType(void* cbdata, std::string name)
{
	CComponentManager* componentManager = static_cast<CComponentManager*>(cbdata);

	if (componentManager->m_MessageTypeIdsByName.find(name) != componentManager->m_MessageTypeIdsByName.end())
	{
		// During a hotload a repeated name is ignored quietly, so the message type keeps its id
		// and the subscriptions made under it stay valid.
		if (!componentManager->m_CurrentlyHotloading)
			componentManager->m_ScriptInterface->ReportError("Registering message type with already-registered name");
		return;
	}

	// Never below the native ids, even on a manager without the native types,
	// so that a script message is never taken for a native one.
	const MessageTypeId id = std::max((MessageTypeId)componentManager->m_MessageTypeIdsByName.size() + 1,
		(MessageTypeId)MT__LastNative);
	componentManager->RegisterMessageType(id, name.c_str());
	componentManager->m_ScriptInterface->SetGlobal(("MT_" + name).c_str(), (int)id);
}

void CComponentManager::Script_RegisterGlobal(void* cbdata, std::string name, CScriptVal value)
{
	CComponentManager* componentManager = static_cast<CComponentManager*>(cbdata);
	// Only a reloaded script may define its globals again.
	componentManager->m_ScriptInterface->SetGlobal_(name.c_str(), value.get(), componentManager->m_CurrentlyHotloading);
}

// Looks up one component for a script. A failed lookup is not an error: the result then carries a
// null component.
SFoundComponent CComponentManager::Script_QueryInterface(void* cbdata, int ent, int iid)
{
	CComponentManager* componentManager = static_cast<CComponentManager*>(cbdata);
	SFoundComponent found = { nullptr, nullptr, componentManager };
	// The cast turns a negative id into a huge number, so this one comparison rejects ids off both
	// ends of the table.
	if ((size_t)iid >= componentManager->m_ComponentsByInterface.size())
		return found;
	ComponentTypeId cid = CID__Invalid;
	// Entities covered by the index are found there, which also reports the component type. The
	// general lookup leaves cid invalid, so its results carry no wrapper class.
	if (CInterfaceIndex::Covers((entity_id_t)ent))
		found.component = componentManager->m_InterfaceIndex.Find(iid, (entity_id_t)ent, cid);
	else
		found.component = componentManager->QueryInterface((entity_id_t)ent, iid);
	if (found.component && cid > CID__Invalid && (size_t)cid < componentManager->m_TypeRoutes.size())
		found.wrapperClass = componentManager->m_TypeRoutes[cid].wrapperClass;
	return found;
}

std::vector<int> CComponentManager::Script_GetEntitiesWithInterface(void* cbdata, int iid)
{
	CComponentManager* componentManager = static_cast<CComponentManager*>(cbdata);
	std::vector<int> ret;
	for (const auto& entry : componentManager->GetEntitiesWithInterface(iid))
		ret.push_back((int)entry.first);
	return ret;
}

std::vector<IComponent*> CComponentManager::Script_GetComponentsWithInterface(void* cbdata, int iid)
{
	CComponentManager* componentManager = static_cast<CComponentManager*>(cbdata);
	std::vector<IComponent*> ret;
	// These are the manager's own component pointers, not copies; the vector does not own them.
	for (const auto& entry : componentManager->GetEntitiesWithInterface(iid))
		ret.push_back(entry.second);
	return ret;
}

// Builds the message for a post or broadcast; the caller owns the result and must accept null. A
// negative id gives null without a log entry, while an unknown one is logged.
CMessage* CComponentManager::ConstructMessage(int mtid, JS::HandleValue data)
{
	if (mtid < 0)
		return nullptr;
	std::map<MessageTypeId, std::string>::const_iterator it = m_MessageTypeNamesById.find(mtid);
	if (mtid == MT__Invalid || it == m_MessageTypeNamesById.end())
	{
		LOGERROR(L"PostMessage with invalid message type ID '%d'", mtid);
		return nullptr;
	}

	// Ids below MT__LastNative are converted to their native message class. Others keep the script
	// value itself, rooted so that garbage collection can't take it while the message exists.
	if (mtid < MT__LastNative)
		return CMessageFromJSVal(mtid, *m_ScriptInterface, data);

	ScriptInterface::Request rq(*m_ScriptInterface);
	return new CMessageScripted(mtid, it->second, CScriptValRooted(rq.cx, data));
}

void CComponentManager::Script_PostMessage(void* cbdata, int ent, int mtid, CScriptVal data)
{
	CComponentManager* componentManager = static_cast<CComponentManager*>(cbdata);
	// The message is freed when this function returns, so whatever receives it must not keep a
	// reference to it.
	std::unique_ptr<CMessage> msg(componentManager->ConstructMessage(mtid, data.get()));
	if (!msg)
		return;
	componentManager->PostMessage((entity_id_t)ent, *msg);
}

void CComponentManager::Script_BroadcastMessage(void* cbdata, int mtid, CScriptVal data)
{
	CComponentManager* componentManager = static_cast<CComponentManager*>(cbdata);
	std::unique_ptr<CMessage> msg(componentManager->ConstructMessage(mtid, data.get()));
	if (!msg)
		return;
	componentManager->BroadcastMessage(*msg);
}

int CComponentManager::Script_AddEntity(void* cbdata, std::string templateName)
{
	CComponentManager* componentManager = static_cast<CComponentManager*>(cbdata);
	// The id is used up even when the creation fails.
	const entity_id_t ent = componentManager->AllocateNewEntity();
	return (int)componentManager->AddEntity(WidenBytes(templateName), ent);
}

int CComponentManager::Script_AddLocalEntity(void* cbdata, std::string templateName)
{
	CComponentManager* componentManager = static_cast<CComponentManager*>(cbdata);
	// The id comes from the local allocator, and entities with local ids are left out of saved
	// states and state hashes.
	const entity_id_t ent = componentManager->AllocateNewLocalEntity();
	return (int)componentManager->AddEntity(WidenBytes(templateName), ent);
}

void CComponentManager::Script_DestroyEntity(void* cbdata, int ent)
{
	CComponentManager* componentManager = static_cast<CComponentManager*>(cbdata);
	// The entity is queued for destruction rather than removed here. SerializeState requires an
	// empty queue, so a flush has to come between this call and a save.
	componentManager->DestroyComponentsSoon((entity_id_t)ent);
}

CScriptValRooted CComponentManager::Script_ReadJSONFile(void* cbdata, std::wstring fileName)
{
	CComponentManager* componentManager = static_cast<CComponentManager*>(cbdata);
	// Names are relative to the data directory: "a/b.json" is read from
	// "simulation/data/a/b.json".
	return componentManager->m_ScriptInterface->ReadJSONFile(Path(L"simulation/data") / Path(fileName));
}

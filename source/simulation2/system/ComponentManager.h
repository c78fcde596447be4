#ifndef INCLUDED_COMPONENTMANAGER
#define INCLUDED_COMPONENTMANAGER

// CComponentManager: the registry and container of the entity/component
// system of one simulation, and the owner of the simulation's script context.
//
// Component types each implement one interface; an entity has at most one
// component per interface. Types, interfaces and message types have ids
// (Components.h): the native ones are fixed, those registered by the
// component scripts continue from 39, 34 and 18 in registration order.
//
// Determinism: every walk that can affect the simulation - message delivery,
// destruction, saving and hashing - goes in ascending component type id and,
// within a type, ascending entity id, so that every machine runs the same
// handlers in the same order.
//
// Messages are delivered synchronously: PostMessage (one entity) and
// BroadcastMessage (no entity) first reach the types subscribed locally, in
// ascending type id, then the global subscribers. A handler may post again;
// that delivery completes first. Components created during a delivery
// receive it if their type and entity come later in the walk; components are
// freed only by FlushDestroyedComponents and ResetState, never during a
// delivery.
//
// Failures (unknown types, a second component for an interface, a failing
// script constructor) are logged and reported by null, false or
// INVALID_ENTITY; nothing is rolled back.
//
// The script context's namespace object "Engine" holds the functions through
// which component scripts register types, interfaces, message types and
// globals, find components and entities, send messages and create and
// destroy entities.
//
// Main thread only.

#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/random/linear_congruential.hpp>

#include "lib/types.h"
#include "scriptinterface/ScriptInterface.h"
#include "scriptinterface/ScriptVal.h"
#include "simulation2/system/Component.h"
#include "simulation2/system/Components.h"
#include "simulation2/system/Entity.h"
#include "simulation2/system/InterfaceIndex.h"
#include "simulation2/system/Message.h"

class CParamNode;
class CSimContext;
struct SFoundComponent;
class CComponentWrapperRegistry;
class RelaxNGValidator;
class Path;

// The message of a message type registered by script: its id, the handler
// names "On" + name and "OnGlobal" + name, and the sender's value, shared (not
// copied), which is also its script form.
class CMessageScripted : public CMessage
{
public:
	CMessageScripted(int mtid, const std::string& name, const CScriptValRooted& data);

	int GetType() const override { return mtid; }
	const char* GetScriptHandlerName() const override { return handlerName.c_str(); }
	const char* GetScriptGlobalHandlerName() const override { return globalHandlerName.c_str(); }
	void ToJSVal(ScriptInterface& scriptInterface, JS::MutableHandleValue ret) const override;

	int mtid;
	std::string handlerName;
	std::string globalHandlerName;
	CScriptValRooted data;
};

class CComponentManager
{
	NONCOPYABLE(CComponentManager);
public:
	// The component's script object for the script kinds, null for native
	// types.
	typedef IComponent* (*AllocFunc)(ScriptInterface& scriptInterface, JS::HandleValue instance);
	typedef void (*DeallocFunc)(IComponent* component);

	enum EComponentTypeType
	{
		CT_Native = 0,
		CT_ScriptWrapper = 1,
		CT_Script = 2
	};

	struct ComponentType
	{
		EComponentTypeType type;
		InterfaceId iid;
		AllocFunc alloc;
		DeallocFunc dealloc;
		std::string name;
		std::string schema;
		// The constructor of a script type; uninitialised for the others.
		CScriptValRooted ctor;
	};

	typedef std::vector<std::pair<entity_id_t, IComponent*>> InterfaceList;
	typedef std::unordered_map<entity_id_t, IComponent*> InterfaceListUnordered;

	// Makes the script context (16 MiB runtime; namespace "Engine", debug name
	// "Simulation"), registers itself with the context, puts Math.random on this
	// manager's generator, defines the "Engine" functions (unless
	// skipScriptFunctions) and the globals IID_*, MT_*, INVALID_ENTITY and
	// SYSTEM_ENTITY. No component type exists until LoadComponentTypes.
	CComponentManager(CSimContext& context, bool skipScriptFunctions = false);
	// Destroys every component (as ResetState), then the script context.
	~CComponentManager();

	//------------------------------------------------------------------
	// Registration

	// Registers every native interface (its script class), component type and
	// message type, in the order of TypeList.h. Once per manager.
	void LoadComponentTypes();

	// Runs a component script file of the VFS. With hotload, the script may
	// register again what it registered before (a reload of a changed file):
	// types are replaced in place and existing components take the new
	// methods; the flag stays until the next LoadScript. False when the file
	// cannot be read or the script fails.
	bool LoadScript(const Path& filename, bool hotload = false);

	// Called by the registration functions of the types (REGISTER_COMPONENT_TYPE
	// and REGISTER_COMPONENT_SCRIPT_WRAPPER). A type id already registered keeps
	// its record; the name maps to the id in any case.
	void RegisterComponentType(InterfaceId iid, ComponentTypeId cid, AllocFunc alloc, DeallocFunc dealloc,
		const char* name, const std::string& schema);
	void RegisterComponentTypeScriptWrapper(InterfaceId iid, ComponentTypeId cid, AllocFunc alloc,
		DeallocFunc dealloc, const char* name, const std::string& schema);
	void RegisterMessageType(MessageTypeId mtid, const char* name);

	// Subscribes the type being registered to messages of mtid posted to its
	// own entity (and broadcasts), or to all messages of mtid (globally). Only
	// while a type is being registered (a failed check otherwise).
	void SubscribeToMessageType(MessageTypeId mtid);
	void SubscribeGloballyToMessageType(MessageTypeId mtid);

	// The script wrapper type that hosts script components of interface iid
	// (UnknownScript for interfaces registered by script); CID__Invalid, with
	// the error logged, when there is none.
	ComponentTypeId GetScriptWrapper(InterfaceId iid) const;

	// CID__Invalid when unknown / the empty string when unknown.
	ComponentTypeId LookupCID(const std::string& cname) const;
	std::string LookupComponentTypeName(ComponentTypeId cid) const;

	//------------------------------------------------------------------
	// Entities and components

	// The next ordinary entity id.
	entity_id_t AllocateNewEntity();
	// preferredId itself; the next ordinary id moves past it when needed.
	entity_id_t AllocateNewEntity(entity_id_t preferredId);
	// The next local entity id.
	entity_id_t AllocateNewLocalEntity();

	// Builds entity ent from the template of that name (through the system
	// entity's template manager): one component per child of the template, in
	// the children's order, then a Create message to the entity. Returns ent,
	// or INVALID_ENTITY when the template or a component fails (logged; the
	// components made before the failure stay).
	entity_id_t AddEntity(const std::wstring& templateName, entity_id_t ent);

	// Constructs a component of type cid for ent and calls its Init.
	bool AddComponent(entity_id_t ent, ComponentTypeId cid, const CParamNode& paramNode);

	// Enters an externally owned component under interface iid (the entity
	// must have none there). No type record is kept, so it receives no
	// messages and is never freed by the manager; ResetState and the
	// destruction of its entity only forget it. For tests.
	void AddMockComponent(entity_id_t ent, InterfaceId iid, IComponent& component);

	// Allocates a component of type cid for ent and enters it in the tables,
	// without Init (AddComponent calls it; state loading calls Deserialize).
	// Null, logged, for an unknown type, a second component for the type's
	// interface or a failing script constructor.
	IComponent* ConstructComponent(entity_id_t ent, ComponentTypeId cid);

	// Queues the entity for destruction at the next FlushDestroyedComponents.
	void DestroyComponentsSoon(entity_id_t ent);
	// Destroys the queued entities in queue order: a Destroy message to each,
	// then its components (Deinit and deallocation) in ascending type id.
	// Entities queued meanwhile wait for the next flush.
	void FlushDestroyedComponents();

	// Destroys every component and restarts the entity ids (2 and
	// 0x20000000); types, subscriptions, globals and the generator stay.
	void ResetState();

	//------------------------------------------------------------------
	// Lookup

	// Null for a missing component or an interface id out of range.
	IComponent* QueryInterface(entity_id_t ent, InterfaceId iid) const;
	// Sorted by entity id; empty for an id out of range.
	InterfaceList GetEntitiesWithInterface(InterfaceId iid) const;
	// The interface's own table (an empty one for an id out of range).
	const InterfaceListUnordered& GetEntitiesWithInterfaceUnordered(InterfaceId iid) const;

	//------------------------------------------------------------------
	// Messages

	void PostMessage(entity_id_t ent, const CMessage& msg) const;
	void BroadcastMessage(const CMessage& msg) const;

	//------------------------------------------------------------------
	// Schema and script context

	// The RELAX NG grammar of entity templates, made of every registered
	// type's schema fragment.
	std::string GenerateSchema() const;
	// That grammar compiled, shared by every template manager of this
	// simulation (each loaded state makes a new one) while the registered
	// types stay the same. Compiled once rather than per state: libxml2 2.9
	// never frees about 12 KB of a compiled grammar for each type without
	// settings (its interleave reduces to empty and loses its partition
	// table), so every load would keep hundreds of KB.
	std::shared_ptr<RelaxNGValidator> GetEntityValidator();

	ScriptInterface& GetScriptInterface() { return *m_ScriptInterface; }

	//------------------------------------------------------------------
	// Simulation state (ComponentManagerSerialization.cpp)

	bool SerializeState(std::ostream& stream);
	bool DeserializeState(std::istream& stream);
	bool ComputeStateHash(std::string& outHash, bool quick);
	bool DumpDebugState(std::ostream& stream);
	// The generator's 48-bit state as decimal text, and back (text that is not
	// such a number leaves the generator as it was).
	static std::string SerializeRNG(const boost::random::rand48& rng);
	static void DeserializeRNG(const std::string& str, boost::random::rand48& rng);

	//------------------------------------------------------------------
	// Script wrappers of native components

	// A new script object of class cls (an interface's class, whose prototype
	// it gets) that wraps the native component, or null when it cannot be
	// made. It is cut off from the component (its methods then fail with a
	// script error) when the component is destroyed; it is held weakly.
	JSObject* NewComponentWrapper(JSContext* cx, IComponent* component, const JSClass* cls);

	// The "Engine" functions (public only for their binding).
	static void Script_RegisterComponentType(void* cbdata, int iid, std::string cname, CScriptVal ctor);
	static void Script_RegisterInterface(void* cbdata, std::string name);
	static void Script_RegisterMessageType(void* cbdata, std::string name);
	static void Script_RegisterGlobal(void* cbdata, std::string name, CScriptVal value);
	static SFoundComponent Script_QueryInterface(void* cbdata, int ent, int iid);
	static std::vector<int> Script_GetEntitiesWithInterface(void* cbdata, int iid);
	static std::vector<IComponent*> Script_GetComponentsWithInterface(void* cbdata, int iid);
	static void Script_PostMessage(void* cbdata, int ent, int mtid, CScriptVal data);
	static void Script_BroadcastMessage(void* cbdata, int mtid, CScriptVal data);
	static int Script_AddEntity(void* cbdata, std::string templateName);
	static int Script_AddLocalEntity(void* cbdata, std::string templateName);
	static void Script_DestroyEntity(void* cbdata, int ent);
	static CScriptValRooted Script_ReadJSONFile(void* cbdata, std::wstring fileName);

private:
	// A message of type mtid from a script value, or null (logged).
	CMessage* ConstructMessage(int mtid, JS::HandleValue data);
	void SendGlobalMessage(entity_id_t ent, const CMessage& msg) const;
	void RegisterComponentTypeImpl(EComponentTypeType type, InterfaceId iid, ComponentTypeId cid, AllocFunc alloc,
		DeallocFunc dealloc, const char* name, const std::string& schema);
	// Deinit and deallocate one component, cutting its script wrappers off first.
	void DestroyComponent(const ComponentType& ct, IComponent* component);

public:
	// The tables below are also read and written by the state operations.

	// Declared first so that it goes last: every rooted value below belongs
	// to its runtime.
	std::unique_ptr<ScriptInterface> m_ScriptInterface;
	CSimContext& m_SimContext;

	ComponentTypeId m_CurrentComponent;
	bool m_CurrentlyHotloading;

	std::map<ComponentTypeId, ComponentType> m_ComponentTypesById;
	std::vector<InterfaceListUnordered> m_ComponentsByInterface;
	std::map<ComponentTypeId, std::map<entity_id_t, IComponent*>> m_ComponentsByTypeId;
	// Entries are made only by SubscribeToMessageType and
	// SubscribeGloballyToMessageType (which note them in the routes below)
	// and never erased.
	std::map<MessageTypeId, std::vector<ComponentTypeId>> m_LocalMessageSubscriptions;
	std::map<MessageTypeId, std::vector<ComponentTypeId>> m_GlobalMessageSubscriptions;
	std::map<std::string, ComponentTypeId> m_ComponentTypeIdsByName;
	std::map<std::string, MessageTypeId> m_MessageTypeIdsByName;
	std::map<MessageTypeId, std::string> m_MessageTypeNamesById;
	std::map<std::string, InterfaceId> m_InterfaceIdsByName;

	std::vector<entity_id_t> m_DestructionQueue;

	// Message delivery walks the components of a type in ascending entity
	// order many times a turn; the tree's nodes lie scattered over the heap,
	// so each type's components are also kept as one contiguous list, updated
	// with each component added or removed (m_ComponentsVersion counts all
	// such changes, for the deliveries during which handlers add components),
	// and made again from the table after other changes. The map stays the
	// table of record.
	struct SDeliveryList
	{
		// Cleared by any change of the type's table (and by a reset).
		bool valid = false;
		// Whether the type had a table when the list was made.
		bool present = false;
		std::vector<std::pair<entity_id_t, IComponent*>> components;
	};
	// By type id (the few types past DIRECT_TYPES in the map). A deque: a
	// delivery keeps its list while handlers may reach types not seen before.
	mutable std::deque<SDeliveryList> m_DeliveryLists;
	mutable std::map<ComponentTypeId, SDeliveryList> m_FarDeliveryLists;
	u64 m_ComponentsVersion = 0;
	// The list of cid, brought up to date; null when the type has none.
	const SDeliveryList* DeliveryList(ComponentTypeId cid) const;
	// After the component of type cid of ent was added (added) or removed
	// (null), or after any change to the type's table (INVALID_ENTITY).
	void NoteTypeChanged(ComponentTypeId cid, entity_id_t ent, IComponent* added);
	// Calls HandleMessage(msg, global) of every component of cid in ascending
	// entity order, reaching components that handlers add at higher ids, as a
	// walk of the table itself would.
	void DeliverToType(ComponentTypeId cid, const CMessage& msg, bool global) const;

	ComponentTypeId m_NextScriptComponentTypeId;
	entity_id_t m_NextEntityId;
	entity_id_t m_NextLocalEntityId;

	boost::random::rand48 m_RNG;

private:
	// The lookups of every message and every Engine.QueryInterface, without
	// the trees and hash tables above (which stay the tables of record):
	// - every component of an id the index covers, by interface and entity;
	// - the interface of each type, and for a native type the script class
	//   of its components' wrappers, so that a component found for a script
	//   is wrapped without reading the component itself;
	// - the subscriber lists of each message type (null for none).
	// Type and message ids are small and dense; DIRECT_TYPES bounds the type
	// ids kept by position (a test may register a type at any id).
	static constexpr ComponentTypeId DIRECT_TYPES = 4096;
	struct STypeRoute
	{
		// -1 for an id without a type.
		InterfaceId iid = -1;
		// The class every component of the type made so far gave (null
		// before the first, and for good once two differ).
		const JSClass* wrapperClass = nullptr;
		bool wrapperClassVaries = false;
	};
	CInterfaceIndex m_InterfaceIndex;
	std::vector<STypeRoute> m_TypeRoutes;
	STypeRoute* TypeRoute(ComponentTypeId cid);
	std::vector<const std::vector<ComponentTypeId>*> m_LocalRoutes;
	std::vector<const std::vector<ComponentTypeId>*> m_GlobalRoutes;
	// Notes the interface of the record of cid (after any change of it).
	void NoteTypeInterface(ComponentTypeId cid);
	static void NoteRoute(std::vector<const std::vector<ComponentTypeId>*>& routes, MessageTypeId mtid,
		const std::vector<ComponentTypeId>& types);
	static const std::vector<ComponentTypeId>* Route(const std::vector<const std::vector<ComponentTypeId>*>& routes,
		MessageTypeId mtid)
	{
		return mtid >= 0 && (size_t)mtid < routes.size() ? routes[mtid] : nullptr;
	}
	// The component of type cid of ent, or null.
	IComponent* ComponentOfType(entity_id_t ent, ComponentTypeId cid) const;

	std::unique_ptr<CComponentWrapperRegistry> m_Wrappers;
	std::string m_EntitySchema;
	std::shared_ptr<RelaxNGValidator> m_EntityValidator;

	// Table entries of the components ResetState destroyed, kept for the
	// components made next: a state is loaded right after the old one is
	// destroyed, and freeing and allocating again an entry per component and
	// table took a large part of the load. DeserializeState drops what its
	// state did not need.
	std::vector<std::map<entity_id_t, IComponent*>::node_type> m_SpareTypeEntries;
	std::vector<InterfaceListUnordered::node_type> m_SpareInterfaceEntries;
	void DropSpareEntries();
};

// The empty table that lookups of interface ids out of range give.
extern const CComponentManager::InterfaceListUnordered g_EmptyEntityMap;

#endif

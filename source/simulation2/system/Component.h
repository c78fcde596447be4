#ifndef INCLUDED_SIM_COMPONENT
#define INCLUDED_SIM_COMPONENT

// IComponent: the base of every component, and the macros with which native
// component types declare and register themselves.
//
// A component is made only by its type's allocate function and freed only by
// its deallocate function, both called by the component manager, which sets
// the entity id and the simulation context right after allocation. A new
// component then gets Init (a new entity) or Deserialize (a loaded state),
// never both; Deinit runs once before it is freed.
//
// A native component type is written as a class CCmp<Type> deriving from its
// interface (ICmp<Interface>, see Interface.h), in its own source file:
//
//   class CCmpFoo : public ICmpFoo
//   {
//   public:
//       static void ClassInit(CComponentManager& componentManager)
//       {
//           componentManager.SubscribeToMessageType(MT_Update);
//       }
//       DEFAULT_COMPONENT_ALLOCATOR(Foo)
//       static std::string GetSchema() { return "<empty/>"; }
//       ... Init, Deinit, HandleMessage, Serialize, Deserialize, the interface
//   };
//   REGISTER_COMPONENT_TYPE(Foo)
//
// The macros need the complete script value types, so sources that use them
// include "simulation2/system/ComponentManager.h" and
// "scriptinterface/ScriptEngine.h" (or ComponentTypeScript.h for the script
// wrappers).

#include <string>

#include "scriptinterface/ScriptTypes.h"
#include "simulation2/system/Components.h"
#include "simulation2/system/Entity.h"

class CComponentManager;
class CMessage;
class CParamNode;
class CSimContext;
class IDeserializer;
class ISerializer;
class ScriptInterface;

class IComponent
{
public:
	IComponent() : m_EntityId(INVALID_ENTITY), m_SimContext(nullptr) {}
	virtual ~IComponent();

	// Reads the component's settings from its element of the entity template.
	virtual void Init(const CParamNode& paramNode) = 0;
	// Releases what the component holds outside itself; called once, before
	// the deallocation, while the other components of the entity may already
	// be gone.
	virtual void Deinit() = 0;
	// One message of a subscribed type: global is true for a delivery through a
	// global subscription, false for one to the own entity or a broadcast. The
	// base ignores it.
	virtual void HandleMessage(const CMessage& msg, bool global);
	// Writes the whole state of the component; Deserialize reads the same
	// fields back in the same order (in place of Init).
	virtual void Serialize(ISerializer& serialize) = 0;
	virtual void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize) = 0;

	// The script class of the component's interface, with which the component
	// is wrapped for scripts; null (the base) when it has none.
	virtual const JSClass* GetJSClass() const;
	// The component's own script object (script components); the base gives
	// null. The handle is valid while the component lives.
	virtual JS::HandleValue GetJSInstance() const;

	// The schema fragment of a component without settings.
	static std::string GetSchema();

	entity_id_t GetEntityId() const { return m_EntityId; }
	void SetEntityId(entity_id_t ent) { m_EntityId = ent; }
	// Valid from the allocation by the component manager onward.
	const CSimContext& GetSimContext() const { return *m_SimContext; }
	void SetSimContext(const CSimContext& context) { m_SimContext = &context; }

private:
	entity_id_t m_EntityId;
	const CSimContext* m_SimContext;
};

// The allocate and deallocate functions of a native type (the script value
// is null for native types).
#define DEFAULT_COMPONENT_ALLOCATOR(cname) \
	static IComponent* Allocate(ScriptInterface&, JS::HandleValue) { return new CCmp##cname(); } \
	static void Deallocate(IComponent* cmp) { delete static_cast<CCmp##cname*>(cmp); }

// Defines RegisterComponentType_<cname>, which the component manager calls
// with CID_<cname> current: it records the type under its interface and then
// lets the class subscribe to its messages.
#define REGISTER_COMPONENT_TYPE(cname) \
	void RegisterComponentType_##cname(CComponentManager& mgr) \
	{ \
		mgr.RegisterComponentType(CCmp##cname::GetInterfaceId(), CID_##cname, CCmp##cname::Allocate, \
			CCmp##cname::Deallocate, #cname, CCmp##cname::GetSchema()); \
		CCmp##cname::ClassInit(mgr); \
	}

// The same for the native host of script components of one interface
// (a class defined with DEFAULT_SCRIPT_WRAPPER, ComponentTypeScript.h).
#define REGISTER_COMPONENT_SCRIPT_WRAPPER(cname) \
	void RegisterComponentType_##cname(CComponentManager& mgr) \
	{ \
		mgr.RegisterComponentTypeScriptWrapper(CCmp##cname::GetInterfaceId(), CID_##cname, CCmp##cname::Allocate, \
			CCmp##cname::Deallocate, #cname, CCmp##cname::GetSchema()); \
		CCmp##cname::ClassInit(mgr); \
	}

#endif

#ifndef INCLUDED_COMPONENTWRAPPERREGISTRY
#define INCLUDED_COMPONENTWRAPPERREGISTRY

// The script objects that stand for native components, kept per component so
// that they can be cut off when their component is destroyed: their private
// pointer is then cleared, and calling a method on them becomes the script
// error "Method called on a destroyed native object" instead of a use of
// freed memory.
//
// The wrappers are held weakly (the collector may take them at any time, and
// moves them): a weak-pointer callback of the script engine keeps the table
// up to date. Also holds the prototype of each interface's script class, which
// new wrappers get.
//
// Internal to the component manager; main thread only.

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <js/RootingAPI.h>

#include "scriptinterface/ScriptTypes.h"

class IComponent;

class CComponentWrapperRegistry
{
public:
	explicit CComponentWrapperRegistry(ScriptInterface& scriptInterface);
	~CComponentWrapperRegistry();

	CComponentWrapperRegistry(const CComponentWrapperRegistry&) = delete;
	CComponentWrapperRegistry& operator=(const CComponentWrapperRegistry&) = delete;

	void Add(IComponent* component, JSObject* wrapper);
	// Clears the private pointer of every live wrapper of the component and
	// forgets them.
	void Detach(IComponent* component);
	void DetachAll();

	// Keeps the global "ICmp<name>" (the prototype JS_InitClass defined) as the
	// prototype of that class's wrappers.
	void CaptureInterfacePrototype(const char* className);
	JSObject* GetPrototype(const JSClass* cls) const;

	// The number of wrappers known to be alive (for tests).
	size_t CountLive() const;

private:
	static void WeakCallback(JSTracer* trc, void* data);
	void Sweep(JSTracer* trc);
	// Drops entries whose objects were collected.
	void Compact();

	ScriptInterface& m_ScriptInterface;
	std::unordered_map<IComponent*, std::vector<JS::Heap<JSObject*>>> m_Wrappers;
	std::map<const JSClass*, std::unique_ptr<JS::PersistentRooted<JSObject*>>> m_Prototypes;
	size_t m_AddsSinceCompact;
};

#endif

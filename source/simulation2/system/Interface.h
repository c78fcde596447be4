#ifndef INCLUDED_SIM_INTERFACE
#define INCLUDED_SIM_INTERFACE

// Declaring a component interface.
//
// An interface is an abstract class ICmp<Name> deriving from IComponent, with
// an id IID_<Name> (Components.h) and a script class "ICmp<Name>" through
// which scripts call the operations that the interface exposes to them:
//
//   class ICmpFoo : public IComponent
//   {
//   public:
//       virtual int GetBar() = 0;
//       DECLARE_INTERFACE_TYPE(Foo)
//   };
//
// and, in ICmpFoo.cpp, the script class (InterfaceScripted.h):
//
//   BEGIN_INTERFACE_WRAPPER(Foo)
//   DEFINE_INTERFACE_METHOD("GetBar", ICmpFoo, GetBar, 0)
//   END_INTERFACE_WRAPPER(Foo)
//
// which also defines RegisterComponentInterface_Foo, called by the component
// manager before it registers the interface's component types.

#include "simulation2/system/Component.h"

#define DECLARE_INTERFACE_TYPE(iname) \
	const JSClass* GetJSClass() const override; \
	static void InterfaceInit(ScriptInterface& scriptInterface); \
	static InterfaceId GetInterfaceId() { return IID_##iname; }

#endif

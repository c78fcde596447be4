#ifndef INCLUDED_SIM_COMPONENTS
#define INCLUDED_SIM_COMPONENTS

// The ids of the native interfaces (IID_*), component types (CID_*) and
// message types (MT_*), numbered from 1 in the order of TypeList.h. Ids
// registered by scripts continue after the last native one of each kind.

typedef int InterfaceId;
typedef int ComponentTypeId;
typedef int MessageTypeId;

#define INTERFACE(name)
#define COMPONENT(name)
#define MESSAGE(name) MT_##name,
enum EMessageTypeId
{
	MT__Invalid = 0,
#include "simulation2/TypeList.h"
	MT__LastNative
};
#undef MESSAGE
#undef INTERFACE
#undef COMPONENT

#define INTERFACE(name) IID_##name,
#define COMPONENT(name)
#define MESSAGE(name)
enum EInterfaceId
{
	IID__Invalid = 0,
#include "simulation2/TypeList.h"
	IID__LastNative
};
#undef MESSAGE
#undef INTERFACE
#undef COMPONENT

#define INTERFACE(name)
#define COMPONENT(name) CID_##name,
#define MESSAGE(name)
enum EComponentTypeId
{
	CID__Invalid = 0,
#include "simulation2/TypeList.h"
	CID__LastNative
};
#undef MESSAGE
#undef INTERFACE
#undef COMPONENT

static_assert(MT__LastNative == 18, "17 native message types");
static_assert(IID__LastNative == 34, "33 native interfaces");
static_assert(CID__LastNative == 39, "38 native component types");

#endif

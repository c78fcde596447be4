#ifndef INCLUDED_ICMPTEST
#define INCLUDED_ICMPTEST

// Two interfaces that exist only to exercise the component framework (no game
// data uses them). ICmpTest1 has the native types Test1A and Test1B,
// ICmpTest2 the native type Test2A; both can be implemented in script.

#include "simulation2/system/Interface.h"

class ICmpTest1 : public IComponent
{
public:
	virtual int GetX() = 0;

	DECLARE_INTERFACE_TYPE(Test1)
};

// Exposes GetX to scripts as "GetX".
class ICmpTest2 : public IComponent
{
public:
	virtual int GetX() = 0;

	DECLARE_INTERFACE_TYPE(Test2)
};

#endif

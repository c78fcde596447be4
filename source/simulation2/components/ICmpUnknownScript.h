#ifndef INCLUDED_ICMPUNKNOWNSCRIPT
#define INCLUDED_ICMPUNKNOWNSCRIPT

// The interface of script components whose interface a script declared itself:
// such components have no native operations.
// Interface id IID_UnknownScript; its script class is "ICmpUnknownScript".

#include "simulation2/system/Interface.h"

class ICmpUnknownScript : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(UnknownScript)
};

#endif

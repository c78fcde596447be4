#ifndef INCLUDED_ICMPIDENTITY
#define INCLUDED_ICMPIDENTITY

// The identity of an entity (implemented in script).
// Interface id IID_Identity; its script class is "ICmpIdentity".

#include <string>

#include "simulation2/system/Interface.h"

class ICmpIdentity : public IComponent
{
public:
	// The name of the group the entity is selected with.
	virtual std::string GetSelectionGroupName() = 0;

	DECLARE_INTERFACE_TYPE(Identity)
};

#endif

#ifndef INCLUDED_ICMPSETTLEMENT
#define INCLUDED_ICMPSETTLEMENT

// A settlement (implemented in script).
// Interface id IID_Settlement; its script class is "ICmpSettlement".

#include "simulation2/system/Interface.h"

class ICmpSettlement : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(Settlement)
};

#endif

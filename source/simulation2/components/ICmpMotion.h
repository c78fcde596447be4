#ifndef INCLUDED_ICMPMOTION
#define INCLUDED_ICMPMOTION

// A simple test motion.
// Interface id IID_Motion; its script class is "ICmpMotion".

#include "simulation2/system/Interface.h"

class ICmpMotion : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(Motion)
};

#endif

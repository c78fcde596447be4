#ifndef INCLUDED_ICMPOVERLAYRENDERER
#define INCLUDED_ICMPOVERLAYRENDERER

// Sprites drawn over an entity.
// Interface id IID_OverlayRenderer; its script class is "ICmpOverlayRenderer".

#include "simulation2/system/Interface.h"

class ICmpOverlayRenderer : public IComponent
{
public:
	DECLARE_INTERFACE_TYPE(OverlayRenderer)
};

#endif

#ifndef INCLUDED_ICMPMINIMAP
#define INCLUDED_ICMPMINIMAP

// The entity's marker on the GUI minimap.
// Interface id IID_Minimap; its script class is "ICmpMinimap" (no methods).

#include "maths/Fixed.h"
#include "simulation2/system/Interface.h"

class ICmpMinimap : public IComponent
{
public:
	// The marker's colour and world position; false (outputs untouched) while
	// the entity is out of the world.
	virtual bool GetRenderData(u8& r, u8& g, u8& b, CFixed& x, CFixed& z) = 0;

	DECLARE_INTERFACE_TYPE(Minimap)
};

#endif

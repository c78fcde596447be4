#ifndef INCLUDED_ICMPWATERMANAGER
#define INCLUDED_ICMPWATERMANAGER

// The water of the world.
// Interface id IID_WaterManager; its script class is "ICmpWaterManager".

#include "maths/Fixed.h"
#include "simulation2/system/Interface.h"

class ICmpWaterManager : public IComponent
{
public:
	// The water surface height at world position (x, z).
	virtual float GetExactWaterLevel(float x, float z) = 0;

	virtual void SetWaterLevel(const CFixed& h) = 0;

	virtual CFixed GetWaterLevel(const CFixed& x, const CFixed& z) = 0;

	DECLARE_INTERFACE_TYPE(WaterManager)
};

#endif

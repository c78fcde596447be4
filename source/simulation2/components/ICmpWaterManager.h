#ifndef INCLUDED_ICMPWATERMANAGER
#define INCLUDED_ICMPWATERMANAGER

// The water of the world: one level everywhere, synchronised and saved, and
// handed to the renderer's water each frame so that drawing follows it.
// Interface id IID_WaterManager; its script class is "ICmpWaterManager".

#include "maths/Fixed.h"
#include "simulation2/system/Interface.h"

class ICmpWaterManager : public IComponent
{
public:
	// Also marks the terrain's render data dirty, since the water changes how
	// the shore is drawn.
	virtual void SetWaterLevel(const CFixed& h) = 0;

	// The water surface height at world position (x, z).
	virtual CFixed GetWaterLevel(const CFixed& x, const CFixed& z) = 0;

	// The same in floating point, for drawing.
	virtual float GetExactWaterLevel(float x, float z) = 0;

	DECLARE_INTERFACE_TYPE(WaterManager)
};

#endif

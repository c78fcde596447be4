#ifndef INCLUDED_ICMPTERRAIN
#define INCLUDED_ICMPTERRAIN

// The terrain of the world as the simulation sees it.
// Interface id IID_Terrain; its script class is "ICmpTerrain".

#include "maths/Fixed.h"
#include "maths/FixedVector3D.h"
#include "simulation2/system/Interface.h"

class ICmpTerrain : public IComponent
{
public:
	// The terrain height at world position (x, z), interpolated between
	// vertices.
	virtual float GetExactGroundLevel(float x, float z) = 0;

	virtual CFixed GetGroundLevel(const CFixed& x, const CFixed& z) = 0;

	virtual CFixedVector3D CalcNormal(const CFixed& x, const CFixed& z) = 0;

	DECLARE_INTERFACE_TYPE(Terrain)
};

#endif

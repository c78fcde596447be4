#ifndef INCLUDED_ICMPFOOTPRINT
#define INCLUDED_ICMPFOOTPRINT

// The shape of an entity's footprint.
// Interface id IID_Footprint; its script class is "ICmpFootprint".

#include "maths/Fixed.h"
#include "scriptinterface/ScriptVal.h"
#include "maths/FixedVector3D.h"
#include "simulation2/system/Interface.h"

class ICmpFootprint : public IComponent
{
public:
	enum EShape
	{
		CIRCLE,
		SQUARE
	};

	// The outline: a square of size0 x size1 or a circle of radius size0, and its height.
	virtual void GetShape(EShape& shape, CFixed& size0, CFixed& size1, CFixed& height) = 0;

	// A free point (x, 0, z) near this entity where spawned can stand, or (-1, -1, -1) when there is none.
	virtual CFixedVector3D PickSpawnPoint(entity_id_t spawned) = 0;

	// The script form of GetShape: { type: "square", width, depth, height }
	// or { type: "circle", radius, height }.
	CScriptVal GetShape_wrapper();

	DECLARE_INTERFACE_TYPE(Footprint)
};

#endif

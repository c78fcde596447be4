#ifndef INCLUDED_ICMPOVERLAYRENDERER
#define INCLUDED_ICMPOVERLAYRENDERER

// Sprites drawn over an entity.
// Interface id IID_OverlayRenderer; its script class is "ICmpOverlayRenderer".

#include "lib/path.h"
#include "maths/FixedVector2D.h"
#include "maths/FixedVector3D.h"
#include "simulation2/system/Interface.h"

class ICmpOverlayRenderer : public IComponent
{
public:
	// Removes every sprite.
	virtual void Reset() = 0;

	// A textured rectangle from corner0 to corner1, raised by offset from the entity.
	virtual void AddSprite(const Path& textureName, const CFixedVector2D& corner0, const CFixedVector2D& corner1, const CFixedVector3D& offset) = 0;

	DECLARE_INTERFACE_TYPE(OverlayRenderer)
};

#endif

#ifndef INCLUDED_ICMPPLAYER
#define INCLUDED_ICMPPLAYER

// A player (implemented in script).
// Interface id IID_Player; its script class is "ICmpPlayer".

#include <string>

#include "kt/Overlay.h"
#include "maths/FixedVector3D.h"
#include "simulation2/system/Interface.h"

class ICmpPlayer : public IComponent
{
public:
	virtual void SetName(const std::wstring& name) = 0;

	virtual void SetCiv(const std::wstring& civcode) = 0;

	// Each of r, g, b from 0 to 255.
	virtual void SetColour(int r, int g, int b) = 0;

	// r = g = b = -1, a = 1 when the script cannot answer.
	virtual CColor GetColour() = 0;

	virtual CFixedVector3D GetStartingCameraPos() = 0;

	virtual CFixedVector3D GetStartingCameraRot() = 0;

	virtual bool HasStartingCamera() = 0;

	DECLARE_INTERFACE_TYPE(Player)
};

#endif

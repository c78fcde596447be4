#ifndef INCLUDED_SKYMANAGER
#define INCLUDED_SKYMANAGER

/*
SkyManager: the current sky set (a folder of face textures under
"art/textures/skies/") and the height of the box drawn around the camera. One
exists, inside the renderer. Main thread only.
*/

#include "kt/CStr.h"

class SkyManager
{
public:
	SkyManager();

	// An equal name changes nothing.
	void SetSkySet(const CStrW& name);
	const CStrW& GetSkySet() const { return m_SkySet; }

	void RenderSky();

	// The height the box is centred at.
	float m_HorizonHeight;

private:
	CStrW m_SkySet;
};

#endif

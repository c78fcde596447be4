#ifndef INCLUDED_SKYMANAGER
#define INCLUDED_SKYMANAGER

/*
SkyManager: the current sky set (a folder of five face textures under
"art/textures/skies/") and the box drawn with them around the camera, turned
with the sun and centred on the horizon height. The renderer draws it only
into the water's reflection texture. One exists, inside the renderer.

A missing face is the texture manager's business (it shows its error
texture); the sky manager checks nothing. Main thread only.
*/

#include <vector>

#include "graphics/TextureManager.h"
#include "kt/CStr.h"

class SkyManager
{
	NONCOPYABLE(SkyManager);
public:
	enum { NUMBER_OF_TEXTURES = 5 };

	SkyManager();
	~SkyManager();

	// Loads the set's faces; an equal name changes nothing.
	void SetSkySet(const CStrW& name);
	const CStrW& GetSkySet() const { return m_SkySet; }

	// The sub-folders of "art/textures/skies/" in ascending order; when the
	// folder cannot be listed (logged), only the current set.
	std::vector<CStrW> GetSkySets() const;

	// Nothing while the set is empty.
	void RenderSky();

	// The face textures in the order front, back, right, left, top.
	const CTexturePtr& GetSkyTexture(size_t face) const { return m_SkyTextures[face]; }

	static const wchar_t* const s_imageNames[NUMBER_OF_TEXTURES];

	// The height the box is centred at.
	float m_HorizonHeight;

private:
	void LoadSkyTextures();

	CStrW m_SkySet;
	CTexturePtr m_SkyTextures[NUMBER_OF_TEXTURES];
};

#endif

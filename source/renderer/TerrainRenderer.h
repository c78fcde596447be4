#ifndef INCLUDED_TERRAINRENDERER
#define INCLUDED_TERRAINRENDERER

/*
TerrainRenderer: the frame's terrain patches and decals. Each frame: Submit
during scene collection, PrepareForRendering once, any number of the render
calls, EndFrame. A pass given a frustum first culls (CullPatches) and then
draws the filtered set; the other calls draw everything submitted.

Submitted patches and decals stay owned by the scene. Main thread only.
*/

#include <vector>

#include "maths/Bound.h"

class CFrustum;
class CMatrix3D;
class CModelDecal;
class CPatch;
class ShadowMap;

class TerrainRenderer
{
public:
	TerrainRenderer();
	~TerrainRenderer();

	void Submit(CPatch* patch);
	void Submit(CModelDecal* decal);

	void PrepareForRendering();
	void EndFrame();

	// Keeps the submitted patches and decals inside the frustum as the
	// filtered set; false when none is left.
	bool CullPatches(const CFrustum* frustum);

	// The fixed-function and the shader terrain passes (the shadow map only
	// when shadows are drawn).
	void RenderTerrain(bool filtered);
	void RenderTerrainShader(ShadowMap* shadow, bool filtered);
	// Untextured patches in the current colour, and their outlines.
	void RenderPatches(bool filtered);
	void RenderOutlines(bool filtered);
	void RenderWater();
	void RenderPriorities();

	// The screen-space bound of the visible water for the view projection.
	CBound ScissorWater(const CMatrix3D& viewproj);

	const std::vector<CPatch*>& GetPatches() const { return m_Patches; }
	const std::vector<CModelDecal*>& GetDecals() const { return m_Decals; }

private:
	std::vector<CPatch*> m_Patches;
	std::vector<CModelDecal*> m_Decals;
	std::vector<CPatch*> m_FilteredPatches;
	std::vector<CModelDecal*> m_FilteredDecals;
};

#endif

#ifndef INCLUDED_TERRAINRENDERER
#define INCLUDED_TERRAINRENDERER

/*
TerrainRenderer: everything that lies on the ground: the terrain patches with
their base and blend layers and map-edge skirts, and the decals. Each frame:
Submit during scene collection (Phase_Submit), PrepareForRendering once, then
any number of passes (Phase_Render), EndFrame. A pass given filtered = true
draws only what passed the last CullPatches.

Submitting a patch gives it its render data (CPatchRData) on first use and
brings that up to date; the data outlives the frame, the lists do not.
Drawing or submitting in the wrong phase is reported and goes on. Main thread
only.
*/

#include <vector>

#include "lib/res/h_mgr.h"
#include "maths/Bound.h"

class CFrustum;
class CMatrix3D;
class CDecalRData;
class CModelDecal;
class CPatch;
class CPatchRData;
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

	// The fixed-function terrain pass: black skirts, base, blends, then the
	// lighting multiplied onto it.
	void RenderTerrain(bool filtered);
	// The shader terrain pass (the shadow map only when shadows are drawn).
	void RenderTerrainShader(ShadowMap* shadow, bool filtered);
	// Untextured patch geometry in the current colour, and patch outlines.
	void RenderPatches(bool filtered);
	void RenderOutlines(bool filtered);
	void RenderPriorities();

	// The water surface of every submitted patch: fancy when the water
	// manager says so and the fancy program loads, else simple.
	void RenderWater();
	// Fixed function: the animated diffuse texture tinted by the water
	// colour, with the depth-based alpha of the vertices.
	bool RenderSimpleWater();
	// The fancy water program over the normal maps and the reflection and
	// refraction pictures. A program that cannot load is logged, switches the
	// fancy water option off and returns false (never tried again while the
	// option stays off).
	bool RenderFancyWater();

	// The screen rectangle (normalised device coordinates) of the water of
	// the submitted patches for the view projection; the minimum exceeds the
	// maximum when none is visible.
	CBound ScissorWater(const CMatrix3D& viewproj);

	const std::vector<CPatchRData*>& GetPatches() const { return m_Patches; }
	const std::vector<CDecalRData*>& GetDecals() const { return m_Decals; }

private:
	enum Phase
	{
		Phase_Submit,
		Phase_Render
	};

	const std::vector<CPatchRData*>& Patches(bool filtered) const { return filtered ? m_VisiblePatches : m_Patches; }
	const std::vector<CDecalRData*>& Decals(bool filtered) const { return filtered ? m_VisibleDecals : m_Decals; }

	Phase m_Phase;
	// The fancy water program, 0 until first loaded.
	Handle m_FancyWaterShader;
	std::vector<CPatchRData*> m_Patches;
	std::vector<CPatchRData*> m_VisiblePatches;
	std::vector<CDecalRData*> m_Decals;
	std::vector<CDecalRData*> m_VisibleDecals;
};

#endif

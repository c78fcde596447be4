#ifndef INCLUDED_WATERSURFACE
#define INCLUDED_WATERSURFACE

/*
The water surface of the terrain as data, without GL: the strips of water
quads over one patch with the per-vertex depth data the water passes colour
it by; the screen rectangle the visible water covers, with which the
renderer limits its reflection and refraction passes; and the cameras,
clipping and texture rectangles of those two pictures. The simulation's
water reaches the patches through the water level source installed here.

A row of one patch is walked column by column; each run of wet columns
becomes one strip of quads that takes in one dry column at each end (so the
shore is covered up to where the ground rises out of the water) and ends at
the second dry column in a row. Vertices are shared between the rows of a
patch.
*/

#include <vector>

#include "graphics/Patch.h"
#include "lib/types.h"
#include "maths/Bound.h"
#include "maths/Vector3D.h"

class CCamera;
class CMatrix3D;
class CVector4D;
class WaterManager;

// GPU data, 16 bytes: the position on the water plane and the depth data:
// whole units below the surface, whole units above it (the dry vertices at a
// strip's ends), the fraction of the depth x 255 and the opacity x 255.
struct SWaterVertex
{
	CVector3D m_Position;
	u8 m_DepthData[4];
};
static_assert(sizeof(SWaterVertex) == 16, "the water vertex is uploaded as it stands");

// What the strips need of one patch vertex: its terrain position, the
// ground height and the water level there.
struct SWaterPatchSample
{
	CVector3D m_Position;
	float m_Ground;
	float m_Water;
};

const int WATER_PATCH_VERTICES = PATCH_SIZE + 1;

struct SWaterPatchSamples
{
	// [z][x], patch-local vertex indices.
	SWaterPatchSample m_Samples[WATER_PATCH_VERTICES][WATER_PATCH_VERTICES];
};

struct SWaterStrips
{
	std::vector<SWaterVertex> m_Vertices;
	// Four a quad, relative to the first vertex.
	std::vector<u16> m_Indices;
	// World-space bounds of the surface; empty without water.
	CBound m_Bounds;
};

// The depth data of a vertex depth units below the water (negative: above).
void ComputeWaterDepthData(float depth, const WaterManager& water, u8 out[4]);

// The strips of one patch.
void BuildWaterStrips(const SWaterPatchSamples& samples, const WaterManager& water, SWaterStrips& strips);

// The screen rectangle (normalised device coordinates, clamped to -1..1, z
// from -1 to 1) covered by the non-empty water bounds under viewproj; the
// minimum exceeds the maximum when no water is visible.
CBound ComputeWaterScissor(const std::vector<CBound>& waterBounds, const CMatrix3D& viewproj);

// The simulation's water as the terrain's water surface reads it. The
// simulation's water component installs itself while it exists; without one
// the patches have no water.
class IWaterLevelSource
{
public:
	virtual ~IWaterLevelSource() {}
	// The level of the water surface above the world point (x, z).
	virtual float GetWaterLevelAt(float x, float z) const = 0;
};

// Null removes it. Not owned.
void SetWaterLevelSource(IWaterLevelSource* source);
IWaterLevelSource* GetWaterLevelSource();

// A rectangle of a texture in pixels; empty when x1 >= x2 or y1 >= y2.
struct SScreenRect
{
	int x1, y1, x2, y2;

	bool IsEmpty() const { return x1 >= x2 || y1 >= y2; }
};

// The pixels of a size x size texture that the part scissor (normalised
// device coordinates) of the picture covers, rounded outwards.
SScreenRect ComputeWaterTextureRect(const CBound& scissor, size_t size);

// The smallest rectangle holding both.
SScreenRect UniteScreenRects(const SScreenRect& a, const SScreenRect& b);

// Replaces the near plane of the projection P (16 floats, GL order) by the
// world-space clip plane (normal x, y, z and distance) seen from a camera of
// that orientation, so that nothing on its far side is drawn.
void ComputeObliqueProjection(float P[16], const CMatrix3D& orientation, const CVector4D& clipPlane);

// The cameras of the reflection and refraction pictures for the water
// height: the view camera mirrored in the water (reflection) or as it is
// (refraction), its frustum limited to the scissor and to the side of the
// water it shows, a size x size viewport and the fixed projection of the
// water pictures, squeezed to the window's aspect ratio.
CCamera BuildReflectionCamera(const CCamera& view, float waterHeight, const CBound& scissor, size_t size,
	int windowWidth, int windowHeight);
CCamera BuildRefractionCamera(const CCamera& view, float waterHeight, const CBound& scissor, size_t size,
	int windowWidth, int windowHeight);

#endif

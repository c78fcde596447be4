#ifndef INCLUDED_TERRAIN
#define INCLUDED_TERRAIN

/*
CTerrain: the ground of a map. A square grid of n x n vertices with one
unsigned 16-bit height each (n = 16 p + 1 for p patches per side), divided into
p x p patches of 16 x 16 tiles. Vertex (i, j) stands at world x = 4 i,
z = 4 j; a stored height h stands for h / 732 world units (65535 is about
89.53). Tile (i, j) is the cell between vertices (i, j) and (i + 1, j + 1).

Two families of queries answer the same questions:
- in floating point, for rendering, picking, decals and overlays;
- in 16.16 fixed point (the ...Fixed functions) for the simulation's terrain
  component and pathfinder.

Determinism: the fixed-point queries use integer arithmetic only, in exactly
the order their comments state, so that every machine of a networked game and
every replay computes the same bits. Their rounding steps are part of the
simulation's state: changing any of them changes state hashes. The fixed-point
ground level interpolates bilinearly over the tile, while the float one (and
the rendered mesh) follows the tile's two triangles; the two agree at vertices
and on flat ground, not in between.

Queries never fail and never read outside the heightmap: vertex indices are
clamped into the map and world points to the nearest tile, so a point outside
the map reports the height along the nearest edge; non-finite float
coordinates count as 0 (NaN) or as the far edge they point to (infinities).
They require an initialised terrain (n >= 17).

Dirty marking: heights, textures and lighting changes reach the renderer only
through the update flags of the patches' render data (RenderableObject.h),
which MakeDirty sets on the patches of a vertex rectangle.

Main thread only.
*/

#include <sys/types.h>

#include "graphics/Patch.h"
#include "kt/CStr.h"
#include "lib/types.h"
#include "maths/Bound.h"
#include "maths/Fixed.h"
#include "maths/FixedVector3D.h"
#include "maths/Vector3D.h"

class CMiniPatch;

// World units between neighbouring vertices along x and along z.
#define TERRAIN_TILE_SIZE 4
// A stored height h stands for h / HEIGHT_UNITS_PER_WORLD_UNIT world units.
#define HEIGHT_UNITS_PER_WORLD_UNIT 732
// The factor every float query multiplies stored heights by (single precision).
#define HEIGHT_SCALE (1.f / HEIGHT_UNITS_PER_WORLD_UNIT)

class CTerrain
{
public:
	// An empty terrain (no vertices, no patches).
	CTerrain();
	~CTerrain();

	CTerrain(const CTerrain&) = delete;
	CTerrain& operator=(const CTerrain&) = delete;

	// Replaces everything with patchesPerSide x patchesPerSide new patches
	// (tiles without textures) and (16 patchesPerSide + 1)^2 heights copied
	// from heights, or zeros when it is null. Always true.
	bool Initialize(ssize_t patchesPerSide, const u16* heights);

	// Grows or shrinks the map about the vertex (0, 0). Heights and tiles
	// that remain keep their values; added vertices repeat the old last
	// column and row outwards, and so do added tiles. All patches are new
	// (without render data). Without a heightmap this is Initialize with
	// zero heights; the same size changes nothing.
	void Resize(ssize_t patchesPerSide);

	// Copies n x n heights over the heightmap; every patch's bounds become
	// invalid and its render data gets DIRTY_VERTICES.
	void SetHeightMap(const u16* heights);

	ssize_t GetVerticesPerSide() const { return m_MapSize; }
	ssize_t GetTilesPerSide() const { return m_MapSize - 1; }
	ssize_t GetPatchesPerSide() const { return m_MapSizePatches; }
	// Row-major by z: vertex (i, j) at i + j n. Writers (the editor) call
	// MakeDirty afterwards.
	u16* GetHeightMap() const { return m_Heightmap; }

	// Null unless 0 <= pi, pj < p.
	CPatch* GetPatch(ssize_t pi, ssize_t pj) const;
	// Null unless 0 <= i, j < n - 1.
	CMiniPatch* GetTile(ssize_t i, ssize_t j) const;

	// (4 i, h * HEIGHT_SCALE, 4 j) with h read at the vertex clamped into the
	// map; x and z are not clamped, so positions outside continue the edge.
	void CalcPosition(ssize_t i, ssize_t j, CVector3D& pos) const;
	// (4 i, GetVertexGroundLevelFixed(i, j), 4 j), clamped likewise.
	void CalcPositionFixed(ssize_t i, ssize_t j, CFixedVector3D& pos) const;

	// h * HEIGHT_SCALE at the clamped vertex.
	float GetVertexGroundLevel(ssize_t i, ssize_t j) const;
	// FromInt(h / 2) / 366 at the clamped vertex: halving first keeps 65535
	// inside the fixed-point range (and drops the lowest bit).
	CFixed GetVertexGroundLevelFixed(ssize_t i, ssize_t j) const;

	// The height of the tile's triangle under the world point (x, z).
	float GetExactGroundLevel(float x, float z) const;
	// The bilinear height over the tile under (x, z), in raw integer steps:
	// see Terrain.cpp.
	CFixed GetExactGroundLevelFixed(CFixed x, CFixed z) const;

	// (highest - lowest corner height of tile (i, j)) / 4, as an integer,
	// divided by 732; the tile is clamped into the map.
	CFixed GetSlopeFixed(ssize_t i, ssize_t j) const;

	// Which diagonal splits tile (i, j) (clamped): true for the one from
	// (i, j) to (i + 1, j + 1), chosen when the heights at its ends sum to
	// strictly less than the other two; false (the other diagonal) on ties.
	// The renderer, decals and overlays split tiles the same way.
	bool GetTriangulationDir(ssize_t i, ssize_t j) const;

	// The vertex normal from the edges to the neighbours that exist inside
	// the map; points up on flat ground. Normalised unless (nearly) zero.
	void CalcNormal(ssize_t i, ssize_t j, CVector3D& normal) const;
	// The same in fixed point: every edge and the sum normalised with
	// CFixedVector3D::Normalize.
	void CalcNormalFixed(ssize_t i, ssize_t j, CFixedVector3D& normal) const;
	// The unit normal of the triangle under the world point, pointing up.
	CVector3D CalcExactNormal(float x, float z) const;

	// The box of the inclusive vertex rectangle (indices clamped): x and z
	// from the corners, y from the lowest and highest height in it.
	CBound GetVertexesBound(ssize_t i0, ssize_t j0, ssize_t i1, ssize_t j1) const;

	// The movement class of tile (i, j)'s texture properties; "default"
	// outside the map or for a tile without texture.
	CStr8 GetMovementClass(ssize_t i, ssize_t j) const;

	// Flags the patches pi in [i0 / 16 - 1, i1 / 16 + 1) and pj likewise
	// (clamped to the map), which hold every vertex of the rectangle:
	// DIRTY_VERTICES recomputes their bounds at once; the flags are OR-ed
	// into the render data of those that have it.
	void MakeDirty(ssize_t i0, ssize_t j0, ssize_t i1, ssize_t j1, int flags);
	// The same for every patch.
	void MakeDirty(int flags);

	// Sets every vertex of the world rectangle (widened to whole tiles) to
	// the rectangle's mean height, truncated.
	void FlattenArea(float x0, float x1, float z0, float z1);

private:
	// Frees the heightmap and the patches (with their render data).
	void ReleaseData();
	// Binds every patch to its place, row by row.
	void InitialisePatches();

	// The raw height at the vertex, clamped into the map.
	u16 ClampedHeight(ssize_t i, ssize_t j) const;
	// The corner heights of tile (i, j), which must lie in the map: hXZ at
	// vertex (i + X, j + Z).
	void TileHeights(ssize_t i, ssize_t j, u16& h00, u16& h01, u16& h10, u16& h11) const;
	// The tile of world coordinate c (clamped to [0, n - 2]) and the position
	// within it (clamped to [0, 1]).
	void TileAndFraction(float c, ssize_t& tile, float& frac) const;

	// The triangles of a tile, by the corner they leave out.
	enum
	{
		TRI_WITHOUT_H11,	// first diagonal, xf + zf <= 1
		TRI_WITHOUT_H00,	// first diagonal beyond it
		TRI_WITHOUT_H10,	// other diagonal, xf <= zf
		TRI_WITHOUT_H01	// other diagonal below it
	};
	// The triangle under the world point, with the point's fractions within
	// its tile and the tile's raw corner heights.
	int LocateTriangle(float x, float z, float& xf, float& zf, float& h00, float& h01, float& h10, float& h11) const;

	ssize_t m_MapSize;	// vertices per side
	ssize_t m_MapSizePatches;	// patches per side
	CPatch* m_Patches;	// p x p, row-major by z
	u16* m_Heightmap;	// n x n, row-major by z
};

#endif

#ifndef INCLUDED_PATCH
#define INCLUDED_PATCH

/*
CPatch: a square block of PATCH_SIZE x PATCH_SIZE tiles of a CTerrain, the
unit that the renderer builds vertex data for and culls. Its bounds enclose
its 17 x 17 vertices and, on a map edge, reach down to height 0 for the side
walls.

Patches belong to their terrain's patch array and live exactly as long as it:
Initialize and Resize of the terrain replace them all, so no pointer to a
patch may be kept across those calls.
*/

#include <sys/types.h>

#include "graphics/MiniPatch.h"
#include "graphics/RenderableObject.h"

class CTerrain;

// Tiles along each side of a patch.
#define PATCH_SIZE 16

// GetSideFlags: the map edges a patch touches.
enum
{
	PATCH_SIDE_X_MIN = 1,
	PATCH_SIDE_X_MAX = 2,
	PATCH_SIDE_Z_MIN = 4,
	PATCH_SIDE_Z_MAX = 8
};

class CPatch : public CRenderableObject
{
public:
	CPatch();
	~CPatch() override;

	// Binds the patch to its place (x, z) in the parent's patch grid; drops
	// any render data and invalidates the bounds.
	void Initialize(CTerrain* parent, ssize_t x, ssize_t z);

	void CalcBounds() override;

	// The PATCH_SIDE_ flags of the map edges this patch lies on (all four on
	// a one-patch map).
	int GetSideFlags() const;

	// Set by the game view on each visible patch and its neighbours, cleared
	// as it submits them.
	bool m_bWillBeDrawn;

	// Indexed [z][x] within the patch: tile (x, z) is map tile
	// (16 m_X + x, 16 m_Z + z).
	CMiniPatch m_MiniPatches[PATCH_SIZE][PATCH_SIZE];

	// The patch's indices in the map's patch grid.
	int m_X, m_Z;

	CTerrain* m_Parent;
};

#endif

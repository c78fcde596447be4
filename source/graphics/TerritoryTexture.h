#ifndef INCLUDED_TERRITORYTEXTURE
#define INCLUDED_TERRITORYTEXTURE

/*
CTerritoryTexture: the players' territories as a colour texture with one
texel per terrain tile (bytes blue, green, red, alpha): each texel carries its
owner's colour, and its alpha is a glow strongest next to each boundary
between owners, fading by 32 a tile; the boundary tiles themselves and all
neutral ground are transparent.

It asks the territory manager whether the territories changed since it last
looked and recomputes only then. Reading the matrices checks that no change is
pending without taking note of it, so a check never hides a change from the
next bind. Without a terrain component there is no texture; without a
territory manager it keeps its contents. Main thread only (GL).

It stands above the simulation and is compiled with the game session; the
renderer reaches it through ISceneTexture.
*/

#include <sys/types.h>
#include <vector>

#include "kt/Overlay.h"
#include "renderer/SceneTexture.h"

class CSimulation2;

class CTerritoryTexture : public CSceneTextureBase
{
public:
	explicit CTerritoryTexture(CSimulation2& simulation);

	GLuint GetTexture();
	void BindTexture(int unit) override;
	const CMatrix3D& GetTextureMatrix() override;
	const CMatrix3D& GetMinimapTextureMatrix();

	// The w x h bitmap (4 bytes a texel) of a grid of owners (the low 7 bits
	// of each byte, row by row), with the players' colours by id; owners
	// without a colour are magenta, owner 0 is neutral.
	static void GenerateBitmap(const u8* owners, u8* bitmap, ssize_t w, ssize_t h, const std::vector<CColor>& colours);

private:
	// Whether the territories changed since the last look, taking note.
	bool UpdateDirty();
	// The same without taking note.
	bool IsDirty() const;
	void ConstructTexture(int unit) override;
	void RecomputeTexture(int unit);

	CSimulation2& m_Simulation;
	size_t m_DirtyID;
	ssize_t m_MapSize;
};

#endif

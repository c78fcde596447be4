#ifndef INCLUDED_LOSTEXTURE
#define INCLUDED_LOSTEXTURE

/*
CLOSTexture: the simulation's line of sight of the game's player as an alpha
texture over the map, one texel per terrain vertex: 255 where the player sees
now, 127 where explored but not seen, 0 where never seen, smoothed by a 7-tap
binomial blur (1 6 15 20 15 6 1, sum 64) whose zero border darkens the three
outermost vertices of the map.

Marked dirty after every simulation turn and rebuilt lazily when next fetched
or bound; the matrices are valid only after that (a failed check otherwise).
Without a terrain component there is no texture; without a range manager the
texture keeps its contents. Main thread only (GL).

It stands above the simulation and is compiled with the game session; the
renderer reaches it through ISceneTexture.
*/

#include <vector>

#include "renderer/SceneTexture.h"

class CSimulation2;

class CLOSTexture : public CSceneTextureBase
{
public:
	explicit CLOSTexture(CSimulation2& simulation);

	void MakeDirty() { m_Dirty = true; }

	GLuint GetTexture();
	void BindTexture(int unit) override;
	const CMatrix3D& GetTextureMatrix() override;
	const CMatrix3D& GetMinimapTextureMatrix();

	// The bytes of the working buffer for a w x h vertex map.
	static size_t GetBitmapSize(size_t w, size_t h) { return (w + 6) * (h + 6); }
	// Fills data (GetBitmapSize bytes) from the vertices' values (w x h, row
	// by row: 255 visible, 127 explored, 0 unexplored) and blurs it: the
	// value of vertex (i, j) ends at row j, column i, rows w + 6 apart.
	static void GenerateBitmap(const u8* vertexValues, u8* data, size_t w, size_t h);

private:
	void ConstructTexture(int unit) override;
	void RecomputeTexture(int unit);

	CSimulation2& m_Simulation;
	bool m_Dirty;
	size_t m_MapSize;
};

#endif

/*
 * Keeps a texture of territory owners in step with the simulation. GetTexture and BindTexture ask
 * the territory manager for changes and, if there are some, call RecomputeTexture, which copies
 * the owner grid, gathers the player colours, lets GenerateBitmap paint them and uploads the
 * result. m_DirtyID records the last change seen. The matrices belong to the texture size chosen
 * in ConstructTexture, so bind or get the texture before reading them.
 */
#include "graphics/TerritoryTexture.h"

#include <algorithm>

#include "kt/Profile.h"
#include "lib/debug.h"
#include "renderer/Renderer.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpPlayer.h"
#include "simulation2/components/ICmpPlayerManager.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpTerritoryManager.h"
#include "simulation2/helpers/Grid.h"
#include "simulation2/system/CmpPtr.h"

CTerritoryTexture::CTerritoryTexture(CSimulation2& simulation) : m_Simulation(simulation), m_DirtyID(0), m_MapSize(0)
{
}

// A true result uses up the change, so the caller has to recompute at once; a second call would
// not report it again.
bool CTerritoryTexture::UpdateDirty()
{
	CmpPtr<ICmpTerritoryManager> cmpTerritoryManager(m_Simulation, SYSTEM_ENTITY);
	return cmpTerritoryManager && cmpTerritoryManager->NeedUpdate(&m_DirtyID);
}

bool CTerritoryTexture::IsDirty() const
{
	CmpPtr<ICmpTerritoryManager> cmpTerritoryManager(m_Simulation, SYSTEM_ENTITY);
	// NeedUpdate gets a local copy to write to, which leaves m_DirtyID as it was.
	size_t seen = m_DirtyID;
	return cmpTerritoryManager && cmpTerritoryManager->NeedUpdate(&seen);
}

GLuint CTerritoryTexture::GetTexture()
{
	if (UpdateDirty())
		RecomputeTexture(0);
	return m_Texture;
}

void CTerritoryTexture::BindTexture(int unit)
{
	if (UpdateDirty())
		RecomputeTexture(unit);
	g_Renderer.BindTexture(unit, m_Texture);
}

const CMatrix3D& CTerritoryTexture::GetTextureMatrix()
{
	ENSURE(!IsDirty());
	return m_TextureMatrix;
}

const CMatrix3D& CTerritoryTexture::GetMinimapTextureMatrix()
{
	ENSURE(!IsDirty());
	return m_MinimapTextureMatrix;
}

void CTerritoryTexture::ConstructTexture(int unit)
{
	CmpPtr<ICmpTerrain> cmpTerrain(m_Simulation, SYSTEM_ENTITY);
	if (!cmpTerrain)
		return;

	// Tiles lie between vertices, so 101 vertices a side make 100 tiles.
	m_MapSize = cmpTerrain->GetVerticesPerSide() - 1;
	size_t size = 1;
	// Rounds up to a power of two: 100 tiles get a texture of 128, of which the map fills one
	// corner.
	while (size < size_t(m_MapSize))
		size *= 2;
	CreateTexture(unit, size, GL_RGBA8, GL_BGRA, 4);

	// Tile (i, j), x from 4i to 4i + 4, covers exactly texel (i, j).
	const float scale = 1.f / (4.f * float(m_TextureSize));
	// With a texture size of 128 the scale is 1/512, so a world coordinate of 40 maps to 40/512 =
	// 10/128, the near edge of texel 10.
	m_TextureMatrix = CMatrix3D(scale, 0.f, 0.f, 0.f, 0.f, 0.f, scale, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);
	// Shrinks 0..1 to the part of the texture in use, for 100 tiles in 128 texels 0.78125.
	const float mini = float(m_MapSize) / float(m_TextureSize);
	m_MinimapTextureMatrix = CMatrix3D(mini, 0.f, 0.f, 0.f, 0.f, mini, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);
}

void CTerritoryTexture::RecomputeTexture(int unit)
{
	CmpPtr<ICmpTerrain> cmpTerrain(m_Simulation, SYSTEM_ENTITY);
	if (!MakeTexture(unit, cmpTerrain && ssize_t(cmpTerrain->GetVerticesPerSide()) - 1 != m_MapSize))
		return;

	PROFILE("recompute territory texture");

	CmpPtr<ICmpTerritoryManager> cmpTerritoryManager(m_Simulation, SYSTEM_ENTITY);
	if (!cmpTerritoryManager)
		return;
	const Grid<u8>& grid = cmpTerritoryManager->GetTerritoryGrid();
	const ssize_t m = m_MapSize;
	// The loops and the upload below assume a grid of exactly m by m tiles; with another size the
	// texture keeps its contents.
	if (grid.m_W != m || grid.m_H != m)
		return;

	std::vector<u8> owners(m * m);
	for (ssize_t j = 0; j < m; ++j)
		for (ssize_t i = 0; i < m; ++i)
			owners[j * m + i] = grid.get(int(i), int(j));

	// Indexed by player id, so a player without a component still gets an entry, or the colours
	// after it would shift.
	std::vector<CColor> colours;
	CmpPtr<ICmpPlayerManager> cmpPlayerManager(m_Simulation, SYSTEM_ENTITY);
	if (cmpPlayerManager)
		for (int id = 0; id < cmpPlayerManager->GetNumPlayers(); ++id)
		{
			CmpPtr<ICmpPlayer> cmpPlayer(m_Simulation, cmpPlayerManager->GetPlayerByID(id));
			colours.push_back(cmpPlayer ? cmpPlayer->GetColour() : CColor(1.f, 0.f, 1.f, 1.f));
		}

	std::vector<u8> bitmap(m * m * 4, 0);
	GenerateBitmap(owners.data(), bitmap.data(), m, m, colours);
	g_Renderer.BindTexture(unit, m_Texture);
	glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(m), GLsizei(m), GL_BGRA, GL_UNSIGNED_BYTE, bitmap.data());
}

void CTerritoryTexture::GenerateBitmap(const u8* owners, u8* bitmap, ssize_t w, ssize_t h, const std::vector<CColor>& colours)
{
	// Six steps of 32, so the glow reaches five tiles past a boundary tile and is 0 at the sixth.
	const u8 boundary = 192;
	auto owner = [&](ssize_t i, ssize_t j) { return owners[j * w + i] & 0x7F; };
	for (ssize_t j = 0; j < h; ++j)
		for (ssize_t i = 0; i < w; ++i)
		{
			const int p = owner(i, j);
			CColor colour(1.f, 1.f, 1.f, 1.f);
			if (p != 0)
				colour = size_t(p) < colours.size() ? colours[p] : CColor(1.f, 0.f, 1.f, 1.f);
			u8* texel = bitmap + (j * w + i) * 4;
			texel[0] = u8(255.f * colour.b);
			texel[1] = u8(255.f * colour.g);
			texel[2] = u8(255.f * colour.r);
			// Neighbours outside the map are not compared, so the map's rim is no boundary. Tiles
			// on both sides of a border are marked.
			const bool edge = (i > 0 && owner(i - 1, j) != p) || (i < w - 1 && owner(i + 1, j) != p)
				|| (j > 0 && owner(i, j - 1) != p) || (j < h - 1 && owner(i, j + 1) != p);
			texel[3] = edge ? boundary : 0;
		}

	// The glow: each sweep carries the brightest value seen, fading by 32 a
	// texel.
	auto sweep = [&](ssize_t start, ssize_t step, ssize_t count) {
		// A row of 192 0 0 0 becomes 192 160 128 96. Alpha is at least 0, so the maximum never
		// goes negative.
		int value = 0;
		for (ssize_t k = 0; k < count; ++k)
		{
			u8& alpha = bitmap[(start + k * step) * 4 + 3];
			value = std::max(int(alpha), value - 32);
			alpha = u8(value);
		}
	};
	for (ssize_t j = 0; j < h; ++j)
	{
		sweep(j * w, 1, w);
		sweep(j * w + w - 1, -1, w);
	}
	// The columns start from the finished rows, which carries the glow round corners: two tiles
	// across and one down from a boundary tile leaves 192 - 96 = 96.
	for (ssize_t i = 0; i < w; ++i)
	{
		sweep(i, w, h);
		sweep((h - 1) * w + i, -w, h);
	}

	// A transparent gap along each boundary, and no glow on neutral ground.
	for (ssize_t k = 0; k < w * h; ++k)
	{
		// Other tiles reach 160 at most, so the value 192 still singles out the boundary tiles.
		// The sweeps ignore owners and also spill onto neutral ground, which is known here by its
		// white colour.
		u8* texel = bitmap + k * 4;
		if (texel[3] == boundary || (texel[0] == 255 && texel[1] == 255 && texel[2] == 255))
			texel[3] = 0;
	}
}

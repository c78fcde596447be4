/*
 * Turns what the player sees and has explored into a blurred alpha texture, and supplies the
 * matrices that map world and minimap positions onto it. A fetch or bind while dirty runs
 * RecomputeTexture, which reads each vertex from the range manager, blurs the values with
 * GenerateBitmap and uploads them. The matrix getters therefore have to come after a fetch or
 * bind.
 */
#include "graphics/LOSTexture.h"

#include "kt/Game.h"
#include "kt/Profile.h"
#include "lib/debug.h"
#include "renderer/Renderer.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/system/CmpPtr.h"

CLOSTexture::CLOSTexture(CSimulation2& simulation) : m_Simulation(simulation), m_Dirty(true), m_MapSize(0)
{
}

GLuint CLOSTexture::GetTexture()
{
	if (m_Dirty)
	{
		// The rebuild binds the texture to unit 0. The flag is cleared even when the rebuild
		// returns early, so the next attempt waits for MakeDirty.
		RecomputeTexture(0);
		m_Dirty = false;
	}
	return m_Texture;
}

void CLOSTexture::BindTexture(int unit)
{
	if (m_Dirty)
	{
		RecomputeTexture(unit);
		m_Dirty = false;
	}
	g_Renderer.BindTexture(unit, m_Texture);
}

const CMatrix3D& CLOSTexture::GetTextureMatrix()
{
	ENSURE(!m_Dirty);
	return m_TextureMatrix;
}

const CMatrix3D& CLOSTexture::GetMinimapTextureMatrix()
{
	ENSURE(!m_Dirty);
	return m_MinimapTextureMatrix;
}

void CLOSTexture::ConstructTexture(int unit)
{
	CmpPtr<ICmpTerrain> cmpTerrain(m_Simulation, SYSTEM_ENTITY);
	if (!cmpTerrain)
		return;

	m_MapSize = cmpTerrain->GetVerticesPerSide();
	// Next power of two that holds the map and the blur's three border texels per side: 65
	// vertices need 71, so 128.
	size_t size = 1;
	while (size < m_MapSize + 6)
		size *= 2;
	CreateTexture(unit, size, GL_ALPHA8, GL_ALPHA, 1);

	// Vertex (i, j) at world (4i, 4j) falls on the centre of texel (i, j).
	const float n = float(m_MapSize), texels = float(m_TextureSize);
	// s reduces to 1 / (4 texels). With 128 texels, vertex 10 at world 40 gives 40/512 + 1/256 =
	// 10.5/128, its texel's centre.
	const float s = (n - 1.f) / (4.f * (n - 1.f) * texels);
	const float t = 0.5f / texels;
	m_TextureMatrix = CMatrix3D(s, 0.f, 0.f, t, 0.f, 0.f, s, t, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);
	m_MinimapTextureMatrix = CMatrix3D(n / texels, 0.f, 0.f, 0.f, 0.f, n / texels, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);
}

void CLOSTexture::RecomputeTexture(int unit)
{
	CmpPtr<ICmpTerrain> cmpTerrain(m_Simulation, SYSTEM_ENTITY);
	// A terrain whose size differs from the one last built for asks for a new texture.
	if (!MakeTexture(unit, cmpTerrain && cmpTerrain->GetVerticesPerSide() != m_MapSize))
		return;

	PROFILE("recompute LOS texture");

	CmpPtr<ICmpRangeManager> cmpRangeManager(m_Simulation, SYSTEM_ENTITY);
	if (!cmpRangeManager)
		return;

	const ICmpRangeManager::CLosQuerier los = cmpRangeManager->GetLosQuerier(g_Game ? g_Game->GetPlayerID() : -1);
	const size_t n = m_MapSize;
	std::vector<u8> values(n * n);
	for (size_t j = 0; j < n; ++j)
		for (size_t i = 0; i < n; ++i)
			values[j * n + i] = los.VertexVisible(i32(i), i32(j)) ? 255 : los.VertexExplored(i32(i), i32(j)) ? 127 : 0;

	std::vector<u8> data(GetBitmapSize(n, n), 0);
	GenerateBitmap(values.data(), data.data(), n, n);

	g_Renderer.BindTexture(unit, m_Texture);
	glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(n + 6), GLsizei(n + 6), GL_ALPHA, GL_UNSIGNED_BYTE, data.data());
}

void CLOSTexture::GenerateBitmap(const u8* vertexValues, u8* data, size_t w, size_t h)
{
	// Only the first w columns of the first h rows end as results; the rest is working space. With
	// everything visible, an edge vertex away from the corners drops to 42 * 255 / 64 = 167 and a
	// corner to 109.
	const size_t pitch = w + 6;
	std::fill(data, data + GetBitmapSize(w, h), u8(0));
	for (size_t j = 0; j < h; ++j)
		std::copy(vertexValues + j * w, vertexValues + (j + 1) * w, data + (j + 3) * pitch + 3);

	// In place: each result lands three bytes left of the centre it was
	// computed for, so it never overwrites a byte still needed.
	for (size_t j = 3; j < h + 3; ++j)
	{
		u8* row = data + j * pitch;
		for (size_t i = 0; i < w; ++i)
			row[i] = u8((row[i] + 6 * row[i + 1] + 15 * row[i + 2] + 20 * row[i + 3] + 15 * row[i + 4]
				+ 6 * row[i + 5] + row[i + 6]) >> 6);
	}
	for (size_t r = 0; r < h; ++r)
		for (size_t i = 0; i < w; ++i)
		{
			u8* col = data + r * pitch + i;
			col[0] = u8((col[0] + 6 * col[pitch] + 15 * col[2 * pitch] + 20 * col[3 * pitch] + 15 * col[4 * pitch]
				+ 6 * col[5 * pitch] + col[6 * pitch]) >> 6);
		}
}

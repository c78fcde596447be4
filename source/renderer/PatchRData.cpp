/*
 * Turns a terrain patch into GL buffers and draws many patches in batches. Building reads heights,
 * normals, tile textures and priorities from the terrain and fills chunks of shared vertex and
 * index buffers for ground, texture blends, side walls and water. Splats, runs of indices with one
 * texture, link the two halves: the static render methods gather them from the given patches and
 * group them by texture and buffer to save state changes. Blends keep their layer order in this,
 * while the ground needs none. The render methods set array pointers but do not enable client
 * arrays, so that is left to the caller.
 */
#include "renderer/PatchRData.h"

#include <algorithm>
#include <cstddef>
#include <map>

#include "graphics/LightEnv.h"
#include "graphics/Patch.h"
#include "graphics/Terrain.h"
#include "graphics/TerrainTextureEntry.h"
#include "graphics/TextureManager.h"
#include "kt/Profile.h"
#include "lib/debug.h"
#include "lib/ogl.h"
#include "lib/res/graphics/unifont.h"
#include "renderer/AlphaMapCalculator.h"
#include "renderer/RenderModifiers.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBufferManager.h"
#include "renderer/WaterManager.h"

namespace
{
	// Neighbouring tiles share corners, so a side has one vertex more than it has tiles: 16 tiles
	// give 17 per side and 289 per patch.
	const ssize_t VERTICES_PER_SIDE = PATCH_SIZE + 1;

	// The float nearest to sqrt(2) / 16: terrain textures run at 45 degrees
	// and repeat every 8 sqrt(2) vertices along each axis.
	const float UV_SCALE = 0.0883883461f;

	const CLightEnv& LightEnv()
	{
		static const CLightEnv defaults;
		return CRenderer::IsInitialised() ? g_Renderer.GetLightEnv() : defaults;
	}

	// The fixed path lights with the sun's colour; the shader path gets the
	// bare cosine and colours it itself.
	SColor4ub Diffuse(const CTerrain& terrain, ssize_t gx, ssize_t gz)
	{
		CVector3D normal;
		terrain.CalcNormal(gx, gz, normal);
		const bool shaderPath = CRenderer::IsInitialised() && g_Renderer.GetRenderPath() == CRenderer::RENDERPATH_SHADER;
		return LightEnv().EvaluateDiffuse(normal, !shaderPath);
	}

	void CountDraw(size_t indices, bool blend)
	{
		if (!CRenderer::IsInitialised())
			return;
		CRenderer::Stats& stats = g_Renderer.m_Stats;
		stats.m_DrawCalls++;
		stats.m_TerrainTris += indices / 3;
		if (blend)
			stats.m_BlendSplats++;
	}

	bool SkipSubmit()
	{
		// While the flag is set, batching, binding and counting still run, and the methods that
		// ask here leave out just the GL draw call.
		return CRenderer::IsInitialised() && g_Renderer.m_SkipSubmit;
	}

	void BindTerrainTexture(CTerrainTextureEntry* entry)
	{
		if (entry && entry->GetTexture())
			entry->GetTexture()->Bind(0);
		else if (CRenderer::IsInitialised())
			g_Renderer.GetTextureManager().GetErrorTexture()->Bind(0);
	}

	// With a buffer object bound, GL takes a pointer argument as a byte offset, so base may be
	// null. Adding as integers avoids arithmetic on a null pointer.
	u8* Offset(u8* base, size_t bytes)
	{
		return reinterpret_cast<u8*>(reinterpret_cast<uintptr_t>(base) + bytes);
	}

	typedef CPatchRData::SDrawList SDrawList;
	typedef CPatchRData::IndexBufferBatches IndexBufferBatches;
	typedef std::map<CVertexBuffer*, IndexBufferBatches> VertexBufferBatches;

	// The caller has already bound the texture and both buffers. Each run gets its own
	// glDrawElements, but the statistics count the whole list as one draw.
	void DrawList(const SDrawList& list, bool blend)
	{
		size_t total = 0;
		for (size_t i = 0; i < list.counts.size(); ++i)
		{
			if (!SkipSubmit())
				glDrawElements(GL_TRIANGLES, list.counts[i], GL_UNSIGNED_SHORT, list.addresses[i]);
			total += list.counts[i];
		}
		CountDraw(total, blend);
	}

	void Upload(CVertexBuffer::VBChunk*& chunk, size_t size, size_t count, GLenum target, const void* data)
	{
		// An existing chunk is refilled and size and count are ignored, so data whose length can
		// change needs a Release first, as in BuildBlends and BuildWater. If no chunk is
		// allocated, the pointer stays null and the render methods skip that part.
		if (!chunk)
			chunk = g_VBMan.Allocate(size, count, GL_STATIC_DRAW, target);
		if (chunk)
			chunk->m_Owner->UpdateChunkVertices(chunk, data);
	}

	void Release(CVertexBuffer::VBChunk*& chunk)
	{
		if (chunk)
			g_VBMan.Release(chunk);
		chunk = nullptr;
	}

	// One texture's blend over a tile, from one or more neighbours.
	struct STileBlend
	{
		CTerrainTextureEntry* m_Texture;
		int m_Priority;
		// Bit k stands for the neighbour at BlendOffsets[k]; bit 8 is the tile itself.
		u16 m_TileMask;

		// Higher priority first; at equal priority the greater tag.
		static bool DecreasingPriority(const STileBlend& a, const STileBlend& b)
		{
			if (a.m_Priority != b.m_Priority)
				return a.m_Priority > b.m_Priority;
			if (a.m_Texture && b.m_Texture)
				return a.m_Texture->GetTag() > b.m_Texture->GetTag();
			return false;
		}
	};

	// Blends of the tile at column i, row j, highest priority first, so the back is the next one
	// to draw and can be popped.
	struct STileBlendStack
	{
		u8 i, j;
		std::vector<STileBlend> blends;
	};

	struct SBlendLayer
	{
		struct Tile
		{
			u8 i, j;
			u16 shape;
		};
		CTerrainTextureEntry* m_Texture;
		std::vector<Tile> m_Tiles;
	};

	// The neighbour offsets (dz, dx) in the order of the blend shapes.
	const ssize_t BlendOffsets[9][2] = {
		{ 0, -1 }, { -1, -1 }, { -1, 0 }, { -1, 1 }, { 0, 1 }, { 1, 1 }, { 1, 0 }, { 1, -1 }, { 0, 0 }
	};
}

CPatchRData::CPatchRData(CPatch* patch)
	: m_Patch(patch), m_VBSides(nullptr), m_VBBase(nullptr), m_VBBaseIndices(nullptr),
	  m_VBBlends(nullptr), m_VBBlendIndices(nullptr), m_VBWater(nullptr), m_VBWaterIndices(nullptr)
{
	ENSURE(patch);
	Build();
}

CPatchRData::~CPatchRData()
{
	Release(m_VBSides);
	Release(m_VBBase);
	Release(m_VBBaseIndices);
	Release(m_VBBlends);
	Release(m_VBBlendIndices);
	Release(m_VBWater);
	Release(m_VBWaterIndices);
}

// BuildVertices must come before BuildIndices, whose indices start at the position of the base
// vertex chunk. The other parts do not depend on each other.
void CPatchRData::Build()
{
	BuildVertices();
	BuildSides();
	BuildIndices();
	BuildBlends();
	BuildWater();
}

void CPatchRData::BuildWater()
{
	// Released first because the size of the strips varies with the water, and so that a patch
	// that has gone dry keeps no old water.
	Release(m_VBWater);
	Release(m_VBWaterIndices);
	m_WaterBounds.SetEmpty();

	IWaterLevelSource* source = GetWaterLevelSource();
	if (!source || !CRenderer::IsInitialised())
		return;

	const CTerrain& terrain = *m_Patch->m_Parent;
	const ssize_t px = m_Patch->m_X * PATCH_SIZE, pz = m_Patch->m_Z * PATCH_SIZE;
	SWaterPatchSamples samples;
	for (ssize_t z = 0; z < WATER_PATCH_VERTICES; ++z)
		for (ssize_t x = 0; x < WATER_PATCH_VERTICES; ++x)
		{
			SWaterPatchSample& sample = samples.m_Samples[z][x];
			terrain.CalcPosition(px + x, pz + z, sample.m_Position);
			sample.m_Ground = terrain.GetVertexGroundLevel(px + x, pz + z);
			sample.m_Water = source->GetWaterLevelAt(sample.m_Position.X, sample.m_Position.Z);
		}

	SWaterStrips strips;
	BuildWaterStrips(samples, *g_Renderer.m_WaterManager, strips);
	m_WaterBounds = strips.m_Bounds;
	if (strips.m_Indices.empty())
		return;
	Upload(m_VBWater, sizeof(SWaterVertex), strips.m_Vertices.size(), GL_ARRAY_BUFFER, strips.m_Vertices.data());
	Upload(m_VBWaterIndices, sizeof(u16), strips.m_Indices.size(), GL_ELEMENT_ARRAY_BUFFER, strips.m_Indices.data());
}

void CPatchRData::RenderWater()
{
	if (!m_VBWater || !m_VBWaterIndices)
		return;
	// The chunk's start goes into the array pointers, so water indices count from the chunk's
	// first vertex, unlike base and blend indices, which include m_Index.
	u8* base = Offset(m_VBWater->m_Owner->Bind(), m_VBWater->m_Index * sizeof(SWaterVertex));
	glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(SWaterVertex), Offset(base, offsetof(SWaterVertex, m_DepthData)));
	glVertexPointer(3, GL_FLOAT, sizeof(SWaterVertex), base);
	const GLsizei count = GLsizei(m_VBWaterIndices->m_Count);
	if (!SkipSubmit())
	{
		u8* indexBase = m_VBWaterIndices->m_Owner->Bind();
		glDrawElements(GL_QUADS, count, GL_UNSIGNED_SHORT, Offset(indexBase, sizeof(u16) * m_VBWaterIndices->m_Index));
	}
	if (CRenderer::IsInitialised())
	{
		g_Renderer.m_Stats.m_DrawCalls++;
		g_Renderer.m_Stats.m_WaterTris += count / 2;
	}
	CVertexBuffer::Unbind();
}

void CPatchRData::Update()
{
	// Any flag causes a full rebuild, whichever it is. This has to run before RenderSides, which
	// checks that no flag is left.
	if (m_UpdateFlags == 0)
		return;
	Build();
	m_UpdateFlags = 0;
}

// The vertex count is fixed, so a rebuild refills the same chunk. Vertices lie row by row, with
// (i, j) at j * VERTICES_PER_SIDE + i, and BuildIndices relies on that order. Vertices on the edge
// are computed from the terrain by both patches that meet there, so the surfaces join without a
// gap.
void CPatchRData::BuildVertices()
{
	const CTerrain& terrain = *m_Patch->m_Parent;
	const ssize_t px = m_Patch->m_X * PATCH_SIZE, pz = m_Patch->m_Z * PATCH_SIZE;

	std::vector<SBaseVertex> vertices(VERTICES_PER_SIDE * VERTICES_PER_SIDE, SBaseVertex());
	for (ssize_t j = 0; j < VERTICES_PER_SIDE; ++j)
		for (ssize_t i = 0; i < VERTICES_PER_SIDE; ++i)
		{
			const ssize_t gx = px + i, gz = pz + j;
			SBaseVertex& v = vertices[j * VERTICES_PER_SIDE + i];
			terrain.CalcPosition(gx, gz, v.m_Position);
			// Global coordinates keep the texture continuous across patches. At gx 3, gz 1, u is 2
			// * 0.0884 = 0.177 and v is -4 * 0.0884 = -0.354. AddBlend uses the same formula.
			v.m_UVs[0] = float(gx - gz) * UV_SCALE;
			v.m_UVs[1] = -float(gx + gz) * UV_SCALE;
			v.m_DiffuseColor = Diffuse(terrain, gx, gz);
		}
	Upload(m_VBBase, sizeof(SBaseVertex), vertices.size(), GL_ARRAY_BUFFER, vertices.data());
}

void CPatchRData::BuildSide(std::vector<SSideVertex>& strip, int side)
{
	const CTerrain& terrain = *m_Patch->m_Parent;
	const ssize_t px = m_Patch->m_X * PATCH_SIZE, pz = m_Patch->m_Z * PATCH_SIZE;
	const WaterManager* water = CRenderer::IsInitialised() ? g_Renderer.m_WaterManager : nullptr;
	// Without rendered water the limit is 0, so the top is not below the wall's foot, which is at
	// 0. With water at 12 over ground at 5 the top is 12, and the wall reaches up to the surface.
	const float waterHeight = water && water->m_RenderWater ? water->m_WaterHeight : 0.f;

	for (ssize_t k = 0; k <= PATCH_SIZE; ++k)
	{
		ssize_t x = 0, z = 0;
		// The walking directions differ so that all four walls wind the same way when seen from
		// outside the patch.
		switch (side)
		{
		case PATCH_SIDE_X_MIN: x = px; z = pz + k; break;
		case PATCH_SIDE_X_MAX: x = px + PATCH_SIZE; z = pz + PATCH_SIZE - k; break;
		case PATCH_SIDE_Z_MIN: x = px + PATCH_SIZE - k; z = pz; break;
		default: x = px + k; z = pz + PATCH_SIZE; break;
		}
		SSideVertex top = {};
		terrain.CalcPosition(x, z, top.m_Position);
		top.m_Position.Y = std::max(top.m_Position.Y, waterHeight);
		SSideVertex bottom = top;
		bottom.m_Position.Y = 0.f;

		// Sides of one patch join through degenerate triangles.
		if (k == 0 && !strip.empty())
		{
			// Two extra vertices, an even number, keep the winding of the next wall unchanged. For
			// 16 tiles two walls make 34 + 2 + 34 = 70 vertices.
			const SSideVertex last = strip.back();
			strip.push_back(last);
			strip.push_back(bottom);
		}
		strip.push_back(bottom);
		strip.push_back(top);
	}
}

void CPatchRData::BuildSides()
{
	const int flags = m_Patch->GetSideFlags();
	if (!flags)
		return;
	std::vector<SSideVertex> strip;
	for (int side : { PATCH_SIDE_X_MIN, PATCH_SIDE_X_MAX, PATCH_SIDE_Z_MIN, PATCH_SIDE_Z_MAX })
		if (flags & side)
			BuildSide(strip, side);
	if (!strip.empty())
		Upload(m_VBSides, sizeof(SSideVertex), strip.size(), GL_ARRAY_BUFFER, strip.data());
}

// Groups the tiles by texture with one pass over the patch for each texture found, so that each
// texture gets one contiguous run of indices. A null entry counts as a texture too, and its tiles
// are still drawn.
void CPatchRData::BuildIndices()
{
	ENSURE(m_VBBase);
	if (!m_VBBase)
		return;
	const CTerrain& terrain = *m_Patch->m_Parent;
	const ssize_t px = m_Patch->m_X * PATCH_SIZE, pz = m_Patch->m_Z * PATCH_SIZE;

	std::vector<CTerrainTextureEntry*> textures;
	for (ssize_t j = 0; j < PATCH_SIZE; ++j)
		for (ssize_t i = 0; i < PATCH_SIZE; ++i)
		{
			CTerrainTextureEntry* tex = m_Patch->m_MiniPatches[j][i].GetTextureEntry();
			if (std::find(textures.begin(), textures.end(), tex) == textures.end())
				textures.push_back(tex);
		}

	const size_t base = m_VBBase->m_Index;
	// Indices have 16 bits and point into the whole shared buffer, not just this chunk, so the
	// patch's last vertex must stay below 65536.
	ENSURE(base + VERTICES_PER_SIDE * VERTICES_PER_SIDE < 65536 && "base + vsize*vsize < 65536");

	std::vector<u16> indices;
	indices.reserve(PATCH_SIZE * PATCH_SIZE * 6);
	m_Splats.clear();
	for (CTerrainTextureEntry* tex : textures)
	{
		SSplat splat = { tex, indices.size(), 0 };
		for (ssize_t j = 0; j < PATCH_SIZE; ++j)
			for (ssize_t i = 0; i < PATCH_SIZE; ++i)
			{
				if (m_Patch->m_MiniPatches[j][i].GetTextureEntry() != tex)
					continue;
				// With the chunk at 0 and 17 vertices per side, the tile at i 2, j 1 has a 19, b
				// 20, c 36 and d 37. Direction 0 splits it along a-d, direction 1 along b-c.
				const u16 a = u16(base + j * VERTICES_PER_SIDE + i), b = a + 1;
				const u16 c = u16(a + VERTICES_PER_SIDE), d = u16(a + VERTICES_PER_SIDE + 1);
				const u16 quad[2][6] = { { a, b, d, d, c, a }, { a, b, c, b, d, c } };
				const bool dir = terrain.GetTriangulationDir(px + i, pz + j);
				indices.insert(indices.end(), quad[dir], quad[dir] + 6);
			}
		splat.m_IndexCount = indices.size() - splat.m_IndexStart;
		m_Splats.push_back(splat);
	}

	Release(m_VBBaseIndices);
	ENSURE(indices.size());
	if (!indices.empty())
		Upload(m_VBBaseIndices, sizeof(u16), indices.size(), GL_ELEMENT_ARRAY_BUFFER, indices.data());
}

void CPatchRData::BuildBlends()
{
	m_BlendSplats.clear();
	std::vector<SBlendVertex> vertices;
	std::vector<u16> indices;

	const CTerrain& terrain = *m_Patch->m_Parent;
	const ssize_t px = m_Patch->m_X * PATCH_SIZE, pz = m_Patch->m_Z * PATCH_SIZE;

	std::vector<STileBlendStack> stacks;
	stacks.reserve(PATCH_SIZE * PATCH_SIZE);
	std::vector<STileBlend> blends;
	for (ssize_t j = 0; j < PATCH_SIZE; ++j)
		for (ssize_t i = 0; i < PATCH_SIZE; ++i)
		{
			blends.clear();
			for (int k = 0; k < 9; ++k)
			{
				// The offsets are stored z first, while GetTile takes x first. A place without a
				// tile sets no bit, which AddBlend treats like a neighbour of another texture.
				const CMiniPatch* tile = terrain.GetTile(px + i + BlendOffsets[k][1], pz + j + BlendOffsets[k][0]);
				if (tile)
					blends.push_back({ tile->GetTextureEntry(), tile->GetPriority(), u16(1u << k) });
			}
			std::sort(blends.begin(), blends.end(), STileBlend::DecreasingPriority);

			STileBlendStack stack = { u8(i), u8(j), {} };
			for (const STileBlend& blend : blends)
			{
				// Neighbours with the same texture that sort next to each other become one blend:
				// places 0 and 2 give the mask 1 + 4 = 5.
				if (!stack.blends.empty() && stack.blends.back().m_Texture == blend.m_Texture)
					stack.blends.back().m_TileMask |= blend.m_TileMask;
				else
					stack.blends.push_back(blend);
			}
			// The tile's own texture and whatever sorts below it are never
			// drawn over it.
			std::vector<STileBlend>::iterator own = std::find_if(stack.blends.begin(), stack.blends.end(),
				[](const STileBlend& b) { return (b.m_TileMask & (1u << 8)) != 0; });
			stack.blends.erase(own, stack.blends.end());
			stacks.push_back(std::move(stack));
		}

	// Layers from the lowest priority up: each tile sees its own blends in
	// increasing priority, and layers of one texture are shared by tiles.
	std::vector<SBlendLayer> layers;
	// Taking the next texture from the longest stack helps tiles share layers. If one tile holds c
	// over b and another just c, b becomes the first layer and c the second, used by both;
	// starting with c would take three layers. The chosen stack is popped in the next round, so
	// the loop ends.
	for (;;)
	{
		if (!layers.empty())
		{
			SBlendLayer& layer = layers.back();
			for (STileBlendStack& stack : stacks)
				if (!stack.blends.empty() && stack.blends.back().m_Texture == layer.m_Texture)
				{
					layer.m_Tiles.push_back({ stack.i, stack.j, stack.blends.back().m_TileMask });
					stack.blends.pop_back();
				}
		}
		const STileBlendStack* most = nullptr;
		for (const STileBlendStack& stack : stacks)
			if (!stack.blends.empty() && (!most || stack.blends.size() > most->blends.size()))
				most = &stack;
		if (!most)
			break;
		layers.push_back({ most->blends.back().m_Texture, {} });
	}

	for (const SBlendLayer& layer : layers)
	{
		SSplat splat = { layer.m_Texture, indices.size(), 0 };
		for (const SBlendLayer::Tile& tile : layer.m_Tiles)
			AddBlend(vertices, indices, tile.i, tile.j, u8(tile.shape & 0xFF));
		splat.m_IndexCount = indices.size() - splat.m_IndexStart;
		m_BlendSplats.push_back(splat);
	}

	Release(m_VBBlends);
	Release(m_VBBlendIndices);
	if (vertices.empty())
		return;
	Upload(m_VBBlends, sizeof(SBlendVertex), vertices.size(), GL_ARRAY_BUFFER, vertices.data());
	if (!m_VBBlends)
		return;
	// Until here the indices count from the patch's first blend vertex. The array pointers address
	// the start of the shared buffer, so with the chunk at 1000, index 5 becomes 1005.
	for (u16& index : indices)
		index = u16(index + m_VBBlends->m_Index);
	Upload(m_VBBlendIndices, sizeof(u16), indices.size(), GL_ELEMENT_ARRAY_BUFFER, indices.data());
}

void CPatchRData::AddBlend(std::vector<SBlendVertex>& vertices, std::vector<u16>& indices, u16 i, u16 j, u8 mask)
{
	CAlphaMapCalculator::BlendShape8 shape;
	// The shape holds 0 where the neighbour has this texture and 1 elsewhere, so mask 5 gives 0 at
	// places 0 and 2.
	for (int k = 0; k < 8; ++k)
		shape[k] = (mask & (1u << k)) ? 0 : 1;
	unsigned flags = 0;
	const int map = CAlphaMapCalculator::Calculate(shape, flags);
	// Without a matching alpha map the tile adds no geometry, so a splat can end up with no
	// indices.
	if (map < 0)
		return;

	float ua = 0.f, ub = 0.f, va = 0.f, vb = 0.f;
	if (CRenderer::IsInitialised())
	{
		const float* coords = g_Renderer.m_AlphaMapCoords[map];
		ua = coords[0];
		ub = coords[1];
		va = coords[2];
		vb = coords[3];
	}
	if (flags & BLEND_FLIP_U)
		std::swap(ua, ub);
	if (flags & BLEND_FLIP_V)
		std::swap(va, vb);
	// Flips have already swapped the ends of each range. The rotation then moves corner c to
	// vertex (r + c) % 4: at 90 degrees vertex 1 gets (ua, va) and vertex 0 gets (ua, vb).
	const int r = (flags & BLEND_ROT_90) ? 1 : (flags & BLEND_ROT_180) ? 2 : (flags & BLEND_ROT_270) ? 3 : 0;
	float alphaUV[4][2];
	const float corners[4][2] = { { ua, va }, { ub, va }, { ub, vb }, { ua, vb } };
	for (int c = 0; c < 4; ++c)
	{
		alphaUV[(r + c) % 4][0] = corners[c][0];
		alphaUV[(r + c) % 4][1] = corners[c][1];
	}

	const CTerrain& terrain = *m_Patch->m_Parent;
	const ssize_t gx = m_Patch->m_X * PATCH_SIZE + i, gz = m_Patch->m_Z * PATCH_SIZE + j;
	const ssize_t offsets[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
	const u16 first = u16(vertices.size());
	for (int c = 0; c < 4; ++c)
	{
		const ssize_t x = gx + offsets[c][0], z = gz + offsets[c][1];
		SBlendVertex v;
		terrain.CalcPosition(x, z, v.m_Position);
		v.m_DiffuseColor = Diffuse(terrain, x, z);
		v.m_UVs[0] = float(x - z) * UV_SCALE;
		v.m_UVs[1] = -float(x + z) * UV_SCALE;
		v.m_AlphaUVs[0] = alphaUV[c][0];
		v.m_AlphaUVs[1] = alphaUV[c][1];
		vertices.push_back(v);
	}
	// The split follows the same direction as in BuildIndices. On an uneven tile the other
	// diagonal would lift the blend off the ground surface or sink it below.
	const u16 quad[2][6] = {
		{ first, u16(first + 1), u16(first + 2), u16(first + 2), u16(first + 3), first },
		{ first, u16(first + 1), u16(first + 3), u16(first + 1), u16(first + 2), u16(first + 3) }
	};
	const bool dir = terrain.GetTriangulationDir(gx, gz);
	indices.insert(indices.end(), quad[dir], quad[dir] + 6);
}

//------------------------------------------------------------------------
// Drawing

void CPatchRData::RenderBases(const std::vector<CPatchRData*>& patches)
{
	// The map orders textures by pointer, which says nothing about priority; base tiles do not
	// overlap, so their order does not matter.
	std::map<CTerrainTextureEntry*, VertexBufferBatches> batches;
	{
		PROFILE("compute batches");
		for (CPatchRData* patch : patches)
		{
			if (!patch->m_VBBase || !patch->m_VBBaseIndices)
				continue;
			for (const SSplat& splat : patch->m_Splats)
			{
				SDrawList& list = batches[splat.m_Texture][patch->m_VBBase->m_Owner][patch->m_VBBaseIndices->m_Owner];
				list.counts.push_back(GLsizei(splat.m_IndexCount));
				list.addresses.push_back(Offset(patch->m_VBBaseIndices->m_Owner->GetBindAddress(),
					sizeof(u16) * (patch->m_VBBaseIndices->m_Index + splat.m_IndexStart)));
			}
		}
	}

	for (const auto& texture : batches)
	{
		BindTerrainTexture(texture.first);
		for (const auto& vb : texture.second)
		{
			u8* base = vb.first->Bind();
			// The offsets follow the vertex layout: 12 bytes of position, 4 of colour, then the
			// texture coordinates. They must change together with the struct.
			glVertexPointer(3, GL_FLOAT, sizeof(SBaseVertex), Offset(base, 0));
			glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(SBaseVertex), Offset(base, 12));
			glTexCoordPointer(2, GL_FLOAT, sizeof(SBaseVertex), Offset(base, 16));
			for (const auto& ib : vb.second)
			{
				ib.first->Bind();
				DrawList(ib.second, false);
			}
		}
	}
	CVertexBuffer::Unbind();
}

// Merges the layers of many patches into few batches, the way BuildBlends does for tiles. Within a
// patch the layers keep their order, since each is blended over those below it; patches do not
// overlap, so their layers can be interleaved freely.
std::vector<CPatchRData::SBlendBatch> CPatchRData::ComputeBlendBatches(const std::vector<CPatchRData*>& patches)
{
	PROFILE("compute batches");
	struct SBlendStackItem
	{
		CVertexBuffer::VBChunk* vertices;
		CVertexBuffer::VBChunk* indices;
		// The last element is the patch's lowest layer.
		std::vector<SSplat> splats;
	};

	std::vector<SBlendBatch> batches;
	std::vector<SBlendStackItem> items;
	for (CPatchRData* patch : patches)
		if (!patch->m_BlendSplats.empty() && patch->m_VBBlends && patch->m_VBBlendIndices)
			items.push_back({ patch->m_VBBlends, patch->m_VBBlendIndices,
				std::vector<SSplat>(patch->m_BlendSplats.rbegin(), patch->m_BlendSplats.rend()) });

	for (;;)
	{
		if (!batches.empty())
		{
			SBlendBatch& batch = batches.back();
			for (SBlendStackItem& item : items)
			{
				if (item.splats.empty() || item.splats.back().m_Texture != batch.m_Texture)
					continue;
				const SSplat& splat = item.splats.back();
				CVertexBuffer* vb = item.vertices->m_Owner;
				auto it = std::find_if(batch.m_Batches.begin(), batch.m_Batches.end(),
					[vb](const std::pair<CVertexBuffer*, IndexBufferBatches>& p) { return p.first == vb; });
				if (it == batch.m_Batches.end())
				{
					batch.m_Batches.emplace_back(vb, IndexBufferBatches());
					it = batch.m_Batches.end() - 1;
				}
				SDrawList& list = it->second[item.indices->m_Owner];
				list.counts.push_back(GLsizei(splat.m_IndexCount));
				list.addresses.push_back(Offset(item.indices->m_Owner->GetBindAddress(),
					sizeof(u16) * (item.indices->m_Index + splat.m_IndexStart)));
				item.splats.pop_back();
			}
		}
		const SBlendStackItem* most = nullptr;
		for (const SBlendStackItem& item : items)
			if (!item.splats.empty() && (!most || item.splats.size() > most->splats.size()))
				most = &item;
		if (!most)
			break;
		// The batch starts empty and is filled in the next round, at least from the patch chosen
		// here, so the splats run out and the loop ends.
		batches.push_back({ most->splats.back().m_Texture, {} });
	}
	return batches;
}

void CPatchRData::RenderBlends(const std::vector<CPatchRData*>& patches)
{
	const std::vector<SBlendBatch> batches = ComputeBlendBatches(patches);

	// Array pointers survive changes of texture and index buffer, so they are set again only when
	// the vertex buffer changes.
	CVertexBuffer* lastVB = nullptr;
	for (const SBlendBatch& batch : batches)
	{
		BindTerrainTexture(batch.m_Texture);
		for (const auto& vb : batch.m_Batches)
		{
			if (vb.first != lastVB)
			{
				u8* base = vb.first->Bind();
				glVertexPointer(3, GL_FLOAT, sizeof(SBlendVertex), Offset(base, 0));
				glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(SBlendVertex), Offset(base, 12));
				pglClientActiveTextureARB(GL_TEXTURE0);
				glTexCoordPointer(2, GL_FLOAT, sizeof(SBlendVertex), Offset(base, 16));
				pglClientActiveTextureARB(GL_TEXTURE1);
				glTexCoordPointer(2, GL_FLOAT, sizeof(SBlendVertex), Offset(base, 24));
				lastVB = vb.first;
			}
			for (const auto& ib : vb.second)
			{
				ib.first->Bind();
				DrawList(ib.second, true);
			}
		}
	}
	pglClientActiveTextureARB(GL_TEXTURE0);
	CVertexBuffer::Unbind();
}

// Draws the whole ground of each patch as one run, across all its splats. No texture is bound
// here, so the pass uses whatever the caller has set up.
void CPatchRData::RenderStreams(const std::vector<CPatchRData*>& patches, int streamflags)
{
	VertexBufferBatches batches;
	{
		PROFILE("compute batches");
		for (CPatchRData* patch : patches)
		{
			if (!patch->m_VBBase || !patch->m_VBBaseIndices)
				continue;
			SDrawList& list = batches[patch->m_VBBase->m_Owner][patch->m_VBBaseIndices->m_Owner];
			list.counts.push_back(GLsizei(patch->m_VBBaseIndices->m_Count));
			list.addresses.push_back(Offset(patch->m_VBBaseIndices->m_Owner->GetBindAddress(),
				sizeof(u16) * patch->m_VBBaseIndices->m_Index));
		}
	}

	for (const auto& vb : batches)
	{
		u8* base = vb.first->Bind();
		glVertexPointer(3, GL_FLOAT, sizeof(SBaseVertex), Offset(base, 0));
		if (streamflags & STREAM_UV0)
		{
			pglClientActiveTextureARB(GL_TEXTURE0);
			glTexCoordPointer(2, GL_FLOAT, sizeof(SBaseVertex), Offset(base, 16));
		}
		// Each of these flags feeds the position itself to its unit as three-component texture
		// coordinates, and several can be set at once.
		const int posUV[4] = { STREAM_POS_UV0, STREAM_POS_UV1, STREAM_POS_UV2, STREAM_POS_UV3 };
		for (int unit = 0; unit < 4; ++unit)
			if (streamflags & posUV[unit])
			{
				pglClientActiveTextureARB(GL_TEXTURE0 + unit);
				glTexCoordPointer(3, GL_FLOAT, sizeof(SBaseVertex), Offset(base, 0));
			}
		if (streamflags & STREAM_COLOR)
			glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(SBaseVertex), Offset(base, 12));
		for (const auto& ib : vb.second)
		{
			ib.first->Bind();
			DrawList(ib.second, false);
		}
	}
	pglClientActiveTextureARB(GL_TEXTURE0);
	CVertexBuffer::Unbind();
}

void CPatchRData::RenderSides()
{
	ENSURE(m_UpdateFlags == 0);
	if (!m_VBSides)
		return;
	u8* base = m_VBSides->m_Owner->Bind();
	glVertexPointer(3, GL_FLOAT, sizeof(SSideVertex), base);
	if (!SkipSubmit())
		glDrawArrays(GL_TRIANGLE_STRIP, GLint(m_VBSides->m_Index), GLsizei(m_VBSides->m_Count));
	if (CRenderer::IsInitialised())
	{
		g_Renderer.m_Stats.m_DrawCalls++;
		// A strip of n vertices has n - 2 triangles, the degenerate joints included: 70 vertices
		// count as 68.
		g_Renderer.m_Stats.m_TerrainTris += m_VBSides->m_Count - 2;
	}
	CVertexBuffer::Unbind();
}

// Walks the four edges as one closed strip that ends on its first point. The later loops skip the
// corner already added, so 16 tiles give 17 + 16 + 16 + 16 = 65 points.
void CPatchRData::RenderOutline()
{
	const CTerrain& terrain = *m_Patch->m_Parent;
	const ssize_t px = m_Patch->m_X * PATCH_SIZE, pz = m_Patch->m_Z * PATCH_SIZE;
	std::vector<CVector3D> line;
	line.reserve(65);
	auto add = [&](ssize_t i, ssize_t j) {
		CVector3D pos;
		terrain.CalcPosition(px + i, pz + j, pos);
		line.push_back(pos);
	};
	for (ssize_t i = 0; i <= PATCH_SIZE; ++i)
		add(i, 0);
	for (ssize_t j = 1; j <= PATCH_SIZE; ++j)
		add(PATCH_SIZE, j);
	for (ssize_t i = PATCH_SIZE - 1; i >= 0; --i)
		add(i, PATCH_SIZE);
	for (ssize_t j = PATCH_SIZE - 1; j >= 0; --j)
		add(0, j);
	// The points lie in client memory, so no vertex buffer may be bound at this call; the other
	// render methods unbind theirs before they return.
	glVertexPointer(3, GL_FLOAT, sizeof(CVector3D), line.data());
	glDrawArrays(GL_LINE_STRIP, 0, GLsizei(line.size()));
}

void CPatchRData::RenderPriorities()
{
	if (!CRenderer::IsInitialised())
		return;
	const CTerrain& terrain = *m_Patch->m_Parent;
	const CCamera& camera = g_Renderer.m_ViewCamera;
	const ssize_t px = m_Patch->m_X * PATCH_SIZE, pz = m_Patch->m_Z * PATCH_SIZE;
	for (ssize_t j = 0; j < PATCH_SIZE; ++j)
		for (ssize_t i = 0; i < PATCH_SIZE; ++i)
		{
			CVector3D pos;
			terrain.CalcPosition(px + i, pz + j, pos);
			pos.X += 1.f;
			pos.Z += 1.f;
			float x, y;
			camera.GetScreenCoordinates(pos, x, y);
			// Saved and restored for each label, so that the moves do not add up from tile to
			// tile.
			glPushMatrix();
			// Turns the y axis around: with a height of 600, y 100 becomes 500. The negative scale
			// flips the glyphs to match.
			glTranslatef(x, float(g_Renderer.m_Height) - y, 0.f);
			glScalef(1.f, -1.f, 1.f);
			glwprintf(L"%d", m_Patch->m_MiniPatches[j][i].GetPriority());
			glPopMatrix();
		}
}

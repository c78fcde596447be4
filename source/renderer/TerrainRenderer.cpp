#include "renderer/TerrainRenderer.h"

#include "graphics/Patch.h"
#include "maths/Frustum.h"

TerrainRenderer::TerrainRenderer()
{
}

TerrainRenderer::~TerrainRenderer()
{
}

void TerrainRenderer::Submit(CPatch* patch)
{
	m_Patches.push_back(patch);
}

void TerrainRenderer::Submit(CModelDecal* decal)
{
	m_Decals.push_back(decal);
}

void TerrainRenderer::PrepareForRendering()
{
}

void TerrainRenderer::EndFrame()
{
	m_Patches.clear();
	m_Decals.clear();
	m_FilteredPatches.clear();
	m_FilteredDecals.clear();
}

bool TerrainRenderer::CullPatches(const CFrustum* frustum)
{
	m_FilteredPatches.clear();
	for (CPatch* patch : m_Patches)
		if (frustum->IsBoxVisible(CVector3D(0.f, 0.f, 0.f), patch->GetWorldBounds()))
			m_FilteredPatches.push_back(patch);
	m_FilteredDecals.clear();
	return !m_FilteredPatches.empty() || !m_FilteredDecals.empty();
}

void TerrainRenderer::RenderTerrain(bool)
{
}

void TerrainRenderer::RenderTerrainShader(ShadowMap*, bool)
{
}

void TerrainRenderer::RenderPatches(bool)
{
}

void TerrainRenderer::RenderOutlines(bool)
{
}

void TerrainRenderer::RenderWater()
{
}

void TerrainRenderer::RenderPriorities()
{
}

CBound TerrainRenderer::ScissorWater(const CMatrix3D&)
{
	CBound bound;
	bound.SetEmpty();
	return bound;
}

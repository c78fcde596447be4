// Speed of the terrain's front end on a 256 x 256-tile map (16 x 16 patches)
// painted with 8 textures in blobs (no GL is needed: the vertex pool works in
// system memory):
// - rebuilding every patch after a terrain change (base vertices, indices,
//   skirts, blend layers), with a plain loop writing the same number of
//   32-byte vertices beside it as a floor (it computes nothing, so it gets
//   no ratio);
// - the per-frame work of our code: submitting every patch (render data up
//   to date), culling against a camera and batching the blend layers, with a
//   plain loop testing the same patch bounds beside it as a floor (it submits
//   and batches nothing, so it gets no ratio either).
// It also prints what the batching gives per frame: texture binds and draw
// calls of the base and blend layers.
//
//     bench_terrain [rounds]      (default 20)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "graphics/Camera.h"
#include "graphics/Patch.h"
#include "graphics/Terrain.h"
#include "graphics/TerrainProperties.h"
#include "graphics/TerrainTextureEntry.h"
#include "lib/timer.h"
#include "renderer/tests/bench/RendererBench.h"
#include "maths/Frustum.h"
#include "renderer/PatchRData.h"
#include "renderer/TerrainRenderer.h"
#include "renderer/VertexBufferManager.h"

namespace
{
	volatile float g_Sink;
}

int main(int argc, char** argv)
{
	const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
	timer_LatchStartTime();

	const ssize_t patches = 16;
	const ssize_t n = patches * PATCH_SIZE + 1;
	std::vector<u16> heights(n * n);
	for (ssize_t j = 0; j < n; ++j)
		for (ssize_t i = 0; i < n; ++i)
			heights[i + j * n] = u16(12000 + 6000 * std::sin(i * 0.05) * std::cos(j * 0.07));
	CTerrain terrain;
	terrain.Initialize(patches, heights.data());

	std::vector<std::unique_ptr<CTerrainTextureEntry>> textures;
	const char* names[8] = { "grass", "dirt", "sand", "rock", "snow", "mud", "moss", "gravel" };
	for (const char* name : names)
		textures.emplace_back(new CTerrainTextureEntry(std::make_shared<CTerrainProperties>(nullptr),
			Path(L"art/textures/terrain/types/") / CStr8(name).FromUTF8()));
	for (ssize_t j = 0; j < n - 1; ++j)
		for (ssize_t i = 0; i < n - 1; ++i)
		{
			const int t = int(std::fabs(std::sin(i * 0.11) + std::cos(j * 0.13)) * 4.f) % 8;
			CMiniPatch* tile = terrain.GetTile(i, j);
			tile->Tex = textures[t].get();
			tile->Priority = t;
		}

	std::vector<CPatch*> all;
	for (ssize_t pz = 0; pz < patches; ++pz)
		for (ssize_t px = 0; px < patches; ++px)
			all.push_back(terrain.GetPatch(px, pz));

	// Rebuild after a change, beside writing as many vertices plainly.
	TerrainRenderer renderer;
	for (CPatch* patch : all)
		renderer.Submit(patch);
	renderer.EndFrame();
	size_t vertices = 0;
	for (CPatch* patch : all)
	{
		const CPatchRData* data = static_cast<CPatchRData*>(patch->GetRenderData());
		vertices += 289 + (data->GetSides() ? data->GetSides()->m_Count : 0)
			+ (data->GetBlendVertices() ? data->GetBlendVertices()->m_Count : 0);
	}
	const double rebuild = BenchTime([&] {
		for (int round = 0; round < rounds; ++round)
		{
			terrain.MakeDirty(DIRTY_VERTICES);
			for (CPatch* patch : all)
				renderer.Submit(patch);
			renderer.EndFrame();
		}
	});
	std::vector<CPatchRData::SBaseVertex> plain(vertices);
	const double write = BenchTime([&] {
		for (int round = 0; round < rounds; ++round)
			for (size_t v = 0; v < plain.size(); ++v)
			{
				plain[v].m_Position = CVector3D(float(v), float(round), 0.f);
				plain[v].m_UVs[0] = float(v) * 0.1f;
				plain[v].m_UVs[1] = -float(v) * 0.1f;
				g_Sink = plain[v].m_Position.X;
			}
	});
	BenchFigure("rebuild every patch (vertices)", double(rounds) * vertices, rebuild);
	BenchFigure("  floor: writing as many vertices", double(rounds) * vertices, write);

	// One frame of our code.
	CCamera camera;
	camera.SetViewPort(SViewPort{ 0, 0, 1024, 768 });
	camera.SetProjection(2.f, 1000.f, 0.8f);
	camera.LookAt(CVector3D(512.f, 250.f, 200.f), CVector3D(512.f, 0.f, 500.f), CVector3D(0.f, 1.f, 0.f));
	camera.UpdateFrustum();
	const CFrustum& frustum = camera.GetFrustum();
	size_t visible = 0, blendBatches = 0;
	const double frame = BenchTime([&] {
		for (int round = 0; round < rounds * 10; ++round)
		{
			for (CPatch* patch : all)
				if (frustum.IsBoxVisible(CVector3D(0.f, 0.f, 0.f), patch->GetWorldBounds()))
					renderer.Submit(patch);
			renderer.PrepareForRendering();
			visible = renderer.GetPatches().size();
			blendBatches = CPatchRData::ComputeBlendBatches(renderer.GetPatches()).size();
			renderer.EndFrame();
		}
	});
	std::vector<CBound> bounds;
	for (CPatch* patch : all)
		bounds.push_back(patch->GetWorldBounds());
	const double cull = BenchTime([&] {
		for (int round = 0; round < rounds * 10; ++round)
		{
			size_t kept = 0;
			for (const CBound& bound : bounds)
				kept += frustum.IsBoxVisible(CVector3D(0.f, 0.f, 0.f), bound);
			g_Sink = float(kept);
		}
	});
	BenchFigure("submit, cull and batch a frame (patches)", double(rounds) * 10 * all.size(), frame);
	BenchFigure("  floor: culling the same bounds", double(rounds) * 10 * all.size(), cull);

	// What the batching gives for the visible patches.
	for (CPatch* patch : all)
		if (frustum.IsBoxVisible(CVector3D(0.f, 0.f, 0.f), patch->GetWorldBounds()))
			renderer.Submit(patch);
	std::set<CTerrainTextureEntry*> baseTextures;
	std::map<CTerrainTextureEntry*, std::set<const CVertexBuffer*>> baseBuffers;
	size_t baseDraws = 0, blendDraws = 0;
	for (CPatchRData* data : renderer.GetPatches())
		for (const CPatchRData::SSplat& splat : data->GetSplats())
		{
			baseTextures.insert(splat.m_Texture);
			++baseDraws;
		}
	for (const CPatchRData::SBlendBatch& batch : CPatchRData::ComputeBlendBatches(renderer.GetPatches()))
		for (const auto& vb : batch.m_Batches)
			for (const auto& ib : vb.second)
				blendDraws += ib.second.counts.size();
	renderer.EndFrame();
	printf("visible patches %zu of %zu; base: %zu texture binds, %zu draws; blends: %zu texture binds, %zu draws\n",
		visible, all.size(), baseTextures.size(), baseDraws, blendBatches, blendDraws);

	for (CPatch* patch : all)
		patch->SetRenderData(nullptr);
	g_VBMan.Shutdown();
	return 0;
}

// Speed of the renderer's front end beside raw references doing the same
// work in the same run (no GL is needed):
// - the vertex pool's allocate and release (system memory) beside malloc and
//   free of the same sizes, in the churn of a frame that rebuilds arrays of
//   mixed sizes;
// - collecting and culling 10,000 models against a camera's frustum (the
//   culler on each model's bounds with its props, then the submission walk
//   into a model renderer) beside a plain loop testing the same bounds.
//
//     bench_renderer [rounds]      (default 2000)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <cstring>
#include <memory>

#include "graphics/Camera.h"
#include "graphics/ColladaManager.h"
#include "graphics/Model.h"
#include "graphics/ModelDef.h"
#include "graphics/SkeletonAnimManager.h"
#include "lib/timer.h"
#include "renderer/tests/bench/RendererBench.h"
#include "maths/Frustum.h"
#include "renderer/ModelRenderer.h"
#include "renderer/Scene.h"
#include "renderer/VertexBufferManager.h"

namespace
{
	u32 g_Seed = 12345;
	u32 Random()
	{
		g_Seed = g_Seed * 1664525u + 1013904223u;
		return g_Seed >> 8;
	}

	volatile uintptr_t g_Sink;

	// The scene side of collection: what survives culling is walked into
	// the model renderer.
	class Collector : public CDroppingSceneCollector
	{
	public:
		explicit Collector(ModelRenderer& renderer) : m_Renderer(renderer) {}
		void SubmitNonRecursive(CModel* model) override { m_Renderer.Submit(model); }

	private:
		ModelRenderer& m_Renderer;
	};

	void BenchCulling(int rounds)
	{
		CColladaManager collada;
		CSkeletonAnimManager anims(collada);
		SModelVertex vertices[2] = {};
		for (SModelVertex& v : vertices)
			memset(v.m_Blend.m_Bone, BONE_NONE, sizeof(v.m_Blend.m_Bone));
		vertices[1].m_Coords = CVector3D(2.f, 4.f, 2.f);
		CModelDefPtr def = std::make_shared<CModelDef>();
		def->m_Vertices.assign(vertices, vertices + 2);
		def->Finish();

		// 10,000 models on a 100 x 100 grid 8 units apart; the camera sees a
		// part of it from above.
		const int count = 10000;
		std::vector<std::unique_ptr<CModel>> models;
		std::vector<CBound> bounds;
		for (int i = 0; i < count; ++i)
		{
			models.emplace_back(new CModel(anims));
			models.back()->InitModel(def);
			CMatrix3D transform;
			transform.SetTranslation(8.f * (i % 100), 0.f, 8.f * (i / 100));
			models.back()->SetTransform(transform);
			models.back()->ValidatePosition();
			bounds.push_back(models.back()->GetBoundsRec());
		}
		CCamera camera;
		camera.SetViewPort(SViewPort{ 0, 0, 1024, 768 });
		camera.SetProjection(2.f, 600.f, 0.8f);
		camera.LookAt(CVector3D(400.f, 200.f, 100.f), CVector3D(400.f, 0.f, 300.f), CVector3D(0.f, 1.f, 0.f));
		camera.UpdateFrustum();
		const CFrustum& frustum = camera.GetFrustum();

		BatchModelRenderer renderer(std::make_shared<FixedFunctionModelRenderer>());
		Collector collector(renderer);
		CModelCuller culler(frustum);
		size_t visible = 0;
		const double ours = BenchTime([&] {
			for (int round = 0; round < rounds / 20 + 1; ++round)
			{
				for (const std::unique_ptr<CModel>& model : models)
					if (culler.Filter(model.get()))
						collector.SubmitRecursive(model.get());
				visible = renderer.GetModels().size();
				renderer.EndFrame();
			}
		});

		std::vector<const CBound*> kept;
		kept.reserve(count);
		const double raw = BenchTime([&] {
			for (int round = 0; round < rounds / 20 + 1; ++round)
			{
				for (const CBound& bound : bounds)
					if (frustum.IsBoxVisible(CVector3D(0.f, 0.f, 0.f), bound))
						kept.push_back(&bound);
				g_Sink = g_Sink + kept.size();
				kept.clear();
			}
		});
		BenchRow("collect and cull 10,000 models (models)", double(rounds / 20 + 1) * count, ours, raw);
		printf("visible models: %zu of %d\n", visible, count);
	}
}

int main(int argc, char** argv)
{
	const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
	timer_LatchStartTime();

	// The arrays of one frame: a patch's 289 vertices, models of tens to a
	// few thousand vertices, particles' small quads.
	const size_t live = 256;
	std::vector<size_t> sizes(live);
	for (size_t& size : sizes)
		size = 4 + Random() % 2000;
	const size_t vertexSize = 32;

	std::vector<CVertexBuffer::VBChunk*> chunks(live, nullptr);
	const double pool = BenchTime([&] {
		for (int round = 0; round < rounds; ++round)
		{
			for (size_t i = 0; i < live; ++i)
				chunks[i] = g_VBMan.Allocate(vertexSize, sizes[i], GL_DYNAMIC_DRAW, GL_ARRAY_BUFFER);
			// Released out of order, as arrays die when their models do.
			for (size_t i = 0; i < live; ++i)
			{
				const size_t idx = (i * 97) % live;
				g_Sink = g_Sink + reinterpret_cast<uintptr_t>(chunks[idx]);
				g_VBMan.Release(chunks[idx]);
			}
		}
	});

	std::vector<void*> blocks(live, nullptr);
	const double heap = BenchTime([&] {
		for (int round = 0; round < rounds; ++round)
		{
			for (size_t i = 0; i < live; ++i)
				blocks[i] = malloc(sizes[i] * vertexSize);
			for (size_t i = 0; i < live; ++i)
			{
				const size_t idx = (i * 97) % live;
				g_Sink = g_Sink + reinterpret_cast<uintptr_t>(blocks[idx]);
				free(blocks[idx]);
			}
		}
	});

	BenchRow("vertex pool allocate + release (pairs)", double(rounds) * live, pool, heap);
	printf("pool buffers after the run: %zu, bytes reserved %zu\n", g_VBMan.GetBuffers().size(), g_VBMan.GetBytesReserved());
	g_VBMan.Shutdown();

	BenchCulling(rounds);
	return 0;
}

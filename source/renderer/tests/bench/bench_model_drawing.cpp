// Speed of drawing units: 2,000 models of 10 definitions (half of them
// skinned and animated, each frame a new pose) and 5 textures, seen from a
// fixed camera, on each render path the driver has. Per frame it prints the
// time in our code (collection, batching, skinning, vertex building and
// upload, without drawing) beside the whole frame as a share of it (no raw
// reference: what the driver does in the rest is not ours), and the draw calls; the
// instancing renderer's definition and texture binds beside its draw calls
// (binds follow the distinct definitions and textures, not the units); and
// skinning through the vertex builder beside a plain loop doing the same
// matrix work over the same vertices (ours/raw is throughput: 1.0 is parity,
// higher is better).
//
// It needs an X display (DISPLAY) for its GL window.
//
//     bench_model_drawing [frames]      (default 30)

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Camera.h"
#include "graphics/ColladaManager.h"
#include "graphics/LightEnv.h"
#include "graphics/Model.h"
#include "graphics/ModelDef.h"
#include "graphics/SkeletonAnim.h"
#include "graphics/SkeletonAnimDef.h"
#include "graphics/SkeletonAnimManager.h"
#include "graphics/TextureManager.h"
#include "kt/Filesystem.h"
#include "kt/ThreadUtil.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/ogl.h"
#include "lib/res/graphics/ogl_tex.h"
#include "lib/res/h_mgr.h"
#include "lib/tex/tex.h"
#include "lib/tex/tex_codec.h"
#include "lib/timer.h"
#include "renderer/ModelRenderer.h"
#include "renderer/Renderer.h"
#include "renderer/Scene.h"
#include "renderer/VertexBufferManager.h"
#include "renderer/tests/bench/RendererBench.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	// Divided over DEFINITIONS this gives 200 units of each definition. The row title built in
	// main spells out "2,000 units" as text, so a change here has to be made there too.
	const int UNITS = 2000;
	const int DEFINITIONS = 10;
	const int TEXTURES = 5;
	const int BONES = 8;
	const int WINDOW = 256;

	// Volatile, so the compiler has to carry out the writes and cannot drop the skinning loops
	// whose results nothing else reads.
	volatile float g_Sink;

	// A ring of quads around the y axis, skinned to bones along it.
	CModelDefPtr MakeDefinition(int index, bool skinned)
	{
		CModelDefPtr def = std::make_shared<CModelDef>();
		// The index sets the size, so no two definitions match: index 0 has 8 rings and 9 * 16 =
		// 144 vertices, index 9 has 44 rings and 45 * 16 = 720. Vertex numbers are stored as u16,
		// which limits how far this can grow.
		const int rings = 8 + 4 * index, segments = 16;
		if (skinned)
		{
			def->m_Bones.resize(BONES);
			for (int b = 0; b < BONES; ++b)
				def->m_Bones[b].m_Translation = CVector3D(0.f, float(b), 0.f);
		}
		// There is one row of vertices more than there are rings of quads, as each ring needs a
		// lower and an upper edge.
		for (int r = 0; r <= rings; ++r)
			for (int s = 0; s < segments; ++s)
			{
				SModelVertex v = {};
				const float a = 6.2831853f * s / segments;
				v.m_Coords = CVector3D(std::sin(a), 8.f * r / rings, std::cos(a));
				v.m_Norm = CVector3D(std::sin(a), 0.f, std::cos(a));
				v.m_U = float(s) / segments;
				v.m_V = float(r) / rings;
				// The zeroed vertex would name bone 0 in every slot, so all slots are first marked
				// unused. Unskinned definitions stay like this, and the plain skinning loop in
				// main tells blended vertices by the second slot.
				memset(v.m_Blend.m_Bone, BONE_NONE, sizeof(v.m_Blend.m_Bone));
				if (skinned)
				{
					// Spreads the rows evenly over the bones: with 12 rings, row 5 gives 5 * 8 /
					// 13 = 3. Being odd, that row is then shared half and half with bone 4.
					const int bone = std::min(BONES - 1, r * BONES / (rings + 1));
					v.m_Blend.m_Bone[0] = u8(bone);
					v.m_Blend.m_Weight[0] = 1.f;
					// Odd rows blend two bones, so both the single-bone and the blended case are
					// exercised. Rows on the last bone have no next one and keep their full
					// weight; the weights add up to 1 either way.
					if (r % 2 && bone + 1 < BONES)
					{
						v.m_Blend.m_Weight[0] = 0.5f;
						v.m_Blend.m_Bone[1] = u8(bone + 1);
						v.m_Blend.m_Weight[1] = 0.5f;
					}
				}
				def->m_Vertices.push_back(v);
			}
		for (int r = 0; r < rings; ++r)
			for (int s = 0; s < segments; ++s)
			{
				// The modulo closes the ring without a second column of vertices at the seam: for
				// r = 0 and s = 15 the corners are 15, 0, 31 and 16.
				const u16 i0 = u16(r * segments + s), i1 = u16(r * segments + (s + 1) % segments);
				const u16 i2 = u16(i0 + segments), i3 = u16(i1 + segments);
				def->m_Triangles.push_back({ { i0, i1, i3 } });
				def->m_Triangles.push_back({ { i0, i3, i2 } });
			}
		def->Finish();
		return def;
	}

	// Needs a current GL context, since the pixels are uploaded here; that also keeps the upload
	// out of the timed frames.
	CTexturePtr MakeTexture(int index)
	{
		std::vector<u8> pixels(16 * 16 * 4);
		// The product wraps at 256, and the multiplier differs per index, so each texture gets its
		// own pattern, alpha included.
		for (size_t i = 0; i < pixels.size(); ++i)
			pixels[i] = u8(i * (index + 3));
		// The memory comes from new[], so the pointer is given an array deleter; the default one
		// would call plain delete.
		std::shared_ptr<u8> data(new u8[pixels.size()], std::default_delete<u8[]>());
		memcpy(data.get(), pixels.data(), pixels.size());
		Tex t;
		(void)tex_wrap(16, 16, 32, TEX_ALPHA, data, 0, &t);
		Handle h = ogl_tex_wrap(&t, PIVFS(), Path("(bench texture)"));
		(void)ogl_tex_set_filter(h, GL_NEAREST);
		(void)ogl_tex_upload(h);
		return std::make_shared<CTexture>(h, CTextureProperties(Path("(bench texture)")), nullptr);
	}

	// Everything visible: no program of these passes reads it.
	class NoSceneTexture : public ISceneTexture
	{
	public:
		NoSceneTexture() { m_Matrix.SetIdentity(); }
		void BindTexture(int) override {}
		const CMatrix3D& GetTextureMatrix() override { return m_Matrix; }

	private:
		CMatrix3D m_Matrix;
	};

	// Submits every unit whatever the frustum, so each frame carries the same load. The model
	// pointers are borrowed: main owns the units and must keep them alive while the scene is
	// enumerated.
	class UnitScene : public Scene
	{
	public:
		void EnumerateObjects(const CFrustum&, SceneCollector* collector) override
		{
			for (CModel* model : m_Models)
				collector->SubmitNonRecursive(model);
		}
		ISceneTexture& GetLOSTexture() override { return m_Texture; }
		ISceneTexture& GetTerritoryTexture() override { return m_Texture; }

		std::vector<CModel*> m_Models;
		NoSceneTexture m_Texture;
	};

	// Counts the calls that change state, passing everything on.
	class CountingVertexRenderer : public ModelVertexRenderer
	{
	public:
		explicit CountingVertexRenderer(const ModelVertexRendererPtr& inner) : m_Inner(inner) {}
		void* CreateModelData(CModel* model) override { return m_Inner->CreateModelData(model); }
		void UpdateModelData(CModel* model, void* data, int flags) override { m_Inner->UpdateModelData(model, data, flags); }
		void DestroyModelData(CModel* model, void* data) override { m_Inner->DestroyModelData(model, data); }
		void BeginPass(int streams) override { m_Inner->BeginPass(streams); }
		void EndPass(int streams) override { m_Inner->EndPass(streams); }
		void PrepareModelDef(int streams, const std::shared_ptr<CModelDef>& def) override
		{
			// The count runs over the object's whole life and is not reset per pass or frame, so
			// it fits one Render call per instance.
			++m_DefBinds;
			m_Inner->PrepareModelDef(streams, def);
		}
		void RenderModel(int streams, CModel* model, void* data) override { m_Inner->RenderModel(streams, model, data); }

		ModelVertexRendererPtr m_Inner;
		int m_DefBinds = 0;
	};

	// Counts requests for a texture, whatever the wrapped modifier then does with them. Like the
	// vertex renderer's count, it is never reset.
	class CountingModifier : public RenderModifier
	{
	public:
		explicit CountingModifier(const RenderModifierPtr& inner) : m_Inner(inner) {}
		int BeginPass(int pass) override { return m_Inner->BeginPass(pass); }
		bool EndPass(int pass) override { return m_Inner->EndPass(pass); }
		void PrepareTexture(int pass, std::shared_ptr<CTexture>& texture) override
		{
			++m_TextureBinds;
			m_Inner->PrepareTexture(pass, texture);
		}
		void PrepareModel(int pass, CModel* model) override { m_Inner->PrepareModel(pass, model); }

		RenderModifierPtr m_Inner;
		int m_TextureBinds = 0;
	};

	// The units stand 5 apart in 40 columns and 50 rows, covering x from 0 to 195 and z from 0 to
	// 245; the camera looks down on them from beyond the z = 0 edge. The frustum is updated last
	// because it depends on both the projection and the position.
	CCamera MakeCamera()
	{
		CCamera camera;
		camera.SetViewPort(SViewPort{ 0, 0, WINDOW, WINDOW });
		camera.SetProjection(2.f, 1000.f, 0.9f);
		camera.LookAt(CVector3D(100.f, 160.f, -60.f), CVector3D(100.f, 0.f, 100.f), CVector3D(0.f, 1.f, 0.f));
		camera.UpdateFrustum();
		return camera;
	}

	// Takes seconds and prints milliseconds: 0.002 and 0.008 give 2.000 ms, 8.000 ms and 25.0%.
	// The two times come from separate runs, so the share is an estimate.
	void Row(const char* what, double ours, double whole)
	{
		printf("%-44s our code %8.3f ms  whole frame %8.3f ms  (our code is %4.1f%% of the frame)\n", what, ours * 1e3,
			whole * 1e3, 100 * ours / whole);
	}

	// Returns the mean seconds per call in the best of three runs, which dampens disturbance from
	// the rest of the system. f is called 3 * count times in all, and any state it captures
	// carries on from run to run. count must be at least 1, as it is a divisor.
	template<typename F>
	double PerCall(int count, F f)
	{
		double best = 1e300;
		for (int run = 0; run < 3; ++run)
		{
			const double start = timer_Time();
			for (int i = 0; i < count; ++i)
				f(i);
			best = std::min(best, (timer_Time() - start) / count);
		}
		return best;
	}
}

int main(int argc, char** argv)
{
	// atoi gives 0 for text that is not a number, and the lower bound turns this, like a negative
	// count, into 1 frame.
	const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
	timer_LatchStartTime();
	if (!getenv("DISPLAY") || SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0)
	{
		fprintf(stderr, "bench_model_drawing needs an X display for its GL window\n");
		return 1;
	}
	// SDL reads these attributes when the window is created, so they must be set before
	// SDL_SetVideoMode.
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
	SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
	if (!SDL_SetVideoMode(WINDOW, WINDOW, 0, SDL_OPENGL))
	{
		fprintf(stderr, "no GL window: %s\n", SDL_GetError());
		return 1;
	}
	// Needs the context that SDL_SetVideoMode has just made.
	ogl_Init();
	ThreadUtil::SetMainThread();
	ScriptInterface::StartUp();
	CZezodoziz::Startup();
	(void)h_mgr_init();
	tex_codec_register_all();

	// mkdtemp replaces the X's in place, hence a writable array. The folder is unique to this run,
	// so it can be deleted whole at the end.
	char cacheDir[] = "/tmp/bench_model_drawing.XXXXXX";
	if (!mkdtemp(cacheDir))
		return 1;
	g_VFS = CreateVfs(16 * 1024 * 1024);
	(void)g_VFS->Mount(L"", Path(VELMORA_SOURCE_DIR "/binaries/data/mods/public/"), 0, 1);
	(void)g_VFS->Mount(L"cache/", Path(std::string(cacheDir) + "/"), 0, 2);

	{
		// The enclosing block makes the models, textures and renderers go away before the pool,
		// the file system and the handle manager are shut down below.
		CColladaManager collada;
		CSkeletonAnimManager anims(collada);
		CLightEnv lightEnv;

		std::vector<CModelDefPtr> defs;
		for (int d = 0; d < DEFINITIONS; ++d)
			defs.push_back(MakeDefinition(d, d % 2 == 1));
		std::vector<CTexturePtr> textures;
		for (int t = 0; t < TEXTURES; ++t)
			textures.push_back(MakeTexture(t));

		// A swaying pose of two frames for the skinned ones.
		CSkeletonAnimDef animDef;
		// Holds one pose after the other: entries 0 to 7 are the first key's bones, 8 to 15 the
		// second's. The translations repeat the rest position from MakeDefinition, and only the
		// second key turns the bones, up to 0.05 * 7 = 0.35 for the last.
		std::vector<SBoneTransform> keys(2 * BONES);
		for (int b = 0; b < BONES; ++b)
		{
			keys[b].m_Translation = keys[BONES + b].m_Translation = CVector3D(0.f, float(b), 0.f);
			keys[BONES + b].m_Rotation.FromEulerAngles(0.f, 0.f, 0.05f * b);
		}
		animDef.Set(500.f, BONES, 2, keys);
		CSkeletonAnim anim;
		// Only pointers link the units to anim and anim to animDef, so both are declared before
		// the units and outlive them.
		anim.m_AnimDef = &animDef;

		std::vector<std::unique_ptr<CModel>> units;
		UnitScene scene;
		int skinnedUnits = 0;
		for (int i = 0; i < UNITS; ++i)
		{
			units.push_back(std::make_unique<CModel>(anims));
			CModel& unit = *units.back();
			const int d = i % DEFINITIONS;
			unit.InitModel(defs[d]);
			// The texture changes once per full round of definitions, so every definition meets
			// every texture: 50 pairs of 40 units each. Using i % TEXTURES instead would tie each
			// definition to a single texture.
			unit.SetTexture(textures[(i / DEFINITIONS) % TEXTURES]);
			CMatrix3D transform;
			transform.SetTranslation(5.f * (i % 40), 0.f, 5.f * (i / 40));
			unit.SetTransform(transform);
			if (defs[d]->GetNumBones())
			{
				unit.SetAnimation(&anim);
				++skinnedUnits;
			}
			scene.m_Models.push_back(&unit);
		}
		printf("%d units of %d definitions (%d units skinned and animated), %d textures\n", UNITS, DEFINITIONS,
			skinnedUnits, TEXTURES);

		const CCamera camera = MakeCamera();
		for (CRenderer::RenderPath path : { CRenderer::RENDERPATH_FIXED, CRenderer::RENDERPATH_SHADER })
		{
			CRenderer renderer;
			renderer.SetLightEnv(&lightEnv);
			renderer.SetRenderPath(path);
			renderer.Open(WINDOW, WINDOW);
			// Open can settle on another path than the one asked for; that path is then skipped,
			// since its row would carry the wrong name.
			if (renderer.GetRenderPath() != path)
				continue;

			float time = 0.f;
			// The clock is shared by both measurements below and never goes back, so each frame
			// poses the skinned units anew and their vertices have to be rebuilt.
			auto animate = [&] {
				time += 40.f;
				for (std::unique_ptr<CModel>& unit : units)
					if (unit->GetAnimation())
						unit->UpdateTo(time);
			};

			// Our code: collection, batching and the vertex rebuilds of a frame.
			const double ours = PerCall(frames, [&](int) {
				animate();
				renderer.SetSceneCamera(camera, camera);
				renderer.BeginFrame();
				scene.EnumerateObjects(camera.GetFrustum(), &renderer);
				// Lists the renderers already handled this frame, so that one shared by two slots
				// is not prepared, and timed, twice.
				std::vector<ModelRenderer*> prepared;
				for (EModelSlot slot : { MODELSLOT_NORMAL, MODELSLOT_NORMAL_INSTANCING, MODELSLOT_PLAYER,
						MODELSLOT_PLAYER_INSTANCING, MODELSLOT_TRANSPARENT })
				{
					ModelRenderer* models = renderer.GetModelRenderer(slot);
					// The instancing slots are the plain ones on the fixed path.
					if (std::find(prepared.begin(), prepared.end(), models) == prepared.end())
						models->PrepareModels();
					prepared.push_back(models);
				}
				// Waits for GL to finish the uploads, so that their cost falls inside the measured
				// time.
				glFinish();
				renderer.EndFrame();
			});

			u64 drawCalls = 0;
			const double whole = PerCall(frames, [&](int) {
				animate();
				renderer.SetSceneCamera(camera, camera);
				renderer.BeginFrame();
				renderer.RenderScene(scene);
				glFinish();
				// Read while the frame is still open; the value printed is that of the last frame
				// run.
				drawCalls = renderer.m_Stats.m_DrawCalls;
				renderer.EndFrame();
				SDL_GL_SwapBuffers();
			});
			const std::string what = "frame of 2,000 units, " + std::string(CRenderer::GetRenderPathName(path)) + " path";
			Row(what.c_str(), ours, whole);
			printf("  draw calls per frame: %llu\n", static_cast<unsigned long long>(drawCalls));
		}

		// The instancing renderer's binds: one per definition, one per
		// definition and texture, whatever the number of units.
		{
			CRenderer renderer;
			renderer.SetLightEnv(&lightEnv);
			renderer.Open(WINDOW, WINDOW);
			// Kept as a shared pointer of its own, so the counter can still be read after the
			// batch has taken the renderer.
			auto vertexRenderer = std::make_shared<CountingVertexRenderer>(std::make_shared<InstancingModelRenderer>());
			BatchModelRenderer batch(vertexRenderer);
			auto modifier = std::make_shared<CountingModifier>(std::make_shared<SolidColorRenderModifier>());
			renderer.SetSceneCamera(camera, camera);
			renderer.BeginFrame();
			int submitted = 0;
			for (std::unique_ptr<CModel>& unit : units)
				if (!unit->GetModelDef()->GetNumBones())
				{
					// The batch is fed directly, without a scene, so each unit's position is
					// brought up to date here first. The 1,000 boneless units cover 5 definitions
					// and 25 definition and texture pairs.
					unit->ValidatePosition();
					batch.Submit(unit.get());
					++submitted;
				}
			batch.PrepareModels();
			// The statistics belong to the whole renderer, so the batch's own draw calls are taken
			// as a difference.
			const u64 before = renderer.m_Stats.m_DrawCalls;
			batch.Render(modifier, 0);
			printf("instancing: %d units of %d definitions: %d definition binds, %d texture binds, %llu draw calls\n",
				submitted, DEFINITIONS / 2, vertexRenderer->m_DefBinds, modifier->m_TextureBinds,
				static_cast<unsigned long long>(renderer.m_Stats.m_DrawCalls - before));
			// The renderer does not know this batch, so its frame has to be ended separately.
			batch.EndFrame();
			renderer.EndFrame();
		}

		// Skinning one animated unit's vertices: the vertex builder into an
		// interleaved array beside a plain loop over the same matrices.
		{
			// Unit 9 uses definition 9, the largest skinned one with 720 vertices. Its bone
			// matrices are brought up to date once, before both loops, so that neither is timed
			// computing them.
			CModel& unit = *units[DEFINITIONS - 1];
			unit.ValidatePosition();
			const CModelDef& def = *unit.GetModelDef();
			const size_t count = def.GetNumVertices();
			std::vector<CVector3D> interleaved(2 * count);
			// Positions lie at the even elements and normals at the odd ones, so both iterators
			// step by two vectors and start one vector apart.
			const VertexArrayIterator<CVector3D> position(reinterpret_cast<u8*>(&interleaved[0]), 2 * sizeof(CVector3D));
			const VertexArrayIterator<CVector3D> normal(reinterpret_cast<u8*>(&interleaved[1]), 2 * sizeof(CVector3D));
			const int rounds = 2000;
			const double ours = PerCall(rounds, [&](int) {
				ModelRenderer::BuildPositionAndNormals(&unit, position, normal);
				g_Sink = g_Sink + interleaved[0].X;
			});

			const CMatrix3D* matrices = unit.GetAnimatedBoneMatrices();
			const SModelVertex* vertices = def.GetVertices();
			const size_t* blends = def.GetBlendIndices();
			std::vector<CVector3D> positions(count), normals(count);
			const double raw = PerCall(rounds, [&](int) {
				for (size_t i = 0; i < count; ++i)
				{
					// One matrix per vertex is enough: the blend index also selects matrices
					// already mixed from two bones.
					const CMatrix3D& m = matrices[blends[i]];
					positions[i] = m.Transform(vertices[i].m_Coords);
					CVector3D n = m.Rotate(vertices[i].m_Norm);
					// Averaging two rotations can shorten a normal, so only blended vertices are
					// normalised; a single rotation keeps the length.
					if (vertices[i].m_Blend.m_Bone[1] != BONE_NONE)
						n.Normalize();
					normals[i] = n;
				}
				g_Sink = g_Sink + positions[0].X;
			});
			// Both times are per call, and one call handles count vertices, so the amount of work
			// passed is also that of one call.
			BenchRow("skinning (vertices)", double(count), ours, raw);
		}

		units.clear();
		textures.clear();
	}

	g_VBMan.Shutdown();
	g_VFS.reset();
	(void)h_mgr_shutdown();
	tex_codec_unregister_all();
	CZezodoziz::Terminate();
	ScriptingHost::FinalShutdown();
	(void)system((std::string("rm -rf '") + cacheDir + "'").c_str());
	// Comes last because it takes the GL context with it, which the releases above may still use.
	SDL_Quit();
	return 0;
}

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/ColladaManager.h"
#include "graphics/Model.h"
#include "graphics/ModelDef.h"
#include "graphics/Overlay.h"
#include "graphics/ParticleEmitter.h"
#include "graphics/ParticleManager.h"
#include "graphics/Patch.h"
#include "graphics/ShaderManager.h"
#include "graphics/SkeletonAnimManager.h"
#include "graphics/Terrain.h"
#include "graphics/TextureManager.h"
#include "lib/res/graphics/ogl_tex.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/tests/support/TexTestUtil.h"
#include "renderer/ModelRenderer.h"
#include "renderer/ParticleRenderer.h"
#include "renderer/tests/RendererFixture.h"

namespace {

// What the frames of these tests show: terrain patches, models, particles
// and overlays, under a line of sight that sees everything.
class ModelScene : public Scene
{
public:
	void EnumerateObjects(const CFrustum&, SceneCollector* collector) override
	{
		for (CPatch* patch : m_Patches)
			collector->Submit(patch);
		for (CModelAbstract* object : m_Objects)
			collector->SubmitRecursive(object);
		for (CParticleEmitter* emitter : m_Emitters)
			collector->Submit(emitter);
		for (SOverlayLine* line : m_Lines)
			collector->Submit(line);
		for (SOverlaySprite* sprite : m_Sprites)
			collector->Submit(sprite);
	}
	ISceneTexture& GetLOSTexture() override { return m_LOS; }
	ISceneTexture& GetTerritoryTexture() override { return m_LOS; }

	void Submit(CModelAbstract* object) { m_Objects.push_back(object); }
	void Submit(CPatch* patch) { m_Patches.push_back(patch); }

	std::vector<CPatch*> m_Patches;
	std::vector<CModelAbstract*> m_Objects;
	std::vector<CParticleEmitter*> m_Emitters;
	std::vector<SOverlayLine*> m_Lines;
	std::vector<SOverlaySprite*> m_Sprites;
	TestSceneTexture m_LOS;
};

CColor TestPlayerColor(int)
{
	return CColor(0.f, 1.f, 0.f, 1.f);
}

// The colour channels alike; the frame buffer's alpha is no concern here.
bool ColorNear(u32 expected, u32 pixel)
{
	return test_PixelNear(expected | 0xFF000000u, pixel | 0xFF000000u, 3);
}

// Double-sided squares facing a camera on the -z side, each textured with one
// colour, drawn through the whole renderer and read back at the centre.
class ModelDrawingTest : public RendererFixture
{
protected:
	void SetUp() override
	{
		RendererFixture::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		m_Collada = std::make_unique<CColladaManager>();
		m_Anims = std::make_unique<CSkeletonAnimManager>(*m_Collada);
		// Flat light: every lit colour is the texture times the units' ambient.
		m_LightEnv.m_SunColor = CVector3D(0.f, 0.f, 0.f);
		m_LightEnv.m_UnitsAmbientColor = CVector3D(1.f, 1.f, 1.f);

		m_Square = std::make_shared<CModelDef>();
		SModelVertex v = {};
		memset(v.m_Blend.m_Bone, BONE_NONE, sizeof(v.m_Blend.m_Bone));
		v.m_Norm = CVector3D(0.f, 0.f, -1.f);
		const float corners[4][2] = { { -3.f, -3.f }, { 3.f, -3.f }, { 3.f, 3.f }, { -3.f, 3.f } };
		for (const float* c : corners)
		{
			v.m_Coords = CVector3D(c[0], c[1], 0.f);
			v.m_U = (c[0] + 3.f) / 6.f;
			v.m_V = (c[1] + 3.f) / 6.f;
			m_Square->m_Vertices.push_back(v);
		}
		m_Square->m_Triangles = { { { 0, 1, 2 } }, { { 0, 2, 3 } }, { { 2, 1, 0 } }, { { 3, 2, 0 } } };
		m_Square->Finish();

		// The same square on one bone at the origin, for the skinning renderers.
		m_SkinnedSquare = std::make_shared<CModelDef>();
		m_SkinnedSquare->m_Vertices = m_Square->m_Vertices;
		for (SModelVertex& vertex : m_SkinnedSquare->m_Vertices)
		{
			vertex.m_Blend.m_Bone[0] = 0;
			vertex.m_Blend.m_Weight[0] = 1.f;
		}
		m_SkinnedSquare->m_Triangles = m_Square->m_Triangles;
		m_SkinnedSquare->m_Bones.resize(1);
		m_SkinnedSquare->Finish();
		CMaterial::SetPlayerColorSource(TestPlayerColor);
	}

	void ReleaseResources() override
	{
		CMaterial::SetPlayerColorSource(nullptr);
		m_Models.clear();
		m_Square.reset();
		m_SkinnedSquare.reset();
		m_Anims.reset();
		m_Collada.reset();
		RendererFixture::ReleaseResources();
	}

	// A 4 x 4 texture of one colour, sampled without mipmaps.
	CTexturePtr Texture(u8 r, u8 g, u8 b, u8 a)
	{
		std::vector<u8> pixels;
		for (int i = 0; i < 16; ++i)
			pixels.insert(pixels.end(), { r, g, b, a });
		Tex t = test_Wrap(4, 4, 32, TEX_ALPHA, pixels);
		Handle h = ogl_tex_wrap(&t, PIVFS(), Path("(test texture)"));
		EXPECT_EQ(INFO::OK, ogl_tex_set_filter(h, GL_NEAREST));
		EXPECT_EQ(INFO::OK, ogl_tex_upload(h));
		return std::make_shared<CTexture>(h, CTextureProperties(Path("(test texture)")), nullptr);
	}

	CModel* Square(const CTexturePtr& texture, const CMaterial& material, float z, int flags = 0, bool skinned = false,
		const CVector3D& offset = CVector3D())
	{
		m_Models.push_back(std::make_unique<CModel>(*m_Anims));
		CModel* model = m_Models.back().get();
		model->InitModel(skinned ? m_SkinnedSquare : m_Square);
		model->SetTexture(texture);
		model->SetMaterial(material);
		model->SetFlags(flags);
		CMatrix3D transform;
		transform.SetTranslation(offset.X, offset.Y, offset.Z + z);
		model->SetTransform(transform);
		m_Scene.Submit(model);
		return model;
	}

	static CMaterial Material(bool alpha, bool objectColor)
	{
		CMaterial material;
		material.SetUsesAlpha(alpha);
		material.SetUseTextureColor(objectColor);
		material.SetTextureColor(CColor(1.f, 0.5f, 0.25f, 1.f));
		material.SetPlayerID(1);
		return material;
	}

	bool OpenOn(CRenderer::RenderPath path)
	{
		m_Renderer->SetRenderPath(path);
		m_Renderer->Open(GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE);
		return m_Renderer->GetRenderPath() == path;
	}

	// From position towards target; by default from 10 units in front of the
	// squares, which stand at the origin.
	u32 Frame(const CVector3D& position = CVector3D(0.f, 0.f, -10.f), const CVector3D& target = CVector3D(0.f, 0.f, 0.f))
	{
		CCamera camera;
		camera.SetViewPort(SViewPort{ 0, 0, GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE });
		camera.SetProjection(1.f, 1000.f, 1.f);
		camera.LookAt(position, target, CVector3D(0.f, 1.f, 0.f));
		camera.UpdateFrustum();
		m_Renderer->SetClearColor(SColor4ub(0, 0, 0, 255));
		m_Renderer->SetSceneCamera(camera, camera);
		m_Renderer->BeginFrame();
		m_Renderer->RenderScene(m_Scene);
		const u32 pixel = test_ReadPixel(GL_TEST_WINDOW_SIZE / 2, GL_TEST_WINDOW_SIZE / 2);
		m_Stats = m_Renderer->m_Stats;
		m_Renderer->EndFrame();
		return pixel;
	}

	void Clear()
	{
		m_Scene.m_Objects.clear();
		m_Models.clear();
	}

	ModelScene m_Scene;
	CRenderer::Stats m_Stats = {};
	std::unique_ptr<CColladaManager> m_Collada;
	std::unique_ptr<CSkeletonAnimManager> m_Anims;
	CModelDefPtr m_Square;
	CModelDefPtr m_SkinnedSquare;
	std::vector<std::unique_ptr<CModel>> m_Models;
};

// T (200, 100, 40), lit by L = 0.5, tinted where the mask is 0 by P = (1, 0.5, 0.25).
TEST_F(ModelDrawingTest, PlayerColourOnTheFixedPath)
{
	ASSERT_TRUE(OpenOn(CRenderer::RENDERPATH_FIXED));
	m_LightEnv.m_UnitsAmbientColor = CVector3D(0.5f, 0.5f, 0.5f);
	struct SCase
	{
		const char* name;
		bool fast;
		u8 mask;
		u32 expected;
	};
	const SCase cases[] = {
		{ "fast, mask 1: T L", true, 255, test_RGBA(100, 50, 20) },
		{ "fast, mask 0: T L P", true, 0, test_RGBA(100, 25, 5) },
		{ "slow, mask 1: T L", false, 255, test_RGBA(100, 50, 20) },
		{ "slow, mask 0: T L P", false, 0, test_RGBA(100, 25, 5) },
	};
	for (const SCase& c : cases)
	{
		m_Renderer->SetFastPlayerColor(c.fast);
		Square(Texture(200, 100, 40, c.mask), Material(false, true), 0.f);
		const u32 pixel = Frame();
		EXPECT_TRUE(ColorNear(c.expected, pixel)) << c.name << ": got " << test_PixelString(pixel);
		Clear();
	}
	EXPECT_EQ(0u, LogCount(L"Falling back to slower player color rendering.")) << "this driver has three units";
	EXPECT_EQ(0u, LogCount(L"GL errors occurred")) << CStrW(Log()).ToUTF8();
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

// A square 4 units behind the centre, and one to its left in front of it
// that the camera does not see past: the sun, low from the front left,
// throws the left square's shadow onto the one behind. On the shader path
// with shadows on the sun's light leaves it (plain, player-coloured or
// skinned alike); the fixed path draws no shadows.
TEST_F(ModelDrawingTest, AModelInTheShadowOfAnotherLosesTheSun)
{
	m_LightEnv.m_SunColor = CVector3D(1.f, 1.f, 1.f);
	m_LightEnv.m_UnitsAmbientColor = CVector3D(0.25f, 0.25f, 0.25f);
	m_LightEnv.SetRotation(0.7853982f);
	m_LightEnv.SetElevation(0.05f);
	const struct
	{
		const char* name;
		bool objectColor, skinned;
	} cases[] = { { "plain", false, false }, { "object colour", true, false }, { "skinned", false, true } };
	for (CRenderer::RenderPath path : { CRenderer::RENDERPATH_SHADER, CRenderer::RENDERPATH_FIXED })
	{
		if (!OpenOn(path))
			continue;
		for (const auto& c : cases)
		{
			Square(Texture(200, 200, 200, 255), Material(false, c.objectColor), 4.f, MODEL_CASTS_SHADOWS, c.skinned);
			Square(Texture(200, 200, 200, 255), Material(false, c.objectColor), 0.f, MODEL_CASTS_SHADOWS, c.skinned, CVector3D(-5.f, 0.f, 0.f));
			m_Renderer->SetOptionBool(CRenderer::OPTION_SHADOWS, false);
			const u32 lit = Frame();
			m_Renderer->SetOptionBool(CRenderer::OPTION_SHADOWS, true);
			const u32 shadowed = Frame();
			const std::string name = std::string(CRenderer::GetRenderPathName(path)) + ", " + c.name;
			if (path == CRenderer::RENDERPATH_SHADER && m_Renderer->m_Caps.m_Shadows)
			{
				EXPECT_GT(int(lit & 0xFF), 150) << name << ": lit " << test_PixelString(lit);
				// The ambient light alone: 200 x 0.25.
				EXPECT_TRUE(ColorNear(test_RGBA(50, 50, 50), shadowed)) << name << ": in shadow " << test_PixelString(shadowed);
			}
			else
				EXPECT_EQ(lit, shadowed) << name;
			Clear();
		}
	}
	m_Renderer->SetOptionBool(CRenderer::OPTION_SHADOWS, false);
	EXPECT_EQ(0u, LogCount(L"Failed to")) << CStrW(Log()).ToUTF8();
	EXPECT_EQ(0u, LogCount(L"GL errors occurred")) << CStrW(Log()).ToUTF8();
}

// The model program's object colour replaces the texture where the mask is 0.
TEST_F(ModelDrawingTest, ModelsAreLitThroughTheModelProgram)
{
	if (!OpenOn(CRenderer::RENDERPATH_SHADER))
		GTEST_SKIP() << "the driver has no ARB programs";
	m_LightEnv.m_UnitsAmbientColor = CVector3D(0.5f, 0.5f, 0.5f);
	const struct
	{
		const char* name;
		CMaterial material;
		bool skinned;
		u8 mask;
		u32 expected;
	} cases[] = {
		{ "plain: T L", Material(false, false), false, 255, test_RGBA(100, 50, 20) },
		{ "object colour, mask 1: T L", Material(false, true), false, 255, test_RGBA(100, 50, 20) },
		{ "object colour, mask 0: P L", Material(false, true), false, 0, test_RGBA(128, 64, 32) },
		{ "skinned, plain: T L", Material(false, false), true, 255, test_RGBA(100, 50, 20) },
		{ "skinned, object colour, mask 0: P L", Material(false, true), true, 0, test_RGBA(128, 64, 32) },
	};
	for (const auto& c : cases)
	{
		Square(Texture(200, 100, 40, c.mask), c.material, 0.f, 0, c.skinned);
		const u32 pixel = Frame();
		EXPECT_TRUE(ColorNear(c.expected, pixel)) << c.name << ": got " << test_PixelString(pixel);
		EXPECT_EQ(1u, m_Stats.m_DrawCalls) << c.name;
		Clear();
	}
	EXPECT_EQ(0u, LogCount(L"Failed to")) << CStrW(Log()).ToUTF8();
	EXPECT_EQ(0u, LogCount(L"GL errors occurred")) << CStrW(Log()).ToUTF8();
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "every pass asks its vertex renderer for streams it has";
}

TEST_F(ModelDrawingTest, TransparentModelsOnTheFixedPath)
{
	ASSERT_TRUE(OpenOn(CRenderer::RENDERPATH_FIXED));

	// Behind an opaque square a transparent one stays hidden.
	Square(Texture(0, 0, 255, 255), Material(false, false), 0.f);
	Square(Texture(255, 0, 0, 128), Material(true, false), 5.f);
	u32 pixel = Frame();
	EXPECT_TRUE(ColorNear(test_RGBA(0, 0, 255), pixel)) << "got " << test_PixelString(pixel);
	Clear();

	// Two translucent squares blend far first, whatever their submission order.
	Square(Texture(0, 255, 0, 128), Material(true, false), 0.f);
	Square(Texture(255, 0, 0, 128), Material(true, false), 5.f);
	pixel = Frame();
	EXPECT_TRUE(ColorNear(test_RGBA(64, 128, 0), pixel)) << "got " << test_PixelString(pixel);
	Clear();

	// Over an opaque-textured transparent square behind: a nearly opaque texel
	// is drawn (and hides the blend pass), a half one only in the blend pass,
	// a clear one never.
	const struct
	{
		u8 alpha;
		u32 expected;
	} cases[] = {
		{ 242, test_RGBA(242, 0, 13) },
		{ 128, test_RGBA(128, 0, 127) },
		{ 0, test_RGBA(0, 0, 255) },
	};
	for (const auto& c : cases)
	{
		Square(Texture(255, 0, 0, c.alpha), Material(true, false), 0.f);
		Square(Texture(0, 0, 255, 255), Material(true, false), 5.f);
		pixel = Frame();
		EXPECT_TRUE(ColorNear(c.expected, pixel)) << "alpha " << int(c.alpha) << ": got " << test_PixelString(pixel);
		Clear();
	}
	EXPECT_EQ(0u, LogCount(L"GL errors occurred")) << CStrW(Log()).ToUTF8();
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

// A unit behind an occluder shows through it in its player's flat colour:
// blended by 0.75 with the blend colour extension, opaque without it.
TEST_F(ModelDrawingTest, SilhouettesOfUnitsBehindOccluders)
{
	for (bool blendColor : { true, false })
	{
		m_Renderer.reset();
		m_Renderer = std::make_unique<CRenderer>();
		m_Renderer->SetLightEnv(&m_LightEnv);
		CRenderer::SetExtensionQuery([blendColor](const char* ext) {
			return (blendColor || strcmp(ext, "GL_EXT_blend_color") != 0) && ogl_HaveExtension(ext);
		});
		ASSERT_TRUE(OpenOn(CRenderer::RENDERPATH_FIXED));

		Square(Texture(0, 0, 255, 255), Material(false, false), 0.f, MODEL_SILHOUETTE_OCCLUDER);
		Square(Texture(255, 0, 0, 255), Material(false, false), 5.f, MODEL_SILHOUETTE_DISPLAY);
		const u32 pixel = Frame();
		const u32 expected = blendColor ? test_RGBA(0, 191, 64) : test_RGBA(0, 255, 0);
		EXPECT_TRUE(ColorNear(expected, pixel))
			<< (blendColor ? "with" : "without") << " blend colour: got " << test_PixelString(pixel);
		EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
		EXPECT_FALSE(glIsEnabled(GL_BLEND));
		Clear();
	}
	EXPECT_EQ(0u, LogCount(L"GL errors occurred")) << CStrW(Log()).ToUTF8();
}

TEST_F(ModelDrawingTest, OverlayLinesAndSprites)
{
	ASSERT_TRUE(OpenOn(CRenderer::RENDERPATH_FIXED));

	// A thick line through the centre, and a sprite over a square that hides it.
	SOverlayLine line;
	line.m_Color = CColor(1.f, 1.f, 0.f, 1.f);
	line.m_Thickness = 5;
	line.m_Coords = { -5.f, 0.f, 0.f, 5.f, 0.f, 0.f };
	m_Scene.m_Lines.push_back(&line);
	u32 pixel = Frame();
	EXPECT_TRUE(ColorNear(test_RGBA(255, 255, 0), pixel)) << "line: got " << test_PixelString(pixel);
	m_Scene.m_Lines.clear();

	SOverlaySprite sprite;
	sprite.m_Texture = Texture(255, 0, 255, 255);
	sprite.m_Position = CVector3D(0.f, 0.f, 20.f);
	sprite.m_X0 = sprite.m_Y0 = -1.f;
	sprite.m_X1 = sprite.m_Y1 = 1.f;
	m_Scene.m_Sprites.push_back(&sprite);
	Square(Texture(0, 0, 255, 255), Material(false, false), 0.f);
	pixel = Frame();
	EXPECT_TRUE(ColorNear(test_RGBA(255, 0, 255), pixel)) << "sprite behind a square: got " << test_PixelString(pixel);
	m_Scene.m_Sprites.clear();
	sprite.m_Texture.reset();
	EXPECT_EQ(0u, LogCount(L"GL errors occurred")) << CStrW(Log()).ToUTF8();
}

TEST_F(ModelDrawingTest, SkippedSubmissionsAreStillCounted)
{
	ASSERT_TRUE(OpenOn(CRenderer::RENDERPATH_FIXED));
	Square(Texture(255, 0, 0, 255), Material(false, false), 0.f);
	Square(Texture(255, 0, 0, 255), Material(false, false), 1.f);
	m_Renderer->m_SkipSubmit = true;
	const u32 pixel = Frame();
	EXPECT_TRUE(ColorNear(test_RGBA(0, 0, 0), pixel)) << "nothing drawn: got " << test_PixelString(pixel);
	EXPECT_EQ(2u, m_Stats.m_DrawCalls);
	EXPECT_EQ(8u, m_Stats.m_ModelTris);
}

}

namespace {

// Every program the model, transparency, particle and overlay passes load
// compiles on the driver, with the streams its drawers feed.
TEST_F(ModelDrawingTest, ThePassesProgramsCompile)
{
	if (!OpenOn(CRenderer::RENDERPATH_SHADER))
		GTEST_SKIP() << "the driver has no ARB programs";
	const struct
	{
		const char* name;
		int streams;
	} programs[] = {
		{ "model_solid", CShaderProgram::STREAM_POS },
		{ "particle", CShaderProgram::STREAM_POS | CShaderProgram::STREAM_COLOR | CShaderProgram::STREAM_UV0 | CShaderProgram::STREAM_UV1 },
		{ "particle_solid", CShaderProgram::STREAM_POS | CShaderProgram::STREAM_UV1 },
		{ "overlayline", CShaderProgram::STREAM_POS | CShaderProgram::STREAM_UV0 | CShaderProgram::STREAM_UV1 },
		{ "fixed:overlayline", CShaderProgram::STREAM_POS | CShaderProgram::STREAM_UV0 | CShaderProgram::STREAM_UV1 },
	};
	for (const auto& p : programs)
	{
		std::shared_ptr<CShaderProgram> program = m_Renderer->GetShaderManager().LoadProgram(p.name, CShaderDefines());
		ASSERT_TRUE(program) << p.name;
		EXPECT_TRUE(program->IsValid()) << p.name << ": " << CStrW(Log()).ToUTF8();
		EXPECT_EQ(p.streams, program->GetStreamFlags()) << p.name;
	}
}

// With two texture units the one-pass form is unavailable: the slow one
// draws the same colours.
TEST_F(ModelDrawingTest, TwoTextureUnitsFallBackToTheSlowPlayerColour)
{
	ASSERT_TRUE(OpenOn(CRenderer::RENDERPATH_FIXED));
	const i32 units = ogl_max_tex_units;
	ogl_max_tex_units = 2;
	m_Renderer->SetFastPlayerColor(true);
	ogl_max_tex_units = units;
	EXPECT_FALSE(m_Renderer->m_FastPlayerColor);
	EXPECT_EQ(1u, LogCount(L"Falling back to slower player color rendering."));

	m_LightEnv.m_UnitsAmbientColor = CVector3D(0.5f, 0.5f, 0.5f);
	Square(Texture(200, 100, 40, 0), Material(false, true), 0.f);
	const u32 pixel = Frame();
	EXPECT_TRUE(ColorNear(test_RGBA(100, 25, 5), pixel)) << "got " << test_PixelString(pixel);
	EXPECT_EQ(0u, LogCount(L"GL errors occurred")) << CStrW(Log()).ToUTF8();
}

}

namespace {

// One still particle of the sample mod's smoke, 8 units wide at the centre
// (a ring of one particle that emits none of its own), drawn from the
// emitter's dynamic vertex array in the buffer pool.
TEST_F(ModelDrawingTest, ParticlesAreDrawnOnlyOnTheShaderPath)
{
	CParticleManager& particles = m_Renderer->GetParticleManager();
	MakeFolder("cache/testparticles");
	test_WriteFile(m_dir / "cache/testparticles/still.xml",
		"<particles><texture>art/textures/particles/smoke.dds</texture><constant name='emissionrate' value='0.001'/><constant name='lifetime' value='1000'/></particles>");
	CParticleEmitter emitter(particles.LoadEmitterType(Path(L"cache/testparticles/still.xml")));
	SParticle particle = {};
	particle.size = 8.f;
	particle.color = SColor4ub(255, 255, 255, 255);
	// Halfway through its life, where it is half opaque.
	particle.age = 500.f;
	particle.maxAge = 1000.f;
	emitter.AddParticle(particle);
	m_Scene.m_Emitters.push_back(&emitter);

	for (CRenderer::RenderPath path : { CRenderer::RENDERPATH_FIXED, CRenderer::RENDERPATH_SHADER })
	{
		if (!OpenOn(path))
			continue;
		const u32 pixel = Frame();
		const bool drawn = path == CRenderer::RENDERPATH_SHADER;
		EXPECT_EQ(drawn, !ColorNear(test_RGBA(0, 0, 0), pixel)) << CRenderer::GetRenderPathName(path) << ": got " << test_PixelString(pixel);
		EXPECT_EQ(drawn ? 1u : 0u, m_Stats.m_Particles);
		EXPECT_FLOAT_EQ(4.f, emitter.GetVertex(0).m_Axis[0]) << "updated on every path";
		EXPECT_FLOAT_EQ(-4.f, emitter.GetVertex(2).m_Axis[0]);
		const ParticleVertexArray* array = dynamic_cast<const ParticleVertexArray*>(&emitter.GetVertexArray());
		ASSERT_TRUE(array) << "the renderer's vertex array";
		EXPECT_EQ(4 * emitter.m_Type->m_MaxParticles, array->GetNumVertices());
		const CVertexBuffer::VBChunk* chunk = array->GetArray().GetChunk();
		ASSERT_TRUE(chunk) << "uploaded";
		EXPECT_TRUE(chunk->m_Owner->CompatibleVertexType(array->GetLayout().stride, GL_DYNAMIC_DRAW, GL_ARRAY_BUFFER));
		EXPECT_FALSE(glIsEnabled(GL_BLEND));
		GLboolean depthWrites = GL_FALSE;
		glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
		EXPECT_TRUE(depthWrites);
	}
	m_Scene.m_Emitters.clear();
	EXPECT_EQ(0u, LogCount(L"Failed to")) << CStrW(Log()).ToUTF8();
	EXPECT_EQ(0u, LogCount(L"GL errors occurred")) << CStrW(Log()).ToUTF8();
}

TEST_F(ModelDrawingTest, EmittersSortFarToNearAndEqualOnesKeepTheirOrder)
{
	CParticleManager particles(nullptr);
	MakeFolder("cache/testparticles");
	test_WriteFile(m_dir / "cache/testparticles/none.xml", "<particles/>");
	const CParticleEmitterTypePtr type = particles.LoadEmitterType(Path(L"cache/testparticles/none.xml"));
	const float depths[] = { 5.f, 20.f, 5.f, -30.f, 5.f };
	std::vector<std::unique_ptr<CParticleEmitter>> emitters;
	std::vector<CParticleEmitter*> order;
	for (float z : depths)
	{
		emitters.push_back(std::make_unique<CParticleEmitter>(type));
		emitters.back()->SetPosition(CVector3D(0.f, 0.f, z));
		order.push_back(emitters.back().get());
	}
	CMatrix3D view;
	view.SetIdentity();
	ParticleRenderer::SortEmitters(order, view);
	const std::vector<CParticleEmitter*> expected = { emitters[3].get(), emitters[1].get(), emitters[0].get(),
		emitters[2].get(), emitters[4].get() };
	EXPECT_EQ(expected, order) << "by squared distance, ties in submission order";
}

}

namespace {

// A unit behind a ridge of the terrain, seen along the ground: hidden in the
// frame, it shows through the ridge in its player's colour (green) when it
// displays silhouettes.
TEST_F(ModelDrawingTest, SilhouettesOfUnitsBehindAHill)
{
	ASSERT_TRUE(OpenOn(CRenderer::RENDERPATH_FIXED));
	CTerrain terrain;
	std::vector<u16> heights(33 * 33, 0);
	for (int j = 15; j <= 17; ++j)
		for (int i = 0; i < 33; ++i)
			heights[j * 33 + i] = 16384;
	ASSERT_TRUE(terrain.Initialize(2, heights.data()));
	m_Renderer->SetGameTerrain(&terrain);
	for (ssize_t pz = 0; pz < 2; ++pz)
		for (ssize_t px = 0; px < 2; ++px)
			m_Scene.Submit(terrain.GetPatch(px, pz));

	const CVector3D eye(64.f, 5.f, 10.f), ahead(64.f, 5.f, 128.f);
	for (int flags : { 0, int(MODEL_SILHOUETTE_DISPLAY) })
	{
		Square(Texture(255, 0, 0, 255), Material(false, false), 0.f, flags, false, CVector3D(64.f, 5.f, 100.f));
		const u32 pixel = Frame(eye, ahead);
		const int r = pixel & 0xFF, g = (pixel >> 8) & 0xFF;
		if (flags)
			EXPECT_TRUE(g > 150 && r < 100) << "a silhouette through the ridge: got " << test_PixelString(pixel);
		else
			EXPECT_FALSE(g > 150 || r > 200) << "the ridge hides the unit: got " << test_PixelString(pixel);
		m_Models.clear();
		m_Scene.m_Objects.clear();
	}
	m_Scene.m_Patches.clear();
	m_Renderer->SetGameTerrain(nullptr);
	EXPECT_EQ(0u, LogCount(L"GL errors occurred")) << CStrW(Log()).ToUTF8();
}

}

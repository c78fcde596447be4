// The terrain renderer's water passes: the surface strips of the submitted
// patches drawn simply (fixed function) or fancily (the water program with
// the reflection and refraction pictures), and the screen rectangle of the
// visible water.

#include "renderer/TerrainRenderer.h"

#include <cmath>

#include "graphics/LightEnv.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/Profile.h"
#include "lib/ogl.h"
#include "lib/ogl/tex_env.h"
#include "lib/res/graphics/ogl_shader.h"
#include "renderer/PatchRData.h"
#include "renderer/Renderer.h"
#include "renderer/WaterManager.h"
#include "renderer/WaterSurface.h"

namespace
{
	// The animation frame on the water manager's clock; simple water divides
	// by the period in single precision.
	const CTexturePtr& Frame(const CTexturePtr (&frames)[WaterManager::NUMBER_OF_FRAMES], double t, double period)
	{
		return frames[WaterManager::GetAnimationFrame(t, period)];
	}

	void BindFrame(const CTexturePtr& texture, int unit)
	{
		// A missing frame falls back to the error texture, so the unit ends up with a texture
		// bound either way.
		if (texture)
			texture->Bind(unit);
		else
			g_Renderer.GetTextureManager().GetErrorTexture()->Bind(unit);
	}

	void SetLodBias()
	{
		// The bias is state of the active texture unit, so the wanted unit must be selected before
		// the call.
		glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, g_Renderer.m_Options.m_LodBias);
	}

	void TexGenPlanes(const float s[4], const float t[4])
	{
		// Object-linear generation makes each coordinate the dot product of a plane and the vertex
		// position (x, y, z, 1), so the patches need no texture coordinates of their own. It
		// applies to the active unit only.
		glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
		glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
		glTexGenfv(GL_S, GL_OBJECT_PLANE, s);
		glTexGenfv(GL_T, GL_OBJECT_PLANE, t);
		glEnable(GL_TEXTURE_GEN_S);
		glEnable(GL_TEXTURE_GEN_T);
	}

	void TexGenOff()
	{
		// Acts on the active unit, so it must run once for each unit that TexGenPlanes was called
		// on.
		glDisable(GL_TEXTURE_GEN_S);
		glDisable(GL_TEXTURE_GEN_T);
	}

	void DrawPatches(const std::vector<CPatchRData*>& patches)
	{
		// Only positions and colours are read from arrays. Texture coordinates come from the
		// generation planes in the simple path and from the program in the fancy one.
		glEnableClientState(GL_VERTEX_ARRAY);
		glEnableClientState(GL_COLOR_ARRAY);
		for (CPatchRData* patch : patches)
			patch->RenderWater();
		glDisableClientState(GL_COLOR_ARRAY);
		glDisableClientState(GL_VERTEX_ARRAY);
	}
}

void TerrainRenderer::RenderWater()
{
	// RenderFancyWater returns false when its program can't be loaded; the simple water is then
	// drawn in the same frame, so the water doesn't vanish.
	if (g_Renderer.m_WaterManager->WillRenderFancyWater() && RenderFancyWater())
		return;
	RenderSimpleWater();
}

bool TerrainRenderer::RenderSimpleWater()
{
	PROFILE("render simple water");
	ENSURE(m_Phase == Phase_Render);
	const WaterManager& water = *g_Renderer.m_WaterManager;
	const double t = water.m_WaterTexTimer;

	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glEnable(GL_DEPTH_TEST);
	glDepthFunc(GL_LEQUAL);

	BindFrame(Frame(water.m_WaterTexture, t, (double)1.6f), 0);
	// The planes, the combiner and the constant colour below all go to the active unit, so unit 0
	// is selected once the frame is bound.
	pglActiveTextureARB(GL_TEXTURE0);
	// The texture repeats every 16 world units and drifts slowly.
	const float s0[4] = { 1.f / 16.f, 0.f, 0.f, (float)(-std::fmod(t, 81.0) / 81.0) };
	// The fourth component is the drift. At t = 40.5 the s offset is -40.5 / 81 = -0.5, so x = 8
	// gives s = 0.5 - 0.5 = 0. The remainder keeps offsets above -1 and at most 0 for a clock that
	// isn't negative, and the jump back to 0 is one whole repeat, which can't be seen.
	const float t0[4] = { 0.f, 0.f, 1.f / 16.f, (float)(-std::fmod(t, 34.0) / 34.0) };
	TexGenPlanes(s0, t0);
	// The depth-based vertex alpha gives the transparency.
	ogl_tex_env_combine(GL_MODULATE, GL_TEXTURE, GL_SRC_COLOR, GL_CONSTANT, GL_SRC_COLOR, GL_REPLACE, GL_PRIMARY_COLOR, GL_SRC_ALPHA);
	// The combiner multiplies the texture by this constant. Its alpha of 1 has no effect, because
	// alpha is taken from the vertex colour.
	const float colour[4] = { water.m_WaterColor.r, water.m_WaterColor.g, water.m_WaterColor.b, 1.f };
	glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);

	const bool los = g_Renderer.IsRenderingScene();
	if (los)
	{
		ISceneTexture& losTexture = g_Renderer.GetScene()->GetLOSTexture();
		losTexture.BindTexture(1);
		pglActiveTextureARB(GL_TEXTURE1);
		const CMatrix3D& m = losTexture.GetTextureMatrix();
		// The first two rows of the texture matrix serve as planes, which gives the same s and t
		// as multiplying the vertex position by the matrix.
		const float s1[4] = { m(0, 0), m(0, 1), m(0, 2), m(0, 3) };
		const float t1[4] = { m(1, 0), m(1, 1), m(1, 2), m(1, 3) };
		TexGenPlanes(s1, t1);
		// Scales the colour from unit 0 by the LOS texture's alpha and passes the water's own
		// alpha on unchanged, so the LOS darkens the water without altering its transparency.
		ogl_tex_env_combine(GL_MODULATE, GL_PREVIOUS, GL_SRC_COLOR, GL_TEXTURE, GL_SRC_ALPHA, GL_REPLACE, GL_PREVIOUS, GL_SRC_ALPHA);
		SetLodBias();
	}

	DrawPatches(m_Patches);

	if (los)
	{
		g_Renderer.BindTexture(1, 0);
		TexGenOff();
		glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
	}
	// Unit 0 is restored last, which leaves it as the active unit for the code that follows.
	pglActiveTextureARB(GL_TEXTURE0);
	TexGenOff();
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
	glDisable(GL_BLEND);
	glDisable(GL_TEXTURE_2D);
	return true;
}

bool TerrainRenderer::RenderFancyWater()
{
	PROFILE("render fancy water");
	ENSURE(m_Phase == Phase_Render);

	// The program is loaded at the first use and kept; zero means not loaded yet.
	if (!m_FancyWaterShader)
	{
		// The result goes to a local first, so a negative error code never reaches the member and
		// the destructor frees only a real handle.
		const Handle shader = ogl_program_load(g_VFS, L"shaders/water_high.xml");
		if (shader < 0)
		{
			LOGERROR(L"Failed to load water shader. Falling back to non-fancy water.\n");
			g_Renderer.SetOptionBool(CRenderer::OPTION_FANCYWATER, false);
			return false;
		}
		m_FancyWaterShader = shader;
	}

	const WaterManager& water = *g_Renderer.m_WaterManager;
	const CLightEnv& light = g_Renderer.GetLightEnv();
	const double t = water.m_WaterTexTimer;

	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glEnable(GL_DEPTH_TEST);
	glDepthFunc(GL_LEQUAL);

	// The unit numbers used here, 0 normal map, 1 reflection, 2 refraction and 3 LOS, must match
	// the sampler uniforms set further down.
	BindFrame(Frame(water.m_NormalMap, t, WaterManager::ANIMATION_PERIOD), 0);
	pglActiveTextureARB(GL_TEXTURE0);
	SetLodBias();
	g_Renderer.BindTexture(1, water.m_ReflectionTexture);
	g_Renderer.BindTexture(2, water.m_RefractionTexture);
	const bool los = g_Renderer.IsRenderingScene();
	CMatrix3D losMatrix;
	// Outside a scene no LOS texture is bound, and the program still receives a valid matrix.
	losMatrix.SetIdentity();
	if (los)
	{
		ISceneTexture& losTexture = g_Renderer.GetScene()->GetLOSTexture();
		losTexture.BindTexture(3);
		losMatrix = losTexture.GetTextureMatrix();
	}

	// Uniform calls write to the program in use, so it must be made current before the helpers
	// below are called.
	ogl_program_use(m_FancyWaterShader);
	const Handle h = m_FancyWaterShader;
	auto location = [h](const char* name) { return ogl_program_get_uniform_location(h, name); };
	auto vec3 = [&](const char* name, const CVector3D& v) { pglUniform3fARB(location(name), v.X, v.Y, v.Z); };
	auto colour3 = [&](const char* name, const CColor& c) { pglUniform3fARB(location(name), c.r, c.g, c.b); };
	auto scalar = [&](const char* name, float v) { pglUniform1fARB(location(name), v); };
	auto matrix = [&](const char* name, const CMatrix3D& m) { pglUniformMatrix4fvARB(location(name), 1, GL_FALSE, &m._data[0]); };

	vec3("ambient", light.m_TerrainAmbientColor);
	vec3("sunDir", light.GetSunDir());
	vec3("sunColor", light.m_SunColor);
	vec3("cameraPos", g_Renderer.m_ViewCamera.m_Orientation.GetTranslation());
	scalar("shininess", water.m_Shininess);
	scalar("specularStrength", water.m_SpecularStrength);
	scalar("waviness", water.m_Waviness);
	scalar("murkiness", water.m_Murkiness);
	scalar("fullDepth", water.m_WaterFullDepth);
	colour3("tint", water.m_WaterTint);
	colour3("reflectionTint", water.m_ReflectionTint);
	scalar("reflectionTintStrength", water.m_ReflectionTintStrength);
	// The same drift as in the simple water: at t = 17 the second value is 17 / -34 = -0.5.
	pglUniform2fARB(location("translation"), (float)(std::fmod(t, 81.0) / -81.0), (float)(std::fmod(t, 34.0) / -34.0));
	// The shader gets the reciprocal, so the period must not be zero.
	scalar("repeatScale", 1.f / water.m_RepeatPeriod);
	matrix("reflectionMatrix", water.m_ReflectionMatrix);
	matrix("refractionMatrix", water.m_RefractionMatrix);
	matrix("losMatrix", losMatrix);
	pglUniform1iARB(location("normalMap"), 0);
	pglUniform1iARB(location("reflectionMap"), 1);
	pglUniform1iARB(location("refractionMap"), 2);
	pglUniform1iARB(location("losMap"), 3);

	DrawPatches(m_Patches);

	// Units 3 to 1 are released whether or not the LOS was bound, then unit 0 is made active and
	// the fixed pipeline comes back with program 0.
	g_Renderer.BindTexture(3, 0);
	g_Renderer.BindTexture(2, 0);
	g_Renderer.BindTexture(1, 0);
	pglActiveTextureARB(GL_TEXTURE0);
	ogl_program_use(0);
	glDisable(GL_BLEND);
	return true;
}

CBound TerrainRenderer::ScissorWater(const CMatrix3D& viewproj)
{
	// One box per submitted patch, in the order of m_Patches; with no patches the list passed on
	// is empty.
	std::vector<CBound> bounds;
	bounds.reserve(m_Patches.size());
	for (CPatchRData* patch : m_Patches)
		bounds.push_back(patch->GetWaterBounds());
	return ComputeWaterScissor(bounds, viewproj);
}

TerrainRenderer::~TerrainRenderer()
{
	if (m_FancyWaterShader > 0)
		(void)ogl_program_free(m_FancyWaterShader);
}

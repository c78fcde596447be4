/*
 * Collects the render data of the frame's patches and decals and draws it in layers. The
 * fixed-function pass draws skirts, opaque bases, blends and decals, then multiplies light and
 * line of sight onto the result; the shader pass draws the same layers but gives each program the
 * light as uniforms, and falls back to the fixed pass when its programs are unusable. Each layer
 * builds on the GL state of the one before, so their order matters, and RestoreState ends both
 * passes.
 */
#include "renderer/TerrainRenderer.h"

#include "graphics/LightEnv.h"
#include "graphics/Patch.h"
#include "graphics/ShaderManager.h"
#include "graphics/ShaderProgram.h"
#include "kt/Profile.h"
#include "lib/debug.h"
#include "lib/ogl.h"
#include "lib/ogl/tex_env.h"
#include "lib/res/graphics/ogl_tex.h"
#include "maths/Frustum.h"
#include "graphics/ModelDecal.h"
#include "renderer/DecalRData.h"
#include "renderer/PatchRData.h"
#include "renderer/RenderModifiers.h"
#include "renderer/Renderer.h"
#include "renderer/ShadowMap.h"
#include "renderer/VertexBuffer.h"
#include "graphics/TextureManager.h"

TerrainRenderer::TerrainRenderer() : m_Phase(Phase_Submit), m_FancyWaterShader(0)
{
}

namespace
{
	// The object's render data, made on first use, brought up to date.
	template<typename Data, typename Object>
	Data* UpToDateRenderData(Object* object)
	{
		// The cast is unchecked: an object's render data must be of the Data type that its Submit
		// overload names.
		Data* data = static_cast<Data*>(object->GetRenderData());
		if (!data)
		{
			data = new Data(object);
			object->SetRenderData(data);
		}
		// Runs on every submission, also for data made just now, so passes can draw without
		// checking for changes.
		data->Update();
		return data;
	}
}

void TerrainRenderer::Submit(CPatch* patch)
{
	ENSURE(m_Phase == Phase_Submit);
	m_Patches.push_back(UpToDateRenderData<CPatchRData>(patch));
}

void TerrainRenderer::Submit(CModelDecal* decal)
{
	ENSURE(m_Phase == Phase_Submit);
	m_Decals.push_back(UpToDateRenderData<CDecalRData>(decal));
}

void TerrainRenderer::PrepareForRendering()
{
	ENSURE(m_Phase == Phase_Submit);
	m_Phase = Phase_Render;
}

void TerrainRenderer::EndFrame()
{
	// Either phase will do, so a frame may end without having been prepared for rendering.
	ENSURE(m_Phase == Phase_Render || m_Phase == Phase_Submit);
	m_Patches.clear();
	m_VisiblePatches.clear();
	m_Decals.clear();
	m_VisibleDecals.clear();
	m_Phase = Phase_Submit;
}

bool TerrainRenderer::CullPatches(const CFrustum* frustum)
{
	m_VisiblePatches.clear();
	// The boxes are already in world space, hence the zero position.
	for (CPatchRData* data : m_Patches)
		if (frustum->IsBoxVisible(CVector3D(0.f, 0.f, 0.f), data->GetPatch()->GetWorldBounds()))
			m_VisiblePatches.push_back(data);
	m_VisibleDecals.clear();
	for (CDecalRData* data : m_Decals)
		if (frustum->IsBoxVisible(CVector3D(0.f, 0.f, 0.f), data->GetDecal()->GetWorldBounds()))
			m_VisibleDecals.push_back(data);
	// Decals alone are enough for true, even when no patch passed.
	return !m_VisiblePatches.empty() || !m_VisibleDecals.empty();
}

namespace
{
	void RenderSides(const std::vector<CPatchRData*>& patches)
	{
		PROFILE("render terrain sides");
		g_Renderer.BindTexture(0, 0);
		// Left enabled on return: both terrain passes go on drawing with it, and RestoreState
		// turns it off.
		glEnableClientState(GL_VERTEX_ARRAY);
		glColor3f(0.f, 0.f, 0.f);
		for (CPatchRData* patch : patches)
			patch->RenderSides();
		// Back to white, so that the skirts' black does not tint layers that use the current
		// colour.
		glColor3f(1.f, 1.f, 1.f);
	}

	void BindCompositeAlphaMap(int unit)
	{
		if (g_Renderer.m_hCompositeAlphaMap)
			ogl_tex_bind(g_Renderer.m_hCompositeAlphaMap, unit);
		else
			g_Renderer.BindTexture(unit, 0);
	}

	void RestoreState()
	{
		// Client calls for texture coordinates act on the selected unit, so unit 1 is cleaned up
		// first and unit 0 selected last; the final disable then hits unit 0.
		pglActiveTextureARB(GL_TEXTURE1);
		glMatrixMode(GL_TEXTURE);
		glLoadIdentity();
		glMatrixMode(GL_MODELVIEW);
		g_Renderer.BindTexture(1, 0);
		pglClientActiveTextureARB(GL_TEXTURE1);
		glDisableClientState(GL_TEXTURE_COORD_ARRAY);
		pglClientActiveTextureARB(GL_TEXTURE0);
		pglActiveTextureARB(GL_TEXTURE0);
		glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
		glDepthMask(GL_TRUE);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		glDisable(GL_BLEND);
		glDisableClientState(GL_COLOR_ARRAY);
		glDisableClientState(GL_VERTEX_ARRAY);
		glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	}
}

void TerrainRenderer::RenderTerrain(bool filtered)
{
	ENSURE(m_Phase == Phase_Render);
	const std::vector<CPatchRData*>& patches = Patches(filtered);
	if (patches.empty() && Decals(filtered).empty())
		return;

	RenderSides(patches);

	// Base: the texture alone, opaque.
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	pglActiveTextureARB(GL_TEXTURE0);
	pglClientActiveTextureARB(GL_TEXTURE0);
	// Colour comes from the texture and alpha from the constant colour, set to white below, so the
	// base's alpha is 1 whatever the texture holds.
	ogl_tex_env_combine(GL_REPLACE, GL_TEXTURE, GL_SRC_COLOR, 0, 0, GL_REPLACE, GL_CONSTANT, GL_SRC_ALPHA);
	const float white[4] = { 1.f, 1.f, 1.f, 1.f };
	glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
	{
		PROFILE("render terrain base");
		CPatchRData::RenderBases(patches);
	}

	// Blends: the neighbour's texture faded by the mask of unit 1.
	BindCompositeAlphaMap(1);
	pglClientActiveTextureARB(GL_TEXTURE1);
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	// Unit 1 passes on the colour of unit 0 and sets alpha to one minus the mask's: a mask alpha
	// of 0.25 draws the neighbour's texture at 0.75.
	ogl_tex_env_combine(GL_REPLACE, GL_PREVIOUS, GL_SRC_COLOR, 0, 0, GL_REPLACE, GL_TEXTURE, GL_ONE_MINUS_SRC_ALPHA);
	pglActiveTextureARB(GL_TEXTURE0);
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	// The base has already written the ground's depth; the layers that follow lie on the same
	// surface and only add colour.
	glDepthMask(GL_FALSE);
	glDisableClientState(GL_COLOR_ARRAY);
	{
		PROFILE("render terrain blends");
		CPatchRData::RenderBlends(patches);
	}

	// Decals take the modulated texture with its own alpha.
	pglClientActiveTextureARB(GL_TEXTURE1);
	// Unit 1 has to be off for decals, since its combine step would replace their alpha with the
	// mask's.
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	g_Renderer.BindTexture(1, 0);
	pglActiveTextureARB(GL_TEXTURE0);
	pglClientActiveTextureARB(GL_TEXTURE0);
	ogl_tex_env_combine(GL_MODULATE, GL_PREVIOUS, GL_SRC_COLOR, GL_TEXTURE, GL_SRC_COLOR, GL_REPLACE, GL_TEXTURE, GL_SRC_ALPHA);
	{
		PROFILE("render terrain decals");
		for (CDecalRData* decal : Decals(filtered))
			decal->Render(std::shared_ptr<CShaderProgram>());
	}

	// Lighting, multiplied onto what is drawn: sun diffuse plus ambient.
	glEnableClientState(GL_COLOR_ARRAY);
	// The result is source times destination: ground of 0.5 under light of 0.8 becomes 0.4.
	glBlendFunc(GL_DST_COLOR, GL_ZERO);
	// The stage combines only colours, but runs only with a texture enabled.
	g_Renderer.GetTextureManager().GetErrorTexture()->Bind(0);
	// Adds the vertex colour, the sun's part, to the constant, the ambient part: 0.5 and 0.3 give
	// 0.8. A sum above 1 is cut to 1.
	ogl_tex_env_combine(GL_ADD, GL_PRIMARY_COLOR, GL_SRC_COLOR, GL_CONSTANT, GL_SRC_COLOR, GL_REPLACE, GL_PRIMARY_COLOR, GL_SRC_ALPHA);
	const CVector3D& ambient = g_Renderer.GetLightEnv().m_TerrainAmbientColor;
	const float ambientColor[4] = { ambient.X, ambient.Y, ambient.Z, 1.f };
	glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, ambientColor);

	// Unseen ground darkens by the scene's line of sight, looked up on unit 1
	// at the vertex position.
	int streams = STREAM_POS | STREAM_COLOR;
	// The line-of-sight texture belongs to the scene, so outside scene rendering the ground is lit
	// without it.
	if (g_Renderer.IsRenderingScene())
	{
		ISceneTexture& los = g_Renderer.GetScene()->GetLOSTexture();
		los.BindTexture(1);
		pglClientActiveTextureARB(GL_TEXTURE1);
		glEnableClientState(GL_TEXTURE_COORD_ARRAY);
		glMatrixMode(GL_TEXTURE);
		// This matrix turns the vertex position, used as texture coordinate, into a place in the
		// line-of-sight texture. RestoreState resets it.
		glLoadMatrixf(&los.GetTextureMatrix()._data[0]);
		glMatrixMode(GL_MODELVIEW);
		// Scales the light by the texture's alpha: light of 0.8 at an alpha of 0.5 multiplies the
		// ground by 0.4.
		ogl_tex_env_combine(GL_MODULATE, GL_PREVIOUS, GL_SRC_COLOR, GL_TEXTURE, GL_SRC_ALPHA, GL_REPLACE, GL_PREVIOUS, GL_SRC_ALPHA);
		pglActiveTextureARB(GL_TEXTURE0);
		pglClientActiveTextureARB(GL_TEXTURE0);
		// Asks the patches to supply their positions as unit 1's texture coordinates too.
		streams |= STREAM_POS_UV1;
	}
	{
		PROFILE("render terrain streams");
		CPatchRData::RenderStreams(patches, streams);
	}

	g_Renderer.BindTexture(0, 0);
	RestoreState();
}

namespace
{
	// The uniforms every terrain program takes: the light, and the line of
	// sight of the scene on unit 2.
	void PrepareShader(const std::shared_ptr<CShaderProgram>& shader, ShadowMap* shadow)
	{
		// A program variant without a shadow sampler gets none of the shadow uniforms.
		if (shadow && shader->HasTexture("shadowTex"))
		{
			shader->BindTexture("shadowTex", shadow->GetTexture());
			shader->Uniform("shadowTransform", shadow->GetTextureMatrix());
			const float* offsets = shadow->GetFilterOffsets();
			shader->Uniform("shadowOffsets1", offsets[0], offsets[1], offsets[2], offsets[3]);
			shader->Uniform("shadowOffsets2", offsets[4], offsets[5], offsets[6], offsets[7]);
		}
		if (g_Renderer.IsRenderingScene())
		{
			ISceneTexture& los = g_Renderer.GetScene()->GetLOSTexture();
			los.BindTexture(2);
			const CMatrix3D& matrix = los.GetTextureMatrix();
			// Only two elements are sent, the x scale and the x translation of the column-major
			// matrix.
			shader->Uniform("losTransform", matrix._data[0], matrix._data[12], 0.f, 0.f);
		}
		const CLightEnv& light = g_Renderer.GetLightEnv();
		shader->Uniform("ambient", light.m_TerrainAmbientColor);
		shader->Uniform("sunColor", light.m_SunColor);
	}
}

void TerrainRenderer::RenderTerrainShader(ShadowMap* shadow, bool filtered)
{
	ENSURE(m_Phase == Phase_Render);
	const std::vector<CPatchRData*>& patches = Patches(filtered);
	if (patches.empty() && Decals(filtered).empty())
		return;

	CShaderDefines defines;
	if (shadow)
	{
		defines["USE_SHADOW"] = "1";
		// Needs both the driver's support and the user's option.
		if (g_Renderer.m_Caps.m_ARBProgramShadow && g_Renderer.m_Options.m_ARBProgramShadow)
			defines["USE_FP_SHADOW"] = "1";
		if (g_Renderer.m_Options.m_ShadowPCF)
			defines["USE_SHADOW_PCF"] = "1";
	}
	// The model's name becomes part of the define's name, so each lighting model selects its own
	// program variants.
	defines["LIGHTING_MODEL_" + g_Renderer.GetLightEnv().GetLightingModel()] = "1";
	CShaderManager& shaders = g_Renderer.GetShaderManager();
	const std::shared_ptr<CShaderProgram> base = shaders.LoadProgram("terrain_base", defines);
	const std::shared_ptr<CShaderProgram> blend = shaders.LoadProgram("terrain_blend", defines);
	// Without its programs the shader path draws the terrain the fixed way.
	if (!base || !base->IsValid() || !blend || !blend->IsValid())
	{
		// Done before any drawing, because RenderTerrain draws the skirts itself and would
		// otherwise draw them twice.
		RenderTerrain(filtered);
		return;
	}

	RenderSides(patches);

	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	glEnableClientState(GL_COLOR_ARRAY);
	base->Bind();
	// Uniforms belong to one program, so each of the three is prepared anew, after its own Bind.
	PrepareShader(base, shadow);
	{
		PROFILE("render terrain base");
		CPatchRData::RenderBases(patches);
	}
	base->Unbind();

	blend->Bind();
	PrepareShader(blend, shadow);
	// The mask takes unit 1, between the layer textures on unit 0 and the line of sight on unit 2.
	BindCompositeAlphaMap(1);
	pglClientActiveTextureARB(GL_TEXTURE1);
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	pglClientActiveTextureARB(GL_TEXTURE0);
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glDepthMask(GL_FALSE);
	{
		PROFILE("render terrain blends");
		CPatchRData::RenderBlends(patches);
	}
	pglClientActiveTextureARB(GL_TEXTURE1);
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	pglClientActiveTextureARB(GL_TEXTURE0);
	blend->Unbind();

	// Unlike the other two programs this one is optional: if it is unusable, the ground is still
	// drawn, without decals. Blending and the closed depth mask carry over from the blends.
	const std::shared_ptr<CShaderProgram> decalProgram = shaders.LoadProgram("terrain_decal", defines);
	if (decalProgram && decalProgram->IsValid() && !Decals(filtered).empty())
	{
		decalProgram->Bind();
		PrepareShader(decalProgram, shadow);
		g_Renderer.BindTexture(1, 0);
		pglActiveTextureARB(GL_TEXTURE0);
		pglClientActiveTextureARB(GL_TEXTURE0);
		PROFILE("render terrain decals");
		for (CDecalRData* decal : Decals(filtered))
			decal->Render(decalProgram);
		decalProgram->Unbind();
	}

	// RestoreState unbinds only unit 1, so the other units the programs used are released here.
	for (int unit = 3; unit >= 1; --unit)
		g_Renderer.BindTexture(unit, 0);
	g_Renderer.BindTexture(0, 0);
	RestoreState();
}

void TerrainRenderer::RenderPatches(bool filtered)
{
	ENSURE(m_Phase == Phase_Render);
	const std::vector<CPatchRData*>& patches = Patches(filtered);
	if (patches.empty())
		return;
	glEnableClientState(GL_VERTEX_ARRAY);
	// Positions only: colour and all other state are the caller's.
	CPatchRData::RenderStreams(patches, STREAM_POS);
	glDisableClientState(GL_VERTEX_ARRAY);
}

void TerrainRenderer::RenderOutlines(bool filtered)
{
	ENSURE(m_Phase == Phase_Render);
	const std::vector<CPatchRData*>& patches = Patches(filtered);
	if (patches.empty())
		return;
	glEnableClientState(GL_VERTEX_ARRAY);
	for (CPatchRData* patch : patches)
		patch->RenderOutline();
	glDisableClientState(GL_VERTEX_ARRAY);
}

void TerrainRenderer::RenderPriorities()
{
	PROFILE("render priorities");
	ENSURE(m_Phase == Phase_Render);
	glColor3f(1.f, 1.f, 0.f);
	// Goes through all submitted patches; the last culling has no effect here.
	for (CPatchRData* patch : m_Patches)
		patch->RenderPriorities();
}

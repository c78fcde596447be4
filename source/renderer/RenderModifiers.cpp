/*
 * Sets up the GL state for several ways of drawing models: texture times vertex colour, one flat
 * colour, wireframe lines, and the passes of a shader technique. The fixed-function modifiers
 * program texture unit 0 directly. The shader modifier sends the values that hold for a whole pass
 * when the pass begins, and keeps the uniform bindings it found there for the models that follow,
 * so PrepareModel must come after BeginPass of the same pass. The free helper functions read the
 * LOD bias and the line-of-sight texture from the global renderer and do nothing when it, or its
 * scene, is absent.
 */
#include "renderer/RenderModifiers.h"

#include "graphics/LightEnv.h"
#include "graphics/Model.h"
#include "graphics/TextureManager.h"
#include "lib/debug.h"
#include "lib/ogl.h"
#include "lib/ogl/tex_env.h"
#include "lib/res/graphics/ogl_tex.h"
#include "renderer/Renderer.h"
#include "renderer/ShadowMap.h"

void RenderModifier::PrepareModel(int, CModel*)
{
}

void SetModulateCombiner(GLenum alphaSource)
{
	pglActiveTextureARB(GL_TEXTURE0);
	ogl_tex_env_combine(GL_MODULATE, GL_TEXTURE, GL_SRC_COLOR, GL_PRIMARY_COLOR, GL_SRC_COLOR, GL_REPLACE, alphaSource, GL_SRC_ALPHA);
	SetTextureLodBias();
}

void SetTextureLodBias()
{
	// The bias belongs to the texture unit's environment and not to a texture, so the wanted unit
	// has to be active when this runs.
	if (CRenderer::IsInitialised())
		glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, g_Renderer.m_Options.m_LodBias);
}

void BindSceneLOS(CShaderProgram& shader)
{
	// The order of the tests matters: g_Renderer is used only once it is known to exist, and
	// GetScene below asserts that a scene is being drawn.
	if (!shader.HasTexture("losTex") || !CRenderer::IsInitialised() || !g_Renderer.IsRenderingScene())
		return;
	ISceneTexture& los = g_Renderer.GetScene()->GetLOSTexture();
	los.BindTexture(shader.GetUniformBinding("losTex").Fragment());
	// The scale and the offset of world x (and z) into the texture.
	const CMatrix3D& matrix = los.GetTextureMatrix();
	// The matrix is column-major, so element 0 is the scale and element 12 the translation. With a
	// scale of 0.01 and an offset of 0.5, world x 20 lands at 0.7 in the texture.
	shader.Uniform("losTransform", matrix._data[0], matrix._data[12], 0.f, 0.f);
}

void BindModelTexture(int unit, const std::shared_ptr<CTexture>& texture)
{
	if (texture)
		texture->Bind(unit);
	else
	{
		// A model without a texture shows its lighting, not the last model's texture.
		(void)ogl_tex_bind(0, unit);
	}
}

//------------------------------------------------------------------------
// Plain

int PlainRenderModifier::BeginPass(int pass)
{
	ENSURE(pass == 0);

	// Texture x vertex colour, with the constant's alpha so that the drawn
	// alpha is always 1 whatever the texture holds.
	SetModulateCombiner(GL_CONSTANT);
	// The environment colour is shared state that may still hold a model's player colour, so it is
	// set again for each pass.
	const float white[4] = { 1.f, 1.f, 1.f, 1.f };
	glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);

	return STREAM_POS | STREAM_COLOR | STREAM_UV0;
}

bool PlainRenderModifier::EndPass(int)
{
	// Ends the caller's loop after pass 0; a second BeginPass would fail its ENSURE.
	return true;
}

void PlainRenderModifier::PrepareTexture(int, std::shared_ptr<CTexture>& texture)
{
	BindModelTexture(0, texture);
}

//------------------------------------------------------------------------
// Solid colour

int SolidColorRenderModifier::BeginPass(int)
{
	pglActiveTextureARB(GL_TEXTURE0);
	glDisable(GL_TEXTURE_2D);
	return STREAM_POS;
}

bool SolidColorRenderModifier::EndPass(int)
{
	return true;
}

void SolidColorRenderModifier::PrepareTexture(int, std::shared_ptr<CTexture>&)
{
}

//------------------------------------------------------------------------
// Wireframe

int WireframeRenderModifier::BeginPass(int pass)
{
	ENSURE(pass == 0);

	glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
	// The translucent lines leave the depth buffer as the filled models made it.
	glDepthMask(GL_FALSE);
	pglActiveTextureARB(GL_TEXTURE0);
	glDisable(GL_TEXTURE_2D);
	glColor4f(1.f, 1.f, 1.f, 0.75f);
	glLineWidth(1.f);
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	return STREAM_POS;
}

bool WireframeRenderModifier::EndPass(int)
{
	// Blending, depth writes and the polygon mode go back to their usual values. The current
	// colour, the line width and the disabled texturing of unit 0 stay as BeginPass set them.
	glDisable(GL_BLEND);
	glDepthMask(GL_TRUE);
	glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	return true;
}

void WireframeRenderModifier::PrepareTexture(int, std::shared_ptr<CTexture>&)
{
}

//------------------------------------------------------------------------
// Shader technique

ShaderRenderModifier::ShaderRenderModifier(const CShaderTechnique& technique)
	: m_Technique(technique),
	  m_BindingInstancingTransform(-1, -1), m_BindingShadingColor(-1, -1),
	  m_BindingObjectColor(-1, -1), m_BindingPlayerColor(-1, -1)
{
}

int ShaderRenderModifier::BeginPass(int pass)
{
	m_Technique.BeginPass(pass);
	std::shared_ptr<CShaderProgram> shader = m_Technique.GetShader(pass);
	if (!shader)
		return 0;

	if (GetShadowMap() && shader->HasTexture("shadowTex"))
	{
		const ShadowMap* shadow = GetShadowMap();
		shader->BindTexture("shadowTex", shadow->GetTexture());
		shader->Uniform("shadowTransform", shadow->GetTextureMatrix());
		const float* offsets = shadow->GetFilterOffsets();
		shader->Uniform("shadowOffsets1", offsets[0], offsets[1], offsets[2], offsets[3]);
		shader->Uniform("shadowOffsets2", offsets[4], offsets[5], offsets[6], offsets[7]);
	}

	if (const CLightEnv* lightEnv = GetLightEnv())
	{
		shader->Uniform("ambient", lightEnv->m_UnitsAmbientColor);
		shader->Uniform("sunDir", lightEnv->GetSunDir());
		shader->Uniform("sunColor", lightEnv->m_SunColor);
	}

	// Only programs that shade by the line of sight ask for the scene, so
	// the others also draw outside a scene (tools, the shadow map).
	BindSceneLOS(*shader);

	// Looking the names up once per pass spares PrepareModel a search by name for each model.
	m_BindingInstancingTransform = shader->GetUniformBinding("instancingTransform");
	m_BindingShadingColor = shader->GetUniformBinding("shadingColor");
	m_BindingObjectColor = shader->GetUniformBinding("objectColor");
	m_BindingPlayerColor = shader->GetUniformBinding("playerColor");

	return shader->GetStreamFlags();
}

bool ShaderRenderModifier::EndPass(int pass)
{
	m_Technique.EndPass(pass);
	// Passes count from 0: with two passes, EndPass(0) gives false and EndPass(1) gives true.
	return pass >= m_Technique.GetNumPasses() - 1;
}

void ShaderRenderModifier::PrepareModel(int pass, CModel* model)
{
	std::shared_ptr<CShaderProgram> shader = m_Technique.GetShader(pass);
	if (!shader)
		return;
	if (m_BindingInstancingTransform.Active())
		shader->Uniform(m_BindingInstancingTransform, model->GetTransform());
	if (m_BindingShadingColor.Active())
		shader->Uniform(m_BindingShadingColor, model->GetShadingColor());
	if (m_BindingObjectColor.Active())
		shader->Uniform(m_BindingObjectColor, model->GetMaterial().GetObjectColor());
	if (m_BindingPlayerColor.Active())
		shader->Uniform(m_BindingPlayerColor, model->GetMaterial().GetPlayerColor());
}

void ShaderRenderModifier::PrepareTexture(int pass, std::shared_ptr<CTexture>& texture)
{
	if (std::shared_ptr<CShaderProgram> shader = m_Technique.GetShader(pass))
		shader->BindTexture("baseTex", texture ? texture->GetHandle() : Handle(0));
}


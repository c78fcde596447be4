#include "renderer/PlayerRenderer.h"

#include "graphics/Model.h"
#include "graphics/TextureManager.h"
#include "lib/debug.h"
#include "lib/ogl.h"
#include "lib/ogl/tex_env.h"
#include "lib/res/graphics/ogl_tex.h"

namespace
{
	void SetCombine(GLenum rgbOp, GLenum rgbSource0, GLenum rgbOperand0, GLenum rgbSource1, GLenum rgbOperand1,
		GLenum alphaSource)
	{
		ogl_tex_env_combine(rgbOp, rgbSource0, rgbOperand0, rgbSource1, rgbOperand1, GL_REPLACE, alphaSource, GL_SRC_ALPHA);
	}

	void SetEnvColor(const CColor& color)
	{
		const float rgba[4] = { color.r, color.g, color.b, color.a };
		glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, rgba);
	}

	const int PLAYER_STREAMS = STREAM_POS | STREAM_COLOR | STREAM_UV0;
}

//------------------------------------------------------------------------
// Fast: one pass, three units

FastPlayerColorRender::FastPlayerColorRender()
{
	ENSURE(ogl_max_tex_units >= 3);
}

bool FastPlayerColorRender::IsAvailable()
{
	return ogl_max_tex_units >= 3;
}

int FastPlayerColorRender::BeginPass(int pass)
{
	ENSURE(pass == 0);

	// Unit 0: (1 - a)(1 - P).
	pglActiveTextureARB(GL_TEXTURE0);
	SetCombine(GL_MODULATE, GL_TEXTURE, GL_ONE_MINUS_SRC_ALPHA, GL_CONSTANT, GL_ONE_MINUS_SRC_COLOR, GL_TEXTURE);

	// Unit 1: (1 - (1 - a)(1 - P)) L, which is (a + (1 - a) P) L.
	pglActiveTextureARB(GL_TEXTURE1);
	glEnable(GL_TEXTURE_2D);
	SetCombine(GL_MODULATE, GL_PREVIOUS, GL_ONE_MINUS_SRC_COLOR, GL_PRIMARY_COLOR, GL_SRC_COLOR, GL_PREVIOUS);

	// Unit 2: times T, read from unit 0's texture.
	pglActiveTextureARB(GL_TEXTURE2);
	glEnable(GL_TEXTURE_2D);
	SetCombine(GL_MODULATE, GL_PREVIOUS, GL_SRC_COLOR, GL_TEXTURE0, GL_SRC_COLOR, GL_PREVIOUS);

	pglActiveTextureARB(GL_TEXTURE0);
	return PLAYER_STREAMS;
}

bool FastPlayerColorRender::EndPass(int)
{
	pglActiveTextureARB(GL_TEXTURE2);
	glDisable(GL_TEXTURE_2D);
	pglActiveTextureARB(GL_TEXTURE1);
	glDisable(GL_TEXTURE_2D);
	pglActiveTextureARB(GL_TEXTURE0);
	return true;
}

void FastPlayerColorRender::PrepareTexture(int, std::shared_ptr<CTexture>& texture)
{
	// Units 1 and 2 need a complete texture bound for their combiners to run.
	BindModelTexture(2, texture);
	BindModelTexture(1, texture);
	BindModelTexture(0, texture);
}

void FastPlayerColorRender::PrepareModel(int, CModel* model)
{
	// The constant colour belongs to the active unit 0.
	SetEnvColor(model->GetMaterial().GetObjectColor());
}

//------------------------------------------------------------------------
// Slow: the model as T L, then T P L blended in where a < 1

int SlowPlayerColorRender::BeginPass(int pass)
{
	pglActiveTextureARB(GL_TEXTURE0);
	if (pass == 0)
	{
		SetCombine(GL_MODULATE, GL_TEXTURE, GL_SRC_COLOR, GL_PRIMARY_COLOR, GL_SRC_COLOR, GL_TEXTURE);
		return PLAYER_STREAMS;
	}

	// Unit 0: T P; unit 1: times L, both with the texture's alpha.
	SetCombine(GL_MODULATE, GL_TEXTURE, GL_SRC_COLOR, GL_CONSTANT, GL_SRC_COLOR, GL_TEXTURE);
	pglActiveTextureARB(GL_TEXTURE1);
	glEnable(GL_TEXTURE_2D);
	SetCombine(GL_MODULATE, GL_PREVIOUS, GL_SRC_COLOR, GL_PRIMARY_COLOR, GL_SRC_COLOR, GL_PREVIOUS);
	pglActiveTextureARB(GL_TEXTURE0);

	// (1 - a) of the new colour over a of the first pass.
	glEnable(GL_BLEND);
	glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA);
	// Texels without any player colour would only redraw pass 0.
	glEnable(GL_ALPHA_TEST);
	glAlphaFunc(GL_LESS, 1.0f);
	glDepthMask(GL_FALSE);
	return PLAYER_STREAMS;
}

bool SlowPlayerColorRender::EndPass(int pass)
{
	if (pass == 0)
		return false;

	pglActiveTextureARB(GL_TEXTURE1);
	glDisable(GL_TEXTURE_2D);
	pglActiveTextureARB(GL_TEXTURE0);
	glDisable(GL_BLEND);
	glDisable(GL_ALPHA_TEST);
	glDepthMask(GL_TRUE);
	return true;
}

void SlowPlayerColorRender::PrepareTexture(int pass, std::shared_ptr<CTexture>& texture)
{
	if (pass == 1)
		BindModelTexture(1, texture);
	BindModelTexture(0, texture);
}

void SlowPlayerColorRender::PrepareModel(int pass, CModel* model)
{
	if (pass == 1)
		SetEnvColor(model->GetMaterial().GetObjectColor());
}

//------------------------------------------------------------------------
// Solid

int SolidPlayerColorRender::BeginPass(int)
{
	(void)ogl_tex_bind(0, 0);
	return STREAM_POS;
}

bool SolidPlayerColorRender::EndPass(int)
{
	return true;
}

void SolidPlayerColorRender::PrepareTexture(int, std::shared_ptr<CTexture>&)
{
}

void SolidPlayerColorRender::PrepareModel(int, CModel* model)
{
	const CColor color = model->GetMaterial().GetPlayerColor();
	glColor3f(color.r, color.g, color.b);
}

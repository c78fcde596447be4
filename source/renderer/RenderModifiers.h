#ifndef INCLUDED_RENDERMODIFIERS
#define INCLUDED_RENDERMODIFIERS

/*
Render modifiers decide how models look in one kind of pass: the GL state and
texture stages, the textures and per-model values bound, the number of passes
and the vertex streams each pass reads. A model renderer drives them:

  for pass = 0, 1, ...: streams = BeginPass(pass); the vertex renderer begins
  with those streams; for each group of models with one texture
  PrepareTexture(pass, texture), then for each model PrepareModel(pass, model)
  and its draw; the vertex renderer ends; stop when EndPass(pass) is true.

The player-colour modifiers are in PlayerRenderer.h, the transparency ones in
TransparencyRenderer.h.

Modifiers are shared through shared pointers; the renderer keeps them in its
modifier slots. Main thread only; GL calls happen only inside the protocol.
*/

#include <memory>

#include "graphics/ShaderTechnique.h"

class CLightEnv;
class CModel;
class CTexture;
class ShadowMap;

// Vertex streams a pass reads (the bits BeginPass returns).
enum
{
	STREAM_POS = 1,
	STREAM_NORMAL = 2,
	STREAM_COLOR = 4,
	STREAM_UV0 = 8,
	STREAM_UV1 = 16,
	// The vertex position fed as a three-component texture coordinate of
	// texture unit 0 to 3.
	STREAM_POS_UV0 = 0x80,
	STREAM_POS_UV1 = 0x100,
	STREAM_POS_UV2 = 0x200,
	STREAM_POS_UV3 = 0x400
};

class RenderModifier
{
public:
	virtual ~RenderModifier() {}

	// Sets up the pass; the streams it needs.
	virtual int BeginPass(int pass) = 0;
	// Cleans up after the pass; true when it was the last.
	virtual bool EndPass(int pass) = 0;
	// Before the models that share one texture.
	virtual void PrepareTexture(int pass, std::shared_ptr<CTexture>& texture) = 0;
	// Before each model.
	virtual void PrepareModel(int pass, CModel* model);
};

typedef std::shared_ptr<RenderModifier> RenderModifierPtr;

// Texture unit 0 (made active) combines the texture's colour times the
// vertex colour, with the alpha of alphaSource (GL_TEXTURE, GL_CONSTANT),
// under the renderer's LOD bias.
void SetModulateCombiner(unsigned int alphaSource);

// The renderer's LOD bias option on the active texture unit (none without a renderer).
void SetTextureLodBias();

// For a program that has "losTex": the scene's line of sight bound to its
// unit and "losTransform" set. Nothing outside a scene.
void BindSceneLOS(CShaderProgram& shader);

// Binds the model's texture to the unit (made active); no texture binds none.
void BindModelTexture(int unit, const std::shared_ptr<CTexture>& texture);

// A modifier lit by the sun and shadowed by the shadow map (neither owned).
class LitRenderModifier : public RenderModifier
{
public:
	LitRenderModifier() : m_Shadow(nullptr), m_LightEnv(nullptr) {}

	void SetShadowMap(const ShadowMap* shadow) { m_Shadow = shadow; }
	void SetLightEnv(const CLightEnv* lightEnv) { m_LightEnv = lightEnv; }
	const ShadowMap* GetShadowMap() const { return m_Shadow; }
	const CLightEnv* GetLightEnv() const { return m_LightEnv; }

private:
	const ShadowMap* m_Shadow;
	const CLightEnv* m_LightEnv;
};

typedef std::shared_ptr<LitRenderModifier> LitRenderModifierPtr;

// Texture x vertex colour on unit 0, alpha 1.
class PlainRenderModifier : public RenderModifier
{
public:
	int BeginPass(int pass) override;
	bool EndPass(int pass) override;
	void PrepareTexture(int pass, std::shared_ptr<CTexture>& texture) override;
};

// The caller's current colour, untextured.
class SolidColorRenderModifier : public RenderModifier
{
public:
	int BeginPass(int pass) override;
	bool EndPass(int pass) override;
	void PrepareTexture(int pass, std::shared_ptr<CTexture>& texture) override;
};

// White translucent lines over the model.
class WireframeRenderModifier : public RenderModifier
{
public:
	int BeginPass(int pass) override;
	bool EndPass(int pass) override;
	void PrepareTexture(int pass, std::shared_ptr<CTexture>& texture) override;
};

// The passes of a shader technique, lit and shadowed on the shader path. A
// pass whose program failed to load draws nothing through it: its streams
// are 0 and no uniform is set.
class ShaderRenderModifier : public LitRenderModifier
{
public:
	explicit ShaderRenderModifier(const CShaderTechnique& technique);

	int BeginPass(int pass) override;
	bool EndPass(int pass) override;
	void PrepareTexture(int pass, std::shared_ptr<CTexture>& texture) override;
	// The bound per-model values the program has: the instancing transform,
	// the shading colour and the material's object and player colours.
	void PrepareModel(int pass, CModel* model) override;

	const CShaderTechnique& GetTechnique() const { return m_Technique; }

private:
	CShaderTechnique m_Technique;
	CShaderProgram::Binding m_BindingInstancingTransform;
	CShaderProgram::Binding m_BindingShadingColor;
	CShaderProgram::Binding m_BindingObjectColor;
	CShaderProgram::Binding m_BindingPlayerColor;
};

#endif

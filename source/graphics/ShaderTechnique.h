#ifndef INCLUDED_SHADERTECHNIQUE
#define INCLUDED_SHADERTECHNIQUE

// A technique is an ordered list of render passes; a pass is a shader
// program with the few pieces of fixed GL state it needs changed while it
// draws (alpha test, blending, colour and depth write masks, depth
// comparison).
//
// A pass changes only the states set on it, and when it ends puts exactly
// those back to the renderer's usual state: alpha test and blending off,
// every colour channel and depth written, depth function GL_LEQUAL. So
// passes compose without one leaking state into the next, whatever order the
// renderer draws them in.
//
// Passes are copied into the technique; programs are shared with the shader
// manager's cache, so a hot-reloaded program serves every technique that
// holds it. Main thread only.

#include <memory>
#include <vector>

#include "graphics/ShaderProgram.h"

typedef unsigned int GLenum;
typedef unsigned char GLboolean;

class CShaderPass
{
public:
	explicit CShaderPass(const std::shared_ptr<CShaderProgram>& shader);

	void AlphaFunc(GLenum func, float ref);
	void BlendFunc(GLenum src, GLenum dst);
	void ColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a);
	void DepthMask(GLboolean mask);
	void DepthFunc(GLenum func);

	// Binds the program and sets the states given to this pass.
	void Bind();
	// Unbinds the program and puts those states back to the usual ones.
	void Unbind();

	const std::shared_ptr<CShaderProgram>& GetShader() const { return m_Shader; }

private:
	std::shared_ptr<CShaderProgram> m_Shader;

	bool m_HasAlpha;
	GLenum m_AlphaFunc;
	float m_AlphaRef;

	bool m_HasBlend;
	GLenum m_BlendSrc;
	GLenum m_BlendDst;

	bool m_HasColorMask;
	GLboolean m_ColorMaskR;
	GLboolean m_ColorMaskG;
	GLboolean m_ColorMaskB;
	GLboolean m_ColorMaskA;

	bool m_HasDepthMask;
	GLboolean m_DepthMask;

	bool m_HasDepthFunc;
	GLenum m_DepthFunc;
};

class CShaderTechnique
{
public:
	// Never empty: made with its first pass.
	explicit CShaderTechnique(const CShaderPass& pass);
	void AddPass(const CShaderPass& pass);

	int GetNumPasses() const;

	// A pass outside 0 .. GetNumPasses() - 1 is a failed check and changes
	// nothing (GetShader gives null).
	void BeginPass(int pass);
	void EndPass(int pass);
	std::shared_ptr<CShaderProgram> GetShader(int pass) const;

private:
	bool IsPass(int pass) const;

	std::vector<CShaderPass> m_Passes;
};

#endif // INCLUDED_SHADERTECHNIQUE

/*
 * Applies and undoes the GL state of render passes. The setters only record a value and raise its
 * flag; Bind sends the flagged states to GL, and Unbind resets the same ones. A technique checks
 * the pass number, then hands over to that pass, so each BeginPass needs an EndPass with the same
 * number.
 */
#include "graphics/ShaderTechnique.h"

#include "lib/debug.h"
#include "lib/ogl.h"

// With every flag down, these values are not sent to GL. The program must not be null, since Bind
// and Unbind call it unchecked.
CShaderPass::CShaderPass(const std::shared_ptr<CShaderProgram>& shader)
	: m_Shader(shader), m_HasAlpha(false), m_AlphaFunc(GL_ALWAYS), m_AlphaRef(0.f), m_HasBlend(false),
	  m_BlendSrc(GL_ONE), m_BlendDst(GL_ZERO), m_HasColorMask(false), m_ColorMaskR(GL_TRUE), m_ColorMaskG(GL_TRUE),
	  m_ColorMaskB(GL_TRUE), m_ColorMaskA(GL_TRUE), m_HasDepthMask(false), m_DepthMask(GL_TRUE),
	  m_HasDepthFunc(false), m_DepthFunc(GL_LEQUAL)
{
}

void CShaderPass::AlphaFunc(GLenum func, float ref)
{
	m_HasAlpha = true;
	m_AlphaFunc = func;
	m_AlphaRef = ref;
}

void CShaderPass::BlendFunc(GLenum src, GLenum dst)
{
	m_HasBlend = true;
	m_BlendSrc = src;
	m_BlendDst = dst;
}

void CShaderPass::ColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a)
{
	m_HasColorMask = true;
	m_ColorMaskR = r;
	m_ColorMaskG = g;
	m_ColorMaskB = b;
	m_ColorMaskA = a;
}

void CShaderPass::DepthMask(GLboolean mask)
{
	m_HasDepthMask = true;
	m_DepthMask = mask;
}

void CShaderPass::DepthFunc(GLenum func)
{
	m_HasDepthFunc = true;
	m_DepthFunc = func;
}

void CShaderPass::Bind()
{
	m_Shader->Bind();

	if (m_HasAlpha)
	{
		glEnable(GL_ALPHA_TEST);
		glAlphaFunc(m_AlphaFunc, m_AlphaRef);
	}
	if (m_HasBlend)
	{
		glEnable(GL_BLEND);
		glBlendFunc(m_BlendSrc, m_BlendDst);
	}
	if (m_HasColorMask)
		glColorMask(m_ColorMaskR, m_ColorMaskG, m_ColorMaskB, m_ColorMaskA);
	if (m_HasDepthMask)
		glDepthMask(m_DepthMask);
	if (m_HasDepthFunc)
		glDepthFunc(m_DepthFunc);
}

// Resets to fixed values, not to what was set before Bind. The alpha and blend functions stay,
// having no effect while disabled.
void CShaderPass::Unbind()
{
	m_Shader->Unbind();

	if (m_HasAlpha)
		glDisable(GL_ALPHA_TEST);
	if (m_HasBlend)
		glDisable(GL_BLEND);
	if (m_HasColorMask)
		glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
	if (m_HasDepthMask)
		glDepthMask(GL_TRUE);
	if (m_HasDepthFunc)
		glDepthFunc(GL_LEQUAL);
}

CShaderTechnique::CShaderTechnique(const CShaderPass& pass)
{
	m_Passes.push_back(pass);
}

// Passes are numbered in the order added, from 0.
void CShaderTechnique::AddPass(const CShaderPass& pass)
{
	m_Passes.push_back(pass);
}

int CShaderTechnique::GetNumPasses() const
{
	return int(m_Passes.size());
}

// With two passes, 0 and 1 are accepted; -1 and 2 raise the warning.
bool CShaderTechnique::IsPass(int pass) const
{
	if (0 <= pass && pass < (int)m_Passes.size())
		return true;
	debug_warn(L"0 <= pass && pass < (int)m_Passes.size()");
	return false;
}

void CShaderTechnique::BeginPass(int pass)
{
	if (IsPass(pass))
		m_Passes[size_t(pass)].Bind();
}

void CShaderTechnique::EndPass(int pass)
{
	if (IsPass(pass))
		m_Passes[size_t(pass)].Unbind();
}

std::shared_ptr<CShaderProgram> CShaderTechnique::GetShader(int pass) const
{
	if (!IsPass(pass))
		return std::shared_ptr<CShaderProgram>();
	return m_Passes[size_t(pass)].GetShader();
}

#include "renderer/ShadowMap.h"

ShadowMap::ShadowMap() : m_RecreatePending(true), m_DepthTextureBits(0), m_Texture(0), m_FilterOffsets()
{
	m_TextureMatrix.SetIdentity();
}

ShadowMap::~ShadowMap()
{
	if (m_Texture)
		glDeleteTextures(1, &m_Texture);
}

void ShadowMap::SetupFrame(const CCamera&, const CVector3D&)
{
	m_ShadowBound.SetEmpty();
}

void ShadowMap::AddShadowedBound(const CBound& bound)
{
	m_ShadowBound += bound;
}

void ShadowMap::BeginRender()
{
}

void ShadowMap::EndRender()
{
}

void ShadowMap::RenderDebugDisplay()
{
}

void ShadowMap::RecreateTexture()
{
	m_RecreatePending = true;
}

void ShadowMap::SetDepthTextureBits(int bits)
{
	if (bits != m_DepthTextureBits)
	{
		m_DepthTextureBits = bits;
		m_RecreatePending = true;
	}
}

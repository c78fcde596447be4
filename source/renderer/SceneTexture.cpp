/*
 * Manages one GL texture name, where zero means that there is none. MakeTexture drops a texture
 * whose size no longer fits and calls the derived class's ConstructTexture; CreateTexture does the
 * GL work and records the size.
 */
#include "renderer/SceneTexture.h"

#include <vector>

#include "renderer/Renderer.h"

CSceneTextureBase::CSceneTextureBase() : m_Texture(0), m_TextureSize(0)
{
	m_TextureMatrix.SetIdentity();
	m_MinimapTextureMatrix.SetIdentity();
}

CSceneTextureBase::~CSceneTextureBase()
{
	DeleteTexture();
}

void CSceneTextureBase::DeleteTexture()
{
	if (m_Texture)
		glDeleteTextures(1, &m_Texture);
	m_Texture = 0;
}

bool CSceneTextureBase::MakeTexture(int unit, bool sizeChanged)
{
	if (m_Texture && sizeChanged)
		DeleteTexture();
	if (!m_Texture)
		ConstructTexture(unit);
	// ConstructTexture may leave the name at zero when it cannot build, so the name decides the
	// result.
	return m_Texture != 0;
}

void CSceneTextureBase::CreateTexture(int unit, size_t size, GLint internalFormat, GLenum format, size_t bytesPerTexel)
{
	m_TextureSize = size;
	glGenTextures(1, &m_Texture);
	g_Renderer.BindTexture(unit, m_Texture);
	const std::vector<u8> zero(size * size * bytesPerTexel, 0);
	glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, GLsizei(size), GLsizei(size), 0, format, GL_UNSIGNED_BYTE, zero.data());
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

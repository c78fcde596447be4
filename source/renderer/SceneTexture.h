#ifndef INCLUDED_SCENETEXTURE
#define INCLUDED_SCENETEXTURE

/*
The common part of the textures a scene lays over the world (its line of
sight, its territories): one square GL texture, zero-filled when made, linear
and clamped to its edge, with the matrices from world and from minimap
coordinates to its texture coordinates. Main thread only (GL).
*/

#include "lib/ogl.h"
#include "maths/Matrix3D.h"
#include "renderer/Scene.h"

class CSceneTextureBase : public ISceneTexture
{
	NONCOPYABLE(CSceneTextureBase);
public:
	CSceneTextureBase();
	~CSceneTextureBase() override;

	// Deletes the texture; the next bind or fetch makes it again.
	void DeleteTexture();

protected:
	// Makes the texture when there is none, or anew when the map's size
	// changed; whether a texture exists then.
	bool MakeTexture(int unit, bool sizeChanged);
	// Makes the texture for the current map, if it can.
	virtual void ConstructTexture(int unit) = 0;

	// A size x size texture bound to unit.
	void CreateTexture(int unit, size_t size, GLint internalFormat, GLenum format, size_t bytesPerTexel);

	GLuint m_Texture;
	size_t m_TextureSize;
	CMatrix3D m_TextureMatrix;
	CMatrix3D m_MinimapTextureMatrix;
};

#endif

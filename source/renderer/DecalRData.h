#ifndef INCLUDED_DECALRDATA
#define INCLUDED_DECALRDATA

/*
CDecalRData: the renderer's data of one decal: a grid of the terrain vertices
under its footprint, with the texture placed in the decal's own rotated frame
((offset x, offset z) at the texture's centre, the texture spanning exactly the
decal's size), split into triangles as the terrain tiles are. Built when the
decal is first submitted and rebuilt when its update flags are set; between
rebuilds only the GL copies exist. A decal too large for one pool buffer is
not drawn. Main thread only.
*/

#include <memory>

#include "graphics/RenderableObject.h"
#include "renderer/VertexArray.h"

class CModelDecal;
class CShaderProgram;

class CDecalRData : public CRenderData
{
public:
	explicit CDecalRData(CModelDecal* decal);

	void Update();
	void BuildArrays();
	// With a program its "shadingColor" tints the decal, else the GL colour.
	void Render(const std::shared_ptr<CShaderProgram>& shader);

	CModelDecal* GetDecal() const { return m_Decal; }
	size_t GetNumVertices() const { return m_Array.GetNumVertices(); }
	size_t GetNumIndices() const { return m_IndexArray.GetNumVertices(); }

private:
	CModelDecal* m_Decal;
	VertexArray m_Array;
	VertexArray::Attribute m_Position;
	VertexArray::Attribute m_DiffuseColor;
	VertexArray::Attribute m_UV;
	VertexIndexArray m_IndexArray;
};

#endif

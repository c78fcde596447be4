/*
 * Keeps the vertex arrays of models that are lit on the CPU. SLitModelArray is laid out once,
 * refilled by Build and bound by SetPointers, while SModelUVArray is filled once in its
 * constructor and then only bound. EnableModelStreams switches the client arrays that these
 * pointers feed, so a draw needs both the enabling and the pointers.
 */
#include "renderer/LitModelArrays.h"

#include "graphics/Color.h"
#include "graphics/Model.h"
#include "graphics/ModelDef.h"
#include "lib/ogl.h"
#include "renderer/ModelRenderer.h"

void EnableModelStreams(int streamflags, bool enable)
{
	auto set = [enable](GLenum array) {
		if (enable)
			glEnableClientState(array);
		else
			glDisableClientState(array);
	};
	if (streamflags & STREAM_POS)
		set(GL_VERTEX_ARRAY);
	if (streamflags & STREAM_NORMAL)
		set(GL_NORMAL_ARRAY);
	if (streamflags & STREAM_COLOR)
		set(GL_COLOR_ARRAY);
	if (streamflags & STREAM_UV0)
	{
		// The texture coordinate array is switched per client texture unit, so the unit is
		// selected first; it stays selected afterwards.
		pglClientActiveTextureARB(GL_TEXTURE0);
		set(GL_TEXTURE_COORD_ARRAY);
	}
}

// Only reserves the layout; the contents are undefined until the first Build.
SLitModelArray::SLitModelArray(size_t numVertices) : m_Array(GL_DYNAMIC_DRAW)
{
	m_Position.type = GL_FLOAT;
	m_Position.elems = 3;
	m_Array.AddAttribute(&m_Position);
	m_Color.type = GL_UNSIGNED_BYTE;
	m_Color.elems = 4;
	m_Array.AddAttribute(&m_Color);
	m_Array.SetNumVertices(numVertices);
	m_Array.Layout();
}

void SLitModelArray::Build(CModel* model, std::vector<CVector3D>& scratchNormals)
{
	const size_t numVertices = m_Array.GetNumVertices();
	if (numVertices == 0)
		return;
	// The scratch never shrinks, so one vector can serve models of different sizes without
	// allocating each time.
	if (scratchNormals.size() < numVertices)
		scratchNormals.resize(numVertices);
	// The normals stay in CPU memory: the lighting below needs them, but GL gets only positions
	// and colours.
	const VertexArrayIterator<CVector3D> normals(reinterpret_cast<u8*>(scratchNormals.data()), sizeof(CVector3D));
	ModelRenderer::BuildPositionAndNormals(model, m_Position.GetIterator<CVector3D>(), normals);
	// Must follow the call above, which fills the normals that it reads.
	ModelRenderer::BuildColor4ub(model, normals, m_Color.GetIterator<SColor4ub>());
	m_Array.Upload();
}

bool SLitModelArray::SetPointers(int streamflags)
{
	if (!m_Array.GetChunk())
		return false;
	u8* base = m_Array.Bind();
	const GLsizei stride = GLsizei(m_Array.GetStride());
	glVertexPointer(3, GL_FLOAT, stride, base + m_Position.offset);
	// Lighting only: the stored alpha byte would fight the modifiers' alpha.
	if (streamflags & STREAM_COLOR)
		glColorPointer(3, GL_UNSIGNED_BYTE, stride, base + m_Color.offset);
	return true;
}

SModelUVArray::SModelUVArray(const CModelDef& def) : m_Array(GL_STATIC_DRAW)
{
	m_UV.type = GL_FLOAT;
	m_UV.elems = 2;
	m_Array.AddAttribute(&m_UV);
	m_Array.SetNumVertices(def.GetNumVertices());
	m_Array.Layout();
	ModelRenderer::BuildUV(def, m_UV.GetIterator<float[2]>());
	// A definition without vertices has nothing to upload.
	if (def.GetNumVertices())
	{
		m_Array.Upload();
		m_Array.FreeBackingStore();
	}
}

void SModelUVArray::SetPointer()
{
	if (!m_Array.GetChunk())
		return;
	u8* base = m_Array.Bind();
	// glTexCoordPointer applies to the selected client unit, so unit 0 has to be chosen first.
	pglClientActiveTextureARB(GL_TEXTURE0);
	glTexCoordPointer(2, GL_FLOAT, GLsizei(m_Array.GetStride()), base + m_UV.offset);
}

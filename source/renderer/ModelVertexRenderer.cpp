#include "renderer/ModelVertexRenderer.h"

#include <vector>

#include "graphics/Color.h"
#include "graphics/Model.h"
#include "graphics/ModelDef.h"
#include "lib/debug.h"
#include "lib/ogl.h"
#include "maths/Vector3D.h"
#include "renderer/LitModelArrays.h"
#include "renderer/ModelRenderer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexArray.h"

void DrawModelTriangles(size_t numVertices, size_t numTriangles, const void* indices)
{
	const bool counted = CRenderer::IsInitialised();
	if (!counted || !g_Renderer.m_SkipSubmit)
	{
		if (numVertices && numTriangles)
			pglDrawRangeElementsEXT(GL_TRIANGLES, 0, GLuint(numVertices - 1), GLsizei(numTriangles * 3), GL_UNSIGNED_SHORT, indices);
	}
	if (counted)
	{
		g_Renderer.m_Stats.m_DrawCalls++;
		g_Renderer.m_Stats.m_ModelTris += numTriangles;
	}
}

namespace
{
	// A static array is uploaded once and keeps no CPU copy. An empty one
	// gets no chunk and is never drawn.
	void UploadStatic(VertexArray& array)
	{
		if (array.GetNumVertices() == 0)
			return;
		array.Upload();
		array.FreeBackingStore();
	}

	void BuildIndexArray(const CModelDef& def, VertexIndexArray& indices)
	{
		indices.SetNumVertices(def.GetNumTriangles() * 3);
		indices.Layout();
		ModelRenderer::BuildIndices(def, indices.GetIterator());
		UploadStatic(indices);
	}

	// The vertex renderer's data of a definition, when it was made by a
	// renderer of that type under this key.
	template<typename T>
	T* FindDefData(const CModelDef& def, const void* key)
	{
		return dynamic_cast<T*>(def.GetRenderData(key));
	}

	const GLvoid* At(u8* base, const VertexArray::Attribute& attr)
	{
		return base + attr.offset;
	}
}

//------------------------------------------------------------------------
// Fixed function

namespace
{
	struct FFModelDef : public CModelDefRPrivate
	{
		explicit FFModelDef(const CModelDef& def) : m_UVs(def), m_Indices(GL_STATIC_DRAW)
		{
			BuildIndexArray(def, m_Indices);
		}

		SModelUVArray m_UVs;
		VertexIndexArray m_Indices;
	};
}

struct FixedFunctionModelRendererInternals
{
	// Grown to the largest vertex count met, never shrunk.
	std::vector<CVector3D> normals;
	FFModelDef* ffmodeldef = nullptr;
};

FixedFunctionModelRenderer::FixedFunctionModelRenderer() : m(new FixedFunctionModelRendererInternals)
{
}

FixedFunctionModelRenderer::~FixedFunctionModelRenderer()
{
	delete m;
}

void* FixedFunctionModelRenderer::CreateModelData(CModel* model)
{
	CModelDef& def = *model->GetModelDef();
	if (!FindDefData<FFModelDef>(def, m))
		def.SetRenderData(m, new FFModelDef(def));
	return new SLitModelArray(def.GetNumVertices());
}

void FixedFunctionModelRenderer::UpdateModelData(CModel* model, void* data, int updateflags)
{
	if (updateflags & (DIRTY_VERTICES | DIRTY_LIGHTING))
		static_cast<SLitModelArray*>(data)->Build(model, m->normals);
}

CVector3D FixedFunctionModelRenderer::GetBuiltPosition(void* data, size_t vertex)
{
	return static_cast<SLitModelArray*>(data)->m_Position.GetIterator<CVector3D>()[vertex];
}

void FixedFunctionModelRenderer::DestroyModelData(CModel*, void* data)
{
	delete static_cast<SLitModelArray*>(data);
}

void FixedFunctionModelRenderer::BeginPass(int streamflags)
{
	ENSURE(streamflags == (streamflags & (STREAM_POS | STREAM_UV0 | STREAM_COLOR)));
	EnableModelStreams(streamflags | STREAM_POS, true);
}

void FixedFunctionModelRenderer::EndPass(int streamflags)
{
	EnableModelStreams(streamflags | STREAM_POS, false);
	CVertexBuffer::Unbind();
}

void FixedFunctionModelRenderer::PrepareModelDef(int streamflags, const std::shared_ptr<CModelDef>& def)
{
	m->ffmodeldef = FindDefData<FFModelDef>(*def, m);
	ENSURE(m->ffmodeldef);
	if (!m->ffmodeldef)
		return;
	if (streamflags & STREAM_UV0)
		m->ffmodeldef->m_UVs.SetPointer();
}

void FixedFunctionModelRenderer::RenderModel(int streamflags, CModel* model, void* data)
{
	SLitModelArray* lit = static_cast<SLitModelArray*>(data);
	if (!m->ffmodeldef || !lit || !m->ffmodeldef->m_Indices.GetChunk())
		return;
	if (!lit->SetPointers(streamflags))
		return;
	u8* indices = m->ffmodeldef->m_Indices.Bind();
	const CModelDef& def = *model->GetModelDef();
	DrawModelTriangles(def.GetNumVertices(), def.GetNumTriangles(), indices);
}

//------------------------------------------------------------------------
// Shader, skinned on the CPU

namespace
{
	struct ShaderModelDef : public CModelDefRPrivate
	{
		explicit ShaderModelDef(const CModelDef& def) : m_Indices(GL_STATIC_DRAW)
		{
			BuildIndexArray(def, m_Indices);
		}

		VertexIndexArray m_Indices;
	};

	struct ShaderModel
	{
		explicit ShaderModel(const CModelDef& def) : m_Array(GL_DYNAMIC_DRAW)
		{
			m_Position.type = GL_FLOAT;
			m_Position.elems = 3;
			m_Array.AddAttribute(&m_Position);
			m_UV.type = GL_FLOAT;
			m_UV.elems = 2;
			m_Array.AddAttribute(&m_UV);
			m_Normal.type = GL_FLOAT;
			m_Normal.elems = 3;
			m_Array.AddAttribute(&m_Normal);
			m_Array.SetNumVertices(def.GetNumVertices());
			m_Array.Layout();
			// Uploaded with the positions by the first update.
			ModelRenderer::BuildUV(def, m_UV.GetIterator<float[2]>());
		}

		VertexArray::Attribute m_Position;
		VertexArray::Attribute m_UV;
		VertexArray::Attribute m_Normal;
		VertexArray m_Array;
	};
}

struct ShaderModelRendererInternals
{
	ShaderModelDef* shadermodeldef = nullptr;
};

ShaderModelRenderer::ShaderModelRenderer() : m(new ShaderModelRendererInternals)
{
}

ShaderModelRenderer::~ShaderModelRenderer()
{
	delete m;
}

void* ShaderModelRenderer::CreateModelData(CModel* model)
{
	CModelDef& def = *model->GetModelDef();
	if (!FindDefData<ShaderModelDef>(def, m))
		def.SetRenderData(m, new ShaderModelDef(def));
	return new ShaderModel(def);
}

void ShaderModelRenderer::UpdateModelData(CModel* model, void* data, int updateflags)
{
	// The program lights the model: a change of light alone changes nothing here.
	if (!(updateflags & DIRTY_VERTICES))
		return;
	ShaderModel* shadermodel = static_cast<ShaderModel*>(data);
	if (shadermodel->m_Array.GetNumVertices() == 0)
		return;
	ModelRenderer::BuildPositionAndNormals(model, shadermodel->m_Position.GetIterator<CVector3D>(),
		shadermodel->m_Normal.GetIterator<CVector3D>());
	shadermodel->m_Array.Upload();
}

CVector3D ShaderModelRenderer::GetBuiltPosition(void* data, size_t vertex)
{
	return static_cast<ShaderModel*>(data)->m_Position.GetIterator<CVector3D>()[vertex];
}

void ShaderModelRenderer::DestroyModelData(CModel*, void* data)
{
	delete static_cast<ShaderModel*>(data);
}

void ShaderModelRenderer::BeginPass(int streamflags)
{
	ENSURE(streamflags == (streamflags & (STREAM_POS | STREAM_NORMAL | STREAM_UV0)));
	EnableModelStreams(streamflags, true);
}

void ShaderModelRenderer::EndPass(int streamflags)
{
	EnableModelStreams(streamflags, false);
	CVertexBuffer::Unbind();
}

void ShaderModelRenderer::PrepareModelDef(int, const std::shared_ptr<CModelDef>& def)
{
	m->shadermodeldef = FindDefData<ShaderModelDef>(*def, m);
	ENSURE(m->shadermodeldef);
}

void ShaderModelRenderer::RenderModel(int streamflags, CModel* model, void* data)
{
	ShaderModel* shadermodel = static_cast<ShaderModel*>(data);
	if (!m->shadermodeldef || !shadermodel)
		return;
	if (!shadermodel->m_Array.GetChunk() || !m->shadermodeldef->m_Indices.GetChunk())
		return;
	u8* base = shadermodel->m_Array.Bind();
	const GLsizei stride = GLsizei(shadermodel->m_Array.GetStride());
	if (streamflags & STREAM_POS)
		glVertexPointer(3, GL_FLOAT, stride, At(base, shadermodel->m_Position));
	if (streamflags & STREAM_NORMAL)
		glNormalPointer(GL_FLOAT, stride, At(base, shadermodel->m_Normal));
	if (streamflags & STREAM_UV0)
		glTexCoordPointer(2, GL_FLOAT, stride, At(base, shadermodel->m_UV));

	u8* indices = m->shadermodeldef->m_Indices.Bind();
	const CModelDef& def = *model->GetModelDef();
	DrawModelTriangles(def.GetNumVertices(), def.GetNumTriangles(), indices);
}

//------------------------------------------------------------------------
// Instancing

namespace
{
	struct IModelDef : public CModelDefRPrivate
	{
		explicit IModelDef(const CModelDef& def) : m_Array(GL_STATIC_DRAW), m_Indices(GL_STATIC_DRAW)
		{
			m_Position.type = GL_FLOAT;
			m_Position.elems = 3;
			m_Array.AddAttribute(&m_Position);
			m_Normal.type = GL_FLOAT;
			m_Normal.elems = 3;
			m_Array.AddAttribute(&m_Normal);
			m_UV.type = GL_FLOAT;
			m_UV.elems = 2;
			m_Array.AddAttribute(&m_UV);
			m_Array.SetNumVertices(def.GetNumVertices());
			m_Array.Layout();
			ModelRenderer::CopyPositionAndNormals(def, m_Position.GetIterator<CVector3D>(), m_Normal.GetIterator<CVector3D>());
			ModelRenderer::BuildUV(def, m_UV.GetIterator<float[2]>());
			UploadStatic(m_Array);
			BuildIndexArray(def, m_Indices);
		}

		VertexArray::Attribute m_Position;
		VertexArray::Attribute m_Normal;
		VertexArray::Attribute m_UV;
		VertexArray m_Array;
		VertexIndexArray m_Indices;
	};
}

struct InstancingModelRendererInternals
{
	IModelDef* imodeldef = nullptr;
	// The index array's address, an offset that may be 0 under buffer objects.
	u8* indexBase = nullptr;
	bool indexBound = false;
};

InstancingModelRenderer::InstancingModelRenderer() : m(new InstancingModelRendererInternals)
{
}

InstancingModelRenderer::~InstancingModelRenderer()
{
	delete m;
}

void* InstancingModelRenderer::CreateModelData(CModel* model)
{
	CModelDef& def = *model->GetModelDef();
	// Skinned vertices cannot be shared between models.
	ENSURE(def.GetNumBones() == 0);
	if (def.GetNumBones() != 0)
		return nullptr;
	if (!FindDefData<IModelDef>(def, m))
		def.SetRenderData(m, new IModelDef(def));
	return nullptr;
}

void InstancingModelRenderer::UpdateModelData(CModel*, void*, int)
{
}

void InstancingModelRenderer::DestroyModelData(CModel*, void*)
{
}

void InstancingModelRenderer::BeginPass(int streamflags)
{
	ENSURE(streamflags == (streamflags & (STREAM_POS | STREAM_NORMAL | STREAM_UV0)));
	EnableModelStreams(streamflags, true);
}

void InstancingModelRenderer::EndPass(int streamflags)
{
	EnableModelStreams(streamflags, false);
	CVertexBuffer::Unbind();
}

void InstancingModelRenderer::PrepareModelDef(int streamflags, const std::shared_ptr<CModelDef>& def)
{
	m->imodeldef = FindDefData<IModelDef>(*def, m);
	m->indexBase = nullptr;
	m->indexBound = false;
	ENSURE(m->imodeldef);
	if (!m->imodeldef)
		return;

	if (!m->imodeldef->m_Array.GetChunk() || !m->imodeldef->m_Indices.GetChunk())
		return;
	u8* base = m->imodeldef->m_Array.Bind();
	const GLsizei stride = GLsizei(m->imodeldef->m_Array.GetStride());
	if (streamflags & STREAM_POS)
		glVertexPointer(3, GL_FLOAT, stride, At(base, m->imodeldef->m_Position));
	if (streamflags & STREAM_NORMAL)
		glNormalPointer(GL_FLOAT, stride, At(base, m->imodeldef->m_Normal));
	if (streamflags & STREAM_UV0)
		glTexCoordPointer(2, GL_FLOAT, stride, At(base, m->imodeldef->m_UV));
	m->indexBase = m->imodeldef->m_Indices.Bind();
	m->indexBound = true;
}

void InstancingModelRenderer::RenderModel(int, CModel* model, void*)
{
	if (!m->imodeldef || !m->indexBound)
		return;
	const CModelDef& def = *model->GetModelDef();
	DrawModelTriangles(def.GetNumVertices(), def.GetNumTriangles(), m->indexBase);
}

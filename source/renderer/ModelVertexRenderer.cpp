#include "renderer/ModelVertexRenderer.h"

#include "renderer/VertexBuffer.h"

void CBaseModelVertexRenderer::EndPass(int)
{
	CVertexBuffer::Unbind();
}

/*
 * Serves chunk requests from a list of buffers and adds a buffer when none of them has room.
 * Allocate tries the buffers in list order, and Release needs no search because the chunk names
 * its owner. The byte counts are sums over the same list, which Shutdown empties.
 */
#include "renderer/VertexBufferManager.h"

#include "kt/CLogger.h"
#include "lib/debug.h"

CVertexBufferManager g_VBMan;

CVertexBufferManager::CVertexBufferManager() : m_UseBufferObjects(false)
{
}

CVertexBufferManager::~CVertexBufferManager()
{
	Shutdown();
}

CVertexBuffer::VBChunk* CVertexBufferManager::Allocate(size_t vertexSize, size_t numVertices, GLenum usage, GLenum target)
{
	ENSURE(usage == GL_STREAM_DRAW || usage == GL_STATIC_DRAW || usage == GL_DYNAMIC_DRAW);
	ENSURE(target == GL_ARRAY_BUFFER || target == GL_ELEMENT_ARRAY_BUFFER);

	for (CVertexBuffer* buffer : m_Buffers)
		if (CVertexBuffer::VBChunk* chunk = buffer->Allocate(vertexSize, numVertices, usage, target))
			return chunk;

	// The buffer takes the mode in force now. With 32-byte vertices it holds 524288 / 32 = 16384,
	// so a request for 20000 fails even on this fresh buffer.
	CVertexBuffer* buffer = new CVertexBuffer(vertexSize, usage, target, m_UseBufferObjects);
	m_Buffers.push_front(buffer);
	CVertexBuffer::VBChunk* chunk = buffer->Allocate(vertexSize, numVertices, usage, target);
	if (!chunk)
		LOGERROR(L"Failed to create VBOs (%lu*%lu)", (unsigned long)vertexSize, (unsigned long)numVertices);
	return chunk;
}

void CVertexBufferManager::Release(CVertexBuffer::VBChunk* chunk)
{
	ENSURE(chunk);
	if (chunk)
		chunk->m_Owner->Release(chunk);
}

size_t CVertexBufferManager::GetBytesReserved() const
{
	size_t total = 0;
	for (const CVertexBuffer* buffer : m_Buffers)
		total += buffer->GetBytesReserved();
	return total;
}

size_t CVertexBufferManager::GetBytesAllocated() const
{
	size_t total = 0;
	for (const CVertexBuffer* buffer : m_Buffers)
		total += buffer->GetBytesAllocated();
	return total;
}

void CVertexBufferManager::Shutdown()
{
	// Deleting a buffer that has a buffer object calls GL, so the context must still exist. The
	// cleared list makes a second call, such as the destructor's, do nothing.
	for (CVertexBuffer* buffer : m_Buffers)
		delete buffer;
	m_Buffers.clear();
}

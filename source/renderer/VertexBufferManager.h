#ifndef INCLUDED_VERTEXBUFFERMANAGER
#define INCLUDED_VERTEXBUFFERMANAGER

/*
The pool of vertex and index buffers (g_VBMan) from which every array of the
terrain, water, decals, models, particles and overlays takes a chunk.

A request is offered to every buffer of the pool, newest first; vertex size,
usage and target together select a family of buffers, the others refuse at
once. When none can serve it a new buffer joins the pool at the front. A
request larger than one buffer fails with the error "Failed to create VBOs
(%lu*%lu)" and a null chunk; the new, empty buffer stays in the pool.

The pool keeps its data in GL buffer objects or in system memory: the
renderer sets the mode from its VBO capability when it opens, before any
buffer exists; buffers made earlier keep the mode they were made with. Without
a renderer the pool works in system memory and needs no GL.

Buffers live until Shutdown, even when entirely free. Main thread only.
*/

#include <list>

#include "renderer/VertexBuffer.h"

class CVertexBufferManager
{
	NONCOPYABLE(CVertexBufferManager);
public:
	CVertexBufferManager();
	~CVertexBufferManager();

	// A chunk of exactly numVertices vertices of vertexSize bytes, or null.
	CVertexBuffer::VBChunk* Allocate(size_t vertexSize, size_t numVertices, GLenum usage, GLenum target);
	// Back to its owner's free list; a null chunk is a failed check.
	void Release(CVertexBuffer::VBChunk* chunk);

	size_t GetBytesReserved() const;
	size_t GetBytesAllocated() const;

	// Destroys every buffer (chunks still handed out dangle).
	void Shutdown();

	void SetUseBufferObjects(bool use) { m_UseBufferObjects = use; }
	bool GetUseBufferObjects() const { return m_UseBufferObjects; }

	const std::list<CVertexBuffer*>& GetBuffers() const { return m_Buffers; }

private:
	// Owned, newest first.
	std::list<CVertexBuffer*> m_Buffers;
	bool m_UseBufferObjects;
};

extern CVertexBufferManager g_VBMan;

#endif

#ifndef INCLUDED_VERTEXBUFFER
#define INCLUDED_VERTEXBUFFER

/*
CVertexBuffer: one large vertex or 16-bit index buffer cut into chunks, with a
first-fit free list.

A buffer serves one family of requests: one vertex size, one GL usage and one
target. Its size is 512 KiB, but an array buffer holds at most 65,536 vertices
so that every vertex stays reachable by a 16-bit index. The data lives in a GL
buffer object, or in system memory when buffer objects are not in use (the
mode of the pool, CVertexBufferManager); Bind returns the base address that
callers add their byte offsets to in either mode, so callers never need to
know which is in force.

Invariants (Validate): the free chunks lie inside the buffer, never overlap and
are never adjacent (release merges neighbours), and m_FreeVertices is the sum
of their counts. A chunk is either handed out or on the free list, never both.

Main thread only; failures of the GL calls themselves are not checked.
*/

#include <list>

#include "lib/ogl.h"
#include "lib/types.h"

class CVertexBuffer
{
	NONCOPYABLE(CVertexBuffer);
public:
	// One contiguous run of vertices inside one buffer.
	struct VBChunk
	{
		CVertexBuffer* m_Owner;
		// The first vertex within the whole buffer (byte offset m_Index x vertex size).
		size_t m_Index;
		size_t m_Count;
	};

	static const size_t BUFFER_SIZE = 512 * 1024;

	// A buffer object when useBufferObject, else system memory; one free chunk
	// covering it all.
	CVertexBuffer(size_t vertexSize, GLenum usage, GLenum target, bool useBufferObject);
	// Chunks still handed out are left dangling.
	~CVertexBuffer();

	// A chunk of exactly numVertices from the first free run that is large
	// enough; null when the family differs or no run is.
	VBChunk* Allocate(size_t vertexSize, size_t numVertices, GLenum usage, GLenum target);
	// Returns the chunk to the free list, merged with its free neighbours.
	void Release(VBChunk* chunk);

	// Copies the chunk's m_Count vertices from data into the buffer.
	void UpdateChunkVertices(VBChunk* chunk, const void* data);

	// Binds the buffer object (null base) or returns the system memory.
	u8* Bind();
	// The base address Bind returns, without binding anything.
	u8* GetBindAddress();
	// Unbinds both targets when buffer objects are in use (the pool's mode).
	static void Unbind();

	// Always BUFFER_SIZE, also for array buffers of small vertices.
	size_t GetBytesReserved() const;
	size_t GetBytesAllocated() const;

	bool CompatibleVertexType(size_t vertexSize, GLenum usage, GLenum target) const;
	void DumpStatus() const;

	// Whether the invariants above hold (tests and debug builds).
	bool Validate() const;

	size_t GetVertexSize() const { return m_VertexSize; }
	size_t GetMaxVertices() const { return m_MaxVertices; }
	size_t GetFreeVertices() const { return m_FreeVertices; }
	const std::list<VBChunk*>& GetFreeList() const { return m_FreeList; }
	bool HasBufferObject() const { return m_Handle != 0; }

private:
	size_t m_VertexSize;
	size_t m_MaxVertices;
	// Owned records.
	std::list<VBChunk*> m_FreeList;
	size_t m_FreeVertices;
	GLuint m_Handle;
	u8* m_SysMem;
	GLenum m_Usage;
	GLenum m_Target;
};

#endif

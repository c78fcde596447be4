/*
 * Cuts one fixed-size block of storage, either a GL buffer object or a system memory array, into
 * runs of vertices. Allocate takes a run off the free list and gives its record to the caller,
 * UpdateChunkVertices fills it, and Release puts the same record back, merged with its neighbours.
 * Each step keeps m_FreeVertices in line with the list, which Validate checks. Exactly one of
 * m_Handle and m_SysMem is meant to be set, and the upload and bind methods choose their path by
 * m_Handle.
 */
#include "renderer/VertexBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/debug.h"
#include "renderer/VertexBufferManager.h"

CVertexBuffer::CVertexBuffer(size_t vertexSize, GLenum usage, GLenum target, bool useBufferObject)
	: m_VertexSize(vertexSize), m_Handle(0), m_SysMem(nullptr), m_Usage(usage), m_Target(target)
{
	size_t size = BUFFER_SIZE;
	// Every vertex of an array buffer must be reachable by a 16-bit index.
	if (target == GL_ARRAY_BUFFER)
		size = std::min(size, size_t(65536) * vertexSize);
	// The division rounds down: 12-byte vertices give 524288 / 12 = 43690. With 4-byte vertices
	// the array buffer cap applies, 262144 / 4 = 65536, while 2-byte indices are not capped and
	// give 262144.
	m_MaxVertices = size / vertexSize;

	if (useBufferObject)
	{
		pglGenBuffersARB(1, &m_Handle);
		pglBindBufferARB(m_Target, m_Handle);
		// Null data reserves the storage without filling it, so a chunk's contents are undefined
		// until UpdateChunkVertices.
		pglBufferDataARB(m_Target, m_MaxVertices * m_VertexSize, nullptr, m_Usage);
		pglBindBufferARB(m_Target, 0);
	}
	else
		m_SysMem = new u8[m_MaxVertices * m_VertexSize];

	m_FreeList.push_front(new VBChunk{this, 0, m_MaxVertices});
	m_FreeVertices = m_MaxVertices;
}

CVertexBuffer::~CVertexBuffer()
{
	if (m_Handle)
		pglDeleteBuffersARB(1, &m_Handle);
	delete[] m_SysMem;
	for (VBChunk* chunk : m_FreeList)
		delete chunk;
}

bool CVertexBuffer::CompatibleVertexType(size_t vertexSize, GLenum usage, GLenum target) const
{
	return usage == m_Usage && target == m_Target && vertexSize == m_VertexSize;
}

CVertexBuffer::VBChunk* CVertexBuffer::Allocate(size_t vertexSize, size_t numVertices, GLenum usage, GLenum target)
{
	// The total only rules requests out early. Enough free vertices may still be split over runs
	// that are each too short, which the search below finds out.
	if (!CompatibleVertexType(vertexSize, usage, target) || m_FreeVertices < numVertices)
		return nullptr;

	std::list<VBChunk*>::iterator it = std::find_if(m_FreeList.begin(), m_FreeList.end(),
		[numVertices](const VBChunk* chunk) { return chunk->m_Count >= numVertices; });
	if (it == m_FreeList.end())
		return nullptr;

	VBChunk* chunk = *it;
	m_FreeList.erase(it);
	m_FreeVertices -= chunk->m_Count;

	if (chunk->m_Count > numVertices)
	{
		// The found record becomes the caller's chunk and the tail gets a new one. Taking 300 from
		// a run at 0 of 1000 returns 0 + 300 and leaves 300 + 700 free.
		m_FreeList.push_front(new VBChunk{this, chunk->m_Index + numVertices, chunk->m_Count - numVertices});
		m_FreeVertices += chunk->m_Count - numVertices;
		chunk->m_Count = numVertices;
	}
	return chunk;
}

void CVertexBuffer::Release(VBChunk* chunk)
{
	// Counted before merging, because the chunk then grows by runs that m_FreeVertices already
	// includes.
	m_FreeVertices += chunk->m_Count;

	// Each merge may make the grown chunk adjacent to another free run, so
	// the scan starts again until no neighbour is left.
	for (std::list<VBChunk*>::iterator it = m_FreeList.begin(); it != m_FreeList.end(); )
	{
		VBChunk* free = *it;
		if (free->m_Index + free->m_Count == chunk->m_Index || free->m_Index == chunk->m_Index + chunk->m_Count)
		{
			// Releasing 300 + 200 between free runs 0 + 300 and 500 + 500 gives first 0 + 500,
			// then 0 + 1000.
			chunk->m_Index = std::min(chunk->m_Index, free->m_Index);
			chunk->m_Count += free->m_Count;
			m_FreeList.erase(it);
			delete free;
			// The erase invalidated the iterator, so the scan cannot go on from it.
			it = m_FreeList.begin();
		}
		else
			++it;
	}
	m_FreeList.push_front(chunk);
}

void CVertexBuffer::UpdateChunkVertices(VBChunk* chunk, const void* data)
{
	const size_t offset = chunk->m_Index * m_VertexSize;
	const size_t bytes = chunk->m_Count * m_VertexSize;
	if (m_Handle)
	{
		pglBindBufferARB(m_Target, m_Handle);
		pglBufferSubDataARB(m_Target, offset, bytes, data);
		pglBindBufferARB(m_Target, 0);
	}
	else
	{
		ENSURE(m_SysMem);
		if (m_SysMem)
			memcpy(m_SysMem + offset, data, bytes);
	}
}

u8* CVertexBuffer::Bind()
{
	if (m_Handle)
	{
		pglBindBufferARB(m_Target, m_Handle);
		// With a buffer object bound, GL reads pointer arguments as byte offsets into it, hence
		// the null base.
		return nullptr;
	}
	return m_SysMem;
}

u8* CVertexBuffer::GetBindAddress()
{
	return m_Handle ? nullptr : m_SysMem;
}

void CVertexBuffer::Unbind()
{
	// Being static, it has no handle to look at and asks the pool. In system memory mode no GL
	// call is made.
	if (!g_VBMan.GetUseBufferObjects())
		return;
	pglBindBufferARB(GL_ARRAY_BUFFER, 0);
	pglBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, 0);
}

size_t CVertexBuffer::GetBytesReserved() const
{
	return BUFFER_SIZE;
}

size_t CVertexBuffer::GetBytesAllocated() const
{
	return (m_MaxVertices - m_FreeVertices) * m_VertexSize;
}

void CVertexBuffer::DumpStatus() const
{
	debug_printf(L"freeverts = %d\n", int(m_FreeVertices));
	size_t maxSize = 0;
	// A largest run far below the free total shows fragmentation.
	for (const VBChunk* chunk : m_FreeList)
	{
		debug_printf(L"free chunk %p: size=%d\n", static_cast<const void*>(chunk), int(chunk->m_Count));
		maxSize = std::max(maxSize, chunk->m_Count);
	}
	debug_printf(L"max size = %d\n", int(maxSize));
}

bool CVertexBuffer::Validate() const
{
	std::vector<std::pair<size_t, size_t>> runs;
	size_t total = 0;
	for (const VBChunk* chunk : m_FreeList)
	{
		if (chunk->m_Owner != this || chunk->m_Count == 0 || chunk->m_Index + chunk->m_Count > m_MaxVertices)
			return false;
		runs.emplace_back(chunk->m_Index, chunk->m_Count);
		total += chunk->m_Count;
	}
	// The list is in order of release, not position. Once sorted, comparing each run with the next
	// is enough to find an overlap.
	std::sort(runs.begin(), runs.end());
	for (size_t i = 1; i < runs.size(); ++i)
		// Touching runs would have been merged.
		if (runs[i - 1].first + runs[i - 1].second >= runs[i].first)
			return false;
	return total == m_FreeVertices;
}

/*
 * Computes where each attribute sits inside a vertex, allocates CPU memory for the vertices and
 * copies it into a chunk taken from g_VBMan. Layout creates the memory that iterators write
 * through, Upload takes the chunk when there is none yet, and Bind turns the chunk's index into an
 * address. Free drops both copies, and Layout and every real change of attributes or count go
 * through it, so iterators made before are then invalid.
 */
#include "renderer/VertexArray.h"

#include "graphics/Color.h"
#include "lib/debug.h"
#include "maths/Vector3D.h"
#include "maths/Vector4D.h"
#include "renderer/VertexBufferManager.h"

VertexArray::VertexArray(GLenum usage, GLenum target)
	: m_Usage(usage), m_Target(target), m_NumVertices(0), m_VB(nullptr), m_Stride(0), m_BackingStore(nullptr)
{
}

VertexArray::~VertexArray()
{
	Free();
}

void VertexArray::Free()
{
	delete[] m_BackingStore;
	m_BackingStore = nullptr;
	if (m_VB)
	{
		g_VBMan.Release(m_VB);
		m_VB = nullptr;
	}
}

void VertexArray::FreeBackingStore()
{
	// The chunk is untouched, but another Upload needs a new Layout first.
	delete[] m_BackingStore;
	m_BackingStore = nullptr;
}

void VertexArray::SetNumVertices(size_t n)
{
	if (n == m_NumVertices)
		return;
	Free();
	m_NumVertices = n;
}

void VertexArray::AddAttribute(Attribute* attr)
{
	ENSURE((attr->type == GL_FLOAT || attr->type == GL_UNSIGNED_SHORT || attr->type == GL_UNSIGNED_BYTE) && "Unsupported attribute type");
	ENSURE(attr->elems >= 1 && attr->elems <= 4);

	attr->vertexArray = this;
	// Only the pointer is stored; the attribute's offset means nothing until Layout.
	m_Attributes.push_back(attr);
	Free();
}

namespace
{
	size_t ComponentSize(GLenum type)
	{
		switch (type)
		{
		case GL_UNSIGNED_SHORT:
			return 2;
		case GL_FLOAT:
			return 4;
		case GL_UNSIGNED_BYTE:
			return 1;
		default:
			debug_warn(L"Bad Attribute::type");
			return 0;
		}
	}

	// Strides of a few sizes that keep vertices aligned to cache-friendly
	// boundaries: 4, 8, 16, then multiples of 32.
	size_t RoundStride(size_t stride)
	{
		if (stride == 0)
			return 0;
		if (stride <= 4)
			return 4;
		if (stride <= 8)
			return 8;
		if (stride <= 16)
			return 16;
		// Rounds up: 20 becomes 32 and 33 becomes 64.
		return (stride + 31) & ~size_t(31);
	}
}

void VertexArray::Layout()
{
	Free();
	m_Stride = 0;

	// Signed, so that the countdown can go below zero and stop. With three floats added first and
	// four bytes second, the bytes get offset 0, the floats offset 4, and the stride is 16.
	for (ssize_t idx = ssize_t(m_Attributes.size()) - 1; idx >= 0; --idx)
	{
		Attribute* attr = m_Attributes[idx];
		if (!attr->type || !attr->elems)
			continue;
		attr->offset = m_Stride;
		m_Stride += ComponentSize(attr->type) * attr->elems;
		if (m_Target == GL_ARRAY_BUFFER)
			m_Stride = (m_Stride + 3) & ~size_t(3);
	}
	if (m_Target == GL_ARRAY_BUFFER)
		m_Stride = RoundStride(m_Stride);

	// The new memory isn't initialised, so every vertex must be written before Upload.
	if (m_Stride)
		m_BackingStore = new u8[m_Stride * m_NumVertices];
}

void VertexArray::Upload()
{
	ENSURE(m_BackingStore);
	if (!m_BackingStore)
		return;
	if (!m_VB)
		m_VB = g_VBMan.Allocate(m_Stride, m_NumVertices, m_Usage, m_Target);
	if (!m_VB)
		return;
	// Copies the whole store, not only the vertices that changed.
	m_VB->m_Owner->UpdateChunkVertices(m_VB, m_BackingStore);
}

u8* VertexArray::Bind()
{
	if (!m_VB)
		return nullptr;
	// With buffer objects the base is null and the sum an offset into the
	// bound buffer, so it is formed as an integer.
	uintptr_t base = reinterpret_cast<uintptr_t>(m_VB->m_Owner->Bind());
	// For a stride of 16 and index 100 this adds 1600 bytes.
	return reinterpret_cast<u8*>(base + m_Stride * m_VB->m_Index);
}

template<typename T>
VertexArrayIterator<T> VertexArray::MakeIterator(const Attribute* attr) const
{
	ENSURE(attr->type && attr->elems);
	return VertexArrayIterator<T>(m_BackingStore + attr->offset, m_Stride);
}

// Each iterator type asks its attribute for the type and the number of
// components it reads; a mismatch is reported and the iterator made anyway.
#define VERTEXARRAY_ITERATOR(T, glType, minElems) \
	template<> VertexArrayIterator<T> VertexArray::Attribute::GetIterator<T>() const \
	{ \
		ENSURE(vertexArray); \
		ENSURE(type == glType); \
		ENSURE(elems >= minElems); \
		return vertexArray->MakeIterator<T>(this); \
	}

// The element count is a minimum, so a CVector3D iterator may also walk a four-float attribute and
// leaves the fourth alone.
VERTEXARRAY_ITERATOR(CVector3D, GL_FLOAT, 3)
VERTEXARRAY_ITERATOR(CVector4D, GL_FLOAT, 4)
VERTEXARRAY_ITERATOR(float[2], GL_FLOAT, 2)
VERTEXARRAY_ITERATOR(SColor3ub, GL_UNSIGNED_BYTE, 3)
VERTEXARRAY_ITERATOR(SColor4ub, GL_UNSIGNED_BYTE, 4)
VERTEXARRAY_ITERATOR(u16, GL_UNSIGNED_SHORT, 1)

#undef VERTEXARRAY_ITERATOR

VertexIndexArray::VertexIndexArray(GLenum usage)
	: VertexArray(usage, GL_ELEMENT_ARRAY_BUFFER)
{
	// Type and count must be set first, because AddAttribute checks them.
	m_Attr.type = GL_UNSIGNED_SHORT;
	m_Attr.elems = 1;
	AddAttribute(&m_Attr);
}

VertexArrayIterator<u16> VertexIndexArray::GetIterator() const
{
	return m_Attr.GetIterator<u16>();
}

#ifndef INCLUDED_VERTEXARRAY
#define INCLUDED_VERTEXARRAY

/*
VertexArray: interleaved vertex data filled on the CPU (the backing store) and
drawn from a chunk of the vertex buffer pool (g_VBMan).

For each rebuild: AddAttribute (once per attribute) -> SetNumVertices ->
Layout -> write every vertex through the attributes' iterators -> Upload ->
optionally FreeBackingStore. For each draw: Bind, add the attributes' offsets
to the returned address for the GL pointer calls, then CVertexBuffer::Unbind.

Layout places the last-added attribute at offset 0 and the first-added last;
array buffers round every attribute to 4 bytes and the stride to 4, 8, 16 or a
multiple of 32, index arrays keep the exact stride. Adding an attribute or
changing the vertex count empties the array; laying it out again releases the
chunk, so the next Upload takes a new one, while uploading again without such
a change rewrites the same chunk (arrays refreshed every frame).

An array larger than one pool buffer gets no chunk: Upload leaves it empty
and Bind returns null, and such an array is not drawn.

VertexIndexArray holds 16-bit indices; indices are relative to the first
vertex of the vertex array they index (Bind of that array already points at
it).

Attributes are owned by the user (usually members beside the array) and must
outlive it. Main thread only.
*/

#include <cstdint>
#include <sys/types.h>
#include <vector>

#include "lib/ogl.h"
#include "lib/types.h"
#include "renderer/VertexBuffer.h"

class CVector3D;
class CVector4D;
struct SColor3ub;
struct SColor4ub;

// base + bytes as an address: with buffer objects the base is null and the
// sum an offset into the bound buffer, so it is formed as an integer.
inline u8* OffsetAddress(u8* base, size_t bytes)
{
	return reinterpret_cast<u8*>(reinterpret_cast<uintptr_t>(base) + bytes);
}

// A typed pointer into interleaved data that steps by the stride.
template<typename T>
class VertexArrayIterator
{
public:
	typedef T Type;

	VertexArrayIterator() : m_Data(nullptr), m_Stride(0) {}
	VertexArrayIterator(u8* data, size_t stride) : m_Data(data), m_Stride(stride) {}

	T& operator*() const { return *reinterpret_cast<T*>(m_Data); }
	T* operator->() const { return reinterpret_cast<T*>(m_Data); }
	T& operator[](size_t idx) const { return *reinterpret_cast<T*>(m_Data + idx * m_Stride); }

	VertexArrayIterator& operator++() { m_Data += m_Stride; return *this; }
	VertexArrayIterator operator++(int) { VertexArrayIterator tmp = *this; m_Data += m_Stride; return tmp; }
	VertexArrayIterator& operator--() { m_Data -= m_Stride; return *this; }
	VertexArrayIterator operator--(int) { VertexArrayIterator tmp = *this; m_Data -= m_Stride; return tmp; }
	VertexArrayIterator& operator+=(ssize_t n) { m_Data += n * ssize_t(m_Stride); return *this; }
	VertexArrayIterator operator+(ssize_t n) const { return VertexArrayIterator(m_Data + n * ssize_t(m_Stride), m_Stride); }

private:
	u8* m_Data;
	size_t m_Stride;
};

class VertexArray
{
	NONCOPYABLE(VertexArray);
public:
	struct Attribute
	{
		// GL_FLOAT, GL_UNSIGNED_SHORT or GL_UNSIGNED_BYTE.
		GLenum type;
		// Components, 1 to 4.
		size_t elems;
		// Byte offset inside one vertex; written by Layout.
		size_t offset;
		// The array it was added to; null until then.
		VertexArray* vertexArray;

		Attribute() : type(0), elems(0), offset(0), vertexArray(nullptr) {}

		// An iterator over this attribute of every vertex of the backing
		// store. Each type checks that the attribute holds it: CVector3D,
		// CVector4D and float[2] need GL_FLOAT with at least 3, 4 and 2
		// elements, SColor3ub and SColor4ub GL_UNSIGNED_BYTE with 3 and 4, and
		// u16 GL_UNSIGNED_SHORT.
		template<typename T>
		VertexArrayIterator<T> GetIterator() const;
	};

	VertexArray(GLenum usage, GLenum target = GL_ARRAY_BUFFER);
	~VertexArray();

	size_t GetNumVertices() const { return m_NumVertices; }
	size_t GetStride() const { return m_Stride; }

	// Empties the array.
	void AddAttribute(Attribute* attr);
	// Empties the array when n differs from the current count.
	void SetNumVertices(size_t n);

	// Offsets, stride and a fresh backing store; releases the chunk.
	void Layout();
	// Writes the backing store into the chunk, taking one first if needed.
	void Upload();
	// The address of the first vertex (the buffer bound), or null without a chunk.
	u8* Bind();

	// Releases the backing store and the chunk.
	void Free();
	// Releases only the backing store; the uploaded chunk stays drawable.
	void FreeBackingStore();

	// The pool chunk, null before the first upload and after Free.
	CVertexBuffer::VBChunk* GetChunk() const { return m_VB; }
	u8* GetBackingStore() const { return m_BackingStore; }

private:
	friend struct Attribute;
	template<typename T>
	VertexArrayIterator<T> MakeIterator(const Attribute* attr) const;

	GLenum m_Usage;
	GLenum m_Target;
	size_t m_NumVertices;
	std::vector<Attribute*> m_Attributes;
	CVertexBuffer::VBChunk* m_VB;
	size_t m_Stride;
	u8* m_BackingStore;
};

template<> VertexArrayIterator<CVector3D> VertexArray::Attribute::GetIterator<CVector3D>() const;
template<> VertexArrayIterator<CVector4D> VertexArray::Attribute::GetIterator<CVector4D>() const;
template<> VertexArrayIterator<float[2]> VertexArray::Attribute::GetIterator<float[2]>() const;
template<> VertexArrayIterator<SColor3ub> VertexArray::Attribute::GetIterator<SColor3ub>() const;
template<> VertexArrayIterator<SColor4ub> VertexArray::Attribute::GetIterator<SColor4ub>() const;
template<> VertexArrayIterator<u16> VertexArray::Attribute::GetIterator<u16>() const;

class VertexIndexArray : public VertexArray
{
public:
	explicit VertexIndexArray(GLenum usage);

	VertexArrayIterator<u16> GetIterator() const;

private:
	Attribute m_Attr;
};

#endif

/*
 * Takes vertex arrays through their life: attributes are added, the vertex count is set, Layout
 * fixes offsets and stride, iterators fill the backing store, and Upload copies it into a chunk of
 * g_VBMan's pool for Bind to return. The manager is global, so the fixture empties it around each
 * test and turns buffer objects off, which lets the tests read uploaded vertices through plain
 * pointers. Reported errors pile up as well and are cleared once checked.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/Color.h"
#include "kt/CLogger.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "maths/Vector3D.h"
#include "renderer/VertexArray.h"
#include "renderer/VertexBufferManager.h"

namespace {

class VertexArrayTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// Emptied before the mode is switched, so that no buffer of the other mode is left in the
		// pool.
		g_VBMan.Shutdown();
		g_VBMan.SetUseBufferObjects(false);
		test_ClearDisplayedErrors();
	}
	void TearDown() override
	{
		g_VBMan.Shutdown();
		test_ClearDisplayedErrors();
	}
};

struct SAttr
{
	GLenum type;
	size_t elems;
};

struct SLayoutCase
{
	const char* name;
	GLenum target;
	std::vector<SAttr> attributes;	// in the order added
	std::vector<size_t> offsets;	// of each, in the same order
	size_t stride;
};

TEST_F(VertexArrayTest, LayoutTable)
{
	// Attributes are placed in reverse, the last added at 0. The decal vertex has its two floats
	// in bytes 0 to 7, the colour in 8 to 11 and the position in 12 to 23; those 24 bytes round up
	// to 32, the next power of two.
	const SLayoutCase cases[] = {
		{ "position and colour", GL_ARRAY_BUFFER, { { GL_FLOAT, 3 }, { GL_UNSIGNED_BYTE, 4 } }, { 4, 0 }, 16 },
		{ "decal vertex", GL_ARRAY_BUFFER, { { GL_FLOAT, 3 }, { GL_UNSIGNED_BYTE, 4 }, { GL_FLOAT, 2 } }, { 12, 8, 0 }, 32 },
		{ "three bytes round to 4", GL_ARRAY_BUFFER, { { GL_UNSIGNED_BYTE, 3 } }, { 0 }, 4 },
		{ "each attribute aligned to 4", GL_ARRAY_BUFFER, { { GL_UNSIGNED_BYTE, 1 }, { GL_UNSIGNED_SHORT, 1 } }, { 4, 0 }, 8 },
		{ "9 to 16 bytes give 16", GL_ARRAY_BUFFER, { { GL_FLOAT, 3 } }, { 0 }, 16 },
		{ "36 bytes give 64", GL_ARRAY_BUFFER, { { GL_FLOAT, 4 }, { GL_FLOAT, 4 }, { GL_FLOAT, 1 } }, { 20, 4, 0 }, 64 },
		{ "index array keeps 2", GL_ELEMENT_ARRAY_BUFFER, { { GL_UNSIGNED_SHORT, 1 } }, { 0 }, 2 },
		{ "index array unrounded", GL_ELEMENT_ARRAY_BUFFER, { { GL_UNSIGNED_BYTE, 1 }, { GL_UNSIGNED_SHORT, 1 } }, { 2, 0 }, 3 },
	};
	for (const SLayoutCase& c : cases)
	{
		VertexArray array(GL_STATIC_DRAW, c.target);
		// Sized once up front: the array is given the address of each attribute and Layout writes
		// the offset there, so the elements must not move.
		std::vector<VertexArray::Attribute> attrs(c.attributes.size());
		for (size_t i = 0; i < attrs.size(); ++i)
		{
			attrs[i].type = c.attributes[i].type;
			attrs[i].elems = c.attributes[i].elems;
			array.AddAttribute(&attrs[i]);
		}
		array.SetNumVertices(5);
		array.Layout();
		EXPECT_EQ(c.stride, array.GetStride()) << c.name;
		for (size_t i = 0; i < attrs.size(); ++i)
			EXPECT_EQ(c.offsets[i], attrs[i].offset) << c.name << ", attribute " << i;
		EXPECT_TRUE(array.GetBackingStore()) << c.name;
	}
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

// A position and colour array written through the iterators, uploaded and
// read back from the pool's memory.
TEST_F(VertexArrayTest, UploadAndReuse)
{
	VertexArray array(GL_DYNAMIC_DRAW);
	VertexArray::Attribute position, colour;
	position.type = GL_FLOAT;
	position.elems = 3;
	colour.type = GL_UNSIGNED_BYTE;
	colour.elems = 4;
	array.AddAttribute(&position);
	array.AddAttribute(&colour);
	array.SetNumVertices(3);
	array.Layout();

	// Iterators are taken after Layout, which sets the offsets and the backing store they write
	// into.
	VertexArrayIterator<CVector3D> pos = position.GetIterator<CVector3D>();
	VertexArrayIterator<SColor4ub> col = colour.GetIterator<SColor4ub>();
	for (int i = 0; i < 3; ++i)
	{
		*pos++ = CVector3D(float(i), 2.f * i, 3.f * i);
		*col++ = SColor4ub(u8(i), 10, 20, 255);
	}
	EXPECT_EQ(nullptr, array.Bind()) << "nothing to draw before the upload";
	array.Upload();
	ASSERT_TRUE(array.GetChunk());
	// Kept to tell later whether the chunk was reused or replaced.
	CVertexBuffer::VBChunk* chunk = array.GetChunk();

	u8* first = array.Bind();
	ASSERT_TRUE(first);
	// Vertex 2 begins two strides of 16 in, and its position sits after the 4 colour bytes, so it
	// is read at byte 36.
	const CVector3D& p2 = *reinterpret_cast<const CVector3D*>(first + 2 * 16 + position.offset);
	const SColor4ub& c2 = *reinterpret_cast<const SColor4ub*>(first + 2 * 16 + colour.offset);
	EXPECT_EQ(CVector3D(2.f, 4.f, 6.f), p2);
	EXPECT_EQ(SColor4ub(2, 10, 20, 255), c2);

	// The same count keeps the chunk; an upload rewrites it in place.
	array.SetNumVertices(3);
	EXPECT_EQ(chunk, array.GetChunk());
	position.GetIterator<CVector3D>()[2] = CVector3D(7.f, 8.f, 9.f);
	array.Upload();
	EXPECT_EQ(chunk, array.GetChunk());
	EXPECT_EQ(CVector3D(7.f, 8.f, 9.f), *reinterpret_cast<const CVector3D*>(array.Bind() + 2 * 16 + position.offset));

	// Without the backing store the chunk stays drawable but a new upload is refused.
	array.FreeBackingStore();
	EXPECT_EQ(first, array.Bind());
	array.Upload();
	EXPECT_TRUE(test_DisplayedErrorsContain(L"m_BackingStore"));
	test_ClearDisplayedErrors();

	// Another count releases the chunk.
	array.SetNumVertices(4);
	EXPECT_EQ(nullptr, array.GetChunk());
	// This array held the only chunk, so releasing it brings the pool's count down to 0 bytes.
	EXPECT_EQ(0u, g_VBMan.GetBytesAllocated());
}

TEST_F(VertexArrayTest, TooLargeForOneBufferIsNotDrawn)
{
	TestLogger logger;
	VertexArray array(GL_STATIC_DRAW);
	VertexArray::Attribute position;
	position.type = GL_FLOAT;
	position.elems = 3;
	array.AddAttribute(&position);
	// The 12-byte position takes a stride of 16, so this asks for 1048592 bytes in one piece, 16
	// more than two 512 KiB buffers hold together.
	array.SetNumVertices(65537);
	array.Layout();
	array.Upload();
	EXPECT_EQ(nullptr, array.GetChunk());
	EXPECT_EQ(nullptr, array.Bind());
	EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"Failed to create VBOs (16*65537)"));
}

TEST_F(VertexArrayTest, MisuseIsReported)
{
	struct SCase
	{
		const char* name;
		GLenum type;
		size_t elems;
		const wchar_t* report;
	};
	// The last two reports quote the condition that failed, so changing its text means changing
	// these rows.
	const SCase cases[] = {
		{ "unsupported type", GL_INT, 1, L"Unsupported attribute type" },
		{ "no elements", GL_FLOAT, 0, L"attr->elems >= 1 && attr->elems <= 4" },
		{ "five elements", GL_FLOAT, 5, L"attr->elems >= 1 && attr->elems <= 4" },
	};
	for (const SCase& c : cases)
	{
		VertexArray array(GL_STATIC_DRAW);
		VertexArray::Attribute attr;
		attr.type = c.type;
		attr.elems = c.elems;
		array.AddAttribute(&attr);
		EXPECT_TRUE(test_DisplayedErrorsContain(c.report)) << c.name;
		// Cleared so that the next case cannot pass on this one's report.
		test_ClearDisplayedErrors();
	}

	// An iterator of a type the attribute does not hold.
	VertexArray array(GL_STATIC_DRAW);
	VertexArray::Attribute colour;
	colour.type = GL_UNSIGNED_BYTE;
	colour.elems = 3;
	array.AddAttribute(&colour);
	array.SetNumVertices(1);
	array.Layout();
	// Three bytes fit a 3-element attribute; the SColor4ub below would reach for a fourth.
	colour.GetIterator<SColor3ub>();
	EXPECT_TRUE(test_DisplayedErrors().empty());
	colour.GetIterator<SColor4ub>();
	EXPECT_TRUE(test_DisplayedErrorsContain(L"elems >= 4"));
	test_ClearDisplayedErrors();
}

TEST_F(VertexArrayTest, IndexArray)
{
	// The class brings its own 16-bit attribute, so the count is all that is set before Layout.
	VertexIndexArray indices(GL_STATIC_DRAW);
	indices.SetNumVertices(3);
	indices.Layout();
	EXPECT_EQ(2u, indices.GetStride());
	VertexArrayIterator<u16> it = indices.GetIterator();
	*it++ = 2;
	*it++ = 0;
	*it++ = 1;
	indices.Upload();
	ASSERT_TRUE(indices.GetChunk());
	const u16* data = reinterpret_cast<const u16*>(indices.Bind());
	EXPECT_EQ(2, data[0]);
	EXPECT_EQ(1, data[2]);
}

}

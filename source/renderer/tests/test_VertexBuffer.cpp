/*
 * Runs each test on the vertex buffer pool twice, once in system memory and once with GL buffer
 * objects. Allocate hands out a chunk from a buffer kept for one vertex size, usage and target,
 * making a new buffer when none will do; Release returns the chunk to its owner's free list, where
 * neighbours merge. The pool is a global shared by the tests, so the fixture shuts it down before
 * choosing the mode and again afterwards.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "lib/tests/support/GLWindow.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "renderer/VertexBufferManager.h"

namespace {

// The pool in one mode for the test, emptied afterwards. The buffer-object
// mode needs the shared GL window.
class VertexPoolTest : public testing::TestWithParam<bool>
{
protected:
	void SetUp() override
	{
		if (GetParam())
		{
			REQUIRE_GL_WINDOW();
		}
		g_VBMan.Shutdown();
		g_VBMan.SetUseBufferObjects(GetParam());
		test_ClearDisplayedErrors();
	}

	void TearDown() override
	{
		g_VBMan.Shutdown();
		// Back to system memory, so that tests run later do not need a GL window.
		g_VBMan.SetUseBufferObjects(false);
	}

	static void ExpectValid()
	{
		for (const CVertexBuffer* buffer : g_VBMan.GetBuffers())
			EXPECT_TRUE(buffer->Validate()) << "free list of a buffer of " << buffer->GetVertexSize() << "-byte vertices";
	}

	TestLogger m_Logger;
};

TEST_P(VertexPoolTest, ExactCapacityFitsOneMoreFails)
{
	// 32 * 16384 is 524288 bytes, a full buffer, so nothing may be left on the free list.
	CVertexBuffer::VBChunk* whole = g_VBMan.Allocate(32, 16384, GL_STATIC_DRAW, GL_ARRAY_BUFFER);
	ASSERT_TRUE(whole);
	EXPECT_EQ(0u, whole->m_Index);
	EXPECT_EQ(16384u, whole->m_Count);
	EXPECT_EQ(GetParam(), whole->m_Owner->HasBufferObject());
	EXPECT_EQ(0u, whole->m_Owner->GetFreeVertices());
	EXPECT_TRUE(whole->m_Owner->GetFreeList().empty());
	ExpectValid();

	EXPECT_EQ(nullptr, g_VBMan.Allocate(32, 16385, GL_STATIC_DRAW, GL_ARRAY_BUFFER));
	EXPECT_NE(std::wstring::npos, m_Logger.GetOutput().find(L"Failed to create VBOs (32*16385)"));
	// The buffer made for the refused request stays, empty.
	ASSERT_EQ(2u, g_VBMan.GetBuffers().size());
	// The newest buffer is at the front: it has all 16384 vertices free, while the owner of whole
	// has none.
	EXPECT_EQ(16384u, g_VBMan.GetBuffers().front()->GetFreeVertices());
	EXPECT_EQ(2u * 524288u, g_VBMan.GetBytesReserved());
	EXPECT_EQ(524288u, g_VBMan.GetBytesAllocated());

	g_VBMan.Release(whole);
	EXPECT_EQ(0u, g_VBMan.GetBytesAllocated());
	ExpectValid();
}

TEST_P(VertexPoolTest, ReleasesInAnyOrderMergeIntoOneChunk)
{
	// Has to start sorted, as next_permutation stops after the highest order; from here it gives
	// all six.
	std::vector<int> order = { 0, 1, 2 };
	do
	{
		CVertexBuffer::VBChunk* chunks[3] = {
			g_VBMan.Allocate(16, 100, GL_DYNAMIC_DRAW, GL_ARRAY_BUFFER),
			g_VBMan.Allocate(16, 200, GL_DYNAMIC_DRAW, GL_ARRAY_BUFFER),
			g_VBMan.Allocate(16, 300, GL_DYNAMIC_DRAW, GL_ARRAY_BUFFER)
		};
		ASSERT_TRUE(chunks[0] && chunks[1] && chunks[2]);
		EXPECT_EQ(chunks[0]->m_Owner, chunks[2]->m_Owner) << "one family shares one buffer";
		EXPECT_EQ(100u, chunks[1]->m_Index);
		EXPECT_EQ(300u, chunks[2]->m_Index);
		ExpectValid();

		// Releasing the middle chunk last is the hardest case: vertices 100 to 299 must then join
		// a free piece on both sides.
		for (int i : order)
		{
			g_VBMan.Release(chunks[i]);
			ExpectValid();
		}
		const CVertexBuffer* buffer = g_VBMan.GetBuffers().front();
		ASSERT_EQ(1u, buffer->GetFreeList().size()) << "after releasing " << order[0] << order[1] << order[2];
		EXPECT_EQ(0u, buffer->GetFreeList().front()->m_Index);
		EXPECT_EQ(buffer->GetMaxVertices(), buffer->GetFreeList().front()->m_Count);
	} while (std::next_permutation(order.begin(), order.end()));
	// Six rounds used the one buffer, so releasing its last chunk does not delete it.
	EXPECT_EQ(1u, g_VBMan.GetBuffers().size());
}

TEST_P(VertexPoolTest, FamiliesAndSizes)
{
	// Small array vertices stay reachable by 16-bit indices.
	CVertexBuffer::VBChunk* small = g_VBMan.Allocate(4, 10, GL_STATIC_DRAW, GL_ARRAY_BUFFER);
	ASSERT_TRUE(small);
	// 512 KiB would hold 131072 of these 4-byte vertices, but the count stops at 65536; the full
	// size is reserved all the same.
	EXPECT_EQ(65536u, small->m_Owner->GetMaxVertices());
	EXPECT_EQ(524288u, small->m_Owner->GetBytesReserved());

	// Indices fill the whole 512 KiB.
	CVertexBuffer::VBChunk* indices = g_VBMan.Allocate(2, 10, GL_STATIC_DRAW, GL_ELEMENT_ARRAY_BUFFER);
	ASSERT_TRUE(indices);
	EXPECT_EQ(262144u, indices->m_Owner->GetMaxVertices());

	CVertexBuffer::VBChunk* otherUsage = g_VBMan.Allocate(4, 10, GL_DYNAMIC_DRAW, GL_ARRAY_BUFFER);
	ASSERT_TRUE(otherUsage);
	EXPECT_NE(small->m_Owner, otherUsage->m_Owner);
	EXPECT_EQ(3u, g_VBMan.GetBuffers().size());
	EXPECT_EQ(3u * 524288u, g_VBMan.GetBytesReserved());
	EXPECT_EQ(40u + 20u + 40u, g_VBMan.GetBytesAllocated());

	g_VBMan.Release(small);
	g_VBMan.Release(indices);
	g_VBMan.Release(otherUsage);
	ExpectValid();
}

TEST_P(VertexPoolTest, DataReachesTheBuffer)
{
	// Placed first to push second to vertex 4, byte 32, so that a wrong start offset would show.
	CVertexBuffer::VBChunk* first = g_VBMan.Allocate(8, 4, GL_STATIC_DRAW, GL_ARRAY_BUFFER);
	CVertexBuffer::VBChunk* second = g_VBMan.Allocate(8, 2, GL_STATIC_DRAW, GL_ARRAY_BUFFER);
	ASSERT_TRUE(first && second);
	const u8 data[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
	second->m_Owner->UpdateChunkVertices(second, data);

	u8 read[16] = {};
	u8* base = second->m_Owner->Bind();
	if (GetParam())
	{
		// In this mode the bound buffer is addressed by offsets, so base is null and the bytes are
		// read back through GL while it is still bound.
		EXPECT_EQ(nullptr, base);
		pglGetBufferSubDataARB(GL_ARRAY_BUFFER, second->m_Index * 8, sizeof(read), read);
	}
	else
	{
		ASSERT_TRUE(base);
		std::copy(base + second->m_Index * 8, base + second->m_Index * 8 + 16, read);
	}
	CVertexBuffer::Unbind();
	EXPECT_TRUE(std::equal(data, data + 16, read));
	if (GetParam())
	{
		EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
	}

	g_VBMan.Release(first);
	g_VBMan.Release(second);
}

INSTANTIATE_TEST_SUITE_P(Modes, VertexPoolTest, testing::Values(false, true),
	[](const testing::TestParamInfo<bool>& info) { return info.param ? "BufferObjects" : "SystemMemory"; });

}

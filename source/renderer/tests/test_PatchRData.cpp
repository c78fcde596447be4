/*
 * Checks how CPatchRData turns the painted tiles of a terrain patch into splats, blend splats and
 * skirts, and how it batches blend layers across patches. Each test makes a flat terrain, paints
 * its tiles and then asks for a patch's render data, which reflects the tiles as they were when it
 * was built. Later painting shows only after an Update with flags set. The vertex buffer manager
 * is global, so it is shut down before and after each test.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/Patch.h"
#include "graphics/Terrain.h"
#include "graphics/TerrainProperties.h"
#include "graphics/TerrainTextureEntry.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "renderer/PatchRData.h"
#include "renderer/VertexBufferManager.h"

namespace {

// A flat terrain of n x n patches in the pool's system memory, and texture
// entries (without images) to paint it with.
class PatchRDataTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// Shut down before the switch, so that no buffer made under the other setting is still in
		// use.
		g_VBMan.Shutdown();
		g_VBMan.SetUseBufferObjects(false);
		test_ClearDisplayedErrors();
	}
	void TearDown() override
	{
		// The terrain goes before the entries its tiles point to, and the buffer manager goes
		// last.
		m_Terrain.reset();
		m_Entries.clear();
		g_VBMan.Shutdown();
		EXPECT_TRUE(test_DisplayedErrors().empty());
		test_ClearDisplayedErrors();
	}

	void MakeTerrain(ssize_t patches)
	{
		m_Terrain = std::make_unique<CTerrain>();
		// A side has one more vertex than it has tiles: 3 patches of 16 tiles need 49.
		const ssize_t n = patches * PATCH_SIZE + 1;
		std::vector<u16> heights(n * n, 16384);
		ASSERT_TRUE(m_Terrain->Initialize(patches, heights.data()));
	}

	CTerrainTextureEntry* Entry(const char* name)
	{
		m_Entries.emplace_back(new CTerrainTextureEntry(std::make_shared<CTerrainProperties>(nullptr),
			Path(L"art/textures/terrain/types/") / CStr8(name).FromUTF8()));
		// The pointer survives later calls: a growing vector moves its unique_ptrs, not the
		// entries they own.
		return m_Entries.back().get();
	}

	void Paint(ssize_t x, ssize_t z, CTerrainTextureEntry* entry, int priority)
	{
		CMiniPatch* tile = m_Terrain->GetTile(x, z);
		tile->Tex = entry;
		tile->Priority = priority;
	}

	CPatchRData* Data(ssize_t px, ssize_t pz)
	{
		// The data is made on the first call and returned again afterwards, so tiles must be
		// painted before that call.
		CPatch* patch = m_Terrain->GetPatch(px, pz);
		if (!patch->GetRenderData())
			patch->SetRenderData(new CPatchRData(patch));
		return static_cast<CPatchRData*>(patch->GetRenderData());
	}

	std::unique_ptr<CTerrain> m_Terrain;
	std::vector<std::unique_ptr<CTerrainTextureEntry>> m_Entries;
};

TEST_F(PatchRDataTest, OneTexturePatchHasOneSplat)
{
	MakeTerrain(3);
	CTerrainTextureEntry* grass = Entry("grass");
	for (ssize_t z = 0; z < 48; ++z)
		for (ssize_t x = 0; x < 48; ++x)
			Paint(x, z, grass, 0);

	CPatchRData* middle = Data(1, 1);
	ASSERT_EQ(1u, middle->GetSplats().size());
	EXPECT_EQ(grass, middle->GetSplats()[0].m_Texture);
	EXPECT_EQ(0u, middle->GetSplats()[0].m_IndexStart);
	// 16 x 16 tiles at 6 indices each.
	EXPECT_EQ(1536u, middle->GetSplats()[0].m_IndexCount);
	EXPECT_TRUE(middle->GetBlendSplats().empty()) << "one texture blends with nothing";
	EXPECT_EQ(nullptr, middle->GetSides()) << "an interior patch has no skirts";

	// The skirts: one edge is a strip of 17 pairs, two are joined by two
	// extra vertices.
	ASSERT_TRUE(Data(1, 0)->GetSides());
	EXPECT_EQ(34u, Data(1, 0)->GetSides()->m_Count);
	ASSERT_TRUE(Data(0, 0)->GetSides());
	// Two strips of 34 and the 2 joining vertices.
	EXPECT_EQ(70u, Data(0, 0)->GetSides()->m_Count);
}

TEST_F(PatchRDataTest, SplatsFollowFirstAppearanceAndRebuildOnFlags)
{
	MakeTerrain(1);
	CTerrainTextureEntry* a = Entry("a");
	CTerrainTextureEntry* b = Entry("b");
	// Columns 0 to 3 are b, so b is met first although a was created first.
	for (ssize_t z = 0; z < 16; ++z)
		for (ssize_t x = 0; x < 16; ++x)
			Paint(x, z, x < 4 ? b : a, 0);
	CPatchRData* data = Data(0, 0);
	ASSERT_EQ(2u, data->GetSplats().size());
	EXPECT_EQ(b, data->GetSplats()[0].m_Texture);
	EXPECT_EQ(4u * 16 * 6, data->GetSplats()[0].m_IndexCount);
	EXPECT_EQ(12u * 16 * 6, data->GetSplats()[1].m_IndexCount);
	// b and a at equal priority: the greater tag ("b") blends over "a" along
	// the border, never the other way.
	ASSERT_EQ(1u, data->GetBlendSplats().size());
	EXPECT_EQ(b, data->GetBlendSplats()[0].m_Texture);
	// The tiles of a that touch b are column 4: 16 tiles, 96 indices.
	EXPECT_EQ(16u * 6, data->GetBlendSplats()[0].m_IndexCount) << "one column of tiles gets the blend";

	// A fifth column of b would raise its count from 384 to 480, which tells a rebuild from stale
	// indices.
	for (ssize_t z = 0; z < 16; ++z)
		Paint(15, z, b, 0);
	data->Update();
	EXPECT_EQ(2u, data->GetSplats().size()) << "no flags, no rebuild";
	EXPECT_EQ(4u * 16 * 6, data->GetSplats()[0].m_IndexCount);
	data->m_UpdateFlags = DIRTY_LIGHTING;
	data->Update();
	EXPECT_EQ(0, data->m_UpdateFlags);
	EXPECT_EQ(5u * 16 * 6, data->GetSplats()[0].m_IndexCount) << "any flag rebuilds the indices";
}

// Patch 0 blends A then B over a tile, patch 1 B then A: drawn as A, B, A so
// that neither patch's order breaks.
TEST_F(PatchRDataTest, BlendLayersBatchAcrossPatchesInOrder)
{
	MakeTerrain(2);
	CTerrainTextureEntry* ground = Entry("ground");
	CTerrainTextureEntry* a = Entry("a");
	CTerrainTextureEntry* b = Entry("b");
	for (ssize_t z = 0; z < 32; ++z)
		for (ssize_t x = 0; x < 32; ++x)
			Paint(x, z, ground, 0);
	// Within a patch the lower priority is blended first. The second pair lies at the same place
	// in patch 1 (16 + 5 and 16 + 6) with the priorities swapped.
	Paint(5, 5, a, 1);
	Paint(6, 5, b, 2);
	Paint(21, 5, a, 2);
	Paint(22, 5, b, 1);

	CPatchRData* first = Data(0, 0);
	CPatchRData* second = Data(1, 0);
	ASSERT_EQ(2u, first->GetBlendSplats().size());
	EXPECT_EQ(a, first->GetBlendSplats()[0].m_Texture);
	EXPECT_EQ(b, first->GetBlendSplats()[1].m_Texture);
	ASSERT_EQ(2u, second->GetBlendSplats().size());
	EXPECT_EQ(b, second->GetBlendSplats()[0].m_Texture);
	EXPECT_EQ(a, second->GetBlendSplats()[1].m_Texture);

	// Four layers fit in three batches because the two b layers share the middle one.
	const std::vector<CPatchRData::SBlendBatch> batches = CPatchRData::ComputeBlendBatches({ first, second });
	std::vector<CTerrainTextureEntry*> order;
	for (const CPatchRData::SBlendBatch& batch : batches)
		order.push_back(batch.m_Texture);
	EXPECT_EQ((std::vector<CTerrainTextureEntry*>{ a, b, a }), order);
	// The middle batch draws one layer of each patch from one vertex buffer.
	ASSERT_EQ(1u, batches[1].m_Batches.size());
	// Summed over the inner entries, so the result does not depend on how the indices are spread
	// among them.
	size_t draws = 0;
	for (const auto& ib : batches[1].m_Batches[0].second)
		draws += ib.second.counts.size();
	EXPECT_EQ(2u, draws);
}

}

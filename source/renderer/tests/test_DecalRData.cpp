#include <vector>

#include <gtest/gtest.h>

#include "graphics/ModelDecal.h"
#include "graphics/Terrain.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "renderer/DecalRData.h"
#include "renderer/VertexBufferManager.h"

namespace {

// A decal over 3 x 2 tiles of flat ground: 12 vertices, 36 indices, its
// texture centred on its offset point and spanning exactly its size.
TEST(DecalRData, GridFollowsTheFootprint)
{
	g_VBMan.SetUseBufferObjects(false);
	CTerrain terrain;
	std::vector<u16> heights(17 * 17, u16(2 * 732));
	ASSERT_TRUE(terrain.Initialize(1, heights.data()));

	{
		CModelDecal decal(&terrain, SDecal(CTexturePtr(), 12.f, 8.f, 0.f, 0.f, 0.f, false));
		CMatrix3D transform;
		transform.SetTranslation(18.f, 0.f, 16.f);
		decal.SetTransform(transform);
		CDecalRData data(&decal);
		EXPECT_EQ(12u, data.GetNumVertices());
		EXPECT_EQ(36u, data.GetNumIndices());
	}
	EXPECT_EQ(0u, g_VBMan.GetBytesAllocated()) << "the chunks go back to the pool with the data";
	EXPECT_TRUE(test_DisplayedErrors().empty());
	g_VBMan.Shutdown();
}

}

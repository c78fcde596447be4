/*
 * Exercises the minimap, selectable and overlay renderer components through the messages they
 * receive in a running game. A fixture owns one simulation plus player mocks, and each test adds
 * components built from small XML templates. Ownership and position messages drive the minimap
 * marker, whose state is read back through its getter and as a text dump. The two drawing tests
 * instead broadcast an interpolate message and then a render submit, and inspect what reached a
 * collector. Entities have to be placed with a jump before anything is drawn for them.
 */
#include "simulation2/tests/SimTestSetup.h"

#include <cmath>
#include <sstream>

#include "graphics/Overlay.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "maths/Frustum.h"
#include "simulation2/helpers/SceneCollector.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpMinimap.h"
#include "simulation2/components/ICmpOverlayRenderer.h"
#include "simulation2/components/ICmpPlayer.h"
#include "simulation2/components/ICmpPlayerManager.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpSelectable.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/serialization/DebugSerializer.h"
#include "simulation2/serialization/StdDeserializer.h"
#include "simulation2/serialization/StdSerializer.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"

namespace
{

// Empty bodies for the lifecycle methods the mocks share. The mocks hold no state, so they write
// and read nothing when serialized.
#define MOCK_BASICS \
	void Init(const CParamNode&) override {} \
	void Deinit() override {} \
	void Serialize(ISerializer&) override {} \
	void Deserialize(const CParamNode&, IDeserializer&) override {}

class MockPlayerManager : public ICmpPlayerManager
{
public:
	MOCK_BASICS
	void AddPlayer(int) override {}
	int GetNumPlayers() override { return 2; }
	// Player 1 maps to entity 101, so a test must register the player mock on that entity for the
	// colour lookup to find it.
	entity_id_t GetPlayerByID(int id) override { return 100 + id; }
};

class MockPlayer : public ICmpPlayer
{
public:
	MOCK_BASICS
	void SetName(const std::wstring&) override {}
	void SetCiv(const std::wstring&) override {}
	void SetColour(int, int, int) override {}
	// The halves and quarters are chosen to show truncation: 0.5 * 255 = 127.5 gives 127 and 0.25
	// * 255 = 63.75 gives 63, where rounding would give 128 and 64.
	CColor GetColour() override { return CColor(0.5f, 1.f, 0.25f, 1.f); }
	CFixedVector3D GetStartingCameraPos() override { return CFixedVector3D(); }
	CFixedVector3D GetStartingCameraRot() override { return CFixedVector3D(); }
	bool HasStartingCamera() override { return false; }
};

// Flat ground at height 1.
class MockTerrain : public ICmpTerrain
{
public:
	MOCK_BASICS
	bool IsLoaded() override { return true; }
	CFixedVector3D CalcNormal(const CFixed&, const CFixed&) override { return CFixedVector3D(CFixed(), CFixed::FromInt(1), CFixed()); }
	CFixed GetGroundLevel(const CFixed&, const CFixed&) override { return CFixed::FromInt(1); }
	float GetExactGroundLevel(float, float) override { return 1.f; }
	u16 GetTilesPerSide() override { return 16; }
	// One more than the tiles, since 16 tiles in a row have 17 edges.
	u16 GetVerticesPerSide() override { return 17; }
	CTerrain* GetCTerrain() override { return nullptr; }
	void ReloadTerrain() override {}
	void MakeDirty(i32, i32, i32, i32) override {}
};

// The using declaration keeps the base class's other Submit overloads visible, which the override
// would otherwise hide.
class SpriteCollector : public CDroppingSceneCollector
{
public:
	using CDroppingSceneCollector::Submit;
	// Stores a copy, so the recorded sprites stay readable whatever the component later does with
	// its own.
	void Submit(SOverlaySprite* sprite) override { m_Sprites.push_back(*sprite); }
	std::vector<SOverlaySprite> m_Sprites;
};

class PresentationTest : public testing::Test
{
protected:
	PresentationTest() : sim(false) {}

	// The wrapping element gives the parser a single root, so the fragment may be empty or hold
	// several siblings. A failed assertion returns from this helper only; the calling test carries
	// on.
	void Add(entity_id_t ent, ComponentTypeId cid, const char* xml)
	{
		CParamNode node;
		ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(node, (std::string("<x>") + xml + "</x>").c_str()));
		ASSERT_TRUE(sim.man.AddComponent(ent, cid, node.GetChild("x")));
	}

	std::string Dump(IComponent* component)
	{
		std::ostringstream out;
		CDebugSerializer serializer(sim.man.GetScriptInterface(), out);
		component->Serialize(serializer);
		return out.str();
	}

	// Started before the simulation, which reads its schemas as XML.
	ScopedXMLParser m_Parser;
	TestSim sim;
	MockPlayerManager m_PlayerManager;
	MockPlayer m_Player;
};

// Entity 2 has no colour in its template and takes its owner's; entity 3 has a fixed one. Both get
// the same messages, so any difference comes from the template.
TEST_F(PresentationTest, MinimapMarkersFollowOwnersAndPositions)
{
	sim.man.AddMockComponent(SYSTEM_ENTITY, IID_PlayerManager, m_PlayerManager);
	sim.man.AddMockComponent(101, IID_Player, m_Player);
	Add(2, CID_Minimap, "<Type>unit</Type>");
	Add(3, CID_Minimap, "<Type>wood</Type><Colour r='10' g='20' b='30'/>");
	CmpPtr<ICmpMinimap> owned(sim.context, 2), fixed(sim.context, 3);

	u8 r, g, b;
	CFixed x, z;
	ASSERT_TRUE(owned->GetRenderData(r, g, b, x, z)) << "active at (0, 0) until it moves";
	// Magenta is the colour of a marker that has neither a template colour nor an owner yet.
	EXPECT_EQ(std::vector<int>({ 255, 0, 255 }), std::vector<int>({ r, g, b }));
	EXPECT_EQ(CFixed(), x);

	for (entity_id_t ent : { 2u, 3u })
	{
		sim.man.PostMessage(ent, CMessageOwnershipChanged(ent, -1, 1));
		sim.man.PostMessage(ent, CMessagePositionChanged(ent, true, CFixed::FromInt(7), CFixed::FromInt(9), CFixed()));
	}
	ASSERT_TRUE(owned->GetRenderData(r, g, b, x, z));
	EXPECT_EQ(std::vector<int>({ 127, 255, 63 }), std::vector<int>({ r, g, b })) << "the player's colour, truncated";
	EXPECT_EQ(CFixed::FromInt(9), z);
	ASSERT_TRUE(fixed->GetRenderData(r, g, b, x, z));
	EXPECT_EQ(std::vector<int>({ 10, 20, 30 }), std::vector<int>({ r, g, b })) << "the template's colour stays";
	sim.man.PostMessage(2, CMessageOwnershipChanged(2, 1, -1));
	ASSERT_TRUE(owned->GetRenderData(r, g, b, x, z));
	EXPECT_EQ(127, r) << "no owner keeps the last colour";

	EXPECT_EQ("r: 127\ng: 255\nb: 63\nactive: true\nx: 7\nz: 9\n", Dump(owned.operator->()));
	EXPECT_EQ("active: true\nx: 7\nz: 9\n", Dump(fixed.operator->())) << "a template colour is not state";
	// Leaving the world drops x and z from the dump, so the round trip below carries only the
	// colour and the inactive flag.
	sim.man.PostMessage(2, CMessagePositionChanged(2, false, CFixed(), CFixed(), CFixed()));
	EXPECT_FALSE(owned->GetRenderData(r, g, b, x, z));
	EXPECT_EQ("r: 127\ng: 255\nb: 63\nactive: false\n", Dump(owned.operator->()));

	// Round trip through the binary state.
	std::stringstream state;
	{
		CStdSerializer serializer(sim.man.GetScriptInterface(), state);
		owned->Serialize(serializer);
	}
	TestSim other(false);
	CParamNode node;
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(node, "<x><Type>unit</Type></x>"));
	IComponent* loaded = nullptr;
	{
		CStdDeserializer deserializer(other.man.GetScriptInterface(), state);
		// The component is first built from the same template, then the saved state is read over
		// it.
		ASSERT_TRUE(other.man.AddComponent(2, CID_Minimap, node.GetChild("x")));
		loaded = other.man.QueryInterface(2, IID_Minimap);
		loaded->Deserialize(node.GetChild("x"), deserializer);
	}
	EXPECT_EQ(Dump(owned.operator->()), Dump(loaded));
}

TEST_F(PresentationTest, ASelectionOutlineShowsOnlyWithAColour)
{
	MockTerrain terrain;
	sim.man.AddMockComponent(SYSTEM_ENTITY, IID_Terrain, terrain);
	Add(2, CID_Selectable, "");
	Add(2, CID_Position, "<Anchor>upright</Anchor><Altitude>0</Altitude><Floating>false</Floating><TurnRate>6</TurnRate>");
	// Puts the entity in the world, which gives the outline its centre.
	CmpPtr<ICmpPosition>(sim.context, 2)->JumpTo(CFixed::FromInt(10), CFixed::FromInt(10));
	CmpPtr<ICmpSelectable> cmpSelectable(sim.context, 2);
	CFrustum frustum;

	CRecordingSceneCollector collector;
	sim.man.BroadcastMessage(CMessageInterpolate(0.f, 1.f));
	sim.man.BroadcastMessage(CMessageRenderSubmit(collector, frustum, false));
	EXPECT_TRUE(collector.m_Lines.empty()) << "no colour, no outline";

	cmpSelectable->SetSelectionHighlight(CColor(1.f, 0.5f, 0.f, 0.5f));
	sim.man.BroadcastMessage(CMessageInterpolate(0.f, 1.f));
	sim.man.BroadcastMessage(CMessageRenderSubmit(collector, frustum, false));
	ASSERT_EQ(1u, collector.m_Lines.size());
	// Refers to the component's own outline rather than a copy, which is how the capacity check
	// further down can see it being freed.
	const SOverlayLine& line = *collector.m_Lines[0];
	EXPECT_EQ(CColor(1.f, 0.5f, 0.f, 0.5f), line.m_Color);
	// Coordinates are x, y, z triples, so six floats are at least two points.
	ASSERT_GE(line.m_Coords.size(), 6u);
	// A circle of radius 2 around (10, 10) without a footprint.
	EXPECT_NEAR(2.f, std::hypot(line.m_Coords[0] - 10.f, line.m_Coords[2] - 10.f), 1e-3f);
	EXPECT_NEAR(1.25f, line.m_Coords[1], 1e-5f) << "a quarter above the ground";

	// Zero alpha alone counts as no colour. It takes effect at once, with no interpolate message
	// before the next submit.
	cmpSelectable->SetSelectionHighlight(CColor(1.f, 0.5f, 0.f, 0.f));
	EXPECT_EQ(0u, line.m_Coords.capacity()) << "hiding frees the outline";
	// Drops the line recorded earlier, which would otherwise make the check for emptiness fail.
	collector.m_Lines.clear();
	sim.man.BroadcastMessage(CMessageRenderSubmit(collector, frustum, false));
	EXPECT_TRUE(collector.m_Lines.empty());
}

TEST_F(PresentationTest, OverlaySpritesFollowTheirEntityWhileItIsInTheWorld)
{
	Add(2, CID_OverlayRenderer, "");
	Add(2, CID_Position, "<Anchor>upright</Anchor><Altitude>0</Altitude><Floating>false</Floating><TurnRate>6</TurnRate>");
	CmpPtr<ICmpOverlayRenderer> cmpOverlay(sim.context, 2);
	cmpOverlay->AddSprite(L"art/textures/ui/panel.png", CFixedVector2D(CFixed::FromInt(-1), CFixed::FromInt(0)),
		CFixedVector2D(CFixed::FromInt(1), CFixed::FromInt(2)), CFixedVector3D(CFixed(), CFixed::FromInt(3), CFixed()));
	CFrustum frustum;
	// Plays one frame with a fresh collector, so each result holds that frame's sprites only.
	// Interpolation goes first, so that the sprites are submitted at the current position.
	auto frame = [&] {
		SpriteCollector collector;
		sim.man.BroadcastMessage(CMessageInterpolate(0.f, 1.f));
		sim.man.BroadcastMessage(CMessageRenderSubmit(collector, frustum, false));
		return collector.m_Sprites;
	};
	EXPECT_TRUE(frame().empty()) << "not in the world yet";

	CmpPtr<ICmpPosition>(sim.context, 2)->JumpTo(CFixed::FromInt(5), CFixed::FromInt(6));
	const std::vector<SOverlaySprite> sprites = frame();
	ASSERT_EQ(1u, sprites.size());
	// No terrain is registered here, so the entity stands at height 0 and y is just the offset: 0
	// + 3.
	EXPECT_EQ(CVector3D(5, 3, 6), sprites[0].m_Position) << "the entity's position raised by the offset";
	EXPECT_EQ(-1.f, sprites[0].m_X0);
	EXPECT_EQ(2.f, sprites[0].m_Y1);
	EXPECT_FALSE(sprites[0].m_Texture) << "no graphics, no texture";

	// The entity is still in the world, so the empty frame comes from the reset and not from its
	// position.
	cmpOverlay->Reset();
	EXPECT_TRUE(frame().empty());
}

}	// namespace

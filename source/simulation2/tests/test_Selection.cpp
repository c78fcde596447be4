/*
 * Checks which entities EntitySelection's three pick functions return for a rectangle, a point or
 * a name shared by similar entities. The fixture builds a real CSimulation2 but puts mock
 * components into its component manager, so each test sets owner, position, group and visibility
 * directly. The picks also take a fake camera whose projection is plain arithmetic, which lets
 * expected pixels be worked out by hand. Tests add their entities first, then change the
 * visibility or name maps between picks, and the next pick sees the change. The last test builds a
 * simulation without those mocks, to see the picks fail softly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "kt/CLogger.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "maths/Bound.h"
#include "graphics/Camera.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpIdentity.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/components/ICmpSelectable.h"
#include "simulation2/components/ICmpTemplateManager.h"
#include "simulation2/components/ICmpVisual.h"
#include "simulation2/helpers/Selection.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"

namespace
{
	// GoogleTest calls SetUp before the first test and TearDown after the last, so the script
	// engine is running whenever a test constructs a simulation.
	class SelectionScriptEnvironment : public testing::Environment
	{
	public:
		void SetUp() override { ScriptInterface::StartUp(); }
		void TearDown() override { ScriptInterface::ShutDown(); }
	};
	// The variable exists so that registration runs during static initialisation, before the tests
	// start. GoogleTest takes ownership of the environment and deletes it, so nothing here may.
	testing::Environment* const g_Env = testing::AddGlobalTestEnvironment(new SelectionScriptEnvironment);

// Lifecycle overrides shared by the mocks below, which have nothing to initialise or save. The
// macro is undefined after the last mock so that it does not leak into the rest of the file.
#define MOCK_COMPONENT_BASICS \
	void Init(const CParamNode&) override {} \
	void Deinit() override {} \
	void Serialize(ISerializer&) override {} \
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	// Carries no state: having this interface at all is what the tests vary. Entity 11 in the
	// rectangle test has an owner and a visual but not this, and must not be picked.
	class MockSelectable : public ICmpSelectable
	{
	public:
		MOCK_COMPONENT_BASICS
		void SetSelectionHighlight(const CColor&) override {}
	};

	class MockOwnership : public ICmpOwnership
	{
	public:
		explicit MockOwnership(int owner) : m_Owner(owner) {}
		MOCK_COMPONENT_BASICS
		int GetOwner() override { return m_Owner; }
		int m_Owner;
		// Ignored, so an entity keeps the owner it was constructed with for the whole test.
		void SetOwner(int) override {}
	};

	// A unit box of half size 0.5 around its position (y up).
	class MockVisual : public ICmpVisual
	{
	public:
		explicit MockVisual(const CVector3D& pos, float half = 0.5f) : m_Pos(pos), m_Half(half) {}
		MOCK_COMPONENT_BASICS
		CVector3D GetPosition() override { return m_Pos; }
		// The position is the centre of the box, not its base. Position (5.4, 10, 5) with half
		// size 1 gives a box from (4.4, 9, 4) to (6.4, 11, 6).
		CBound GetBounds() override
		{
			return CBound(m_Pos - CVector3D(m_Half, m_Half, m_Half), m_Pos + CVector3D(m_Half, m_Half, m_Half));
		}
		CVector3D m_Pos;
		float m_Half;
		void SelectAnimation(const std::string&, bool, float, const std::wstring&) override {}
		void SelectMovementAnimation(float) override {}
		void SetAnimationSyncRepeat(float) override {}
		void SetAnimationSyncOffset(float) override {}
		void SetShadingColour(const CFixed&, const CFixed&, const CFixed&, const CFixed&) override {}
		void SetVariable(const std::string&, float) override {}
		std::wstring GetActorShortName() override { return std::wstring(); }
		std::wstring GetProjectileActor() override { return std::wstring(); }
		CVector3D GetProjectileLaunchPoint() override { return CVector3D(); }
		void Hotload(const Path&) override {}
	};

	class MockIdentity : public ICmpIdentity
	{
	public:
		explicit MockIdentity(const std::string& group) : m_Group(group) {}
		MOCK_COMPONENT_BASICS
		std::string GetSelectionGroupName() override { return m_Group; }
		std::string m_Group;
	};

	class MockRangeManager : public ICmpRangeManager
	{
	public:
		MOCK_COMPONENT_BASICS
		ELosVisibility GetLosVisibility(entity_id_t ent, int) override
		{
			// An entity without an entry counts as visible, so tests list only the exceptions.
			// Using find rather than operator[] keeps a lookup from inserting a default visibility
			// for an unlisted entity. The player argument is ignored: an entry applies to every
			// player.
			std::map<entity_id_t, ELosVisibility>::const_iterator it = m_Vis.find(ent);
			return it == m_Vis.end() ? VIS_VISIBLE : it->second;
		}
		std::map<entity_id_t, ELosVisibility> m_Vis;
		std::vector<entity_id_t> ExecuteQuery(entity_id_t, const CFixed&, const CFixed&, const std::vector<int>&, int) override { return std::vector<entity_id_t>(); }
		u32 CreateActiveQuery(entity_id_t, const CFixed&, const CFixed&, const std::vector<int>&, int) override { return 0; }
		void DestroyActiveQuery(u32) override {}
		void EnableActiveQuery(u32) override {}
		void DisableActiveQuery(u32) override {}
		std::vector<entity_id_t> ResetActiveQuery(u32) override { return std::vector<entity_id_t>(); }
		std::vector<entity_id_t> GetEntitiesByPlayer(int) override { return std::vector<entity_id_t>(); }
		void SetDebugOverlay(bool) override {}
		void SetBounds(CFixed, CFixed, CFixed, CFixed, ssize_t) override {}
		CLosQuerier GetLosQuerier(int) override { return CLosQuerier(0, nullptr, 0); }
		void SetLosRevealAll(int, bool) override {}
		bool GetLosRevealAll(int) override { return false; }
		void SetLosCircular(bool) override {}
		bool GetLosCircular() override { return false; }
		i32 GetPercentMapExplored(int) override { return 0; }
		std::vector<u16> GetLosCounts(int) override { return std::vector<u16>(); }
	};

	class MockTemplateManager : public ICmpTemplateManager
	{
	public:
		MOCK_COMPONENT_BASICS
		const CParamNode* LoadTemplate(entity_id_t, const std::string&, int) override { return nullptr; }
		const CParamNode* LoadLatestTemplate(entity_id_t) override { return nullptr; }
		// An entity with no entry gets an empty name, which the lookup also inserts into the map.
		std::string GetCurrentTemplateName(entity_id_t ent) override { return m_Names[ent]; }
		const CParamNode* GetTemplate(const std::string&) override { return nullptr; }
		const CParamNode* GetTemplateWithoutValidation(const std::string&) override { return nullptr; }
		std::vector<entity_id_t> GetEntitiesUsingTemplate(const std::string&) override { return std::vector<entity_id_t>(); }
		std::vector<std::string> FindAllTemplates(bool) override { return std::vector<std::string>(); }
		void DisableValidation() override {}
		std::map<entity_id_t, std::string> m_Names;
	};

#undef MOCK_COMPONENT_BASICS

	// Looks straight down: pixel (10x, 10z) shows world (x, z); the view
	// covers x and z in [0, 50].
	class FakeCamera : public CCamera
	{
	public:
		FakeCamera()
		{
			// Four side planes, each given by a normal pointing into the view and a point on the
			// plane. For x = 60 the second plane gives -(60 - 50) = -10, which is behind it, so
			// the point is outside. There is no near or far plane, so height never puts an entity
			// out of view.
			const CVector3D normals[4] = { CVector3D(1, 0, 0), CVector3D(-1, 0, 0), CVector3D(0, 0, 1), CVector3D(0, 0, -1) };
			const CVector3D points[4] = { CVector3D(0, 0, 0), CVector3D(50, 0, 0), CVector3D(0, 0, 0), CVector3D(0, 0, 50) };
			for (int i = 0; i < 4; ++i)
			{
				CPlane plane;
				plane.Set(normals[i], points[i]);
				m_Frustum.AddPlane(plane);
			}
		}

		void BuildCameraRay(int px, int py, CVector3D& origin, CVector3D& dir) const override
		{
			// Dividing by 10.f keeps fractions: pixel 55 becomes 5.5, not 5. The ray starts at
			// height 100, above every box the tests place.
			origin = CVector3D(px / 10.f, 100, py / 10.f);
			dir = CVector3D(0, -1, 0);
		}

		void GetScreenCoordinates(const CVector3D& world, float& x, float& y) const override
		{
			// Inverse of BuildCameraRay, with height dropped. Nothing is clamped, so a point
			// outside the view still gets coordinates, and only the frustum can reject it.
			x = world.X * 10;
			y = world.Z * 10;
		}

		const CFrustum& GetFrustum() const override { return m_Frustum; }

	private:
		CFrustum m_Frustum;
	};
}

class SelectionTest : public testing::Test
{
protected:
	SelectionTest() : m_Sim(nullptr, nullptr), m_CM(m_Sim.GetSimContext().GetComponentManager())
	{
		// Both managers belong to the system entity rather than to a unit, and have to be in place
		// before a test picks anything.
		m_CM.AddMockComponent(SYSTEM_ENTITY, IID_RangeManager, m_Range);
		m_CM.AddMockComponent(SYSTEM_ENTITY, IID_TemplateManager, m_Templates);
	}

	// A selectable entity; a null visual position means no visual interface.
	void Add(entity_id_t ent, int owner, const CVector3D* pos, const std::string& group = "", float half = 0.5f)
	{
		// The manager is handed a reference, so m_Owned must keep each mock alive while the test
		// runs. Growth of the vector moves only the pointers, so references already handed out
		// stay valid.
		m_Owned.emplace_back(new MockSelectable());
		m_CM.AddMockComponent(ent, IID_Selectable, *m_Owned.back());
		m_Owned.emplace_back(new MockOwnership(owner));
		m_CM.AddMockComponent(ent, IID_Ownership, *m_Owned.back());
		if (pos)
		{
			m_Owned.emplace_back(new MockVisual(*pos, half));
			m_CM.AddMockComponent(ent, IID_Visual, *m_Owned.back());
		}
		m_Owned.emplace_back(new MockIdentity(group));
		m_CM.AddMockComponent(ent, IID_Identity, *m_Owned.back());
	}

	// For picks whose order is not being tested. Takes a copy, so a returned temporary can be
	// passed straight in.
	static std::vector<u32> Sorted(std::vector<u32> v)
	{
		std::sort(v.begin(), v.end());
		return v;
	}

	// Declared before m_Sim so that it is already there while the simulation is constructed.
	TestLogger m_Logger;
	CSimulation2 m_Sim;
	// Refers into m_Sim, so it must stay declared after it: members are initialised in declaration
	// order.
	CComponentManager& m_CM;
	MockRangeManager m_Range;
	MockTemplateManager m_Templates;
	std::vector<std::unique_ptr<IComponent>> m_Owned;
	FakeCamera m_Camera;
};

TEST_F(SelectionTest, RectangleSelectsTheVisibleOwnedEntitiesInside)
{
	const CVector3D inside1(5, 0, 5), inside2(9.95f, 3, 1), edge(10, 0, 10), outside(12, 0, 5), offscreen(60, 0, 5);
	Add(2, 1, &inside1);
	Add(3, 1, &inside2);
	Add(4, 1, &edge);	// on the rectangle's edge: included
	Add(5, 1, &outside);
	Add(6, 2, &inside1);	// another owner
	Add(7, 1, nullptr);	// no visual
	Add(8, 1, &inside1);	// hidden
	Add(9, 1, &inside2);	// fogged: still selectable
	Add(10, 1, &offscreen);	// outside the frustum, though it projects to (600, 50)
	m_Range.m_Vis[8] = ICmpRangeManager::VIS_HIDDEN;
	m_Range.m_Vis[9] = ICmpRangeManager::VIS_FOGGED;
	// Not selectable at all.
	MockOwnership extraOwner(1);
	MockVisual extraVisual(inside1);
	m_CM.AddMockComponent(11, IID_Ownership, extraOwner);
	m_CM.AddMockComponent(11, IID_Visual, extraVisual);

	// Entity 4 projects to exactly (100, 100) and counts as inside; entity 5 projects to (120, 50)
	// and does not. Fogged entity 9 stays while hidden entity 8 goes.
	const std::vector<u32> expected = { 2, 3, 4, 9 };
	EXPECT_EQ(expected, Sorted(EntitySelection::PickEntitiesInRect(m_Sim, m_Camera, 0, 0, 100, 100, 1)));
	// Corners in the other order: the same.
	EXPECT_EQ(expected, Sorted(EntitySelection::PickEntitiesInRect(m_Sim, m_Camera, 100, 100, 0, 0, 1)));
	// Only x is reversed here, so each axis has to be put in order separately; swapping whole
	// corners would not be enough.
	EXPECT_EQ(expected, Sorted(EntitySelection::PickEntitiesInRect(m_Sim, m_Camera, 100, 0, 0, 100, 1)));
	// Pixel positions are truncated: 9.95 * 10 = 99.5 lies in a rectangle ending at 99.
	EXPECT_EQ((std::vector<u32>{ 2, 3, 9 }), Sorted(EntitySelection::PickEntitiesInRect(m_Sim, m_Camera, 0, 0, 99, 99, 1)));
	// Entity 6 stands exactly where entity 2 does, so only the owner separates this result from
	// the ones above.
	EXPECT_EQ((std::vector<u32>{ 6 }), EntitySelection::PickEntitiesInRect(m_Sim, m_Camera, 0, 0, 100, 100, 2));
	// A rectangle wider than the view: the frustum still limits it.
	EXPECT_EQ((std::vector<u32>{ 2, 3, 4, 5, 9 }), Sorted(EntitySelection::PickEntitiesInRect(m_Sim, m_Camera, 0, 0, 1000, 100, 1)));
}

TEST_F(SelectionTest, PointPicksNearestToTheRayFirst)
{
	// Every box here lies under the pixel (50, 50) = world (5, 5): entity 5's
	// centre is on the ray, entity 3's next nearest, entity 2 is nearest the
	// camera but comes last.
	const CVector3D high(5.4f, 10, 5), low(5.1f, 0, 5), beside(8, 0, 8), hidden(5, 5, 5);
	// Half size 1 makes boxes 2, 3 and 5 all contain x = 5, z = 5. Their centres lie 0.4, 0.1 and
	// 0 from the vertical ray. Entity 4 keeps the default size, covers 7.5 to 8.5 on both axes,
	// and is missed.
	Add(2, 1, &high, "", 1.0f);
	Add(3, 1, &low, "", 1.0f);
	Add(4, 1, &beside);
	Add(5, 2, &hidden, "", 1.0f);	// another player's: picked too, unless hidden
	Add(6, 1, nullptr);
	// Compared unsorted because the order is the point of the test.
	EXPECT_EQ((std::vector<u32>{ 5, 3, 2 }), EntitySelection::PickEntitiesAtPoint(m_Sim, m_Camera, 50, 50, 1));
	m_Range.m_Vis[5] = ICmpRangeManager::VIS_HIDDEN;
	EXPECT_EQ((std::vector<u32>{ 3, 2 }), EntitySelection::PickEntitiesAtPoint(m_Sim, m_Camera, 50, 50, 1));
	// Pixel (300, 300) is world (30, 30), where no box stands.
	EXPECT_TRUE(EntitySelection::PickEntitiesAtPoint(m_Sim, m_Camera, 300, 300, 1).empty());
}

TEST_F(SelectionTest, SimilarEntities)
{
	const CVector3D on(5, 0, 5), off(70, 0, 5);
	// Entity 3 is outside the frustum and entity 6 has no visual, so both should appear only when
	// the first flag admits entities off screen. Entity 4 shares the template name but not the
	// group, which tells the two kinds of matching apart.
	Add(2, 1, &on, "infantry");
	Add(3, 1, &off, "infantry");
	Add(4, 1, &on, "cavalry");
	Add(5, 2, &on, "infantry");
	Add(6, 1, nullptr, "infantry");
	m_Templates.m_Names[2] = "units/spearman";
	m_Templates.m_Names[3] = "units/spearman";
	m_Templates.m_Names[4] = "units/spearman";
	m_Templates.m_Names[6] = "units/spearman";

	// By group name, not by template name.
	EXPECT_EQ((std::vector<u32>{ 2 }), Sorted(EntitySelection::PickSimilarEntities(m_Sim, m_Camera, "infantry", 1, false, false)));
	EXPECT_EQ((std::vector<u32>{ 2, 3, 6 }), Sorted(EntitySelection::PickSimilarEntities(m_Sim, m_Camera, "infantry", 1, true, false)));
	EXPECT_TRUE(EntitySelection::PickSimilarEntities(m_Sim, m_Camera, "units/spearman", 1, true, false).empty());
	// By template name.
	EXPECT_EQ((std::vector<u32>{ 2, 4 }), Sorted(EntitySelection::PickSimilarEntities(m_Sim, m_Camera, "units/spearman", 1, false, true)));
	EXPECT_EQ((std::vector<u32>{ 2, 3, 4, 6 }), Sorted(EntitySelection::PickSimilarEntities(m_Sim, m_Camera, "units/spearman", 1, true, true)));
	m_Range.m_Vis[3] = ICmpRangeManager::VIS_HIDDEN;
	// Admitting entities off screen does not admit hidden ones: entity 3 drops out, while entity
	// 6, without a visual, remains.
	EXPECT_EQ((std::vector<u32>{ 2, 4, 6 }), Sorted(EntitySelection::PickSimilarEntities(m_Sim, m_Camera, "units/spearman", 1, true, true)));
}

TEST(SelectionWithoutRangeManager, ReportsAndSelectsNothing)
{
	TestLogger logger;
	CSimulation2 sim(nullptr, nullptr);
	FakeCamera camera;
	// Cleared after the simulation is built, so that the count below covers the two picks alone.
	test_ClearDisplayedErrors();
	EXPECT_TRUE(EntitySelection::PickEntitiesInRect(sim, camera, 0, 0, 10, 10, 1).empty());
	EXPECT_TRUE(EntitySelection::PickEntitiesAtPoint(sim, camera, 0, 0, 1).empty());
	// One error per pick. This must be an ASSERT, since the next line indexes the list and would
	// read past its end if it were empty.
	ASSERT_EQ(2u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"!cmpRangeManager.null()"));
}

// The minimap: its arithmetic, its messages and the images it makes for a
// running game.

#include <gtest/gtest.h>

#include "gui/CGUI.h"
#include "gui/MiniMap.h"
#include "main/tests/support/GuiSessionSetup.h"
#include "maths/Matrix3D.h"
#include "maths/Vector3D.h"

namespace
{

// The base colour is multiplied by a factor from 170 to 255 and divided by 255, channel by
// channel. At height 0, 0x10 gives 16 * 170 / 255 = 10.67, cut to 0x0A. Height 0x0300 lifts the
// factor by one to 171, which adds one to each channel of white.
TEST(MiniMapValues, TerrainPixelsAreWaterBlueOrTheBaseColourDarkenedByHeight)
{
	const struct
	{
		const char* name;
		bool underWater;
		u32 base;
		u16 height;
		u32 pixel;
	} cases[] = {
		{ "water whatever the texture", true, 0xFF123456, 40000, 0xFF304080 },
		{ "the lowest ground has 170/255", false, 0xFFFFFFFF, 0, 0xFFAAAAAA },
		{ "the highest ground has 1", false, 0xFFFFFFFF, 65535, 0xFFFFFFFF },
		{ "each channel is truncated", false, 0xFF102030, 0, 0xFF0A1520 },
		{ "the factor steps in whole units", false, 0xFFFFFFFF, 0x0300, 0xFFAAAAAA + 0x010101 },
		{ "alpha is always opaque", false, 0x00FFFFFF, 65535, 0xFFFFFFFF },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.pixel, MiniMap::TerrainPixel(c.underWater, c.base, c.height)) << c.name;
}

TEST(MiniMapValues, TextureSizesAndTheTurnedTerrainQuad)
{
	// The smallest power of two that holds the size: 129 needs 256, while 64 is one already and
	// stays.
	for (const auto& c : { std::make_pair(129u, 256u), std::make_pair(65u, 128u), std::make_pair(64u, 64u),
			 std::make_pair(2u, 2u) })
		EXPECT_EQ(c.second, MiniMap::TextureSize(c.first)) << c.first;

	// A 129-vertex map uses the texture up to 0.5 before it is turned.
	float tex[8];
	// Eight floats are four u, v pairs, going round the square from the origin.
	MiniMap::QuadTexCoords(128.f / 256.f, 0.f, 1.f, tex);
	const float upright[8] = { 0, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f };
	for (int i = 0; i < 8; ++i)
		EXPECT_NEAR(upright[i], tex[i], 1e-6) << i;

	// Square line of sight scales the square about its centre.
	MiniMap::QuadTexCoords(1.f, 0.f, 1.414f, tex);
	// Half of 1.414 is 0.707, so the corners lie outside the texture, at -0.207 and 1.207.
	EXPECT_NEAR(0.5f - 0.707f, tex[0], 1e-5);
	EXPECT_NEAR(0.5f + 0.707f, tex[4], 1e-5);

	// A quarter turn moves the first corner's coordinates to the second's.
	MiniMap::QuadTexCoords(1.f, 3.14159265f / 2, 1.f, tex);
	EXPECT_NEAR(1.f, tex[0], 1e-5);
	EXPECT_NEAR(0.f, tex[1], 1e-5);
}

// A unit's point shows where a click picks its world point, for any heading
// and either line of sight (the two extents differ by one vertex's width,
// 4 of 260 world units here).
TEST(MiniMapValues, EntityPointsShowOverTheirPlaceOnTheMap)
{
	// Screen Y grows downwards, so the bottom edge is at 594.
	const float left = 6, top = 394, size = 200, bottom = top + size;
	const u32 mapSize = 65;
	const float world = (mapSize - 1) * 4.f;
	for (const bool circular : { true, false })
		for (const float angle : { 0.f, 0.7854f, -2.f })
		{
			const float mapScale = circular ? 1.f : 1.414f;
			// A square map is 1.414 times as large in world terms, so its points are drawn at half
			// that scale, 0.707.
			const CMatrix3D frame = MiniMap::EntityFrame(left, bottom, 0.5f, size, size, circular ? 1.f : 0.5f * mapScale, angle);
			// Y is negative because the frame starts at the bottom edge and goes up. The centre
			// comes out at 106, 494.
			const CVector3D centre = frame.Transform(CVector3D(size / 2, -size / 2, 0));
			EXPECT_NEAR(left + size / 2, centre.X, 1e-3) << "the map's centre at the control's, angle " << angle;
			EXPECT_NEAR(top + size / 2, centre.Y, 1e-3) << angle;
			EXPECT_NEAR(0.5f, centre.Z, 1e-6);
			for (const auto& unit : { std::make_pair(60.f, 112.f), std::make_pair(200.f, 30.f) })
			{
				// World units become control units: 60 of 256 on a width of 200 is 46.875.
				const CVector3D at = frame.Transform(CVector3D(unit.first * size / world, -unit.second * size / world, 0));
				float x, z;
				// Goes back from the screen to offsets of -0.5 to 0.5 from the centre, as a click
				// would.
				MiniMap::WorldCoordinates((at.X - left) / size - 0.5f, (bottom - at.Y) / size - 0.5f, angle, mapScale, mapSize, x, z);
				EXPECT_NEAR(unit.first, x, 4.f) << "circular " << circular << ", angle " << angle;
				EXPECT_NEAR(unit.second, z, 4.f) << "circular " << circular << ", angle " << angle;
			}
		}
}

TEST(MiniMapValues, ControlPointsToWorldPoints)
{
	float x, z;
	// 129 vertices times 4 units is an extent of 516, so offset 0 gives 258.
	MiniMap::WorldCoordinates(0, 0, 0, 1, 129, x, z);
	EXPECT_FLOAT_EQ(258, x) << "the centre is the middle of the map";
	EXPECT_FLOAT_EQ(258, z);
	MiniMap::WorldCoordinates(0.5f, -0.5f, 0, 1, 129, x, z);
	EXPECT_FLOAT_EQ(516, x) << "right edge";
	EXPECT_FLOAT_EQ(0, z) << "bottom edge";
	MiniMap::WorldCoordinates(0.5f, 0, 3.14159265f / 2, 1, 129, x, z);
	EXPECT_NEAR(258, x, 1e-3) << "turned a quarter, right becomes up";
	EXPECT_NEAR(516, z, 1e-3);
}

class MiniMapTest : public GuiSessionTest
{
protected:
	void SetUp() override
	{
		GuiSessionTest::SetUp();
		// Fills m_Map as well as returning the page.
		m_Page = PageWithMiniMap(m_Map);
	}

	void TearDown() override
	{
		// The page goes before the session it was made in.
		m_Page.reset();
		GuiSessionTest::TearDown();
	}

	// Runs code in the page's own global and returns its value as text. A script error or a failed
	// conversion gives "(failed)", which then shows up in the comparison.
	std::string PageEval(const std::string& code)
	{
		JSContext* cx = Script().GetContext();
		JS::RootedObject global(cx, m_Page->GetScriptObject());
		JSAutoRealm realm(cx, global);
		JS::RootedValue out(cx);
		std::string text;
		if (!m_Host->ExecuteScript(CStr8(code).FromUTF8(), L"test", &out, global) ||
			!ScriptInterface::FromJSVal(cx, out, text))
			return "(failed)";
		return text;
	}

	// Keeps the page alive; m_Map is a plain pointer that is not deleted here.
	std::unique_ptr<CGUI> m_Page;
	CMiniMap* m_Map;
};

TEST_F(MiniMapTest, RightClickSendsTheWorldPointAndTheWheelPassesOn)
{
	// Each call adds the names of the event's properties, so a missing or an extra one would show.
	m_Map->RegisterScriptHandler("worldclick", "globalThis.g_Clicks = (globalThis.g_Clicks || []).concat([Object.keys(mouse).join()]);",
		m_Page.get());
	// Sent before any enter message: unlike a left press, a right click needs no hovering.
	for (EGUIMessageType type : { MSG_MOUSE_RELEASE_RIGHT, MSG_MOUSE_DBLCLICK_RIGHT })
	{
		SGUIMessage message(type);
		m_Map->HandleMessage(message);
	}
	EXPECT_EQ("x,z|x,z", PageEval("g_Clicks.join('|')")) << "exactly x and z, once per click";

	// Skipped tells the sender that the minimap did not use the message.
	for (EGUIMessageType type : { MSG_MOUSE_WHEEL_UP, MSG_MOUSE_WHEEL_DOWN })
	{
		SGUIMessage message(type);
		m_Map->HandleMessage(message);
		EXPECT_TRUE(message.skipped);
	}
	SGUIMessage press(MSG_MOUSE_PRESS_LEFT);
	m_Map->HandleMessage(press);
	EXPECT_FALSE(press.skipped);
	EXPECT_FALSE(m_Map->IsClicking()) << "a press without hovering does nothing";
	SGUIMessage enter(MSG_MOUSE_ENTER);
	m_Map->HandleMessage(enter);
	m_Map->HandleMessage(press);
	EXPECT_TRUE(m_Map->IsClicking());
	SGUIMessage leave(MSG_MOUSE_LEAVE);
	// Leaving ends the click even though no release was sent.
	m_Map->HandleMessage(leave);
	EXPECT_FALSE(m_Map->IsClicking());
}

}

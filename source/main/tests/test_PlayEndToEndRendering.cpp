// What the renderer draws in a game, seen in the game's own screenshots: a
// scenario of the test's own (a mod beside the bundled one) with a lake, two
// villagers on open ground, one of them in a tree's shadow, and a house with
// its smoke, under a low sun in the east.

#include "main/tests/support/PlayRun.h"

#include "graphics/Camera.h"
#include "maths/Matrix3D.h"
#include "maths/Vector3D.h"

namespace
{

using namespace PlayRun;

const char* const MAP = "rendertest_lake";
const int PATCHES = 4, VERTICES = PATCHES * 16 + 1;
const float GROUND = 10.f, LAKE_BED = 4.f, WATER = 8.f;
// The shore runs along z = 142 .. 150, where the ground falls to the lake bed.
const float SHORE_START = 142.f, SHORE_END = 150.f;

// The sunlit villager, which the camera looks at first; the tree east of it,
// whose crown shades the second villager beyond it (the sun shines towards
// +x and down at about 43 degrees); the house north-west of them.
const CVector3D SUNLIT(128.f, GROUND, 128.f), TREE(134.f, GROUND, 128.f), SHADED(137.6f, GROUND, 128.f), HOUSE(121.f, GROUND, 136.f);
// A tower of the second player (red) on the island in the lake: the water in
// front of the island mirrors it.
const CVector3D TOWER(128.f, GROUND, 186.f);
const float TOWER_HEIGHT = 10.f;
// The camera as the game places it on the first unit: pitched down by 40
// degrees, looking north (+z), 70 units away.
const float PITCH_DEGREES = 40.f, DISTANCE = 70.f;

// An island in the lake, as high as the ground this side of it.
bool OnTheIsland(float x, float z)
{
	return std::abs(x - 128.f) <= 12.f && z >= 176.f && z <= 196.f;
}

float GroundHeight(float x, float z)
{
	if (z <= SHORE_START || OnTheIsland(x, z))
		return GROUND;
	if (z >= SHORE_END)
		return LAKE_BED;
	return GROUND + (LAKE_BED - GROUND) * (z - SHORE_START) / (SHORE_END - SHORE_START);
}

void PutLE32(std::string& out, u32 value)
{
	for (int i = 0; i < 4; ++i)
		out += (char)((value >> (8 * i)) & 0xFF);
}

// The terrain file: grass everywhere, the heights of GroundHeight.
std::string TerrainFile()
{
	std::string data;
	PutLE32(data, PATCHES);
	for (int j = 0; j < VERTICES; ++j)
		for (int i = 0; i < VERTICES; ++i)
		{
			const u16 h = (u16)std::lround(GroundHeight(4.f * i, 4.f * j) * 732.f);
			data += (char)(h & 0xFF);
			data += (char)(h >> 8);
		}
	PutLE32(data, 1);
	PutLE32(data, 5);
	data += "grass";
	for (int tile = 0; tile < PATCHES * PATCHES * 256; ++tile)
	{
		PutLE32(data, 0x0000FFFFu << 16);	// texture 0, no second texture
		PutLE32(data, 0);	// priority
	}
	std::string file = "KTMP";
	PutLE32(file, 5);
	PutLE32(file, (u32)data.size());
	return file + data;
}

std::string Entity(int uid, const char* templateName, int player, const CVector3D& at)
{
	std::ostringstream out;
	out << "<Entity uid=\"" << uid << "\"><Template>" << templateName << "</Template><Player>" << player << "</Player><Position x=\""
		<< at.X << "\" z=\"" << at.Z << "\"/><Orientation y=\"0\"/></Entity>\n";
	return out.str();
}

std::string ScenarioFile()
{
	return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<Scenario version="5">
<Environment>
	<LightingModel>standard</LightingModel>
	<SkySet>clear</SkySet>
	<SunColour r="1.2" g="1.2" b="1.2"/>
	<SunElevation angle="0.5"/>
	<SunRotation angle="1.5708"/>
	<TerrainAmbientColour r="0.3" g="0.3" b="0.3"/>
	<UnitsAmbientColour r="0.3" g="0.3" b="0.3"/>
	<Water><WaterBody>
		<Type>default</Type>
		<Colour r="0.1" g="0.2" b="0.6"/>
		<Height>)") + std::to_string(WATER) + R"(</Height>
		<Shininess>120</Shininess>
		<Waviness>2</Waviness>
		<Murkiness>0.9</Murkiness>
		<Tint r="0.1" g="0.2" b="0.6"/>
		<ReflectionTint r="0.1" g="0.2" b="0.6"/>
		<ReflectionTintStrength>0.2</ReflectionTintStrength>
	</WaterBody></Water>
</Environment>
<Camera><Position x="128" y="80" z="80"/><Rotation angle="0"/><Declination angle="0.7"/></Camera>
<ScriptSettings><![CDATA[{"Name": "Lakeside", "Description": "", "PlayerData": [{"Name": "A", "Civ": "north"}, {"Name": "B", "Civ": "south"}]}]]></ScriptSettings>
<Entities>
)" + Entity(10, "rendertest/villager", 1, SUNLIT) + Entity(11, "rendertest/villager", 1, SHADED) + Entity(12, "rendertest/tree", 0, TREE) +
		Entity(13, "rendertest/house", 1, HOUSE) + Entity(14, "rendertest/villager", 2, CVector3D(20.f, GROUND, 20.f)) +
		Entity(15, "rendertest/tower", 2, TOWER) + R"(</Entities>
</Scenario>
)";
}

// A template of the fixture: placed, owned, seeing far, drawn by the actor.
std::string Template(const char* actor)
{
	return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<Entity>
  <Position><Anchor>upright</Anchor><Altitude>0</Altitude><Floating>false</Floating><TurnRate>6.0</TurnRate></Position>
  <Ownership/>
  <Vision><Range>80</Range><RetainInFog>false</RetainInFog><AlwaysVisible>false</AlwaysVisible></Vision>
  <VisualActor><Actor>)") + actor + R"(</Actor><SilhouetteDisplay>false</SilhouetteDisplay><SilhouetteOccluder>false</SilhouetteOccluder></VisualActor>
</Entity>
)";
}

class PlayRendering : public PlayEndToEnd
{
protected:
	void SetUp() override
	{
		PlayEndToEnd::SetUp();
		// The bundled mod beside the test's own "rendertest".
		const fs::path mods = m_Root + "/data/mods", bundled = fs::read_symlink(mods);
		fs::remove(mods);
		fs::create_directories(mods / "rendertest/maps/scenarios");
		fs::create_directories(mods / "rendertest/simulation/templates/rendertest");
		fs::create_directory_symlink(bundled / "public", mods / "public");
		const fs::path mod = mods / "rendertest";
		std::ofstream(mod / "maps/scenarios" / (std::string(MAP) + ".kmp"), std::ios::binary) << TerrainFile();
		std::ofstream(mod / "maps/scenarios" / (std::string(MAP) + ".xml"), std::ios::binary) << ScenarioFile();
		const fs::path templates = mod / "simulation/templates/rendertest";
		std::ofstream(templates / "villager.xml") << Template("units/villager.xml");
		std::ofstream(templates / "tree.xml") << Template("flora/tree.xml");
		// A house of one unit's height, so that its smoke rises before the
		// ground this side of the shore, not before the lake's moving water.
		fs::create_directories(mod / "art/actors/rendertest");
		std::ofstream(mod / "art/actors/rendertest/house.xml") << R"(<?xml version="1.0" encoding="utf-8"?>
<actor>
  <castshadow/>
  <material>player_trans.xml</material>
  <group>
    <variant name="house">
      <mesh>box.kmd</mesh>
      <texture>units/spearman.png</texture>
      <props><prop actor="particles/smoke.xml" attachpoint="top"/></props>
    </variant>
  </group>
</actor>
)";
		std::ofstream(templates / "house.xml") << Template("rendertest/house.xml");
		std::ofstream(templates / "tower.xml") << Template("structures/civil_centre.xml");
	}

	// A game of the scenario with the camera on the sunlit villager; the
	// screenshot once the smoke has risen.
	SImage Play(bool shadows, float pitchDegrees = PITCH_DEGREES, float cameraDistance = DISTANCE, bool fancyWater = false)
	{
		std::ostringstream pitch, distance;
		pitch << pitchDegrees;
		distance << cameraDistance;
		std::vector<std::string> options = { "-mod=rendertest", std::string("-autostart=") + MAP, "-conf=view.rotate.x.default:" + pitch.str(),
			"-conf=view.zoom.default:" + distance.str(), "-conf=view.rotate.y.default:0",
			std::string("-conf=shadows:") + (shadows ? "true" : "false"), "-conf=shadowpcf:false" };
		// Chosen on the command line, fancy water holds also where the
		// hardware detection would leave it out (a software renderer).
		if (fancyWater)
			options.push_back("-conf=fancywater:true");
		Start(options);
		if (HasFatalFailure() || !WaitForTurns(20, 90))
			return SImage();
		return Screenshot();
	}

	// Where the game's camera shows a point of the world (pitched down and
	// as far from the sunlit villager as given).
	static void ToScreen(const CVector3D& world, int& x, int& y, float pitch = PITCH_DEGREES, float distance = DISTANCE)
	{
		CCamera camera;
		camera.SetViewPort(SViewPort{ 0, 0, (size_t)WIDTH, (size_t)HEIGHT });
		camera.SetProjection(16.f, 4096.f, 0.34906584f);
		CMatrix3D orientation;
		orientation.SetIdentity();
		orientation.RotateX(pitch * 0.017453292f);
		orientation.RotateY(0.f);
		orientation.Translate(SUNLIT - orientation.GetIn() * distance);
		camera.m_Orientation = orientation;
		float sx, sy;
		camera.GetScreenCoordinates(world, sx, sy);
		x = (int)std::lround(sx);
		y = (int)std::lround(sy);
	}

	// Mean brightness (r + g + b) of the pixels of the rectangle that pass
	// the test, and how many did.
	template<typename Test>
	static double MeanBrightness(const SImage& image, int x0, int y0, int x1, int y1, Test test, size_t& n)
	{
		double sum = 0;
		n = 0;
		for (int y = std::max(y0, 0); y < std::min(y1, (int)image.h); ++y)
			for (int x = std::max(x0, 0); x < std::min(x1, (int)image.w); ++x)
				if (test(image.At(x, y)))
				{
					sum += image.At(x, y)[0] + image.At(x, y)[1] + image.At(x, y)[2];
					++n;
				}
		return n ? sum / n : 0;
	}

	static bool IsGreen(const u8* p) { return p[1] > p[0] + 10 && p[1] > p[2] + 10; }
	static bool IsWater(const u8* p) { return p[2] > p[0] + 25 && p[2] > p[1] + 10; }
	// The villagers' clothes in the first player's colour (blue).
	static bool IsPlayerBlue(const u8* p)
	{
		const int colour[3] = { 46, 46, 200 };
		return HasHueOf(p, colour) || (p[2] > 60 && p[2] > p[0] * 2 && p[2] > p[1] * 2);
	}

	// Brightness of the ground east of the sunlit villager's feet (where its
	// shadow falls) over that of the ground west of them.
	static double ShadowBesideTheUnit(const SImage& shot)
	{
		int x, y;
		ToScreen(SUNLIT, x, y);
		size_t east = 0, west = 0;
		const double shaded = MeanBrightness(shot, x + 8, y - 3, x + 40, y + 3, IsGreen, east);
		const double lit = MeanBrightness(shot, x - 40, y - 3, x - 8, y + 3, IsGreen, west);
		EXPECT_LT(50u, east);
		EXPECT_LT(50u, west);
		return lit > 0 ? shaded / lit : 0;
	}

	// Brightness of the shaded villager's player colour over the sunlit one's.
	static double ShadedVillagerOverSunlit(const SImage& shot)
	{
		double brightness[2];
		const CVector3D villagers[2] = { SHADED, SUNLIT };
		for (int i = 0; i < 2; ++i)
		{
			int x, y;
			ToScreen(villagers[i] + CVector3D(0.f, 1.f, 0.f), x, y);
			size_t n;
			brightness[i] = MeanBrightness(shot, x - 20, y - 40, x + 20, y + 40, IsPlayerBlue, n);
			EXPECT_LT(20u, n) << "the villager at " << x << ", " << y;
		}
		return brightness[1] > 0 ? brightness[0] / brightness[1] : 0;
	}
};

// With shadows on: the lake is water, the villager casts its shadow on the
// ground beside it, the tree's shadow darkens the villager it falls on, and
// the house's chimney smokes.
TEST_F(PlayRendering, WaterShadowsAndSmokeAreInTheGamesPicture)
{
	REQUIRE_DISPLAY();
	const SImage shot = Play(true);
	ASSERT_EQ((size_t)WIDTH, shot.w) << "no screenshot after " << Turns() << " turns:\n" << Output();

	int x, y;
	ToScreen(CVector3D(140.f, WATER, 158.f), x, y);
	const int lakeTop = std::max(y, 40), lakeBottom = [] {
		int sx, sy;
		ToScreen(CVector3D(140.f, WATER, 148.f), sx, sy);
		return sy;
	}();
	ASSERT_LT(lakeTop + 10, lakeBottom) << "the lake is in view";
	const size_t lake = (size_t)(WIDTH - 300) * (lakeBottom - lakeTop);
	EXPECT_LT(lake / 2, Count(shot, 300, lakeTop, WIDTH, lakeBottom, IsWater)) << "water over the lake, rows " << lakeTop << ".." << lakeBottom;
	EXPECT_EQ(0u, Count(shot, 300, lakeTop, WIDTH, lakeBottom, IsGreen)) << "no grass shows through";

	EXPECT_GT(0.8, ShadowBesideTheUnit(shot)) << "the villager's shadow on the ground";
	EXPECT_GT(0.8, ShadedVillagerOverSunlit(shot)) << "the tree's shadow on the villager";

	// The smoke rises and drifts, and nothing else between the house and the
	// lake's shore moves: two pictures a second apart differ there.
	ToScreen(HOUSE + CVector3D(0.f, 1.f, 0.f), x, y);
	int shoreX, shoreY;
	ToScreen(CVector3D(HOUSE.X, GROUND, SHORE_START), shoreX, shoreY);
	Sleep(1.0);
	const SImage later = Screenshot();
	ASSERT_EQ((size_t)WIDTH, later.w);
	size_t changed = 0;
	for (int py = shoreY; py < y; ++py)
		for (int px = x - 30; px < x + 70; ++px)
		{
			const u8* a = shot.At(px, py);
			const u8* b = later.At(px, py);
			changed += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30;
		}
	EXPECT_LT(30u, changed) << "the smoke over the house at " << x << ", " << y << ", below row " << shoreY;

	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
	EXPECT_EQ(std::string::npos, Output().find("Failed to")) << Output();
}

// Fancy water mirrors what stands above it clearly: seen from further back
// and lower down than at first, the water in front of the island, where the
// mirror image of the red tower's top lies, is redder than the open water
// beside it by nearly half of what the tower itself is (its faces turned to
// the camera are in the shade, and so is their image). Fancy water is chosen
// on the command line: the hardware detection leaves it out on a software
// renderer such as the test run's.
TEST_F(PlayRendering, TheWaterMirrorsTheTowerOnTheIsland)
{
	REQUIRE_DISPLAY();
	const float pitch = 28.f, distance = 180.f;
	const SImage shot = Play(false, pitch, distance, true);
	ASSERT_EQ((size_t)WIDTH, shot.w) << "no screenshot after " << Turns() << " turns:\n" << Output();

	// Red over blue, on average over the rows where the points between the
	// two heights show, in the columns given.
	auto redness = [&](float y0, float y1, int dx0, int dx1, int& x) {
		int top, bottom;
		ToScreen(CVector3D(TOWER.X, y0, TOWER.Z), x, top, pitch, distance);
		ToScreen(CVector3D(TOWER.X, y1, TOWER.Z), x, bottom, pitch, distance);
		if (top > bottom)
			std::swap(top, bottom);
		EXPECT_TRUE(x + dx0 >= 0 && x + dx1 <= WIDTH && top > TOP_BAR && bottom < HEIGHT && top + 2 < bottom)
			<< x << ", rows " << top << ".." << bottom;
		double sum = 0;
		int n = 0;
		for (int y = std::max(top, TOP_BAR); y < std::min(bottom, HEIGHT); ++y)
			for (int px = std::max(x + dx0, 0); px < std::min(x + dx1, WIDTH); ++px)
			{
				sum += shot.At(px, y)[0] - shot.At(px, y)[2];
				++n;
			}
		return n ? sum / n : 0;
	};
	// The tower's top fifth and its mirror image; the open water beside the
	// image, clear of the island's.
	int x;
	const float top = GROUND + TOWER_HEIGHT, below = GROUND + 0.8f * TOWER_HEIGHT;
	const double tower = redness(top, below, -3, 3, x);
	const double mirrored = redness(2.f * WATER - top, 2.f * WATER - below, -3, 3, x);
	const double open = redness(2.f * WATER - top, 2.f * WATER - below, 200, 260, x);
	EXPECT_LT(open + 40.0, tower) << "the tower is red";
	EXPECT_LT(0.45 * (tower - open), mirrored - open) << "the tower " << tower << ", its mirror image " << mirrored << ", the open water " << open;
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
}

// With shadows off nothing is shaded: the ground beside the villager is as
// bright as on its other side, and both villagers are alike.
TEST_F(PlayRendering, WithShadowsOffNothingIsShaded)
{
	REQUIRE_DISPLAY();
	const SImage shot = Play(false);
	ASSERT_EQ((size_t)WIDTH, shot.w) << "no screenshot after " << Turns() << " turns:\n" << Output();
	EXPECT_NEAR(1.0, ShadowBesideTheUnit(shot), 0.1);
	EXPECT_NEAR(1.0, ShadedVillagerOverSunlit(shot), 0.1);
	EXPECT_TRUE(ExitedWith(Quit(), 0)) << Output();
}

}

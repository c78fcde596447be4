/*
 * Checks how a light environment turns its angles into a sun direction and how it lights a surface
 * from its normal. The sun direction points from the sun to the ground, so a surface facing the
 * sun has the negated direction as its normal. Brightness follows the cosine between the two, not
 * below 0, and is then packed to bytes or added to the ambient colour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/Color.h"
#include "graphics/LightEnv.h"

TEST(LightEnv, SunDirectionAndComparison)
{
	CLightEnv env;
	// These parts make a unit vector: 0.0732 + 0.8536 + 0.0732 is 1. Y is negative because the
	// light travels downwards.
	EXPECT_NEAR(-0.2706f, env.GetSunDir().X, 1e-4f);
	EXPECT_NEAR(-0.9239f, env.GetSunDir().Y, 1e-4f);
	EXPECT_NEAR(0.2706f, env.GetSunDir().Z, 1e-4f);
	EXPECT_EQ("standard", env.GetLightingModel());

	for (float rotation : { 0.f, 1.f, 4.f })
	{
		// With the sun overhead the horizontal part shrinks to the cosine of a right angle, so
		// rotation must not matter.
		env.SetRotation(rotation);
		env.SetElevation((float)M_PI / 2);
		EXPECT_NEAR(0.f, env.GetSunDir().X, 1e-6f) << rotation;
		EXPECT_NEAR(-1.f, env.GetSunDir().Y, 1e-6f) << rotation;
		EXPECT_NEAR(0.f, env.GetSunDir().Z, 1e-6f) << rotation;
	}

	CLightEnv a, b;
	EXPECT_TRUE(a == b);
	b.SetLightingModel("old");
	EXPECT_TRUE(a != b);
	// Copying a back undoes the previous change, so each comparison tests one difference.
	b = a;
	b.m_UnitsAmbientColor.Z = 0.f;
	EXPECT_FALSE(a == b);
	b = a;
	b.SetTerrainShadowTransparency(std::numeric_limits<float>::quiet_NaN());
	EXPECT_FALSE(b == b) << "NaN never compares equal";
}

TEST(LightEnv, DiffuseAndUnitLighting)
{
	const CLightEnv env;
	const CVector3D towardSun = -env.GetSunDir();
	EXPECT_EQ(SColor4ub(255, 255, 255, 255), env.EvaluateDiffuse(towardSun, false));
	EXPECT_EQ(SColor4ub(255, 255, 255, 255), env.EvaluateDiffuse(towardSun, true)) << "1.5 clamps";
	CVector3D color;
	env.EvaluateUnit(towardSun, color);
	// Unit lighting is a float sum of ambient and sun colour and is not clamped: it may exceed 1,
	// unlike the packed bytes above.
	EXPECT_NEAR(2.002f, color.X, 1e-3f);
	EXPECT_NEAR(2.002f, color.Z, 1e-3f);

	// Perpendicular to the light, facing away, or no normal at all.
	const CVector3D side = env.GetSunDir().Cross(CVector3D(0, 0, 1)).Normalized();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	for (const CVector3D& n : { side, env.GetSunDir(), CVector3D(nan, nan, nan) })
	{
		EXPECT_EQ(SColor4ub(0, 0, 0, 255), env.EvaluateDiffuse(n, false));
		EXPECT_EQ(SColor4ub(0, 0, 0, 255), env.EvaluateDiffuse(n, true));
	}
	// Half-way: grey 127 (truncated), and the sun colour packed.
	CLightEnv level;
	level.SetElevation((float)M_PI / 2);
	level.EvaluateUnit(CVector3D(1, 0, 0), color);
	EXPECT_EQ(level.m_UnitsAmbientColor, color) << "perpendicular";
	// A unit vector, as 0.25 + 0.75 is 1. Its cosine with the overhead sun is its Y, 0.5, and 0.5
	// * 255 = 127.5 is cut to 127.
	const CVector3D slanted = CVector3D(0, 0.5f, std::sqrt(0.75f));
	EXPECT_EQ(SColor4ub(127, 127, 127, 255), level.EvaluateDiffuse(slanted, false));
	level.m_SunColor = CVector3D(1.f, 0.5f, 2.f);
	// Half of (1, 0.5, 2) is (0.5, 0.25, 1), which packs to 127, 63 and 255.
	EXPECT_EQ(SColor4ub(127, 63, 255, 255), level.EvaluateDiffuse(slanted, true));
}

TEST(Color, PortablePacker)
{
	EXPECT_EQ(SColor4ub(127, 63, 255, 255), fallback_ConvertRGBColorTo4ub(CVector3D(0.5f, 0.25f, 1.f)));
	// NaN must come out as 0, as a value below the range does.
	EXPECT_EQ(SColor4ub(0, 255, 0, 255), fallback_ConvertRGBColorTo4ub(CVector3D(-3.f, 7.f, std::nanf(""))));
}

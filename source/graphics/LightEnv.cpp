/*
 * Holds the sun and ambient light settings and computes the light a surface receives from them.
 * Both angle setters refresh the sun direction, which the two evaluation methods dot with the
 * surface normal.
 */
#include "graphics/LightEnv.h"

#include <cmath>

CLightEnv g_LightEnv;

CLightEnv::CLightEnv()
	: m_SunColor(1.5f, 1.5f, 1.5f),
	  m_TerrainAmbientColor(80.f / 255.f, 96.f / 255.f, 133.f / 255.f),
	  m_UnitsAmbientColor(128.f / 255.f, 128.f / 255.f, 128.f / 255.f),
	  m_Elevation((float)M_PI / 4),
	  m_Rotation(7 * (float)M_PI / 4),
	  m_TerrainShadowTransparency(0.f),
	  m_LightingModel("standard")
{
	// The direction has no initialiser, so it is derived here once both angles are set.
	CalculateSunDirection();
}

void CLightEnv::SetElevation(float elevation)
{
	m_Elevation = elevation;
	CalculateSunDirection();
}

void CLightEnv::SetRotation(float rotation)
{
	m_Rotation = rotation;
	CalculateSunDirection();
}

void CLightEnv::CalculateSunDirection()
{
	// At elevation pi/2 the scale is 0 and the light falls straight down whatever the rotation;
	// the default angles give about (-0.27, -0.92, 0.27).
	m_SunDir.Y = -std::sin(m_Elevation);
	const float scale = 1.f + m_SunDir.Y;
	m_SunDir.X = scale * std::sin(m_Rotation);
	m_SunDir.Z = scale * std::cos(m_Rotation);
	m_SunDir.Normalize();
}

SColor4ub CLightEnv::EvaluateDiffuse(const CVector3D& normal, bool withSunColor) const
{
	// The sun direction points at the ground, so a lit normal opposes it and the sign is flipped.
	const float d = -normal.Dot(m_SunDir);
	// Negated so that a NaN normal also counts as facing away.
	if (!(d > 0.f))
		return SColor4ub(0, 0, 0, 255);
	if (withSunColor)
		return ConvertRGBColorTo4ub(m_SunColor * d);
	// Limited before the truncation, which is undefined beyond int.
	const float grey = d * 255.f;
	if (grey >= 255.f)
		return SColor4ub(255, 255, 255, 255);
	// Truncates: a cosine of 0.5 gives 127.5, stored as 127.
	const u8 g = (u8)(int)grey;
	return SColor4ub(g, g, g, 255);
}

void CLightEnv::EvaluateUnit(const CVector3D& normal, CVector3D& color) const
{
	color = m_UnitsAmbientColor;
	const float d = -normal.Dot(m_SunDir);
	if (d > 0.f)
		color += m_SunColor * d;
}

bool CLightEnv::operator==(const CLightEnv& other) const
{
	return m_Elevation == other.m_Elevation &&
		m_Rotation == other.m_Rotation &&
		m_TerrainShadowTransparency == other.m_TerrainShadowTransparency &&
		m_LightingModel == other.m_LightingModel &&
		m_SunColor == other.m_SunColor &&
		m_TerrainAmbientColor == other.m_TerrainAmbientColor &&
		m_UnitsAmbientColor == other.m_UnitsAmbientColor;
}

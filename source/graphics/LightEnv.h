#ifndef INCLUDED_LIGHTENV
#define INCLUDED_LIGHTENV

/*
CLightEnv: the lighting of a map. The sun stands at an elevation above the
horizon and a compass rotation about the vertical axis; the sun direction (the
unit vector of the light's travel, from the sun toward the ground) always
follows from those two and is never set directly. Colours are RGB in a
CVector3D (X red, Y green, Z blue); the sun's channels may exceed 1.

The renderer lights terrain, decals and models on the processor from it; the
game view compares it with its last copy every frame to notice a change.
g_LightEnv is the process-wide instance.

Main thread only.
*/

#include <string>

#include "graphics/Color.h"
#include "maths/Vector3D.h"

class CLightEnv
{
public:
	// Elevation pi/4, rotation 7 pi/4, transparency 0, model "standard", sun
	// (1.5, 1.5, 1.5), terrain ambient (80, 96, 133) / 255, units ambient
	// (128, 128, 128) / 255.
	CLightEnv();

	float GetElevation() const { return m_Elevation; }
	float GetRotation() const { return m_Rotation; }
	float GetTerrainShadowTransparency() const { return m_TerrainShadowTransparency; }
	const CVector3D& GetSunDir() const { return m_SunDir; }
	const std::string& GetLightingModel() const { return m_LightingModel; }

	// Radians; each recomputes the sun direction.
	void SetElevation(float elevation);
	void SetRotation(float rotation);
	// Stored unchanged; callers pass 0 to 1.
	void SetTerrainShadowTransparency(float transparency) { m_TerrainShadowTransparency = transparency; }
	void SetLightingModel(const std::string& model) { m_LightingModel = model; }

	// y = -sin(elevation); x and z = (1 + y) times sin and cos of the
	// rotation; normalised.
	void CalculateSunDirection();

	// The direct-sun term for a unit normal: black (alpha 255) when the
	// surface faces away; else the sun colour scaled by the cosine, packed,
	// or with withSunColor false a grey of the cosine alone.
	SColor4ub EvaluateDiffuse(const CVector3D& normal, bool withSunColor) const;
	// Units ambient plus the sun colour scaled by the cosine, unclamped.
	void EvaluateUnit(const CVector3D& normal, CVector3D& color) const;

	// Every stored value but the derived sun direction, floats with ==.
	bool operator==(const CLightEnv& other) const;
	bool operator!=(const CLightEnv& other) const { return !(*this == other); }

	CVector3D m_SunColor;
	CVector3D m_TerrainAmbientColor;
	CVector3D m_UnitsAmbientColor;

private:
	float m_Elevation;
	float m_Rotation;
	float m_TerrainShadowTransparency;
	CVector3D m_SunDir;
	std::string m_LightingModel;
};

extern CLightEnv g_LightEnv;

#endif

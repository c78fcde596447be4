#ifndef INCLUDED_WATERMANAGER
#define INCLUDED_WATERMANAGER

/*
WaterManager: the map's single water plane as the renderer draws it: its
height, colours and shading parameters, the 60-frame animated textures, the
two square textures that receive the reflected and refracted scene with the
matrices that map world positions into them, and the switch that says whether
water is drawn at all (off until the textures are loaded).

A passive record with a loader: the map reader fills it, the simulation's
water component copies the level into it, the game view advances the clock,
the renderer and the terrain renderer read it. One exists, inside the
renderer. Main thread only.
*/

#include "graphics/TextureManager.h"
#include "kt/Overlay.h"
#include "lib/ogl.h"
#include "maths/Matrix3D.h"

// The settings a map gives the water's look, as one value: a caller that
// puts the water back as it was (the editor's undo, a failed load) copies
// them whole.
struct SWaterLook
{
	CColor waterColour, waterTint, reflectionTint;
	float shininess = 0.f, waviness = 0.f, murkiness = 0.f, reflectionTintStrength = 0.f;
};

class WaterManager
{
	NONCOPYABLE(WaterManager);
public:
	enum { NUMBER_OF_FRAMES = 60 };
	// Seconds the animation takes to show all its frames once.
	static constexpr double ANIMATION_PERIOD = 1.6;

	WaterManager();
	~WaterManager();

	// A progressive-load step: the animated textures (loading in the
	// background), the reflection and refraction textures, and render water
	// on. Done (0) after one call.
	int LoadWaterTextures();
	// Drops the animated textures; the reflection and refraction textures and
	// render water stay.
	void UnloadWaterTextures();

	// The renderer has fragment shaders and the fancy water option is on.
	bool WillRenderFancyWater() const;

	// The frame shown at the clock t for a period (frames wrap every period).
	static int GetAnimationFrame(double t, double period = ANIMATION_PERIOD);
	// The reflection and refraction size for a window height: the largest
	// power of two not above it.
	static size_t ComputeTextureSize(int windowHeight);
	// Per-vertex opacity of water depth units deep.
	float ComputeAlpha(float depth) const;

	CTexturePtr m_WaterTexture[NUMBER_OF_FRAMES];
	CTexturePtr m_NormalMap[NUMBER_OF_FRAMES];

	CColor m_WaterColor;
	// Water is drawn.
	bool m_RenderWater;
	float m_WaterHeight;
	float m_WaterMaxAlpha;
	float m_WaterFullDepth;
	float m_WaterAlphaOffset;
	double m_WaterTexTimer;

	GLuint m_ReflectionTexture;
	GLuint m_RefractionTexture;
	size_t m_ReflectionTextureSize;
	size_t m_RefractionTextureSize;
	CMatrix3D m_ReflectionMatrix;
	CMatrix3D m_RefractionMatrix;

	CColor m_WaterTint;
	float m_RepeatPeriod;
	float m_Shininess;
	float m_SpecularStrength;
	float m_Waviness;
	float m_Murkiness;
	CColor m_ReflectionTint;
	float m_ReflectionTintStrength;

	SWaterLook GetLook() const
	{
		SWaterLook look;
		look.waterColour = m_WaterColor;
		look.waterTint = m_WaterTint;
		look.reflectionTint = m_ReflectionTint;
		look.shininess = m_Shininess;
		look.waviness = m_Waviness;
		look.murkiness = m_Murkiness;
		look.reflectionTintStrength = m_ReflectionTintStrength;
		return look;
	}
	void SetLook(const SWaterLook& look)
	{
		m_WaterColor = look.waterColour;
		m_WaterTint = look.waterTint;
		m_ReflectionTint = look.reflectionTint;
		m_Shininess = look.shininess;
		m_Waviness = look.waviness;
		m_Murkiness = look.murkiness;
		m_ReflectionTintStrength = look.reflectionTintStrength;
	}

private:
	void DeleteSceneTextures();
};

#endif

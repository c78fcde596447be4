#ifndef INCLUDED_WATERMANAGER
#define INCLUDED_WATERMANAGER

/*
WaterManager: the map's single water plane as the renderer draws it: its
height, colours and shading parameters and the switch that says whether water
is drawn at all. A passive record: the map reader fills it, the simulation's
water component copies the level into it, the renderer and the terrain
renderer read it. One exists, inside the renderer. Main thread only.
*/

#include "kt/Overlay.h"
#include "lib/ogl.h"

class WaterManager
{
public:
	WaterManager();

	// The renderer has fragment shaders and the fancy water option is on.
	bool WillRenderFancyWater() const;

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

	CColor m_WaterTint;
	float m_RepeatPeriod;
	float m_Shininess;
	float m_SpecularStrength;
	float m_Waviness;
	float m_Murkiness;
	CColor m_ReflectionTint;
	float m_ReflectionTintStrength;
};

#endif

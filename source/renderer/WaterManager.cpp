/*
 * Holds the default water settings, loads the animation frames and creates the two textures that
 * receive the scene. LoadWaterTextures needs the renderer, since it takes the texture manager and
 * the window height from it, and it may be called again. The frames are dropped through their
 * pointers, while the scene textures are plain GL names that DeleteSceneTextures must free. The
 * remaining methods compute the animation frame, the texture size and the opacity from their
 * arguments and the settings.
 */
#include "renderer/WaterManager.h"

#include <algorithm>

#include "renderer/Renderer.h"

namespace
{
	// A square RGB target for the copied back buffer.
	GLuint MakeSceneTexture(size_t size, GLint minFilter)
	{
		GLuint name = 0;
		glGenTextures(1, &name);
		glBindTexture(GL_TEXTURE_2D, name);
		glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, (GLsizei)size, (GLsizei)size, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
		// The texture has a single level, and GL's default minifying filter expects mipmaps, so
		// minFilter must be one that uses none.
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
		glBindTexture(GL_TEXTURE_2D, 0);
		return name;
	}

	CTexturePtr LoadFrame(const wchar_t* format, int frame)
	{
		wchar_t pathname[1024];
		swprintf(pathname, ARRAY_SIZE(pathname), format, L"default", frame);
		CTextureProperties props((Path(pathname)));
		props.SetWrap(GL_REPEAT);
		CTexturePtr texture = g_Renderer.GetTextureManager().CreateTexture(props);
		texture->Prefetch();
		return texture;
	}
}

WaterManager::WaterManager()
	: m_WaterColor(0.3f, 0.35f, 0.7f, 1.f), m_RenderWater(false), m_WaterHeight(5.f),
	  m_WaterMaxAlpha(0.85f), m_WaterFullDepth(4.f), m_WaterAlphaOffset(-0.05f), m_WaterTexTimer(0.0),
	  m_ReflectionTexture(0), m_RefractionTexture(0), m_ReflectionTextureSize(0), m_RefractionTextureSize(0),
	  m_WaterTint(0.28f, 0.3f, 0.59f, 1.f), m_RepeatPeriod(16.f), m_Shininess(150.f), m_SpecularStrength(0.4f),
	  m_Waviness(8.f), m_Murkiness(0.45f), m_ReflectionTint(0.28f, 0.3f, 0.59f, 1.f), m_ReflectionTintStrength(0.f)
{
	m_ReflectionMatrix.SetIdentity();
	m_RefractionMatrix.SetIdentity();
}

WaterManager::~WaterManager()
{
	UnloadWaterTextures();
	DeleteSceneTextures();
}

void WaterManager::DeleteSceneTextures()
{
	if (m_ReflectionTexture)
		glDeleteTextures(1, &m_ReflectionTexture);
	if (m_RefractionTexture)
		glDeleteTextures(1, &m_RefractionTexture);
	// Zero stands for no texture, so a repeated call deletes nothing twice.
	m_ReflectionTexture = m_RefractionTexture = 0;
}

int WaterManager::LoadWaterTextures()
{
	// Without a renderer the step still reports that it is done, and m_RenderWater is left as it
	// was.
	if (!CRenderer::IsInitialised())
		return 0;

	// Frames are numbered from 0 here but from 01 to 60 in the file names.
	for (int i = 0; i < NUMBER_OF_FRAMES; ++i)
		m_WaterTexture[i] = LoadFrame(L"art/textures/animated/water/%ls/diffuse%02d.dds", i + 1);
	for (int i = 0; i < NUMBER_OF_FRAMES; ++i)
		m_NormalMap[i] = LoadFrame(L"art/textures/animated/water/%ls/normal%02d.dds", i + 1);

	m_ReflectionTextureSize = m_RefractionTextureSize = ComputeTextureSize(g_Renderer.m_Height);

	// A second load (a new game view) would otherwise leave the old pair
	// behind for the rest of the process.
	DeleteSceneTextures();
	m_ReflectionTexture = MakeSceneTexture(m_ReflectionTextureSize, GL_NEAREST);
	m_RefractionTexture = MakeSceneTexture(m_RefractionTextureSize, GL_LINEAR);

	m_RenderWater = true;
	return 0;
}

void WaterManager::UnloadWaterTextures()
{
	for (int i = 0; i < NUMBER_OF_FRAMES; ++i)
	{
		m_WaterTexture[i].reset();
		m_NormalMap[i].reset();
	}
}

bool WaterManager::WillRenderFancyWater() const
{
	if (!CRenderer::IsInitialised())
		return false;
	const CRenderer& renderer = CRenderer::GetSingleton();
	return renderer.m_Caps.m_FragmentShader && renderer.m_Options.m_FancyWater;
}

int WaterManager::GetAnimationFrame(double t, double period)
{
	// At t = 2.01 with the period 1.6, 2.01 * 60 / 1.6 = 75.375, cut to 75, which wraps to frame
	// 15.
	return (int)(t * NUMBER_OF_FRAMES / period) % NUMBER_OF_FRAMES;
}

size_t WaterManager::ComputeTextureSize(int windowHeight)
{
	size_t size = 1;
	// The height is raised to at least 1 before the cast, as a negative one would turn into a huge
	// size_t. A height of 768 runs up to 1024 and is halved to 512; 1024 stays.
	while (size < (size_t)std::max(windowHeight, 1))
		size *= 2;
	if (size > (size_t)std::max(windowHeight, 1))
		size /= 2;
	return size;
}

float WaterManager::ComputeAlpha(float depth) const
{
	// With the default settings, depth 2 gives 0.5 - 0.05 = 0.45, and depth 4 gives 0.95, cut to
	// 0.85. Points above the water get the offset itself, -0.05, which ComputeWaterDepthData
	// stores as 0.
	return std::clamp(depth / m_WaterFullDepth + m_WaterAlphaOffset, m_WaterAlphaOffset, m_WaterMaxAlpha);
}

/*
 * Loads the five face textures of the chosen sky set and draws them as a box that follows the
 * camera sideways but not in height. SetSkySet stores the name and has LoadSkyTextures fill the
 * texture array; RenderSky then binds each face and draws its quad. The image names, the quad
 * table and the texture array share one face order, so an index must mean the same face in all
 * three.
 */
#include "renderer/SkyManager.h"

#include <algorithm>

#include "graphics/LightEnv.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "lib/ogl.h"
#include "renderer/Renderer.h"

const wchar_t* const SkyManager::s_imageNames[NUMBER_OF_TEXTURES] = { L"front", L"back", L"right", L"left", L"top" };

namespace
{
	const Path SKIES_FOLDER(L"art/textures/skies/");
	// Half the side of the box: each face is 4000 units wide.
	const float D = 2000.f;
	const float DEGREES_PER_RADIAN = 57.29577951f;

	struct SFaceVertex
	{
		float s, t, x, y, z;
	};

	// Each face's quad as seen from inside the box; there is no bottom face.
	const SFaceVertex g_Faces[SkyManager::NUMBER_OF_TEXTURES][4] = {
		{ { 0, 1, -D, -D, D }, { 1, 1, D, -D, D }, { 1, 0, D, D, D }, { 0, 0, -D, D, D } },
		{ { 1, 1, -D, -D, -D }, { 1, 0, -D, D, -D }, { 0, 0, D, D, -D }, { 0, 1, D, -D, -D } },
		{ { 0, 1, -D, -D, -D }, { 1, 1, -D, -D, D }, { 1, 0, -D, D, D }, { 0, 0, -D, D, -D } },
		{ { 1, 1, D, -D, -D }, { 1, 0, D, D, -D }, { 0, 0, D, D, D }, { 0, 1, D, -D, D } },
		{ { 1, 0, D, D, -D }, { 0, 0, -D, D, -D }, { 0, 1, -D, D, D }, { 1, 1, D, D, D } },
	};
}

SkyManager::SkyManager() : m_HorizonHeight(-150.f)
{
}

SkyManager::~SkyManager()
{
	for (CTexturePtr& texture : m_SkyTextures)
		texture.reset();
}

void SkyManager::SetSkySet(const CStrW& name)
{
	if (name == m_SkySet)
		return;
	m_SkySet = name;
	LoadSkyTextures();
}

void SkyManager::LoadSkyTextures()
{
	if (!CRenderer::IsInitialised())
		return;
	for (size_t i = 0; i < NUMBER_OF_TEXTURES; ++i)
	{
		const Path path = Path(L"art/textures/skies") / m_SkySet / (std::wstring(s_imageNames[i]) + L".dds");
		CTextureProperties props(path);
		props.SetWrap(GL_CLAMP_TO_EDGE);
		CTexturePtr texture = g_Renderer.GetTextureManager().CreateTexture(props);
		texture->Prefetch();
		m_SkyTextures[i] = texture;
	}
}

std::vector<CStrW> SkyManager::GetSkySets() const
{
	std::vector<CStrW> sets;
	std::vector<Path> subdirectories;
	// On failure the result still holds one entry, the current name, even if that name is empty.
	if (!g_VFS || g_VFS->GetDirectoryEntries(SKIES_FOLDER, nullptr, &subdirectories) < 0)
	{
		LOGERROR(L"Error opening directory '%ls'", SKIES_FOLDER.string().c_str());
		return std::vector<CStrW>(1, m_SkySet);
	}
	for (const Path& name : subdirectories)
		sets.push_back(CStrW(name.string()));
	std::sort(sets.begin(), sets.end());
	return sets;
}

void SkyManager::RenderSky()
{
	if (m_SkySet.empty() || !CRenderer::IsInitialised())
		return;

	// The box leaves no depth behind, so anything drawn after it shows in front, even when it is
	// farther away than the faces.
	glDepthMask(GL_FALSE);
	pglActiveTextureARB(GL_TEXTURE0);
	glEnable(GL_TEXTURE_2D);
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

	const CVector3D camera = g_Renderer.m_ViewCamera.m_Orientation.GetTranslation();
	const float sunRotation = g_Renderer.GetLightEnv().GetRotation();

	glPushMatrix();
	// Only X and Z come from the camera, so the horizon stays at its height when the camera rises.
	glTranslatef(camera.X, m_HorizonHeight, camera.Z);
	// The light's rotation is in radians and glRotatef takes degrees: 0 turns the box by 90
	// degrees, half pi by 180.
	glRotatef(sunRotation * DEGREES_PER_RADIAN + 90.f, 0.f, 1.f, 0.f);

	for (size_t i = 0; i < NUMBER_OF_TEXTURES; ++i)
	{
		if (m_SkyTextures[i])
			m_SkyTextures[i]->Bind(0);
		glBegin(GL_QUADS);
		for (const SFaceVertex& v : g_Faces[i])
		{
			glTexCoord2f(v.s, v.t);
			glVertex3f(v.x, v.y, v.z);
		}
		glEnd();
	}

	glPopMatrix();
	glDepthMask(GL_TRUE);
}

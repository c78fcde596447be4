#ifndef INCLUDED_RENDERERFIXTURE
#define INCLUDED_RENDERERFIXTURE

#include <memory>
#include <string>

#include "graphics/LightEnv.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "lib/ogl.h"
#include "lib/tests/support/GLResourceTest.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "maths/Matrix3D.h"
#include "renderer/Renderer.h"
#include "renderer/Scene.h"
#include "renderer/VertexBufferManager.h"

// A line of sight over a 128-unit map of two halves along x, each with its
// own visibility (255 by default: all visible).
class TestSceneTexture : public ISceneTexture
{
public:
	TestSceneTexture()
	{
		m_Matrix = CMatrix3D(1.f / 128.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f / 128.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);
	}
	~TestSceneTexture() override
	{
		if (m_Texture)
			glDeleteTextures(1, &m_Texture);
	}
	void BindTexture(int unit) override
	{
		if (!m_Texture)
		{
			glGenTextures(1, &m_Texture);
			g_Renderer.BindTexture(unit, m_Texture);
			glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, 2, 1, 0, GL_ALPHA, GL_UNSIGNED_BYTE, m_Halves);
			glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
			glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
			glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
			glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
		}
		g_Renderer.BindTexture(unit, m_Texture);
	}
	const CMatrix3D& GetTextureMatrix() override { return m_Matrix; }

	u8 m_Halves[2] = { 255, 255 };

private:
	GLuint m_Texture = 0;
	CMatrix3D m_Matrix;
};

// The sample mod mounted as g_VFS (its converted files in the test's own
// folder), a captured log and a renderer on the shared GL window, not yet
// opened. Derived fixtures release what they hold before calling
// ReleaseResources here.
class RendererFixture : public GLResourceTest
{
protected:
	void SetUp() override
	{
		GLResourceTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		MakeFolder("cache");
		ASSERT_EQ(INFO::OK, m_vfs->Mount(L"", Path(VELMORA_SOURCE_DIR "/binaries/data/mods/public/"), 0, 1));
		ASSERT_EQ(INFO::OK, m_vfs->Mount(L"cache/", Path(m_dir / "cache/"), 0, 2));
		g_VFS = m_vfs;
		m_Logger = std::make_unique<TestLogger>();
		m_Renderer = std::make_unique<CRenderer>();
		m_Renderer->SetLightEnv(&m_LightEnv);
		test_ClearDisplayedErrors();
	}

	void ReleaseResources() override
	{
		m_Renderer.reset();
		g_VBMan.Shutdown();
		g_VBMan.SetUseBufferObjects(false);
		CRenderer::SetExtensionQuery(ExtensionQuery());
		m_Logger.reset();
		g_VFS.reset();
		// The renderer's GL defaults are not the window fixture's.
		glDisable(GL_DEPTH_TEST);
		glDisable(GL_CULL_FACE);
		test_ClearDisplayedErrors();
	}

	std::wstring Log() { return m_Logger->GetOutput(); }

	size_t LogCount(const std::wstring& text)
	{
		const std::wstring log = Log();
		size_t count = 0;
		for (size_t pos = log.find(text); pos != std::wstring::npos; pos = log.find(text, pos + 1))
			++count;
		return count;
	}

	ScopedXMLParser m_Parser;
	CLightEnv m_LightEnv;
	std::unique_ptr<TestLogger> m_Logger;
	std::unique_ptr<CRenderer> m_Renderer;
};

#endif

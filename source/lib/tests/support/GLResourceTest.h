#ifndef INCLUDED_GLRESOURCETEST
#define INCLUDED_GLRESOURCETEST

#include <cstdlib>
#include <string>

#include "lib/file/vfs/vfs.h"
#include "lib/ogl.h"
#include "lib/res/h_mgr.h"
#include "lib/tests/support/GLWindow.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tex/tex_codec.h"

// Fixture for tests of GL resources (textures, fonts, cursors and what is
// built on them): the GL window, the handle manager and the image codecs for
// one test, and a VFS with a fresh folder mounted at its root. Resources the
// test holds in members go in ReleaseResources, which runs before the handle
// manager shuts down.
class GLResourceTest : public GLWindowTest
{
protected:
	void SetUp() override
	{
		GLWindowTest::SetUp();
		if(IsSkipped())
			return;
		ASSERT_EQ(INFO::OK, h_mgr_init());
		tex_codec_register_all();
		m_vfs = CreateVfs(1024 * 1024);
		ASSERT_EQ(INFO::OK, m_vfs->Mount(Path(""), Path(m_dir.Get() + "/")));
	}

	void TearDown() override
	{
		if(IsSkipped())
			return;
		ReleaseResources();
		m_vfs.reset();
		(void)h_mgr_shutdown();
		tex_codec_unregister_all();
		glBindTexture(GL_TEXTURE_2D, 0);
		glDisable(GL_TEXTURE_2D);
		glDisable(GL_BLEND);
		GLWindowTest::TearDown();
	}

	virtual void ReleaseResources() {}

	// Creates the folder (and its parents) below the mounted one.
	void MakeFolder(const std::string& relative)
	{
		ASSERT_EQ(0, system(("mkdir -p '" + (m_dir / relative) + "'").c_str()));
	}

	TempDir m_dir;
	PIVFS m_vfs;
};

#endif

/*
 * Drives the texture manager against a real GL context and checks what a textured quad shows at
 * each stage of loading. A texture first draws as the grey default, background progress then
 * converts its source into a cache file and loads it, and a source that cannot be used ends as the
 * magenta error image. File changes are reported by hand, which sends the affected textures back
 * to the unloaded state. The expected cache names are computed here independently, so the key
 * format is tested as well.
 */
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <sys/time.h>

#include <gtest/gtest.h>

#include "graphics/TextureConverter.h"
#include "graphics/TextureManager.h"
#include "kt/Filesystem.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "lib/ogl.h"
#include "lib/res/h_mgr.h"
#include "lib/sysdep/dir_watch.h"
#include "lib/tests/support/GLResourceTest.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/tests/support/TexTestUtil.h"
#include "maths/MD5.h"

namespace {

class TextureManagerTest : public GLResourceTest
{
protected:
	void SetUp() override
	{
		GLResourceTest::SetUp();
		// A skip in the base SetUp returns from that function alone, so it has to be checked here
		// before anything is built on the GL context.
		if(IsSkipped())
			return;
		g_VFS = m_vfs;
		WriteImage("art/red.png", 255, 0, 0);
		test_WriteFile(m_dir / "art/broken.png", "not an image");
		m_manager.reset(new CTextureManager(m_vfs, false, false));
	}

	// The manager goes first, while the global VFS is still set. After a skipped SetUp both
	// pointers may be null, and resetting them does nothing.
	void ReleaseResources() override
	{
		m_manager.reset();
		g_VFS.reset();
	}

	// Makes a 4x4 image of a single colour, so the place where it is sampled does not matter. The
	// name needs a folder part: art/red.png creates art, but a name without a slash would create a
	// folder in the place of the file.
	void WriteImage(const std::string& name, u8 r, u8 g, u8 b)
	{
		std::vector<u8> pixels;
		for(int i = 0; i < 16; i++)
			pixels.insert(pixels.end(), { r, g, b });
		const std::vector<u8> png = test_Encode(test_Wrap(4, 4, 24, TEX_TOP_DOWN, pixels), ".png");
		MakeFolder(name.substr(0, name.rfind('/')));
		test_WriteFile(m_dir / name, std::string(png.begin(), png.end()));
	}

	// The colour a quad shows with the texture bound.
	u32 Draw(const CTexturePtr& texture)
	{
		// Binding is more than a read: on an unloaded texture it also asks for loading, so calling
		// Draw can change the texture's state.
		glClear(GL_COLOR_BUFFER_BIT);
		texture->Bind(0);
		glBegin(GL_QUADS);
		glTexCoord2f(0, 0); glVertex2f(-1, -1);
		glTexCoord2f(1, 0); glVertex2f(1, -1);
		glTexCoord2f(1, 1); glVertex2f(1, 1);
		glTexCoord2f(0, 1); glVertex2f(-1, 1);
		glEnd();
		return test_ReadPixel(32, 32);
	}

	// Frames of background work until the texture is loaded.
	void ProgressUntilLoaded(const CTexturePtr& texture)
	{
		// Each frame does all the work that is ready, then sleeps so that a running conversion can
		// get on. The limit of 2000 frames, at least four seconds of sleep, turns a stuck texture
		// into a failure instead of a hang.
		for(int frame = 0; frame < 2000 && !texture->IsLoaded(); frame++)
		{
			while(m_manager->MakeProgress())
			{
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		EXPECT_TRUE(texture->IsLoaded());
	}

	// "cache/<source>.<16 hex digits>.dds" of the key as the cache defines it:
	// the settings' 32 bytes, the source's time (lowest bit cleared), its size
	// and the version 1, all little-endian.
	std::string CachePath(const std::string& source, const CTextureConverter::Settings& settings)
	{
		// Time and size are read from the file as it is now, so the path must be computed after
		// the last change to the source that the conversion saw.
		FileInfo info;
		EXPECT_EQ(INFO::OK, m_vfs->GetFileInfo(Path(source), &info));
		MD5 hash;
		settings.Hash(hash);
		u8 bytes[20];
		// With its lowest bit cleared, a time of 1001 gives the same key as 1000. In the loop
		// below a size of 300, 0x12C, becomes the bytes 0x2C, 0x01 and six zeros.
		const u64 time = (u64)info.MTime() & ~(u64)1, size = (u64)info.Size();
		for(int i = 0; i < 8; i++)
		{
			bytes[i] = (u8)(time >> (8 * i));
			bytes[8 + i] = (u8)(size >> (8 * i));
		}
		bytes[16] = 1;
		bytes[17] = bytes[18] = bytes[19] = 0;
		hash.Update(bytes, sizeof(bytes));
		u8 digest[16];
		hash.Final(digest);
		char hex[17];
		// Half of the 16-byte digest is used. Each step writes two digits and a terminator that
		// the next step overwrites; the last terminator lands in hex[16].
		for(int i = 0; i < 8; i++)
			snprintf(hex + 2 * i, 3, "%02x", digest[i]);
		return "cache/" + source + "." + hex + ".dds";
	}

	// Hands the change straight to the reload code instead of waiting for a directory watcher, so
	// its effects can be checked as soon as this returns. The path is the real one on disk, not
	// the VFS path.
	void NotifyChanged(const std::string& name)
	{
		std::vector<DirWatchNotification> notifications;
		notifications.emplace_back(Path(m_dir / name), DirWatchNotification::Changed);
		EXPECT_EQ(INFO::OK, ReloadNotifiedFiles(notifications));
	}

	ScopedXMLParser m_xml;
	std::unique_ptr<CTextureManager> m_manager;
};

// Grey is the default image shown before loading, magenta is the error image, and red is the
// colour of the sample source.
const u32 GREY = test_RGBA(64, 64, 64), MAGENTA = test_RGBA(255, 0, 255), RED = test_RGBA(255, 0, 0);

TEST_F(TextureManagerTest, DefaultFirstThenTheConvertedImageFromTheCache)
{
	CTexturePtr texture = m_manager->CreateTexture(CTextureProperties(Path("art/red.png")));
	EXPECT_EQ(texture, m_manager->CreateTexture(CTextureProperties(Path("ART/Red.PNG")))) << "equal properties share the texture";
	CTextureProperties clamped(Path("art/red.png"));
	// The wrap mode is part of what makes properties equal, so the same file with another mode
	// gets a texture of its own.
	clamped.SetWrap(GL_CLAMP_TO_EDGE);
	EXPECT_NE(texture, m_manager->CreateTexture(clamped));

	EXPECT_TRUE(test_PixelNear(GREY, Draw(texture))) << test_PixelString(Draw(texture));
	// There is no cache file yet, so being drawn moves the texture on to an urgent conversion.
	EXPECT_EQ(CTexture::STATE_URGENT_CONVERT, texture->GetState());

	ProgressUntilLoaded(texture);
	const std::string cached = CachePath("art/red.png", CTextureConverter::Settings::Defaults());
	EXPECT_FALSE(test_ReadFile(m_dir / cached).empty()) << cached;
	EXPECT_TRUE(test_PixelNear(RED, Draw(texture), 4)) << test_PixelString(Draw(texture));
	EXPECT_EQ(0xFFFF0000u, texture->GetBaseColour()) << "the average colour as blue | green << 8 | red << 16 | alpha << 24";

	// A new manager finds the cached file at once.
	m_manager.reset(new CTextureManager(m_vfs, false, false));
	CTexturePtr again = m_manager->CreateTexture(CTextureProperties(Path("art/red.png")));
	// Succeeds without a single MakeProgress call, which a conversion would have needed.
	EXPECT_TRUE(again->TryLoad()) << "no conversion for a current cache file";
}

TEST_F(TextureManagerTest, MissingAndUndecodableSourcesShowTheErrorTexture)
{
	CTexturePtr missing = m_manager->CreateTexture(CTextureProperties(Path("art/missing.png")));
	// With no source to convert, the first bind already settles on the error image. The broken
	// file below does exist, so it shows the default until its conversion has been refused.
	EXPECT_EQ(MAGENTA, Draw(missing));
	EXPECT_TRUE(missing->IsLoaded());

	// The converter refuses it: finished with the error image, not left converting.
	CTexturePtr broken = m_manager->CreateTexture(CTextureProperties(Path("art/broken.png")));
	EXPECT_EQ(GREY, Draw(broken));
	ProgressUntilLoaded(broken);
	EXPECT_EQ(MAGENTA, Draw(broken));
}

TEST_F(TextureManagerTest, EditingTheSettingsSendsTexturesBackWithANewKey)
{
	CTexturePtr texture = m_manager->CreateTexture(CTextureProperties(Path("art/red.png")));
	texture->Prefetch();
	// Prefetching queues the texture at a lower urgency than drawing it, and no draw is needed for
	// it to load.
	EXPECT_EQ(CTexture::STATE_PREFETCH_LOAD, texture->GetState());
	ProgressUntilLoaded(texture);
	const std::string firstCache = CachePath("art/red.png", CTextureConverter::Settings::Defaults());
	EXPECT_FALSE(test_ReadFile(m_dir / firstCache).empty());

	// A settings file where none was: noticed, since every candidate is watched.
	test_WriteFile(m_dir / "art/textures.xml", "<textures><file pattern='red.*' format='rgba' mipmap='false'/></textures>");
	NotifyChanged("art/textures.xml");
	EXPECT_EQ(CTexture::STATE_UNLOADED, texture->GetState());
	EXPECT_EQ(GREY, Draw(texture));

	ProgressUntilLoaded(texture);
	// Repeats by hand the two fields the new rule sets; the others keep their defaults. Equal
	// settings are what make the computed cache path match the one the manager writes.
	CTextureConverter::Settings settings = CTextureConverter::Settings::Defaults();
	settings.format = CTextureConverter::FMT_RGBA;
	settings.mipmap = CTextureConverter::MIP_FALSE;
	const std::string secondCache = CachePath("art/red.png", settings);
	EXPECT_NE(firstCache, secondCache);
	EXPECT_FALSE(test_ReadFile(m_dir / secondCache).empty()) << secondCache;
	EXPECT_EQ(RED, Draw(texture));
	// Reads the filter of whichever texture is bound, so it has to follow the Draw above.
	GLint minFilter = 0;
	glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
	EXPECT_EQ(GL_LINEAR, minFilter) << "a file without mipmaps is not sampled with the mipmap filter asked for";
}

TEST_F(TextureManagerTest, EditingTheSourceConvertsItAgain)
{
	CTexturePtr texture = m_manager->CreateTexture(CTextureProperties(Path("art/red.png")));
	EXPECT_EQ(GREY, Draw(texture));
	ProgressUntilLoaded(texture);
	EXPECT_EQ(RED, Draw(texture));

	// Same size; the time moved on as an editor's save moves it.
	WriteImage("art/red.png", 0, 0, 255);
	// The key ignores the lowest bit of the time, and both images have the same size, so a save
	// within the same second or the next could find the old red cache file. Ten seconds ahead is
	// certain to give another key.
	struct timeval times[2] = { { time(nullptr) + 10, 0 }, { time(nullptr) + 10, 0 } };
	ASSERT_EQ(0, utimes((m_dir / "art/red.png").c_str(), times));
	// The notification comes after the time is set, so that the reload sees the file in its final
	// state.
	NotifyChanged("art/red.png");
	EXPECT_EQ(CTexture::STATE_UNLOADED, texture->GetState());
	EXPECT_EQ(GREY, Draw(texture)) << "the default image until converted again";
	ProgressUntilLoaded(texture);
	EXPECT_EQ(test_RGBA(0, 0, 255), Draw(texture));
}

TEST_F(TextureManagerTest, WithoutGLOnlyCachedFilesForArchives)
{
	CTextureManager archiver(m_vfs, true, true);
	EXPECT_FALSE(archiver.GetErrorTexture());
	Path output;
	EXPECT_TRUE(archiver.GenerateCachedTexture(Path("art/red.png"), output));
	// The returned path carries no hash and leaves out the cache folder, although the file itself
	// is written beneath cache/. It is complete when the call returns, with no progress loop.
	EXPECT_EQ(L"art/red.png.cached.dds", output.string());
	EXPECT_FALSE(test_ReadFile(m_dir / "cache/art/red.png.cached.dds").empty());
	EXPECT_FALSE(archiver.GenerateCachedTexture(Path("art/broken.png"), output));
}

}	// namespace

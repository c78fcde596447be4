/*
 * Tests how images become OpenGL textures: which mipmap levels are uploaded, which filter and
 * internal format result, and how failures and reloads behave. Most tests wrap an image from
 * memory, upload it and then ask GL about the bound texture, so they see the driver's state and
 * not the library's record of it. The size limit and the capability overrides are global; tests
 * change them freely, and the fixture puts them back.
 */
#include <vector>

#include <gtest/gtest.h>

#include "lib/ogl.h"
#include "lib/res/graphics/ogl_tex.h"
#include "lib/res/h_mgr.h"
#include "lib/tests/support/GLResourceTest.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/tests/support/TexTestUtil.h"

namespace {

class OglTexTest : public GLResourceTest
{
protected:
	void SetUp() override
	{
		GLResourceTest::SetUp();
		if(IsSkipped())
			return;
		// Forgets overrides and probed values, so a test does not depend on what ran before it.
		ogl_tex_detail::ResetCapabilities();
		m_maxSize = ogl_max_tex_size;
	}

	// Undoes what a test may have changed globally: a lowered ogl_max_tex_size or a forced
	// capability would otherwise alter every later upload.
	void ReleaseResources() override
	{
		ogl_max_tex_size = m_maxSize;
		ogl_tex_detail::ResetCapabilities();
	}

	// Uploads a wrapped image with the given filter and quality; the handle stays bound.
	Handle Upload(const Tex& image, int filter, int quality = 0)
	{
		// Wraps a copy, because ogl_tex_wrap takes a pointer to a modifiable Tex and callers reuse
		// their image, as the compressed test does with dxt5.
		Tex t = image;
		Handle h = ogl_tex_wrap(&t, PIVFS(), Path("(test texture)"));
		EXPECT_GT(h, 0);
		EXPECT_EQ(INFO::OK, ogl_tex_set_filter(h, filter));
		EXPECT_EQ(INFO::OK, ogl_tex_upload(h, 0, quality));
		return h;
	}

	// Reads from whatever texture is bound on the active unit, so the texture in question must
	// have been bound last. If GL refuses the query, the -1 stays and no expected value matches
	// it.
	static GLint LevelParameter(int level, GLenum pname)
	{
		GLint v = -1;
		glGetTexLevelParameteriv(GL_TEXTURE_2D, level, pname, &v);
		return v;
	}

	static GLint MinFilter()
	{
		GLint v = -1;
		glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
		return v;
	}

	i32 m_maxSize = 0;
};

// One byte per pixel, all mid-grey. With chain set, tex_transform adds the smaller levels, so the
// upload can choose among them without building any.
Tex Grey(size_t w, size_t h, bool chain)
{
	Tex t = test_Wrap(w, h, 8, TEX_GREY | TEX_TOP_DOWN, std::vector<u8>(w * h, 0x80));
	if(chain)
	{
		EXPECT_EQ(INFO::OK, tex_transform(&t, TEX_MIPMAPS));
	}
	return t;
}

TEST_F(OglTexTest, LevelsAboveTheMaximumAreSkipped)
{
	ogl_max_tex_size = 2048;
	// The 4096 level exceeds the limit of 2048 and is skipped, then half resolution skips the 2048
	// level too. The 1024 level becomes GL's level 0.
	Handle h = Upload(Grey(4096, 4096, true), GL_LINEAR_MIPMAP_LINEAR, OGL_TEX_HALF_RES);
	EXPECT_EQ(1024, LevelParameter(0, GL_TEXTURE_WIDTH)) << "one level for the maximum, one for half resolution";
	EXPECT_EQ(512, LevelParameter(1, GL_TEXTURE_WIDTH));
	EXPECT_EQ(INFO::OK, ogl_tex_free(h));
}

// Half resolution drops a level, but never the last one: a 1x1 chain
// (a solid colour) must still show its pixel.
TEST_F(OglTexTest, HalfResolutionKeepsTheSmallestLevel)
{
	Handle h = Upload(Grey(1, 1, true), GL_LINEAR_MIPMAP_LINEAR, OGL_TEX_HALF_RES);
	EXPECT_EQ(1, LevelParameter(0, GL_TEXTURE_WIDTH));
	EXPECT_EQ(INFO::OK, ogl_tex_free(h));
	// A 2x2 chain has a second level of 1x1, so here there is one to drop.
	Handle two = Upload(Grey(2, 2, true), GL_LINEAR_MIPMAP_LINEAR, OGL_TEX_HALF_RES);
	EXPECT_EQ(1, LevelParameter(0, GL_TEXTURE_WIDTH)) << "the level below the base";
	EXPECT_EQ(INFO::OK, ogl_tex_free(two));
}

// Automatic generation would start from a base level the card refuses.
TEST_F(OglTexTest, TooLargeWithoutAChainIsBuiltInSoftware)
{
	// Automatic generation is forced on to show that the size limit still takes precedence over
	// it.
	ogl_tex_override(OGL_TEX_AUTO_MIPMAP_GEN, OGL_TEX_ENABLE);
	ogl_max_tex_size = 256;
	// Two halvings bring 1024x512 down to 256x128. They are needed even though GL_LINEAR uses no
	// mipmaps, because the full image is over the limit.
	Handle h = Upload(Grey(1024, 512, false), GL_LINEAR);
	EXPECT_EQ(256, LevelParameter(0, GL_TEXTURE_WIDTH));
	EXPECT_EQ(128, LevelParameter(0, GL_TEXTURE_HEIGHT));
	EXPECT_EQ(INFO::OK, ogl_tex_free(h));
}

TEST_F(OglTexTest, MipmapFilterWithoutAutomaticGeneration)
{
	ogl_tex_override(OGL_TEX_AUTO_MIPMAP_GEN, OGL_TEX_DISABLE);
	Handle pow2 = Upload(Grey(512, 512, false), GL_LINEAR_MIPMAP_LINEAR);
	EXPECT_EQ(512, LevelParameter(0, GL_TEXTURE_WIDTH)) << "a chain built in software, uploaded from level 0";
	EXPECT_EQ(256, LevelParameter(1, GL_TEXTURE_WIDTH));
	EXPECT_EQ(GL_LINEAR_MIPMAP_LINEAR, MinFilter());
	// Changes only the stored setting. The bind that follows does not pass it to GL, so the query
	// still shows the filter of the upload.
	EXPECT_EQ(INFO::OK, ogl_tex_set_filter(pow2, GL_NEAREST_MIPMAP_NEAREST));
	EXPECT_EQ(INFO::OK, ogl_tex_bind(pow2, 0));
	EXPECT_EQ(GL_LINEAR_MIPMAP_LINEAR, MinFilter()) << "settings take effect at the next upload only";

	// Neither 300 nor 200 is a power of two. With a mipmap filter and no chain the texture would
	// be incomplete and could not be sampled, hence the fallback to GL_LINEAR.
	Handle npot = Upload(Grey(300, 200, false), GL_LINEAR_MIPMAP_LINEAR);
	EXPECT_EQ(GL_LINEAR, MinFilter()) << "no chain possible: the filter falls back";
	EXPECT_EQ(300, LevelParameter(0, GL_TEXTURE_WIDTH));
	EXPECT_EQ(INFO::OK, ogl_tex_free(pow2));
	EXPECT_EQ(INFO::OK, ogl_tex_free(npot));
}

TEST_F(OglTexTest, CompressedImagesWithoutS3tcAreUploadedPlain)
{
	ogl_tex_override(OGL_TEX_S3TC, OGL_TEX_DISABLE);
	// One DXT5 block: opaque white.
	std::vector<u8> block = { 255, 255, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0 };
	// 4x4 pixels at 8 bits each make 16 bytes, exactly the one block.
	const Tex dxt5 = test_Wrap(4, 4, 8, 5 | TEX_ALPHA | TEX_TOP_DOWN, block);
	struct Case { const char* name; int quality; GLint intFmt; };
	const Case cases[] = {
		{ "full quality", 0, GL_RGBA8 },
		{ "half bpp", OGL_TEX_HALF_BPP, GL_RGBA4 },
	};
	for(const Case& c : cases)
	{
		Handle h = Upload(dxt5, GL_LINEAR, c.quality);
		// The format is now the plain GL_RGBA, so the image was decompressed before the upload.
		// Quality still picks the internal format: half bpp asks for 4 bits per channel in place
		// of 8.
		u32 fmt = 0;
		EXPECT_EQ(INFO::OK, ogl_tex_get_format(h, nullptr, &fmt));
		EXPECT_EQ(u32(GL_RGBA), fmt) << c.name;
		EXPECT_EQ(c.intFmt, LevelParameter(0, GL_TEXTURE_INTERNAL_FORMAT)) << c.name;
		EXPECT_EQ(GL_FALSE, LevelParameter(0, GL_TEXTURE_COMPRESSED)) << c.name;
		EXPECT_EQ(INFO::OK, ogl_tex_free(h));
	}
	EXPECT_FALSE(ogl_tex_has_s3tc()) << "a forced value is never probed";
}

// A level the driver refuses leaves an empty texture: the upload must say so.
TEST_F(OglTexTest, UploadsTheDriverRefusesFail)
{
	Tex t = Grey(4, 4, false);
	Handle h = ogl_tex_wrap(&t, PIVFS(), Path("(test texture)"));
	ASSERT_GT(h, 0);
	const GLint noSuchFormat = 0x1234;
	// The made-up internal format makes GL raise an error, which the upload has to turn into a
	// failure status.
	EXPECT_EQ(ERR::FUNCTION_FAILED, ogl_tex_upload(h, 0, 0, noSuchFormat));
	EXPECT_EQ(GL_NO_ERROR, glGetError()) << "the upload's errors are taken";
	EXPECT_EQ(INFO::OK, ogl_tex_upload(h)) << "not marked uploaded: a later upload tries again";
	EXPECT_EQ(4, LevelParameter(0, GL_TEXTURE_WIDTH));

	// 2x2 pixels at 24 bits are 12 bytes, but GL_RGBA would have GL read 16, past the end of the
	// buffer.
	Tex rgb = test_Wrap(2, 2, 24, TEX_TOP_DOWN, test_Pattern(12));
	Handle wrong = ogl_tex_wrap(&rgb, PIVFS(), Path("(test texture)"));
	EXPECT_EQ(ERR::TEX_FORMAT_INVALID, ogl_tex_upload(wrong, GL_RGBA)) << "a format larger than the pixels";
	EXPECT_EQ(INFO::OK, ogl_tex_free(h));
	EXPECT_EQ(INFO::OK, ogl_tex_free(wrong));
}

TEST_F(OglTexTest, LoadedFileIsDrawnAndReloaded)
{
	const TempDir& dir = m_dir;
	const PIVFS& vfs = m_vfs;
	// Overwrites the same file with 16 pixels of one colour, so neither filtering nor orientation
	// can affect the pixel read back.
	auto writeColour = [&](u8 r, u8 g, u8 b) {
		std::vector<u8> pixels;
		for(int i = 0; i < 16; i++)
			pixels.insert(pixels.end(), { r, g, b });
		const std::vector<u8> file = test_Encode(test_Wrap(4, 4, 24, TEX_TOP_DOWN, pixels), ".tga");
		test_WriteFile(dir / "red.tga", std::string(file.begin(), file.end()));
	};
	writeColour(255, 0, 0);
	Handle h = ogl_tex_load(vfs, Path("red.tga"));
	ASSERT_GT(h, 0);
	EXPECT_EQ(h, ogl_tex_find(Path("red.tga")));
	EXPECT_EQ(ERR::INVALID_PARAMETER, ogl_tex_set_filter(h, GL_RGBA));
	ASSERT_EQ(INFO::OK, ogl_tex_upload(h));

	auto drawQuad = [&]() {
		glClear(GL_COLOR_BUFFER_BIT);
		EXPECT_EQ(INFO::OK, ogl_tex_bind(h, 0));
		glBegin(GL_QUADS);
		glTexCoord2f(0, 0); glVertex2f(-1, -1);
		glTexCoord2f(1, 0); glVertex2f(1, -1);
		glTexCoord2f(1, 1); glVertex2f(1, 1);
		glTexCoord2f(0, 1); glVertex2f(-1, 1);
		glEnd();
		return test_ReadPixel(32, 32);
	};
	EXPECT_TRUE(test_PixelNear(test_RGBA(255, 0, 0), drawQuad())) << test_PixelString(test_ReadPixel(32, 32));
	// Starts at a non-null value, so a null afterwards proves that the call wrote it.
	u8* pixels = reinterpret_cast<u8*>(1);
	EXPECT_EQ(INFO::OK, ogl_tex_get_data(h, &pixels));
	EXPECT_EQ(nullptr, pixels) << "an unshared handle drops its pixels after the upload";

	writeColour(0, 0, 255);
	// The VFS entry is invalidated before the reload reads the file again. The handle stays the
	// same and no upload is called here, so the new pixels have to reach GL from within the reload
	// or the bind in drawQuad.
	ASSERT_EQ(INFO::OK, vfs->Invalidate(Path("red.tga")));
	ASSERT_EQ(INFO::OK, h_reload(vfs, Path("red.tga")));
	EXPECT_TRUE(test_PixelNear(test_RGBA(0, 0, 255), drawQuad())) << "uploaded again with the new file: " << test_PixelString(test_ReadPixel(32, 32));
	EXPECT_EQ(INFO::OK, ogl_tex_bind(0, 0));
	EXPECT_EQ(INFO::OK, ogl_tex_free(h));
}

TEST_F(OglTexTest, UndecodableFileMakesAHandleWithoutImage)
{
	const TempDir& dir = m_dir;
	const PIVFS& vfs = m_vfs;
	test_WriteFile(dir / "broken.png", "not an image at all");
	// A file that exists but cannot be decoded still gives a valid handle, so that it can be
	// mended and reloaded; a missing one gives a negative status.
	Handle h = ogl_tex_load(vfs, Path("broken.png"));
	ASSERT_GT(h, 0);
	EXPECT_EQ(INFO::OK, ogl_tex_upload(h)) << "uploads nothing, waits for a reload";
	EXPECT_EQ(INFO::OK, ogl_tex_free(h));
	EXPECT_LT(ogl_tex_load(vfs, Path("missing.png")), 0);

	EXPECT_EQ(INFO::OK, ogl_tex_bind(0, 2));
	EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "unit 2 has 2D texturing off";
	// GL_TEXTURE_2D is enabled per unit and the query above reads the active one, so the bind left
	// unit 2 active. Unit 0 is selected again for the code that follows.
	pglActiveTextureARB(GL_TEXTURE0);
}

}	// namespace

/*
 * Tests the OpenGL queries in two layers. The OglQueries tests pass plain strings and flags to the
 * ogl_detail functions and need no context, while the OglContext tests run in the window of
 * GLWindowTest and ask the real driver. Displayed errors are collected by the test hook and must
 * be cleared before a test counts them.
 */
#include <string>

#include <gtest/gtest.h>

#include "lib/debug.h"
#include "lib/ogl.h"
#include "lib/tests/support/GLWindow.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

// Seven flags, as many as the have_ variables checked in InitFillsEntryPointsAndLimits. version13
// sets the first two, which is enough to imply GL_ARB_multitexture in the first case below.
const bool noVersion[7] = { false, false, false, false, false, false, false };
const bool version13[7] = { true, true, false, false, false, false, false };

TEST(OglQueries, ExtensionsAreWholeWordsOrImpliedByTheVersion)
{
	struct Case
	{
		const char* what;
		const char* exts;
		const bool* flags;
		const char* name;
		bool expected;
	};
	// A hit counts only if it is a whole word, and a failed hit must not end the search. In
	// "GL_ARB_texture_float GL_ARB_texture" the name is found at offset 0, where '_' follows it,
	// and only the second hit at offset 21 is the real one.
	const Case cases[] = {
		{ "implied by 1.3 though missing from the string", "GL_EXT_bgra", version13, "GL_ARB_multitexture", true },
		{ "not implied without the version", "GL_EXT_bgra", noVersion, "GL_ARB_multitexture", false },
		{ "implied rows are exact and case-sensitive", "", version13, "gl_arb_multitexture", false },
		{ "first as a prefix, later a whole word", "GL_ARB_texture_float GL_ARB_texture", noVersion, "GL_ARB_texture", true },
		{ "only ever a prefix of longer names", "GL_ARB_texture_float GL_ARB_textures", noVersion, "GL_ARB_texture", false },
		{ "only ever a suffix of a longer name", "XGL_ARB_texture", noVersion, "GL_ARB_texture", false },
		{ "first word", "GL_A GL_B", noVersion, "GL_A", true },
		{ "last word", "GL_A GL_B", noVersion, "GL_B", true },
		{ "a name with a space", "GL_A GL_B", noVersion, "GL_A GL_B", false },
		{ "the empty name", "GL_A  GL_B", noVersion, "", false },
		{ "a null name", "GL_A", noVersion, nullptr, false },
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.expected, ogl_detail::HaveExtension(c.exts, c.flags, c.name)) << c.what;
}

TEST(OglQueries, VersionComparesMajorThenMinor)
{
	EXPECT_FALSE(ogl_detail::VersionAtLeast("2.0.3 Vendor", "2.1"));
	// The minor number is lower here (0 against 1), so this passes only if the major number
	// decides first.
	EXPECT_TRUE(ogl_detail::VersionAtLeast("3.0 Vendor", "2.1"));
	EXPECT_TRUE(ogl_detail::VersionAtLeast("2.1", "2.1"));
	EXPECT_TRUE(ogl_detail::VersionAtLeast("4.5 (Compatibility Profile) Mesa", "1.2"));
	EXPECT_FALSE(ogl_detail::VersionAtLeast("1.5", "2.0"));

	test_ClearDisplayedErrors();
	// Unreadable text on either side gives false and one displayed error, hence the count of two
	// below.
	EXPECT_FALSE(ogl_detail::VersionAtLeast("3.0", "three"));
	EXPECT_FALSE(ogl_detail::VersionAtLeast("OpenGL ES", "2.0"));
	EXPECT_EQ(2u, test_DisplayedErrors().size()) << "each unreadable version is reported";
	test_ClearDisplayedErrors();
}

class OglContext : public GLWindowTest
{
};

TEST_F(OglContext, InitFillsEntryPointsAndLimits)
{
	EXPECT_TRUE(have_12 && have_13 && have_14 && have_15 && have_20 && have_21 && have_30);
	EXPECT_GT(ogl_max_tex_size, 0);
	EXPECT_GT(ogl_max_tex_units, 1);
	EXPECT_TRUE(pglActiveTextureARB && pglDrawRangeElementsEXT && pglBindBufferARB);
	EXPECT_TRUE(pglGenFramebuffersEXT && pglProgramStringARB && pglGetProgramivARB);
	EXPECT_TRUE(pglCreateShaderObjectARB && pglGetShaderInfoLog && pglDeleteProgram && pglVertexAttribPointerARB);
	ASSERT_NE(nullptr, ogl_ExtensionString());
	EXPECT_TRUE(ogl_HaveExtension("GL_ARB_fragment_program"));
	EXPECT_TRUE(ogl_HaveVersion("2.0"));
	EXPECT_FALSE(ogl_HaveVersion("99.0"));
}

TEST_F(OglContext, HaveExtensionsNamesTheFirstMissing)
{
	// The names are variadic and must end with nullptr. The result is the first name not found, so
	// GL_VELMORA_other goes unmentioned; nullptr means that none is missing, which also holds for
	// an empty list.
	EXPECT_STREQ("GL_VELMORA_missing",
		ogl_HaveExtensions(0, "GL_ARB_multitexture", "GL_VELMORA_missing", "GL_VELMORA_other", nullptr));
	EXPECT_EQ(nullptr, ogl_HaveExtensions(0, "GL_ARB_multitexture", "GL_ARB_vertex_program", nullptr));
	EXPECT_EQ(nullptr, ogl_HaveExtensions(0, nullptr));
}

TEST_F(OglContext, SquelchErrorClearsTheExpectedOneAndReportsOthers)
{
	// Taken back at the end of the test. Only EXPECT checks lie between, so a failed one does not
	// skip the removal.
	debug_filter_add(L"OGL");

	glEnable(0xFFFF); // GL_INVALID_ENUM
	testing::internal::CaptureStdout();
	EXPECT_TRUE(ogl_SquelchError(GL_INVALID_ENUM));
	EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "the expected error is not reported";
	EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());

	// A negative width raises 0x0501, not the expected GL_INVALID_ENUM, so the call has to return
	// false and print the code.
	glLineWidth(-1.0f); // GL_INVALID_VALUE
	testing::internal::CaptureStdout();
	EXPECT_FALSE(ogl_SquelchError(GL_INVALID_ENUM));
	const std::string output = testing::internal::GetCapturedStdout();
	EXPECT_NE(std::string::npos, output.find("OGL| GL_INVALID_VALUE\n")) << output;
	EXPECT_NE(std::string::npos, output.find("OpenGL error(s) occurred: 0501\n")) << output;
	EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError()) << "every error is drained";

	testing::internal::CaptureStdout();
	EXPECT_FALSE(ogl_SquelchError(GL_INVALID_ENUM));
	EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "nothing pending, nothing written";

	debug_filter_remove(L"OGL");
}

TEST_F(OglContext, WindowDrawsAndReadsBack)
{
	glColor4ub(200, 40, 10, 255);
	glBegin(GL_QUADS);
	glVertex2f(-1, -1);
	glVertex2f(0, -1);
	glVertex2f(0, 1);
	glVertex2f(-1, 1);
	glEnd();
	// The quad spans x from -1 to 0, the left half of the window: column 10 lies inside it, column
	// 50 keeps the clear colour.
	const u32 left = test_ReadPixel(10, 32), right = test_ReadPixel(50, 32);
	EXPECT_TRUE(test_PixelNear(test_RGBA(200, 40, 10), left)) << test_PixelString(left);
	EXPECT_TRUE(test_PixelNear(test_RGBA(0, 0, 0, 0), right)) << test_PixelString(right);
	// The current colour belongs to the context and outlasts the drawing, so it goes back to
	// white, GL's initial value.
	glColor4ub(255, 255, 255, 255);
}

} // namespace
